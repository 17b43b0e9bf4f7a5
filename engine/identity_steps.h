// The identity and check steps: the Intel ID check, the die-grade checks,
// the too-much-bad dump, the ID table, PSID/MSID and PPID writes with their
// read-backs, the backup-capacitor test, the two service modes (system block
// erase, SMART clear) and the QC sub-checks of DRAM setting and disk size.
#pragma once

#include <cstddef>
#include <cstdint>

class VRXTest;

// A WWN text as ID-table bytes: 32 hexadecimal digits (the first 32 of a
// longer text), or the 16 digits of an 8-byte name (what the WWN builders and
// the WWN field give) whose other 8 bytes stay zero. False for anything else.
bool WwnTextToBytes(const char* text, size_t size, uint8_t out[16]);

int Check_Intel_Is_B0KB_Or_L06B(VRXTest* test);
int CheckIfMixedFlash(VRXTest* test);
int DoCheckB16FlashIsSameGrade(VRXTest* test);
// Whether value is one of the known-die list's eight bytes.
bool IsKnownCEFlashId(const VRXTest* test, uint8_t value);
// After a "too much bad" pretest: the bad-block map into the port's dump
// files. Its own failures leave the port's codes alone. 1 when dumped.
int DumpTooMuchBadData(VRXTest* test);
int UpdateIDTable(VRXTest* test);
int UpdatePSIDMSID(VRXTest* test);
// Bytes 384..511 (the CID block) of the system block's first page.
int ReadPSIDSource(VRXTest* test, uint8_t out128[128]);
int DoWritePPID(VRXTest* test);
int DoBackupCapTestAndCheckResult(VRXTest* test);
int EraseSystemBlock(VRXTest* test);
int ClearSmartAndFormat(VRXTest* test);

// QC sub-checks of the QC procedure.
void SetDefaultQCFeatureFlags(VRXTest* test);
int QCCheckDramSetting(VRXTest* test);
int QCCheckPages(VRXTest* test);
// The capacity the QC disk-size check expects (0: none) of a disk-size mode,
// index and manual-capacity text (at most 10 characters are read).
uint64_t QCExpectedCapacity(uint32_t mode, uint32_t index, const char* manualCap);
