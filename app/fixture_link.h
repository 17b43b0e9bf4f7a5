// The Test page's side of the fixture serial link (the page's handlers are
// members of CTestPageDlg; these are the pieces around them).
#pragma once

#include <cstdint>
#include <string>

class CTestPageDlg;

// A file name with no folder in it: no separator, no drive, no "..", no
// control character.
bool IsBareFileName(const std::string& name);
// The page title with the configuration's file name (the text after the
// path's last backslash) written as "___name___" over its end: from the
// first "_" on the title is blanks (50 blanks are added when it has none),
// and its length stays. A path with no backslash after its first character
// leaves the title as it is.
std::string TitleWithConfigName(std::string title, const std::string& path);
// "@START_TEST_RES", a digit per position 1..32 ("2" no card or no port, else
// "0" with the flag set and "1" clear), "+".
std::string StartTestResultText(int resultFlag, int portCount, const uint8_t* cardFlags);

// The fixture's start: optionally a scan first, then Start.
void StartForFixture(CTestPageDlg& page, bool scanFirst);
// Timers 0x1000 (every 2 s: start once every port the fixture marked is
// seen) and 0x999 (20 s: start anyway).
void FixtureStartTimer(CTestPageDlg& page, int id);
// "POWEROFF" to the fixture while the link is open (a port's time-out; on
// the port's thread).
void SendFixturePowerOff(int port);
