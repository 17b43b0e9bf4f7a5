// Steps that take a drive from whatever firmware it runs to its final
// firmware, and the device information read after it.
#include "engine/download_steps.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "devio/code_download.h"
#include "devio/command_outcome.h"
#include "devio/device_info.h"
#include "devio/drive_scan.h"
#include "devio/shared_helpers.h"
#include "devio/vendor_wrappers.h"
#include "engine/identity_steps.h"
#include "engine/port_events.h"
#include "engine/port_object.h"
#include "engine/result_codes.h"
#include "engine/secure_unlock.h"
#include "engine/step_frame.h"
#include "engine/worker.h"
#include "platform/error.h"

namespace {

// Load addresses come in pairs: the steps take the Vavira one when vaviraCommandSet is nonzero.
// DramSet and Pretest are sent to kMpAddressVavira whatever that flag says.
constexpr uint32_t kMpAddress = 0x40040000;
constexpr uint32_t kMpAddressVavira = 0x40017000;
constexpr uint32_t kIspAddress = 0x80000000;
constexpr uint32_t kIspAddressVavira = 0x80020000;

// Files that every port writes under one name (the ISP copy, the flash-ID
// reply): each write replaces the file whole, so that ports finishing at the
// same moment leave one drive's bytes, never a mixture.
void SaveSharedFile(const char* path, const void* data, uint32_t length) {
    // The view carries an explicit length, so zero bytes inside an image or a reply are written
    // like others and do not end the data.
    platform::fs::WriteFileAtomic(path, std::string_view(static_cast<const char*>(data), length));
}

// A reply of the running ISP: its state, and the model text an ISP's reply
// carries.
bool ReplyShowsIsp(const uint8_t* reply) {
    // State and model text must both match: a reply with an ISP state but other text counts as no
    // ISP. TakeFlashIdReply and DoGetDeviceInfo rely on this to tell a real answer from noise.
    const uint8_t state = reply[kFlashIdFwStateByte];
    if (state != kFwIsp && state != kFwIspRdt) return false;
    const uint8_t* text = reply + kFlashIdModelOffset;
    return std::memcmp(text, "VX7093", kModelTextLength) == 0 ||
           std::memcmp(text, "VX7092", kModelTextLength) == 0;
}

// In this file the mode changes only what is shown and the name of the saved ISP copy; the
// commands sent to the drive stay the same.
bool SerialChangerMode(const VRXTest* test) {
    return test->snChangerFlag == 1 && !test->EnInitCardWithSNChanger;
}

// Sends one image in pieces to the given address and turns the helper's nonzero result into true.
// Only DL_DramSet passes options; the other loads leave them null.
bool SendImage(VRXTest* test, CmdStatus* status, const uint8_t* data, uint32_t size,
               uint32_t address, const uint8_t* options = nullptr) {
    return DownloadCodeInPieces(status, test->image.driveHandle, address, data, size,
                                test->transport, options) != 0;
}

// After a signed load: a nonzero secure status fails the step with its text.
int CheckSecureStatus(VRXTest* test, const uint8_t* reply) {
    // Zero means the code was accepted and gives 1. Otherwise the text is written to error128Text
    // first, and StepFail then sets the code that goes with it.
    const uint8_t code = reply[kFlashIdSecureStatusByte];
    if (code == 0) return 1;
    SecureStatusText(test, code);
    return StepFail(test, kErrSecureStatus);
}

// Whether the controller took the signed code it was just given: the
// flash-ID reply's secure status.
int LoadTaken(VRXTest* test, CmdStatus* status) {
    // Reads a fresh reply after the activation, since the secure status belongs to the load just
    // made. A failed read has already recorded its error in ReadFlashIdReply, so 0 is enough here.
    uint8_t reply[kFlashIdReplySize];
    if (!ReadFlashIdReply(test, status, reply, kErrGetFwStatus)) return 0;
    return CheckSecureStatus(test, reply);
}

}  // namespace

// Writes the status and its meaning into error128Text; the caller sets the error code. The table
// is indexed by status - 0x41, so its 16 texts must stay in code order: 0x46 takes entry 5 and
// gives "/0x46, Hash Verify Fail!".
void SecureStatusText(VRXTest* test, uint8_t status) {
    static const char* const kTexts[] = {
        "Public Key Compare Fail!",
        "RSA Verify Fail!",
        "Efuse Key Program Fail!",
        "Efuse Flag Program Fail!",
        "Image Type ID Invalid!",
        "Hash Verify Fail!",
        "Efuse Key is not Blank Fail!",
        "Efuse Invalid Key Flag A Program Fail!",
        "Efuse Invalid Key Flag B Program Fail!",
        "Efuse Invalid Key Flag C Program Fail!",
        "Invalid Key!",
        "Unlock Access Fail with PSID!",
        "Unlock Access Fail!",
        "Pubkey Indicator Fail!",
        "Efuse Unlock Access Flag Program Fail!",
        "Image Base Address Fail!",
    };
    // The bounds match the table exactly, 0x41 being entry 0 and 0x50 entry 15. A text added at
    // the end needs the upper bound raised with it, or its code is still shown as unknown.
    if (status >= 0x41 && status <= 0x50) {
        std::snprintf(test->error128Text, sizeof test->error128Text, "/0x%02X, %s", status,
                      kTexts[status - 0x41]);
    } else {
        std::snprintf(test->error128Text, sizeof test->error128Text, "/0x%02X, Unknown Fail",
                      status);
    }
}

// Records the failure and returns 0, so that a step can end with "return StepFail(...)". Without a
// status, commandStatusValue keeps its value, which is the 0 set at the start of a step unless
// something has changed it since.
int StepFail(VRXTest* test, uint32_t error, const CmdStatus* status) {
    test->errorCode = error;
    if (status != nullptr) test->commandStatusValue = CommandStatusValue(*status);
    return 0;
}

// A reply the one way in took, as this run's drive's: the system block it
// names is the one the run's first reply named. One that names another
// fails the read with the step's code (the system data would be read, and
// the reply saved, from a block that is not the drive's).
bool TakeFlashIdReply(VRXTest* test, CmdStatus* status, const uint8_t* reply, uint32_t error) {
    // The 16-bit number is held in a signed 32-bit value, so that a negative systemBlock can mean
    // that no reply has been taken yet. The first reply is therefore accepted whatever block it
    // names.
    const int32_t block = GetBigEndian16(reply + kSystemBlockNumberAt);
    if (test->systemBlock >= 0 && block != test->systemBlock) {
        PortLogF(test, "[ReadFlashID]: The reply names system block %d, the drive's is %d\r\n",
                 static_cast<int>(block), static_cast<int>(test->systemBlock));
        // The command itself succeeded, so its status holds no error to report. It is cleared and
        // filled in by hand before StepFail, which derives commandStatusValue from it.
        std::memset(status, 0, sizeof *status);
        status->systemError = platform::kErrorInvalidData;
        status->errorClass = kClassOther;
        StepFail(test, error, status);
        return false;
    }
    // Reached only by the first reply or by one naming the same block, so the number never changes
    // here once it is set.
    test->systemBlock = block;
    // Only a reply that shows the ISP sets it: a reply that is none of the
    // drive's own (blank, erased) must not clear what the run has seen.
    if (ReplyShowsIsp(reply)) test->ispSeen = true;
    return true;
}

// Reads the reply once and passes it through TakeFlashIdReply. On false the error code is already
// recorded under the step's own code, and callers just return 0; the contents of reply must not be
// used then.
bool ReadFlashIdReply(VRXTest* test, CmdStatus* status, uint8_t* reply, uint32_t error) {
    if (ReadFlashID(status, test->image.driveHandle, reply, kFlashIdReplySize, test->transport)) {
        return TakeFlashIdReply(test, status, reply, error);
    }
    StepFail(test, error, status);
    return false;
}

// Reads from the block named in the given reply, without checking that number again. Callers
// should pass a reply that ReadFlashIdReply or RetryFlashIdReply accepted, because the block
// comparison is made there.
bool ReadSystemBlockPage(VRXTest* test, CmdStatus* status, const uint8_t* reply, uint8_t* out,
                         uint32_t length) {
    if (ReadSystemData(status, test->image.driveHandle,
                       GetBigEndian16(reply + kSystemBlockNumberAt), 0, 0, kSystemDataType, out,
                       length, test->transport)) {
        return true;
    }
    StepFail(test, kErrReadSystemBlock, status);
    return false;
}

// The same contract as ReadFlashIdReply, but through the retrying read. The steps that look at the
// running ISP use it: DoCheckISPRunning and DoGetDeviceInfo.
bool RetryFlashIdReply(VRXTest* test, CmdStatus* status, uint8_t* reply, uint32_t error) {
    if (RetryToReadFlashID(status, test->image.driveHandle, reply, kFlashIdReplySize,
                           test->transport)) {
        return TakeFlashIdReply(test, status, reply, error);
    }
    StepFail(test, error, status);
    return false;
}

void ShowStatus(VRXTest* test, const char* statusText) {
    // The text goes through "%s", so a percent sign in it is plain text, and one longer than the
    // field is cut. The event then gets the stored copy, not the caller's pointer.
    std::snprintf(test->statusText, sizeof test->statusText, "%s", statusText);
    test->events->Status(test->image.port, test->statusText, kColorStatus);
}

// Starts a step with a clean slate: the error code and command status of the step before are
// cleared, so that what is found after a failure belongs to this step. Call it before anything
// that can fail.
void BeginStep(VRXTest* test, const char* statusText) {
    std::memset(test->statusText, 0, sizeof test->statusText);
    ShowStatus(test, statusText);
    test->errorCode = 0;
    test->commandStatusValue = 0;
}

void PortLog(VRXTest* test, const char* text) {
    // A port without an open log drops the text silently, so steps can log without asking first.
    if (test->debugLog == platform::fs::kInvalidFileHandle) return;
    WritePortLog(test->debugLog, text, static_cast<uint32_t>(std::strlen(text)));
}

void PortLogF(VRXTest* test, const char* format, ...) {
    if (test->debugLog == platform::fs::kInvalidFileHandle) return;
    // A line holds at most 511 characters and the terminator; vsnprintf cuts longer ones and still
    // terminates them, which the strlen in PortLog needs.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    PortLog(test, text);
}

// Sends the command at most twice. A drive still in its ISP after the first try gets a second one,
// after an unlock if the state is kFwIsp and directly if it is kFwIspRdt. Any other state, or a
// second try that does not end in ROM code, fails with kErrNotRomCode.
int DoForceToROMcode(VRXTest* test) {
    BeginStep(test, SerialChangerMode(test) ? "SN Changer.." : "Force To RomCode");
    CmdStatus status{};
    uint8_t reply[kFlashIdReplySize];
    for (int attempt = 0;; ++attempt) {
        PortLog(test, "[DoForceToROMcode]: Send CPU CMD to ForceRom\r\n");
        const int sent =
            test->vaviraCommandSet
                ? ForceRom(&status, test->image.driveHandle, test->transport)
                : ForceRomReadStatus(&status, test->image.driveHandle, test->transport);
        if (!sent) return StepFail(test, kErrForceRomCmd, &status);
        // The drive gets a second to change over before it is asked for its state; the reply read
        // next decides the outcome, not the command's own success.
        EngineSleep(1000);
        PortLog(test, "[DoForceToROMcode]: Read FlashID to check FW Status \r\n");
        if (!ReadFlashIdReply(test, &status, reply, kErrGetFwStatus)) return 0;
        const int state = reply[kFlashIdFwStateByte];
        if (state == kFwRomCode) {
            test->ispSeen = false;  // the drive left its ISP on our command
            return 1;
        }
        if (attempt > 0 || (state != kFwIsp && state != kFwIspRdt))
            return StepFail(test, kErrNotRomCode);
        // Only the plain ISP state goes through the unlock. If that fails the step ends at once,
        // without sending the command again.
        if (state == kFwIsp && !DoAuthenticateUnlock(test)) return 0;
    }
}

// Loads, starts and confirms the shim in that order. Only the part of the image that
// LocateShimCode describes is sent, and the same shim.address serves for the download and the
// activation.
int DL_Shim(VRXTest* test) {
    BeginStep(test, "Download Shim FW");
    const uint8_t* image = test->image.shimImage;
    const uint32_t size = test->image.shimSize;
    // The descriptor's place and the data's start come from the file: both
    // must lie inside the image before anything is sent.
    ShimCode shim;
    // This fails before any command was sent, so no status is passed and commandStatusValue stays
    // 0. The same error code with a nonzero value points to the transfer instead.
    if (image == nullptr || !LocateShimCode(image, size, &shim))
        return StepFail(test, kErrMoveCode);
    CmdStatus status{};
    PortLog(test, "[DL_Shim]: Start to DL Shim7092.bin [0x27] \r\n");
    if (!SendImage(test, &status, image + shim.start, shim.length, shim.address)) {
        return StepFail(test, kErrMoveCode, &status);
    }
    PortLog(test, "[DL_Shim]: Active Shim Code [0x28] \r\n");
    if (!ActiveShimCode(&status, test->image.driveHandle, shim.address, test->transport)) {
        return StepFail(test, kErrActiveShim, &status);
    }
    PortLog(test, "[DL_Shim]: Read FlashID to check FW park at Shim state or not? [0x20] \r\n");
    uint8_t reply[kFlashIdReplySize];
    if (!ReadFlashIdReply(test, &status, reply, kErrGetFwStatus)) return 0;
    // Both commands can succeed without the shim running, so the reported state has the last word.
    if (reply[kFlashIdFwStateByte] != kFwShim) return StepFail(test, kErrNotShim);
    return 1;
}

// Loads the MP package and checks that it runs. The command set decides three things together: the
// address, the activation command and whether the secure status is checked.
int DL_MP_Package(VRXTest* test) {
    BeginStep(test, "Download MP Package FW");
    if (test->image.mpImage == nullptr || test->image.mpSize == 0)
        return StepFail(test, kErrMoveCode);
    const bool vavira = test->vaviraCommandSet != 0;
    const uint32_t address = vavira ? kMpAddressVavira : kMpAddress;
    CmdStatus status{};
    PortLog(test, "[DL_MP_Package]: Start to DL MP7092.bin [0x27] \r\n");
    if (!SendImage(test, &status, test->image.mpImage, test->image.mpSize, address)) {
        return StepFail(test, kErrMoveCode, &status);
    }
    PortLog(test, "[DL_MP_Package]: Active MPISP Code [0x60] \r\n");
    // The activation must name the address the image was sent to, which is why both use the one
    // variable.
    const int started =
        vavira ? ActiveCode(&status, test->image.driveHandle, address, test->transport)
               : ActiveISPCode(&status, test->image.driveHandle, address, test->transport);
    if (!started) return StepFail(test, kErrActiveCode, &status);
    PortLog(test,
            "[DL_MP_Package]: Read FlashID to check FW park at MPISP state or not? [0x20] \r\n");
    uint8_t reply[kFlashIdReplySize];
    if (!ReadFlashIdReply(test, &status, reply, kErrGetFwStatus)) return 0;
    // The secure status is checked before the state, so that a refused signature is reported with
    // its own text and not as the less telling kErrNotMpisp.
    if (vavira && !CheckSecureStatus(test, reply)) return 0;
    if (reply[kFlashIdFwStateByte] != kFwMpisp) return StepFail(test, kErrNotMpisp);
    return 1;
}

// Sends the DramSet code with its option record. The record is used twice: whole with the
// transfer, and its first two bytes with the activation, so both must come from the same record.
int DL_DramSet(VRXTest* test) {
    BeginStep(test, "Download DramSet");
    const uint8_t* image = test->image.dramSetImage;
    const uint8_t* options = test->image.dramSetOptionRecord;
    if (image == nullptr || test->image.dramSetSize == 0 || options == nullptr)
        return StepFail(test, kErrMoveCode);
    CmdStatus status{};
    PortLog(test, "[DL_DramSet]: Start to DL DramSet.bin [0x27] \r\n");
    if (!SendImage(test, &status, image, test->image.dramSetSize, kMpAddressVavira, options)) {
        return StepFail(test, kErrMoveCode, &status);
    }
    PortLog(test, "[DL_DramSet]: Active DramSet Code [0x66] \r\n");
    if (!ActiveCodeWithOption(&status, test->image.driveHandle, kMpAddressVavira, options[0],
                              options[1], test->transport)) {
        return StepFail(test, kErrActiveCode, &status);
    }
    PortLog(test, "[DL_DramSet]: Read FlashID to check DramSet success or not \r\n");
    // Success here means a zero secure status; unlike the shim and MP steps, this one does not
    // compare the firmware state.
    return LoadTaken(test, &status);
}

// Follows the same course as DL_DramSet, but the key record goes with the activation alone and the
// transfer carries no options. A missing key record fails the step before anything is sent.
int DL_Pretest(VRXTest* test) {
    BeginStep(test, "Download Pretest");
    const uint8_t* image = test->image.pretestImage;
    const uint8_t* keyRecord = test->image.pretestKeyRecord;
    if (image == nullptr || test->image.pretestSize == 0 || keyRecord == nullptr)
        return StepFail(test, kErrMoveCode);
    CmdStatus status{};
    PortLog(test, "[DL_Pretest]: Start to DL Pretest.bin [0x27] \r\n");
    if (!SendImage(test, &status, image, test->image.pretestSize, kMpAddressVavira)) {
        return StepFail(test, kErrMoveCode, &status);
    }
    PortLog(test, "[DL_Pretest]: Active Pretest Code [0x66] \r\n");
    if (!ActiveCodeWithKey(&status, test->image.driveHandle, kMpAddressVavira, keyRecord,
                           test->transport)) {
        return StepFail(test, kErrActiveCode, &status);
    }
    PortLog(test, "[DL_Pretest]: Read FlashID to check Download Pretest success or not \r\n");
    return LoadTaken(test, &status);
}

// Returns 1 as soon as the command succeeds; that says nothing about the pretest's result, which
// CheckPretest reads from the flash-ID reply.
int RunPretest(VRXTest* test) {
    BeginStep(test, SerialChangerMode(test) ? "SN Changer...." : "Run Pretest");
    PortLog(test, "[RunPretest]: Send [0xF0,0x61] to Run Pretest \r\n");
    CmdStatus status{};
    if (!RunPretestCmd(&status, test->image.driveHandle, test->transport)) {
        return StepFail(test, kErrRunPretestCmd, &status);
    }
    return 1;
}

// Looks the code up in the table and formats it for display: 0x13 gives "/0x13,Too Much Bad!". The
// codes have gaps, so a code such as 0x24 matches no entry and keeps the default name.
std::string PretestResultText(uint8_t code) {
    static const struct {
        uint8_t code;
        const char* text;
    } kTexts[] = {
        {0x01, "DRAM Training Fail!"},
        {0x02, "DRAM Miss Compare!"},
        {0x03, "Zero Channel Number!"},
        {0x04, "Database Tag Fail!"},
        {0x05, "Database No Bank!"},
        {0x06, "Database Page Size Fail!"},
        {0x07, "Database Flash Type Fail!"},
        {0x08, "No Plane In Database!"},
        {0x09, "EsnMPModeBut1Plane!"},
        {0x0A, "Flash No Sync!"},
        {0x0B, "SLC But Prog MSB!"},
        {0x0C, "Too Much Bank!"},
        {0x0D, "No Chk Defect Bad Rule!"},
        {0x0E, "ECC Level Error!"},
        {0x0F, "TrainADJWCmdQHalt"},
        {0x10, "TrainADJRCmdQHalt"},
        {0x11, "TrainADJFail!"},
        {0x12, "DRAM size not enough!"},
        {0x13, "Too Much Bad!"},
        {0x14, "IM N.F. Not Support SLC mode"},
        {0x15, "Hynix Read Retry Table"},
        {0x16, "Cache0 Too Small"},
        {0x17, "Data bus Error Ch0"},
        {0x18, "Data bus Error Ch1"},
        {0x19, "Data bus Error Ch2"},
        {0x1A, "Data bus Error Ch3"},
        {0x1B, "Too Much SLC Bad"},
        {0x1C, "Database Page Num = 0"},
        {0x1D, "SLC Block Region Error"},
        {0x1E, "No Info Page"},
        {0x1F, "Dual Dram Mismatch"},
        {0x20, "Pretest Bad exceeds TH"},
        {0x21, "ParticularSlotEmpty"},
        {0x22, "ECC engine error"},
        {0x23, "RAM Test Fail"},
        {0x25, "PP Capacitor is failed"},
        {0x30, "SPI Read Compare Fail"},
        {0x31, "Full Capacity Card Size Fail"},
        {0x40, "Dram ECC Fail"},
        {0x41, " Program Verify Fail"},
        {0x42, " POR Check Info Block Fail"},
        {0x43, " Reliable Pin GPIO25 Fail"},
        {0x44, " Test Write Performance not achieved"},
    };
    // The longest table text has 36 characters and the "/0xNN," prefix 6, so 64 bytes hold each of
    // them with room to spare; check this when adding a longer text.
    char text[64];
    const char* name = "Unknow Fail";
    for (const auto& entry : kTexts) {
        if (entry.code == code) name = entry.text;
    }
    std::snprintf(text, sizeof text, "/0x%02X,%s", code, name);
    return text;
}

// Reads the pretest's result from the flash-ID reply. Result 0 passes; anything else is kept both
// as a number and as text before the step fails, and 0x13 also triggers a dump.
int CheckPretest(VRXTest* test) {
    BeginStep(test, "Check Pretest");
    PortLog(test, "[CheckPretest]: Read FlashID to check Pretest Result [0x20] \r\n");
    CmdStatus status{};
    uint8_t reply[kFlashIdReplySize];
    if (!ReadFlashIdReply(test, &status, reply, kErrGetPretestResult)) return 0;
    // The result byte is looked at only while the drive reports the MPISP state; in another state
    // the step fails without interpreting it.
    if (reply[kFlashIdFwStateByte] != kFwMpisp) return StepFail(test, kErrNotMpisp);
    const uint8_t result = reply[kFlashIdPretestResultByte];
    if (result == 0) return 1;
    test->pretestResultCode = result;
    std::snprintf(test->error4Text, sizeof test->error4Text, "%s",
                  PretestResultText(result).c_str());
    // The run's error stays the pretest result whatever the dump meets.
    if (result == 0x13) DumpTooMuchBadData(test);
    return StepFail(test, kErrPretestResult);
}

// Saves a copy of the ISP image, then sends and activates it. It does not confirm that the ISP
// runs: returning 1 means that the commands succeeded, and DoCheckISPRunning compares the state.
int DL_ISP(VRXTest* test) {
    BeginStep(test, "Download ISP");
    const uint8_t* image = test->image.ispImage;
    const uint32_t size = test->image.ispSize;
    if (image == nullptr || size == 0) return StepFail(test, kErrMoveCode);
    char path[kPathChars + 64];
    // The folder part already begins with a backslash, so the format joins it straight to
    // programFolder, giving "<programFolder>\Log file\7093\ISP_Normal_Write.bin" in normal mode.
    std::snprintf(
        path, sizeof path,
        SerialChangerMode(test) ? "%s%s\\ISP_SNChanger_Write.bin" : "%s%s\\ISP_Normal_Write.bin",
        test->programFolder, "\\Log file\\7093");
    // The folder has to exist before the copy is written into it, so it is created first.
    platform::fs::CreateDirectories(std::string(test->programFolder) + "\\Log file\\7093");
    SaveSharedFile(path, image, size);
    const bool vavira = test->vaviraCommandSet != 0;
    const uint32_t address = vavira ? kIspAddressVavira : kIspAddress;
    CmdStatus status{};
    PortLog(test, "[DL_ISP]: Start to DL ISP7092.bin [0x27] \r\n");
    if (!SendImage(test, &status, image, size, address))
        return StepFail(test, kErrMoveCode, &status);
    PortLog(test, "[DL_ISP]: Active ISP Code [0x60] \r\n");
    if (vavira) {
        if (!ActiveCode(&status, test->image.driveHandle, address, test->transport)) {
            return StepFail(test, kErrActiveCode, &status);
        }
        // Only the Vavira command set waits here, 2.5 seconds after the activation, before the
        // next step can talk to the drive.
        EngineSleep(2500);
    } else if (!ActiveISPCode(&status, test->image.driveHandle, address, test->transport)) {
        return StepFail(test, kErrActiveCode, &status);
    }
    return 1;
}

// Asks the drive how the two ISP copies came out. The first reply byte reads like one flag per
// good copy: 0 is neither, 1 means copy 1 failed, 2 means copy 0 failed. Other values, 3 among
// them, pass.
int Check_ISPDownloadSuccess(VRXTest* test) {
    BeginStep(test, "Check ISP Download Success");
    CmdStatus status{};
    uint8_t reply[512];
    if (!ReadISPStatus(&status, test->image.driveHandle, reply, test->transport)) {
        return StepFail(test, kErrIspStatus, &status);
    }
    PortLogF(test, "[Check_ISPDownloadSuccess]: Status : 0x%X \r\n", reply[0]);
    switch (reply[0]) {
        case 0:
            return StepFail(test, kErrIspBothFail);
        case 1:
            return StepFail(test, kErrIsp1Fail);
        case 2:
            return StepFail(test, kErrIsp0Fail);
        default:
            return 1;
    }
}

// Three commands in a fixed order: the signature key, the eFuse write, the product flag. Each
// failure returns at once with its own error code, so the flag is not written after a failed key
// download or eFuse write.
int Program_eFuse(VRXTest* test) {
    BeginStep(test, "Program eFuse");
    CmdStatus status{};
    PortLog(test, "[Program_eFuse]: Download Signature Key [0x63] \r\n");
    // The key comes from ISP image bytes 128..387: a shorter image has none.
    if (test->image.ispImage == nullptr || test->image.ispSize < 388) {
        return StepFail(test, kErrEfuseKey);
    }
    // The block starts zeroed, so only the set bytes differ: byte 0 is 1 and the 260 key bytes
    // fill 4 to 263. The copy reads up to image byte 387, which is what the size check of 388
    // guarantees.
    uint8_t block[512] = {};
    block[0] = 1;
    std::memcpy(block + 4, test->image.ispImage + 128, 260);
    if (!DownloadSignatureKey(&status, test->image.driveHandle, block, test->transport)) {
        return StepFail(test, kErrEfuseKey, &status);
    }
    PortLog(test, "[Program_eFuse]: Write eFuse [0x64] \r\n");
    // Offset and length are passed as single bytes, so a piece is at most 255 bytes long. With 68
    // bytes in all the loop runs once, offset 0 and length 68, and ends when the offset reaches
    // 255.
    for (uint32_t offset = 0; offset < 68; offset += 255) {
        const uint32_t length = std::min<uint32_t>(255, 68 - offset);
        if (!WriteEfuse(&status, test->image.driveHandle, static_cast<uint8_t>(offset),
                        static_cast<uint8_t>(length), test->transport)) {
            return StepFail(test, kErrEfuseWrite, &status);
        }
    }
    PortLog(test, "[Program_eFuse]: Write Product flag [0x6F] \r\n");
    if (!WriteProductFlag(&status, test->image.driveHandle, test->transport)) {
        return StepFail(test, kErrProductFlag, &status);
    }
    return 1;
}

// Resets the CPU and then waits for the drive to answer; the result is that of DoTestUnitReady,
// which also replaces the status text and clears the error fields again.
int DoResetCPU(VRXTest* test) {
    BeginStep(test, "Reset CPU to Run ISP");
    PortLog(test, "[DoResetCPU]: Send Reset CPU CMD [0x2C]\r\n");
    CmdStatus status{};
    const int sent = test->vaviraCommandSet
                         ? ResetCPU(&status, test->image.driveHandle, test->transport)
                         : ResetCPUReadStatus(&status, test->image.driveHandle, test->transport);
    if (!sent) return StepFail(test, kErrResetCmd, &status);
    // Half a second passes before the first poll, so that the drive has begun its restart.
    EngineSleep(500);
    PortLog(test, "[DoResetCPU]: Do Test Unit ready Loop\r\n");
    return DoTestUnitReady(test);
}

// Polls up to ten times, a second apart. It ends early with 1 when the drive is ready, and with 0
// when the drive has stopped answering or the port's time is up. It clears the error fields itself
// instead of calling BeginStep, as each attempt shows its own text.
int DoTestUnitReady(VRXTest* test) {
    test->errorCode = 0;
    test->commandStatusValue = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        char text[64];
        // The first attempt shows the plain text and the later ones their number, from "(1)" to
        // "(9)".
        if (attempt == 0) {
            std::snprintf(text, sizeof text, "Test Unit Ready");
        } else {
            std::snprintf(text, sizeof text, "Test Unit Ready (%d) ", attempt);
        }
        ShowStatus(test, text);
        CmdStatus status{};
        if (TestUnitReady(&status, test->image.driveHandle)) return 1;
        // A drive that is merely not ready yet is asked again; one that no longer answers will not
        // improve by waiting, so its status is reported at once.
        if (DriveStoppedAnswering(status)) {
            return StepFail(test, kErrTestUnitReady, &status);
        }
        // Checked before the sleep, so that a port whose time is up does not wait another second.
        // No error code is set here.
        if (CheckPortTimeout(test)) return 0;
        EngineSleep(1000);
    }
    // No status is passed: after ten ordinary refusals commandStatusValue stays 0, which tells
    // this end from the one where the drive stopped answering.
    return StepFail(test, kErrTestUnitReady);
}

int DoCheckISPRunning(VRXTest* test) {
    BeginStep(test, "Check ISP Running");
    PortLog(test, "[DoCheckISPRunning]: Send Read FlashID CMD [0x20] to get FW status\r\n");
    CmdStatus status{};
    uint8_t reply[kFlashIdReplySize];
    if (!RetryFlashIdReply(test, &status, reply, kErrGetFwStatus)) return 0;
    // The state must be the one this run asked for: with DoRDT set a plain kFwIsp fails, and
    // without it kFwIspRdt does.
    const int expected = test->image.DoRDT ? kFwIspRdt : kFwIsp;
    if (reply[kFlashIdFwStateByte] != expected) return StepFail(test, kErrNotIsp);
    return 1;
}

// Reads the flash-ID reply, saves it for other tools, reads the parameter block and goes on to the
// bad super blocks. The reply is checked before it is saved, so a blank one does not replace a
// good file.
int DoGetDeviceInfo(VRXTest* test) {
    BeginStep(test, "Get Device information");
    PortLog(test, "[DoGetDeviceInfo]: Send Read FlashID CMD [0x20] to get device information\r\n");
    CmdStatus status{};
    uint8_t reply[kFlashIdReplySize];
    // Taken before the read, because TakeFlashIdReply may set the flag from the very reply that is
    // to be judged by it.
    const bool ispSeen = test->ispSeen;
    if (!RetryFlashIdReply(test, &status, reply, kErrReadFlashId)) return 0;
    test->firmwareState = reply[kFlashIdFwStateByte];
    // Nothing the run sent since the drive last showed its ISP running takes
    // it out of it: a reply that shows no ISP now (erased, blank, noise) is
    // not the drive's answer, and nothing of it is kept or passed on.
    if (ispSeen && !ReplyShowsIsp(reply)) {
        PortLogF(test, "[DoGetDeviceInfo]: The reply shows state %u without the ISP that ran\r\n",
                 test->firmwareState);
        return StepFail(test, kErrNotIsp);
    }
    char path[kPathChars + 64];
    std::snprintf(path, sizeof path, "%s\\%s\\FLASHID.bin", test->programFolder,
                  "File For Linux Tool");
    SaveSharedFile(path, reply, sizeof reply);
    // With the Vavira command set the same bytes go to a second folder as well; the first copy is
    // written in either case.
    if (test->vaviraCommandSet) {
        std::snprintf(path, sizeof path, "%s%s\\FLASHID.bin", test->programFolder,
                      "\\File For Linux Tool\\RSABin");
        SaveSharedFile(path, reply, sizeof reply);
    }
    uint8_t parameter[512];
    if (!ReadParameter(&status, test->image.driveHandle, parameter, test->transport)) {
        return StepFail(test, kErrReadParam, &status);
    }
    // Both values are 16-bit little-endian words of the parameter block, at byte offsets 54 and
    // 70. The first is shown by ShowPortCapacity, the second goes into the report.
    test->parameterValue = Le16(parameter + 54);
    test->report.parameterWord = Le16(parameter + 70);
    // The parameter block and the reply are handed on because the table read needs the one and the
    // table's check the other; the result of that step becomes this one's.
    return DoGetSuperBlockBadNum(test, parameter, reply);
}

// Turns the drive's bad super block bitmap into the report's list of hexadecimal numbers. The list
// is cleared only after the table was read and accepted, so a failure leaves the earlier list as
// it was.
int DoGetSuperBlockBadNum(VRXTest* test, const uint8_t* parameter512, const uint8_t* flashIdReply) {
    BeginStep(test, "Get Device information");
    PortLog(test,
            "[DoGetSuperBlockBadNum]: Send  CMD [0x12] to get super block bad table "
            "information\r\n");
    CmdStatus status{};
    uint8_t table[512];
    if (!ReadSuperBlockBadTable(&status, test->image.driveHandle, parameter512, table)) {
        return StepFail(test, kErrSuperBlockBad, &status);
    }
    // The report's list is the drive's only when the table is.
    if (const char* problem = SuperBlockTableProblem(table, flashIdReply)) {
        PortLogF(test, "[DoGetSuperBlockBadNum]: The super block bad table %s\r\n", problem);
        return StepFail(test, kErrSuperBlockBad);
    }
    char* list = test->report.badSuperBlocks;
    std::memset(list, 0, sizeof test->report.badSuperBlocks);
    size_t used = 0;
    int entries = 0;
    // Bytes 0 to 68 cover super blocks 0 to 551. At most 50 are listed, at five characters each,
    // so the text needs 250 characters and a terminator; raising either limit means checking the
    // size of badSuperBlocks.
    for (int byte = 0; byte <= 68 && entries < 50; ++byte) {
        for (int bit = 0; bit < 8 && entries < 50; ++bit) {
            // The lowest bit of a byte is the lowest block number: bit 3 of byte 2 is block 2 x 8
            // + 3 = 19, listed as "0013,".
            if ((table[byte] >> bit & 1) == 0) continue;
            // The returned length leaves out the terminator, so the next entry starts on top of it
            // and the list stays one string.
            used += static_cast<size_t>(std::snprintf(
                list + used, sizeof test->report.badSuperBlocks - used, "%.4X,", byte * 8 + bit));
            ++entries;
        }
    }
    return 1;
}

// Compares the capacity from the flash-ID reply with the one from the identify data. Only when
// they agree and are not 0 are the capacity, serial and firmware texts stored, so a failed check
// leaves the earlier values in place.
int VerifyDiskSize(VRXTest* test) {
    BeginStep(test, "Verify Disk Size");
    CmdStatus status{};
    uint8_t reply[kFlashIdReplySize];
    if (!ReadFlashIdReply(test, &status, reply, kErrReadFlashId)) return 0;
    const uint32_t capacity = GetBigEndian32(reply + kFlashIdCapacityAt);
    uint8_t identify[512];
    if (!ReadIdentify(&status, test->image.driveHandle, identify, test->transport)) {
        return StepFail(test, kErrReadIdentify, &status);
    }
    // The identify value has 64 bits and the other 32, so a drive reporting more sectors than 32
    // bits hold fails here and is not cut down to a false match.
    if (IdentifyCapacity(identify) != capacity) return StepFail(test, kErrCardSize);
    // Both answering no sectors is no size either: the firmware lost the
    // capacity it was given (or answered unfilled replies).
    if (capacity == 0) {
        PortLog(test, "[VerifyDiskSize]: The drive reports a capacity of 0 sectors \r\n");
        return StepFail(test, kErrCardSize);
    }
    StoreIdentifyTexts(test, identify);
    test->capacity = capacity;
    return 1;
}

// Follows the ATA identify layout: bit 10 of word 83 announces 48-bit addressing. Without it the
// count is the 32-bit value in words 60 and 61, with it the 64-bit value in words 100 to 103.
// Words are two bytes long, hence the factor 2 in the offsets.
uint64_t IdentifyCapacity(const uint8_t* identify) {
    if ((Le16(identify + 2 * 83) & (1u << 10)) == 0) return Le32(identify + 2 * 60);
    uint64_t capacity = 0;
    // The lowest word comes first in the data, so the loop starts at word 103 and shifts. With
    // word 101 at 1 and the others at 0 the result is 0x10000, or 65536 sectors.
    for (int i = 3; i >= 0; --i) capacity = capacity << 16 | Le16(identify + 2 * (100 + i));
    return capacity;
}

namespace {

// Takes the field's size from its type. The copy function gets a local buffer of N bytes and must
// not write more than that; at most N - 1 characters are kept, so the field is terminated even if
// the function adds no terminator.
template <size_t N>
void CopySwapped(char (&to)[N], const uint8_t* identify, void (*copy)(const uint8_t*, uint8_t*)) {
    // Zeroed first, so that bytes the copy function does not write end up as zeros in the field
    // and not as stack contents.
    uint8_t text[N] = {};
    copy(identify, text);
    std::memcpy(to, text, N - 1);
    to[N - 1] = 0;
}

}  // namespace

void StoreIdentifyTexts(VRXTest* test, const uint8_t* identify) {
    CopySwapped(test->serialReadBack, identify, CopyIdentifySerial);
    CopySwapped(test->firmwareRevision, identify, CopyIdentifyFirmware);
}

// Fills the port's cells from values that earlier steps stored: capacity and serial from
// VerifyDiskSize, the parameter from DoGetDeviceInfo. It reads nothing from the drive, so run
// before them it shows whatever the fields held.
void ShowPortCapacity(VRXTest* test) {
    PortEventSink& events = *test->events;
    const int port = test->image.port;
    events.Cell(port, PortCell::kCapacity, CapacityCellText(test->capacity));
    events.Cell(port, PortCell::kSerial,
                std::string(test->serialReadBack, strnlen(test->serialReadBack, 20)));
    events.Cell(port, PortCell::kParameter, std::to_string(test->parameterValue));
}
