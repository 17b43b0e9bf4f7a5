/*
 * Appends one framed entry per call and closes the file again, so entries after midnight go to a
 * new day's file. The clock is read once, so file name and entry agree.
 */
#include "devio/rs232_log.h"

#include <cstdio>
#include <ctime>

#include "platform/fs.h"
#include "platform/sysinfo.h"

void WriteRS232Log(int isReceive, int id, const char* message) {
    const std::tm now = platform::sysinfo::LocalTime();
    char name[64];
    std::snprintf(name, sizeof name, "\\Log file\\%.4d%.2d%.2d_RS232.txt", now.tm_year + 1900,
                  now.tm_mon + 1, now.tm_mday);
    // Binary mode keeps the CR LF pairs as written. When the file cannot be opened, the message is
    // dropped silently.
    FILE* file = platform::fs::OpenFile(platform::fs::ProgramFolder() + name, "ab");
    if (file == nullptr) return;
    std::fprintf(file, "************%d VEDido %s %.4d/%.2d/%.2d %.2d:%.2d:%.2d**********\r\n", id,
                 isReceive ? "Receive" : "Send", now.tm_year + 1900, now.tm_mon + 1, now.tm_mday,
                 now.tm_hour, now.tm_min, now.tm_sec);
    std::fprintf(file, "**Message: %s\r\n", message != nullptr ? message : "");
    std::fputs("****************************************************\r\n\r\n", file);
    std::fclose(file);
}
