// The day's RS232 message log.
#pragma once

// Appends a received (isReceive) or sent message to the day's RS232 log in
// "<program folder>\Log file\".
void WriteRS232Log(int isReceive, int id, const char* message);
