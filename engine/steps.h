// The production steps: each is an operation on the port object that returns
// 1 to go on or 0 to stop, having set the error code and, for a failed
// command, the command status value (the error class of its CmdStatus).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "devio/transport.h"

class VRXTest;

// Common frame of a step: status text set and shown, error code and command
// status value cleared.
void BeginStep(VRXTest* test, const char* statusText);
// Sets the status text and reports it as the port's status.
void ShowStatus(VRXTest* test, const char* statusText);
// A trace line into the port's debug log (when it is open).
void PortLog(VRXTest* test, const char* text);
void PortLogF(VRXTest* test, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A WWN text as ID-table bytes: 32 hexadecimal digits (the first 32 of a
// longer text), or the 16 digits of an 8-byte name (what the WWN builders and
// the WWN field give) whose other 8 bytes stay zero. False for anything else.
bool WwnTextToBytes(const char* text, size_t size, uint8_t out[16]);

// A serial number (up to 20 characters, right-aligned or not) as part of a
// file name: its characters up to the first blank after them, each one that
// could lead out of the folder or that a file name cannot hold made '_'.
std::string SerialFileName(const char* serial20);

// Ends a step as failed: the error code and, for a failed command, the error
// class of its status as the command status value. Returns 0.
int StepFail(VRXTest* test, uint32_t error, const CmdStatus* status = nullptr);
// A 1024-byte flash-ID read into reply; on failure the step's error.
bool ReadFlashIdReply(VRXTest* test, CmdStatus* status, uint8_t* reply, uint32_t error);
// The same through the retrying read, for the steps that wait out a restarting drive.
bool RetryFlashIdReply(VRXTest* test, CmdStatus* status, uint8_t* reply, uint32_t error);
// Page 0 of the system block that a flash-ID reply names (length bytes into
// out); on failure error 180.
bool ReadSystemBlockPage(VRXTest* test, CmdStatus* status, const uint8_t* reply, uint8_t* out,
                         uint32_t length);

// Download and pretest steps.
int DoForceToROMcode(VRXTest* test);
int DL_Shim(VRXTest* test);
int DL_MP_Package(VRXTest* test);
int RunPretest(VRXTest* test);
// The signed loads of the second command path: DRAMSET with its option
// record, pretest with its key record, each checked by the secure status.
int DL_DramSet(VRXTest* test);
int DL_Pretest(VRXTest* test);
// The error-128 text of a controller's secure status code.
void SecureStatusText(VRXTest* test, uint8_t status);
int CheckPretest(VRXTest* test);
int DL_ISP(VRXTest* test);
int Check_ISPDownloadSuccess(VRXTest* test);
int Program_eFuse(VRXTest* test);
int DoResetCPU(VRXTest* test);
int DoTestUnitReady(VRXTest* test);
int DoCheckISPRunning(VRXTest* test);
int DoGetDeviceInfo(VRXTest* test);
int DoGetSuperBlockBadNum(VRXTest* test, const uint8_t* parameter512);
int VerifyDiskSize(VRXTest* test);
void ShowPortCapacity(VRXTest* test);
// The capacity of 512 bytes of IDENTIFY data: words 60..61, or words
// 100..103 when word 83 bit 10 says 48-bit addressing.
uint64_t IdentifyCapacity(const uint8_t* identify);
// The serial and firmware revision of IDENTIFY data into the port object.
void StoreIdentifyTexts(VRXTest* test, const uint8_t* identify);
// Position p (CE row p / 4, channel p mod 4) of a flash-ID reply's table.
const uint8_t* FlashIdPosition(const uint8_t* reply, int p);
// CheckFlashIdCount bounded to the six bytes of an ID.
size_t FlashIdCompareBytes(const VRXTest* test);
// The error-4 text of a pretest result code.
std::string PretestResultText(uint8_t code);

// Flash checks of the full run.
int CompareFlashId(VRXTest* test);
int CheckFlashCEBalace(VRXTest* test);
int Check_MicronIntel_WillnotChangeByRomCode(VRXTest* test);
// 2 when an unlock is due, the firmware state otherwise (4 for a drive marked
// by its system block), 0 after a failed read.
int QuerySecureFwState(VRXTest* test);

// The reliability-test result check (rdt_check.h): 1 when the drive's test
// passed; its report files are written either way once the result is read.
int Check_RDT(VRXTest* test);

// The secure unlock (secure_unlock.cpp): the challenge read, the signed
// answer sent, the state checked. Each sets its error on failure.
int DoAuthenticateUnlock(VRXTest* test);
int GetUnlockChallenge(VRXTest* test, uint8_t* state);
int SendUnlockAuthentication(VRXTest* test, uint8_t requestedState);
int ReadUnlockDeviceData(VRXTest* test, uint8_t out32[32]);

// Copy compare (copy_compare.h): patterns written over the chosen area, read
// back and compared; the clean pass leaves the area zeroed.
int DoCopyCompare(VRXTest* test, int argument);
int DoCleanCopyCompare(VRXTest* test, int argument);

// MPISP in one call: force ROM code, Shim, MP package; the first failing
// step's codes stand.
int DL_MPISP(VRXTest* test);
// The bad-block map (32 bytes per block: 4 per CE, a nibble per channel, a
// bit per plane) as text: a line per bad plane of the first blockCount blocks
// the map holds, added to text while it is shorter than kBadDetailLimit, then
// the per-CH/CE totals placed in front. counts[channel][ce] is added to and
// never cleared; threshold is not used.
inline constexpr uint32_t kBadMapBytesPerBlock = 32;
inline constexpr size_t kBadDetailLimit = 65536;
void DumpBadBlocksByPlane(std::span<const uint8_t> map, uint32_t blockCount, uint32_t threshold,
                          int32_t counts[4][8], std::string& text);
// Reads both ISP copies back from the flash and compares them with the ISP
// image; 1 when both equal it.
int Read_ISP(VRXTest* test);
int Find_INFO_BLOCK(VRXTest* test);

// Identity and check steps.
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

// The QC procedure (qc_procedure.cpp): step 10 of the full run and the whole
// of a QC-only run; it reads the drive and never writes to it.
int DoQCProcedure(VRXTest* test);
// Its CID check: error 53 with the feature's detail code in the command
// status value (64 and 65 for PSID and MSID).
int QCCheckItems(VRXTest* test);
// QC sub-checks of the QC procedure.
void SetDefaultQCFeatureFlags(VRXTest* test);
int QCCheckDramSetting(VRXTest* test);
int QCCheckPages(VRXTest* test);
// The capacity the QC disk-size check expects (0: none) of a disk-size mode,
// index and manual-capacity text (at most 10 characters are read).
uint64_t QCExpectedCapacity(uint32_t mode, uint32_t index, const char* manualCap);
