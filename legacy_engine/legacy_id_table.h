// The ID-table steps of the VX7081 run: "Write ID Table" puts the job's
// identity (serial number, model, firmware version, vendor text, WWN) into
// the ISP image before it goes down; "Keep ID Table" carries the identity
// the drive already holds into the image instead; "Check ID Table" reads
// the drive's ID table after the run and compares it with the job's.
//
// The ID table is 512 bytes laid out as ATA IDENTIFY DEVICE data, at image
// offset 0x20400; its texts hold each pair of characters swapped. The image
// header carries the same identity at 176-383 (firmware version at 344 as
// plain text).
#pragma once

#include <cstdint>
#include <ctime>

#include "legacy_engine/legacy_job.h"

inline constexpr uint32_t kIdTableAt7081 = 0x20400;
inline constexpr uint32_t kIdTableBytes7081 = 512;
inline constexpr uint32_t kIdTableWwnAt = 216;

// Phase and detail codes the steps leave besides the ones of their reads.
inline constexpr uint32_t kIdTableNoImage = 1;   // no image, or too short for the ID table
inline constexpr uint32_t kIdTableWwnFail = 41;  // ErrorCode 125: no WWN from these settings
// Keep ID Table (ErrorCode 122): the first ISP copy's header read back as
// no header (erased, blank, noise, cut, the block handed back, a buffer
// never filled), or the ID table as no table or not the identity of that
// header (another serial number, no model of text); nothing of them went
// into the image.
inline constexpr uint32_t kKeptReadBackNotValid7081 = 38;
inline constexpr uint32_t kKeptTableNotValid7081 = 39;

// How the WWN is made, chosen by the identity item switches.
enum class WwnMode7081 : uint8_t {
    kNone,
    kSerialTail,    // A (IdItemE): the last 9 serial characters
    kDigits,        // B (IdItemB): digit positions of the serial
    kWeek,          // C (IdItemC): the week code and the serial's last 4
    kSerialDigits,  // D (IdItemD): WwnSnDigits characters ending at WwnSnEnd
    kText,          // E (IdItemA): IdentityText16 as 16 hex digits
    kBinary,        // F (IdItemF): the 8 bytes of IdentityText8
    kExtended,      // G (IdItemG): IdentityText16 as text, 16 bytes
};
// The first switch set, in the order E, B, C, D, A, F, G.
WwnMode7081 WwnModeOf7081(const VRXTest7081* job);

// The week code mode C puts into the WWN: W the week of the year (weeks
// from Sunday, 0-53), Y the year.
struct WwnWeek7081 {
    int week = 0;
    int year = 0;
};
WwnWeek7081 WwnWeekOf7081(const std::tm& local);
// The week code a mode-C WWN holds (8 bytes), when it is one.
bool WeekOfWwn7081(const uint8_t* wwn, WwnWeek7081* week);

// The WWN bytes the mode makes, as the ID table holds them from byte 216
// (16 bytes for mode G, else 8). With check set, the serial of mode B
// needs no digit test and a mode-E text no validation (the check compares
// what the write would have made). False when the settings make no WWN:
// a serial too short for mode A, mode D's digits not inside the serial
// field, mode B's positions not digits (write only), modes E, F and G with
// an empty or all-zero WWN (write only), a mode-E text that is not 16 hex
// digits (write only).
bool BuildWwn7081(const VRXTest7081* job, WwnMode7081 mode, const WwnWeek7081& week, bool check,
                  uint8_t out[16]);

// The general configuration word by IdTableOption: 0 gives 0x0040, 1
// 0x044A, any other 0x848A.
uint16_t IdTableConfigWord7081(uint32_t option);

int WriteIDTable7081(VRXTest7081* job);
int KeepIDTable7081(VRXTest7081* job);
int CheckIDTable7081(VRXTest7081* job);

// Adds the serial number to "\Log file\WWNFail_SN.txt" under the program
// folder: the first record alone, each later one on a line of its own.
void LogWwnSerialFail(VRXTest7081* job, const char* serial);
