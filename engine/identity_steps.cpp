// The identity and check steps: the Intel ID check, the die-grade checks,
// the too-much-bad dump, the ID table, PSID/MSID and PPID writes with their
// read-backs, the backup-capacitor test, the two service modes (system block
// erase, SMART clear) and the QC sub-checks of DRAM setting and disk size.
#include "engine/identity_steps.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "devio/device_info.h"
#include "devio/drive_scan.h"
#include "devio/shared_helpers.h"
#include "devio/vendor_wrappers.h"
#include "engine/check_steps.h"
#include "engine/download_steps.h"
#include "engine/mpisp_steps.h"
#include "engine/port_object.h"
#include "engine/rdt_check.h"
#include "engine/result_codes.h"
#include "engine/step_frame.h"
#include "engine/worker.h"
#include "platform/fs.h"
#include "state/key_fields.h"

namespace {

// Positions run through all channels of CE 0, then all of CE 1 and so on: the channel is the
// position modulo kFlashIdChannels, the CE the quotient.
constexpr int kPositions = kFlashIdCeRows * kFlashIdChannels;
constexpr uint32_t kSystemBlockCountAt = 571;
constexpr uint32_t kGradeBytesAt = 704;
// 32768 bytes over 1024 blocks make 32 bytes a block, as many as the 4 by 8 counts of the dump
// have cells.
constexpr uint32_t kBadMapBytes = 32768;
constexpr uint32_t kBadMapBlocks = 1024;
constexpr const char* kDieTextStart = "Different Grade Die: ";

// The maker bytes the ID and grade checks act on. 0x89 is handled as Intel; the other two share
// the second die-info command in DoCheckB16FlashIsSameGrade.
bool B16Maker(uint8_t maker) {
    return maker == 0x89 || maker == 0x2C || maker == 0xB5;
}

// "CH%d CE%d," behind the die text, never past its field.
void AppendDie(VRXTest* test, int position) {
    char* text = test->report.dieText;
    const size_t used = strnlen(text, sizeof test->report.dieText);
    // A full field takes no more entries. With less room than an entry needs, snprintf cuts it and
    // still ends the text with a zero.
    if (used + 1 >= sizeof test->report.dieText) return;
    std::snprintf(text + used, sizeof test->report.dieText - used, "CH%d CE%d,",
                  position % kFlashIdChannels, position / kFlashIdChannels);
}

// Must run before the first AppendDie of a check: it wipes the dies of an earlier run and lays
// down the heading that the entries are added to.
void StartDieText(VRXTest* test) {
    std::memset(test->report.dieText, 0, sizeof test->report.dieText);
    std::snprintf(test->report.dieText, sizeof test->report.dieText, "%s", kDieTextStart);
}

// What the service modes keep of the drive after their reset.
void StoreIdentity(VRXTest* test, const uint8_t* identify, const uint8_t* reply) {
    // The texts come from the IDENTIFY data, but the capacity comes from the flash ID reply, where
    // it is stored big-endian.
    StoreIdentifyTexts(test, identify);
    test->capacity = GetBigEndian32(reply + kFlashIdCapacityAt);
}

// The step's error code and command status value start cleared, whether or
// not the step shows a status text.
void ClearCodes(VRXTest* test) {
    test->errorCode = 0;
    test->commandStatusValue = 0;
}

// Writes the used part of a dump text in the run-time's text mode.
void WriteDump(const char* path, const std::string& text) {
    FILE* file = platform::fs::OpenFile(path, "w");
    // A dump that cannot be opened is skipped silently, and the caller is not told.
    if (file == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// The port's own configuration path wins; the image's path is used only when the port's is empty.
const char* ConfigFile(const VRXTest* test) {
    return test->configPath[0] != 0 ? test->configPath : test->image.configPath;
}

}  // namespace

// Accepts 32 or more characters as they are, or exactly 16, which are filled up with '0' digits so
// that bytes 8 to 15 become zero. Any other length, such as 20, is refused before conversion. The
// result is false too when HexTextToBytes rejects the text.
bool WwnTextToBytes(const char* text, size_t size, uint8_t out[16]) {
    const size_t digits = strnlen(text, size);
    if (digits >= 32) return HexTextToBytes(text, out) != 0;
    if (digits != 16) return false;
    char padded[33];
    std::memcpy(padded, text, 16);
    std::memset(padded + 16, '0', 16);
    padded[32] = '\0';
    return HexTextToBytes(padded, out) != 0;
}

bool IsKnownCEFlashId(const VRXTest* test, uint8_t value) {
    for (uint8_t known : test->knownDieList) {
        if (known == value) return true;
    }
    return false;
}

// Sends the vendor check for the expected type, then judges the dies in one flash ID reply. Intel
// dies must carry a third ID byte from the list of that type, and dies are compared with a
// reference die. A wrong type is reported ahead of a mismatch when both occur.
int Check_Intel_Is_B0KB_Or_L06B(VRXTest* test) {
    BeginStep(test, "Check Intel is B0KB or L06B");
    CmdStatus status{};
    if (!CheckFlashVendorC3(&status, test->image.driveHandle,
                            static_cast<uint8_t>(test->IntelL06B ? 1 : 0), test->transport)) {
        return StepFail(test, kErrIntelTypeCmd, &status);
    }
    EngineSleep(50);
    uint8_t reply[kFlashIdReplySize];
    if (!ReadFlashIdReply(test, &status, reply, kErrReadFlashId)) return 0;
    static constexpr uint8_t kL06B[] = {0x08, 0x64, 0x89, 0xE5, 0xE6, 0xE7};
    static constexpr uint8_t kB0KB[] = {0x08, 0x78, 0x89, 0xF9, 0xFA, 0xFB};
    const std::span<const uint8_t> allowed =
        test->IntelL06B ? std::span<const uint8_t>(kL06B) : std::span<const uint8_t>(kB0KB);
    bool wrongType = false, differs = false;
    uint32_t differing = 0;
    const uint8_t* reference = nullptr;
    for (int p = 0; p < kPositions; ++p) {
        const int ce = p / kFlashIdChannels, channel = p % kFlashIdChannels;
        // Bit number ce of the channel's mask says whether the position is used: a mask of 0x05
        // keeps CE 0 and CE 2. The shift binds tighter than the &, so no brackets are needed.
        if (test->image.AdjustChannelCE && (test->image.channelCeMasks[channel] >> ce & 1) == 0)
            continue;
        const uint8_t* id = FlashIdPosition(reply, p);
        // A zero first ID byte marks an empty position, which must neither become the reference
        // nor count as a difference.
        if (id[0] == 0) continue;
        if (id[0] == 0x89 && std::find(allowed.begin(), allowed.end(), id[2]) == allowed.end())
            wrongType = true;
        // Only counted dies can fail the step for a mismatch: those of a known maker, or with 0xFF
        // as second ID byte.
        const bool counted = B16Maker(id[0]) || id[1] == 0xFF;
        if (reference == nullptr) {
            // The first counted die becomes the reference. Dies ahead of it are not compared,
            // though their type has already been checked above.
            if (counted) reference = id;
            continue;
        }
        if (std::memcmp(id, reference, FlashIdCompareBytes(test)) == 0) continue;
        if (counted) {
            differs = true;
        } else {
            // A die that is not counted but differs is only tallied for the report; it does not
            // fail the step.
            ++differing;
        }
    }
    // Stored before the verdicts, so the report has the number on a failed step too.
    test->report.differingDies = differing;
    if (wrongType) return StepFail(test, kErrIntelIdDifferent);
    if (differs) return StepFail(test, kErrFlashIdMismatch);
    return 1;
}

// Loads MPISP first and then reads the flash ID reply, which holds one grade byte per position
// from offset 704. A zero byte marks a die of another grade, so position 3 is judged by byte 707.
// All such dies are listed before the step fails.
int CheckIfMixedFlash(VRXTest* test) {
    BeginStep(test, "Check If Mixed Flash");
    PortLog(test, "[CheckIfMixedFlash]: Download MPISP\r\n");
    if (!DL_MPISP(test)) return 0;
    ShowStatus(test, "Check If Mixed Flash");
    EngineSleep(100);
    PortLog(test, "[CheckIfMixedFlash]: Start to issue command [0x20] \r\n");
    CmdStatus status{};
    uint8_t reply[kFlashIdReplySize];
    if (!ReadFlashIdReply(test, &status, reply, kErrReadFlashId)) return 0;
    StartDieText(test);
    bool mixed = false;
    for (int p = 0; p < kPositions; ++p) {
        if (reply[kGradeBytesAt + p] != 0) continue;
        AppendDie(test, p);
        mixed = true;
    }
    return mixed ? StepFail(test, kErrMixedGrade) : 1;
}

// Finds the maker from the flash ID reply, reads the die records with the command for that maker,
// and compares them with the record of position 0. The whole set is walked even after a
// difference, so the die text names each die that differs.
int DoCheckB16FlashIsSameGrade(VRXTest* test) {
    BeginStep(test, "Compare Flash ID");
    PortLog(test, "[DoCheckB16FlashIsSameGrade]: Start to do check B16 is the same grade\r\n");
    CmdStatus status{};
    uint8_t reply[kFlashIdReplySize];
    if (!ReadFlashIdReply(test, &status, reply, kErrReadFlashId)) return 0;
    uint8_t maker = 0;
    // The first known maker found decides the command for the whole drive; the loop ends as soon
    // as it is set.
    for (int p = 0; p < kPositions && maker == 0; ++p) {
        if (B16Maker(FlashIdPosition(reply, p)[0])) maker = FlashIdPosition(reply, p)[0];
    }
    if (maker == 0) return 1;  // none of the parts this check knows
    PortLog(test, "[DoCheckB16FlashIsSameGrade]: Start to issue command\r\n");
    // Records of 8 bytes start at offset 16, so position 3 is at bytes 40 to 47. The buffer has
    // room for (512 - 16) / 8 = 62 of them, and kPositions must not exceed that.
    uint8_t dies[512];
    const bool intel = maker == 0x89;
    const int read =
        intel ? ReadDieInfoDF(&status, test->image.driveHandle, dies, sizeof dies, test->transport)
              : ReadDieInfoDE(&status, test->image.driveHandle, dies, sizeof dies, test->transport);
    if (!read) return StepFail(test, intel ? kErrIntelB16 : kErrMicronB16, &status);
    const uint8_t* reference = dies + 16;
    StartDieText(test);
    bool mixed = false;
    for (int p = 0; p < kPositions; ++p) {
        if (!B16Maker(FlashIdPosition(reply, p)[0])) continue;
        const uint8_t* die = dies + 16 + 8 * p;
        // With the die list enabled, an Intel die is accepted without comparison if its first byte
        // plus 0x2E is in the list. The cast keeps the sum to 8 bits: 0xE0 + 0x2E = 0x10E becomes
        // 0x0E.
        if (test->dieListEnable && intel &&
            IsKnownCEFlashId(test, static_cast<uint8_t>(die[0] + 0x2E))) {
            continue;
        }
        // Only the first six bytes of a record decide the grade; a difference in the last two is
        // ignored.
        if (std::memcmp(die, reference, 6) == 0) continue;
        AppendDie(test, p);
        mixed = true;
    }
    return mixed ? StepFail(test, kErrMixedGrade) : 1;
}

// Reads the bad block map out of the drive's DRAM and writes it as text: the full map each time,
// and a second file for the front blocks when a count there reaches its limit. Failures are logged
// and return 0 without setting an error code.
int DumpTooMuchBadData(VRXTest* test) {
    // The dump explains a pretest failure; its own faults never replace it,
    // so it keeps its command status to itself.
    PortLog(test, "[DumpTooMuchBadData]: Start to issue command [0x20] \r\n");
    CmdStatus status{};
    uint8_t reply[kFlashIdReplySize];
    if (!ReadFlashID(&status, test->image.driveHandle, reply, sizeof reply, test->transport)) {
        PortLog(test, "[DumpTooMuchBadData]: Read FlashID fail\r\n");
        return 0;
    }
    // Bytes 20 to 23 of the reply give the DRAM address of the map, so the flash ID must be read
    // before the DRAM.
    const uint32_t address = GetBigEndian32(reply + 20);
    PortLog(test, "[DumpTooMuchBadData]: Start to issue command [0x2A] \r\n");
    std::vector<uint8_t> map(kBadMapBytes);
    if (!ReadDRAM(&status, test->image.driveHandle, address, map.data(), kBadMapBytes,
                  test->transport)) {
        PortLog(test, "[DumpTooMuchBadData]: Read DRAM fail\r\n");
        return 0;
    }
    int32_t counts[4][8] = {};
    std::string text;
    DumpBadBlocksByPlane(map, kBadMapBlocks, kBadMapBlocks, counts, text);
    // The serial number names the files: made safe as the RDT files' names.
    char serial20[20] = {};
    std::memcpy(serial20, test->report.serialNumber, sizeof serial20);
    const std::string serial = SerialFileName(serial20);
    char path[kPathChars + 96];
    std::snprintf(path, sizeof path, "%s%s\\Port%d_%s_TooMuchBad_Full.txt", test->programFolder,
                  "\\Log file\\7093", test->image.port, serial.c_str());
    // The folder must exist before the file is opened. Creating 7093 also creates its parent,
    // where the second dump goes.
    platform::fs::CreateDirectories(std::string(test->programFolder) + "\\Log file\\7093");
    WriteDump(path, text);
    if (test->FrontBlockAddress != 0 && test->AllowSLCNum != 0) {
        // The first dump has filled both counts and text; without clearing them its results would
        // run into the second dump.
        std::memset(counts, 0, sizeof counts);
        text.clear();
        // The block bound comes from the settings; the map holds 1024 blocks.
        const uint32_t front = static_cast<uint32_t>(test->FrontBlockAddress) + 1;
        DumpBadBlocksByPlane(map, front, static_cast<uint32_t>(test->AllowSLCNum), counts, text);
        bool reached = false;
        for (const auto& channel : counts) {
            // One count at the limit is enough. With AllowSLCNum at 5, a highest count of 4 writes
            // no second file and a 5 does.
            for (int32_t count : channel) reached = reached || count >= test->AllowSLCNum;
        }
        if (reached) {
            std::snprintf(path, sizeof path, "%s\\Log file\\Port%d_%s_TooMuchBad_Check.txt",
                          test->programFolder, test->image.port, serial.c_str());
            WriteDump(path, text);
        }
    }
    return 1;
}

// Builds a 1024-byte table block, writes it, resets the drive and compares what IDENTIFY then
// reports with the block. The serial number is always written; model and WWN only when their
// launch flags are set. The drive must be running ISP firmware.
int UpdateIDTable(VRXTest* test) {
    BeginStep(test, "Update IDTable");
    CmdStatus status{};
    uint8_t reply[kFlashIdReplySize];
    if (!ReadFlashIdReply(test, &status, reply, kErrReadFlashId)) return 0;
    if (reply[kFlashIdFwStateByte] != kFwIsp) return StepFail(test, kErrNotIspCode);
    uint8_t block[1024] = {};
    // Byte 0 tells which fields are filled: 0x01 serial number, 0x02 model, 0x10 WWN. With all
    // three it ends as 0x13.
    block[0] = 0x01;
    // IDENTIFY strings are blank-padded: a shorter serial number or model
    // must not reach the drive with zeros behind it.
    std::memset(block + 16, ' ', 20);
    std::memcpy(block + 16, test->serialNumber, strnlen(test->serialNumber, 20));
    const bool model = test->launchFlags[2] != 0;
    const bool wwn = test->launchFlags[1] != 0;
    if (model) {
        block[0] |= 0x02;
        std::memset(block + 48, ' ', 40);
        std::memcpy(block + 48, test->modelText, strnlen(test->modelText, 40));
    }
    if (wwn) {
        block[0] |= 0x10;
        // A WWN that is not hexadecimal is never written.
        if (!WwnTextToBytes(test->wwnText, sizeof test->wwnText, block + 160)) {
            return StepFail(test, kErrModifyWwn);
        }
    }
    // Must follow the last change to the block. The digest covers bytes 0 to 991 and its 32 bytes
    // fill the rest, 992 + 32 = 1024.
    CalcSHA256(block, 992, block + 992);
    if (!WriteIDTableCmd(&status, test->image.driveHandle, block, test->transport)) {
        return StepFail(test, kErrWriteIdTable, &status);
    }
    if (!DoResetCPU(test)) {
        // Replaces whatever code the reset left, so a failed reset here is reported as
        // kErrResetCmd.
        test->errorCode = kErrResetCmd;
        return 0;
    }
    ShowStatus(test, "Update IDTable");
    EngineSleep(500);
    uint8_t identify[512];
    if (!ReadIdentify(&status, test->image.driveHandle, identify, test->transport)) {
        return StepFail(test, kErrReadIdentify, &status);
    }
    uint8_t text[40];
    CopyIdentifySerial(identify, text);
    // The comparison takes in the blank padding, so leftovers of a longer old serial number fail
    // the step as well.
    if (std::memcmp(text, block + 16, 20) != 0) return StepFail(test, kErrModifySn);
    if (model) {
        CopyIdentifyModel(identify, text);
        if (std::memcmp(text, block + 48, 40) != 0) return StepFail(test, kErrModifyModel);
    }
    if (wwn) {
        uint8_t drive[16];
        CopyIdentifyWWN(identify, drive);
        // Only the first eight of the sixteen WWN bytes are compared, which are the ones a
        // 16-digit text sets.
        if (std::memcmp(drive, block + 160, 8) != 0) return StepFail(test, kErrModifyWwn);
    }
    return 1;
}

// Copies bytes 384 to 511 of the system block page. The flash ID reply is read first because
// ReadSystemBlockPage takes it as input. out128 is left untouched on failure.
int ReadPSIDSource(VRXTest* test, uint8_t out128[128]) {
    CmdStatus status{};
    uint8_t reply[kFlashIdReplySize];
    if (!ReadFlashIdReply(test, &status, reply, kErrReadFlashId)) return 0;
    std::vector<uint8_t> page(4096);
    if (!ReadSystemBlockPage(test, &status, reply, page.data(),
                             static_cast<uint32_t>(page.size()))) {
        return 0;
    }
    std::memcpy(out128, page.data() + 384, 128);
    return 1;
}

// Runs in two cases: as PSID changer, or in a pretest run whose configuration turns TCG on while
// the tool does not skip the fill. Otherwise it returns success with nothing written. After
// writing, it checks the secure status and then reads the values back.
int UpdatePSIDMSID(VRXTest* test) {
    const char* config = ConfigFile(test);
    const keys::ConfigReading file(config);
    const int32_t tcg = file.Int(keys::Cfg::CID_TCG);
    // Printable by their fields, at most 32 and 16 characters.
    char psidText[33] = {};
    // Each buffer is one longer than its field for the closing zero; snprintf cuts a longer
    // configuration text.
    char msidText[17] = {};
    std::snprintf(psidText, sizeof psidText, "%s", file.Text(keys::Cfg::CID_PSID).c_str());
    std::snprintf(msidText, sizeof msidText, "%s", file.Text(keys::Cfg::CID_MSID).c_str());
    const std::string toolState = std::string(test->programFolder) + "\\VUV_IR\\Setting.set";
    const int32_t skipFill = keys::ReadInt(keys::Set::OPTION_SkipFillPSID, toolState);
    const bool changer = test->psidChangerFlag == 1 && !test->EnInitCardWithSNChanger;
    if (!changer && !(tcg != 0 && skipFill == 0 && test->image.PRETEST)) return 1;
    BeginStep(test, changer ? "Update PSID" : "Update PSID/MSID");
    if (changer) {
        uint8_t cid[128];
        if (!ReadPSIDSource(test, cid)) {
            // Whatever stopped the read, the changer reports it as kErrReadCid.
            test->errorCode = kErrReadCid;
            return 0;
        }
        // Bit 4 of byte 36, which is byte 420 of the page, must be set. A drive without it is
        // turned away before anything is written.
        if ((cid[36] & 0x10) == 0) return StepFail(test, kErrNoTcg);
    }
    uint8_t block[512];
    std::memset(block, 0xFF, sizeof block);
    // PSID takes bytes 0 to 31 and MSID bytes 32 to 47. Zeroing them first pads a shorter text
    // with zeros, while the rest of the block stays 0xFF.
    std::memset(block, 0, 48);
    // Values given to the port go before those of the configuration file, and this is decided for
    // PSID and MSID separately.
    if (test->launchFlags[3]) {
        std::memcpy(block, test->psid, 32);
    } else {
        std::memcpy(block, psidText, strnlen(psidText, 32));
    }
    if (test->msidGiven) {
        std::memcpy(block + 32, test->msid, 16);
    } else {
        std::memcpy(block + 32, msidText, strnlen(msidText, 16));
    }
    CmdStatus status{};
    if (!WritePSID(&status, test->image.driveHandle, block, test->transport)) {
        return StepFail(test, kErrWritePsid, &status);
    }
    uint8_t reply[kFlashIdReplySize];
    if (!ReadFlashIdReply(test, &status, reply, kErrReadFlashId)) return 0;
    // The write command can succeed while the drive still reports a non-zero secure status, so the
    // reply is read afresh after the write.
    if (reply[kFlashIdSecureStatusByte] != 0) return StepFail(test, kErrUpdatePsid);
    uint8_t readBack[512];
    if (!ReadPSID(&status, test->image.driveHandle, readBack, test->transport)) {
        return StepFail(test, kErrReadPsid, &status);
    }
    // Only the 48 bytes that carry values are compared; the filler behind them does not matter.
    if (std::memcmp(readBack, block, 48) != 0) return StepFail(test, kErrUpdatePsid);
    return 1;
}

// Writes the PPID at the front of a blank-filled 512-byte block and reads it back after half a
// second. The whole block is compared, so a change in the filler fails the step too.
int DoWritePPID(VRXTest* test) {
    ClearCodes(test);
    uint8_t block[512];
    std::memset(block, 0x20, sizeof block);
    std::memcpy(block, test->ppid, sizeof test->ppid);
    CmdStatus status{};
    if (!WritePPID(&status, test->image.driveHandle, block, test->transport)) {
        return StepFail(test, kErrWritePpid, &status);
    }
    EngineSleep(500);
    uint8_t readBack[512];
    if (!ReadPPID(&status, test->image.driveHandle, readBack, test->transport)) {
        return StepFail(test, kErrReadPpid, &status);
    }
    if (std::memcmp(readBack, block, sizeof block) != 0) return StepFail(test, kErrPpidMismatch);
    return 1;
}

// Issues the same command twice: argument 0 runs the test, argument 1 fetches the result after a
// pause. The two calls fail with different codes, so a test that did not start can be told from a
// result that could not be read.
int DoBackupCapTestAndCheckResult(VRXTest* test) {
    BeginStep(test, "Backup Cap Test");
    PortLog(test, "[DoBackupCapTestAndCheckResult]: Start to do Backup Cap Test\r\n");
    CmdStatus status{};
    uint8_t result[512];
    if (!BackupCapTestCmd(&status, test->image.driveHandle, 0, result, sizeof result,
                          test->transport)) {
        return StepFail(test, kErrBackupCapRun, &status);
    }
    EngineSleep(100);
    PortLog(test, "[DoBackupCapTestAndCheckResult]: Read Backup Cap Test Result\r\n");
    if (!BackupCapTestCmd(&status, test->image.driveHandle, 1, result, sizeof result,
                          test->transport)) {
        return StepFail(test, kErrBackupCapResultCmd, &status);
    }
    // A zero first byte means failure, and only then is the timer stored, low byte first: bytes
    // 0x2C 0x01 give 300.
    if (result[0] == 0) {
        test->capacitorTimer = Le16(result + 2);
        return StepFail(test, kErrBackupCapResult);
    }
    return 1;
}

// Erases the leading blocks, resets the drive and takes its return in ROM code as the proof that
// the erase worked. The first failed erase ends the step with the blocks before it already erased.
int EraseSystemBlock(VRXTest* test) {
    BeginStep(test, "Erase System Block");
    PortLog(test, "[EraseSystemBlock]: Start to issue command [0x20] \r\n");
    CmdStatus status{};
    uint8_t reply[kFlashIdReplySize];
    if (!ReadFlashIdReply(test, &status, reply, kErrReadFlashId)) return 0;
    const uint8_t state = reply[kFlashIdFwStateByte];
    // Under ISP or ISP RDT firmware the reply gives the last block to erase, so 11 means 12
    // blocks, 0 to 11. In other states a fixed 10 blocks are erased.
    const uint32_t count = state == kFwIsp || state == kFwIspRdt
                               ? static_cast<uint8_t>(reply[kSystemBlockCountAt] + 1)
                               : 10;
    for (uint32_t block = 0; block < count; ++block) {
        if (!EraseBlockCmd(&status, test->image.driveHandle, static_cast<uint16_t>(block),
                           test->transport, 0)) {
            return StepFail(test, kErrEraseFlash, &status);
        }
    }
    EngineSleep(100);
    if (!DoResetCPU(test)) return 0;
    ShowStatus(test, "Erase System Block");
    EngineSleep(500);
    // Overwrites the earlier reply, so both the firmware state checked next and the capacity
    // stored below date from after the erase.
    if (!ReadFlashIdReply(test, &status, reply, kErrReadFlashId)) return 0;
    if (reply[kFlashIdFwStateByte] != kFwRomCode) return StepFail(test, kErrNotRomCodeFail);
    uint8_t identify[512];
    if (!ReadIdentify(&status, test->image.driveHandle, identify, test->transport)) {
        return StepFail(test, kErrReadIdentify, &status);
    }
    StoreIdentity(test, identify, reply);
    return 1;
}

// Formats a drive that is running ISP firmware, resets it and stores its identity. The texts come
// from IDENTIFY data read after the reset, the capacity from the reply read at the start.
int ClearSmartAndFormat(VRXTest* test) {
    BeginStep(test, "Clear Smart And UnFormat");
    PortLog(test, "[ClearSmartAndFormat]: Start to issue command [0x20] \r\n");
    CmdStatus status{};
    uint8_t reply[kFlashIdReplySize];
    if (!ReadFlashIdReply(test, &status, reply, kErrReadFlashId)) return 0;
    if (reply[kFlashIdFwStateByte] != kFwIsp) return StepFail(test, kErrNotIspCode);
    uint8_t system[1024];
    if (!ReadSystemBlockPage(test, &status, reply, system, sizeof system)) return 0;
    PortLog(test, "[ClearSmartAndFormat]: Start to issue command [0x0D] \r\n");
    if (!FormatCmd(&status, test->image.driveHandle, test->transport, 0)) {
        return StepFail(test, kErrClearSmart, &status);
    }
    EngineSleep(100);
    // A drive that does not come back from the reset is not a cleared drive.
    if (!DoResetCPU(test)) return 0;
    ShowStatus(test, "Clear Smart And UnFormat");
    EngineSleep(500);
    PortLog(test, "[ClearSmartAndFormat]: Start to issue command [0x3F] \r\n");
    uint8_t identify[512];
    if (!ReadIdentify(&status, test->image.driveHandle, identify, test->transport)) {
        return StepFail(test, kErrReadIdentify, &status);
    }
    StoreIdentity(test, identify, reply);
    return 1;
}

void SetDefaultQCFeatureFlags(VRXTest* test) {
    // The order is that of the flag words in the run settings; only the third flag starts off.
    // More values than kQcFeatureFlagCount would not compile.
    static constexpr uint32_t kDefaults[kQcFeatureFlagCount] = {1, 1, 0, 1, 1, 1, 1, 1, 1, 1};
    std::memcpy(test->image.runSettings + kRunSettingsQcFlagsWord, kDefaults, sizeof kDefaults);
}

// Compares the DRAM options stored on the drive with the image's settings. The first difference
// decides the error code, so later ones stay unreported.
int QCCheckDramSetting(VRXTest* test) {
    ClearCodes(test);
    CmdStatus status{};
    uint8_t parameter[512];
    if (!ReadParameter(&status, test->image.driveHandle, parameter, test->transport)) {
        return StepFail(test, kErrReadParam, &status);
    }
    std::vector<uint8_t> page(4096);
    if (!ReadSystemData(&status, test->image.driveHandle, Le16(parameter + 32), 2, 0,
                        kSystemDataType, page.data(), static_cast<uint32_t>(page.size()),
                        test->transport)) {
        return StepFail(test, kErrReadSystemBlock, &status);
    }
    const uint32_t* dram = test->image.dramSettings;
    // One byte packs four options: bits 0 to 2 size, bit 3 dual DRAM, bits 4 to 6 vendor, bit 7
    // clock. 0x9A reads as size 2, dual 1, vendor 1, clock 1.
    const uint8_t setting = parameter[12];
    if ((setting & 0x07u) != dram[kDramSize]) return StepFail(test, kErrDramSize);
    if ((setting >> 3 & 1u) != dram[kDualDram]) return StepFail(test, kErrDualDram);
    if ((setting >> 4 & 0x07u) != dram[kDramVendor]) return StepFail(test, kErrDramVendor);
    if ((setting >> 7 & 1u) != dram[kDramClock]) return StepFail(test, kErrDramClock);
    // The ECC options are in the system data page, not in the parameter: bit 0 enables ECC, bit 1
    // forces it.
    const uint8_t ecc = page[2671];
    if ((ecc & 1u) != dram[kEnableDramEcc]) return StepFail(test, kErrEnableDramEcc);
    if ((ecc >> 1 & 1u) != dram[kForceDramEcc]) return StepFail(test, kErrForceDramEcc);
    return 1;
}

// Gives the expected sector count. Mode 0 takes it from a fixed table, mode 1 computes it from a
// table of gigabytes, mode 2 reads sectors from the manual text and mode 3 reads gigabytes from
// it. Other modes give 0.
uint64_t QCExpectedCapacity(uint32_t mode, uint32_t index, const char* manualCap) {
    static constexpr uint64_t kFixed[] = {0,          0x0EC00000, 0x1D800000,
                                          0x3B000000, 0x76000000, 0xEC000000};
    // The settings store an index into this list, so its order must not change; new sizes belong
    // at the end.
    static constexpr int64_t kIdemaGb[] = {60,  64,  120, 128, 240,  250,  256,  480,  500,
                                           512, 750, 768, 960, 1000, 1024, 1536, 2048, 24,
                                           30,  32,  48,  50,  56,   720,  2000};
    auto idema = [](int64_t gb) -> uint64_t {
        // For 120 GB this is 97696368 + 1953504 * 70 = 234441648 sectors. A negative size gives a
        // negative result, which must become 0 before the unsigned cast.
        const int64_t sectors = 97696368 + 1953504 * (gb - 50);
        return sectors < 0 ? 0 : static_cast<uint64_t>(sectors);
    };
    // The manual text may fill its field without a closing zero; the copy has one more character,
    // so the number parsers stop.
    char text[kManualCapChars + 1] = {};
    std::memcpy(text, manualCap, strnlen(manualCap, kManualCapChars));
    switch (mode) {
        case 0:
            // Indexes past the table have no capacity to expect.
            return index < std::size(kFixed) ? kFixed[index] : 0;
        case 1:
            return index < std::size(kIdemaGb) ? idema(kIdemaGb[index]) : 0;
        case 2:
            return std::strtoull(text, nullptr, 10);
        case 3:
            return idema(std::strtoll(text, nullptr, 10));
        default:
            return 0;
    }
}

// Compares the capacity the drive reports with the one chosen in the settings. It must match to
// the sector, and an index outside the tables expects 0, so a drive reporting any capacity fails.
int QCCheckPages(VRXTest* test) {
    ClearCodes(test);
    CmdStatus status{};
    uint8_t identify[512];
    if (!ReadIdentify(&status, test->image.driveHandle, identify, test->transport)) {
        return StepFail(test, kErrReadIdentify, &status);
    }
    const uint32_t* settings = test->image.runSettings;
    const uint32_t mode = settings[kRunSettingsCapacityTypeWord];
    const uint32_t index = settings[kRunSettingsDiskSizeWord];
    if (mode == 0 && index == 0) return 1;  // no size chosen: nothing to check
    // The manual capacity is text kept inside the array of 32-bit settings, so its word address is
    // read as characters.
    const char* manualCap = reinterpret_cast<const char*>(settings + kRunSettingsManualCapWord);
    if (IdentifyCapacity(identify) != QCExpectedCapacity(mode, index, manualCap)) {
        return StepFail(test, kErrDiskSize);
    }
    return 1;
}
