// The job record of one port's run on the VX7081 generation: one per port
// and run, handed to the worker and to every legacy step as its first
// argument. Steps read their settings from it and leave their codes, status
// text and results in it; the worker's epilogue and the result report read
// them back.
//
// It has three parts, in this order: the report part, the port part (the
// same record the identity-update run fills on its stack) and the run part.
// The first two are plain structs the job derives from, so that a step reads
// `job->UsbMode` as it reads `job->ErrorCode`; nothing is virtual. Words the
// engine never reads are left out. Everything starts zeroed, except the
// blank-filled texts and the 0xFF-filled channel and CE tables, so that a
// record filled only by the identity-update road runs the ISP update alone.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "devio/legacy_transport.h"
#include "engine/port_events.h"
#include "engine/port_object.h"
#include "state/drive_owners.h"

// A firmware image the job holds: the step that loads it allocates it, the
// job's copies made by InitFromScanRecordEx are its own, and the last holder
// frees it.
using LegacyImage = std::shared_ptr<uint8_t[]>;

// A whole 32-bit word that the job's owner and its worker share. Copying a
// job (only while no worker runs on it) copies the value.
class LegacyJobFlag {
  public:
    LegacyJobFlag() = default;
    LegacyJobFlag(const LegacyJobFlag& other) : value_(other.value_.load()) {}
    LegacyJobFlag& operator=(const LegacyJobFlag& other) {
        value_.store(other.value_.load());
        return *this;
    }
    LegacyJobFlag& operator=(uint32_t value) {
        value_.store(value);
        return *this;
    }
    operator uint32_t() const { return value_.load(); }
    // Sets the value and returns the one it replaced, as one step.
    uint32_t Exchange(uint32_t value) { return value_.exchange(value); }

  private:
    std::atomic<uint32_t> value_{0};
};

// The marks of the report part, by step, in their order.
enum LegacyStepMark : int {
    kMarkPretest = 0,
    kMarkCheckPretest,
    kMarkCidIsp,
    kMarkResetIspCheck,
    kMarkCopyCompare,
    kMarkCleanCopyCompare,
    kMarkQc,
    kMarkFinal,
    kStepMarkCount
};
// A mark's values: the final mark is 1 on a pass and 2 on a failure.
inline constexpr uint8_t kMarkNotBegun = 0;
inline constexpr uint8_t kMarkDone = 1;
inline constexpr uint8_t kMarkRunning = 2;

// The report part: zeroed whole by ResetReportRecord.
struct LegacyReportPart {
    PortTime StartTime{};
    PortTime EndTime{};
    char ReportSerial[20 + 1] = {};
    uint8_t ReportIdentity[16] = {};
    uint8_t StepMarks[kStepMarkCount] = {};
};

// The five identity items of the identity-update page, in UpdateItems order.
enum LegacyUpdateItem : int {
    kUpdateModelName = 0,
    kUpdateVendorSpecific,
    kUpdateFirmwareVersion,
    kUpdateSerialNumber,
    kUpdateCid,
    kUpdateItemCount
};

// The pretest and capacity settings, read by the pretest, the capacity check
// and QC.
struct LegacyPretestParams {
    uint32_t CapacityIndex = 0;  // index into the pretest capacity tables
    uint32_t CapacityIdema = 0;  // 1 the IDEMA capacity table, 0 the binary one
    uint32_t QcItemSelect = 0;   // QC runs only the checks whose switch is set
    // The nibbles of the pretest spare byte; 0 means 15.
    uint32_t PretestNibbleLow = 0;
    uint32_t PretestNibbleHigh = 0;
    // Overrides pretest command byte 20 (its two nibbles below), sets bit 0
    // of byte 30 and makes the pretest erase the information blocks.
    uint32_t PretestByte20Override = 0;
    uint32_t PretestByte20Low = 0;
    uint32_t PretestByte20High = 0;
    uint32_t PretestSwitch1 = 0;   // bit 1 of pretest command byte 30
    uint32_t PretestSwitch3 = 0;   // bit 3 of pretest command byte 30
    uint32_t QcSpareRatio = 0;     // the spare ratio QC expects
    uint32_t BadCountLimit = 0;    // per CH x CE limit of the pretest bad count
    uint32_t QcIspByte25 = 0;      // the 6-bit value QC expects in ISP page byte 25
    uint32_t FormFactor = 0;       // 0 SDR/DDR, 1 2_5Inch, 2 mSATA, 3 NGFF
    uint32_t QcIspByte12Bit = 0;   // the bit QC expects in ISP page byte 12
    uint32_t CapacitySetting = 0;  // sectors sent in pretest bytes 21-24 with CapacityGiven
    uint32_t FlashIdSkip = 0;      // skip the flash-ID plausibility check and comparison
    uint32_t CapacityGiven = 0;    // CapacitySetting holds a capacity
};

// The port part: the settings of one port's run.
struct CIDUpdatePortRecord {
    // Transport: the drive handle through SCSI pass-through when UsbMode is
    // 0, else the USB bridge's bulk pipes.
    uint32_t UsbMode = 0;

    uint32_t DoPretest = 0;      // steps 48 and 49
    uint32_t NoInitialText = 0;  // the worker does not show "Initial"
    uint32_t RdtOption = 0;
    uint32_t PretestOption1 = 0;  // with RdtOnly
    uint32_t CidOption = 0;
    // Any of the three runs steps 64, 65 and 81; SaveOriginalBad also 183.
    uint32_t WriteCid = 0;
    uint32_t DownloadIsp = 0;
    uint32_t SaveOriginalBad = 0;
    uint32_t CheckLts = 0;         // step 182
    uint32_t CheckRdt = 0;         // step 181
    uint32_t SkipSerialCheck = 0;  // before the RDT and LTS checks
    uint32_t SaveRdtEcc = 0;       // after the RDT check
    uint32_t WriteIdTable = 0;     // steps 112 and 113
    uint32_t KeepIdTable = 0;      // step 122 when the controller runs ISP
    uint32_t FormatAfterRun = 0;   // step 166
    uint32_t FormatOption = 0;
    uint32_t IdItemA = 0;
    uint32_t QcCheck1 = 0;  // either runs step 208
    uint32_t QcCheck2 = 0;
    uint32_t QcOnlyMode = 0;          // mode 179
    uint32_t UpdateIspSnMode = 0;     // mode 178
    uint32_t TesterUpdated = 0;       // set by the tester update; its pass text
    uint32_t IdTableExtra = 0;        // with IdentityText9b
    uint32_t CheckFlashMaker = 0;     // step 5 after the first flash-ID compare
    int32_t FlashIdCompareCount = 0;  // bytes of PortFlashId the compare takes
    uint32_t QcFlag7 = 0;
    // With IdItemA the seven identity item (WWN) switches.
    uint32_t IdItemB = 0;
    uint32_t IdItemC = 0;
    uint32_t IdItemD = 0;
    uint32_t IdItemE = 0;
    uint32_t IdItemF = 0;
    uint32_t IdItemG = 0;
    uint32_t PretestOption2 = 0;
    // RDT check ranges: lower bound exclusive, upper bound inclusive.
    int32_t RdtLimit1 = 0;
    int32_t RdtLimit2 = 0;
    int32_t RdtLimit3 = 0;
    int32_t RdtLimit4 = 0;
    // The new-bad check's switches and limits.
    uint32_t NewBadTotalSwitch = 0;
    uint32_t NewBadTotalLimit = 0;
    uint32_t NewBadSwitch = 0;
    uint32_t NewBadLimit = 0;
    uint32_t NewBadCellSwitch = 0;
    uint32_t NewBadCellLimit = 0;
    int32_t QcLimit = 0;
    // The buffer speed loop's expected byte: 256 selects the byte's index
    // within its piece, any other value its low byte.
    uint32_t PatternWord = 0;

    uint32_t IspUpdateMode = 0;  // mode 185
    uint32_t UpdateItems[kUpdateItemCount] = {};
    uint8_t CidBytes[128] = {};
    uint32_t QcValues[6] = {};
    uint32_t QcOption = 0;
    uint32_t CheckAes = 0;  // 1: the AES check follows the capacity check

    uint8_t UsbEndpointIn = 0;
    uint8_t UsbEndpointOut = 0;
    UsbPipeHandle UsbPipeIn = nullptr;
    UsbPipeHandle UsbPipeOut = nullptr;
    // The second pipe pair of the raw command sender.
    UsbPipeHandle UsbPipeIn2 = nullptr;
    UsbPipeHandle UsbPipeOut2 = nullptr;
    platform::storage::DriveHandle DriveHandle = platform::storage::kInvalidDriveHandle;
    // Whose drive it is: the run that started the job sets its own holder,
    // so that the worker's reopening of the drive nests in the run's claim.
    DriveHolder Holder{"the VX7081 run"};
    uint32_t UsbPipeMode = 0;

    LegacyImage PretestImage;
    LegacyImage DramImage;
    // The six ID bytes of the first populated flash-ID entry.
    uint8_t PortFlashId[6] = {};
    // The ID-table image that QC compares against.
    uint8_t IdTableTemplate[512] = {};

    char ModelName[41] = {};
    uint8_t IdentityText8[8] = {};
    uint8_t IdentityText16[16] = {};
    char IdentityText33[33] = {};
    char VendorText[63] = {};
    char FirmwareVersion[9] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '\0'};
    char IdentityText9b[9] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '\0'};
    char SerialNumber[21] = {};
    // One switch byte per QC check.
    uint8_t QcItemSwitches[255] = {};

    uint32_t DramImageSize = 0;  // with its 32-byte header
    uint32_t IdTableOption = 0;
    uint32_t PretestFlashMode = 0;  // 0-3: bits 4, 2 and 3 of pretest command byte 12
    uint32_t PretestByte19 = 0;     // low byte: pretest and bad-table restore byte 19
    uint32_t SnMethod = 0;          // the page's serial-number method
    // End position and count of the serial characters that WWN mode D makes
    // WWN digits.
    uint32_t WwnSnEnd = 0;
    uint32_t WwnSnDigits = 0;
    uint32_t PretestImageSize = 0;  // with its 32-byte header

    uint32_t PortIndex = 0;  // port number minus 1: the row in the report list
    uint32_t TesterImage1Size = 0;
    uint32_t TesterImage2Size = 0;

    uint32_t DramTestMode = 0;          // mode 180
    uint32_t ClearSmartMode = 0;        // mode 177
    uint32_t EraseSystemBlockMode = 0;  // mode 184
    uint32_t ForceRomMode = 0;          // mode 184, tested before the other two
    uint32_t MixFlashCheck = 0;
    uint32_t RdtOnly = 0;  // step 181 runs the RDT check alone, in its RdtOnly form

    LegacyPretestParams PretestParams;

    uint32_t CopyCompareFixedSize = 0;  // CopyCompareSize gives the size
    uint32_t CopyCompareSize = 0;       // in units of 10 MiB
    LegacyImage TesterImage1;
    LegacyImage TesterImage2;
    char StatusText[64] = {};  // the last status text

    uint32_t DoCopyCompare = 0;         // step 128
    uint32_t SkipCleanCopyCompare = 0;  // skip step 129
    uint32_t CopyComparePercent = 0;    // of the capacity
    // The copy-compare pattern string, one character per pass.
    std::string RecordText;
    uint32_t CopyCompareTable[16] = {};  // 256 in the first selects a pattern mode
    uint32_t CopyCompareA = 0;
    uint32_t CopyCompareB = 0;
    uint32_t CopyCompareEnable2 = 0;
    uint32_t CopyCompareSectors = 0;  // 512-byte sectors

    uint32_t QcOption2 = 0;
    uint32_t QcOption3 = 0;
    uint8_t QcOption4 = 0;

    LegacyImage ExtraImage;
    LegacyImage MpImage;  // the MPISP image with its 32-byte header
    LegacyImage IspImage;
    uint32_t ExtraImageSize = 0;
    uint32_t MpImageSize = 0;  // with the 32-byte header
    uint32_t IspImageSize = 0;

    // Physical channel and CE numbers present, ascending, 0xFF left over.
    uint8_t ChannelMap[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t CeTable[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
};

// The job: the report part, the port part, then the run part below.
class VRXTest7081 : public LegacyReportPart, public CIDUpdatePortRecord {
  public:
    // Fills the job for the identity-update run from the record its run
    // built and clears the process-wide no-device flag; nothing else of the
    // job is set (the owner sets ListCtrl and PortNumber after it).
    void InitFromScanRecord(const CIDUpdatePortRecord& record, uint32_t port);
    // The whole port part from record, with the job's own copies of the
    // images the record holds (the tester images only with the Test page's
    // "Update Tester" flag, the extra image only for chip codes 2423 and
    // 2424); the DRAM and pretest images and the ISP update mode are cleared.
    void InitFromScanRecordEx(const CIDUpdatePortRecord& record, uint32_t port);
    // Lets go of the job's images; returns 1.
    int FreeImageBuffers();
    // Zeroes the report part, stamps its start time and copies the serial
    // number and the 16-byte identity text into it.
    void ResetReportRecord();
    // Sets DoneFlag to 0 and starts the job's worker (VX7081Thread, or the
    // tester update with the Test page's "Update Tester" flag) on a thread
    // kept in Thread. 1; 0 with DoneFlag set when no thread could start.
    int Begin();

    // ---- the run part ----
    uint32_t ErrorCode = 0;    // 0, or a legacy error code 1 to 231
    uint32_t ErrorDetail = 0;  // shown with the errors 115, 157 and 159
    uint32_t SubCode = 0;      // progress or sub-code of the failing operation
    uint32_t QcResult = 0;
    uint8_t DramResult = 0;
    // 1 reset failed, 2 Test Unit Ready failed after the reset, 3 not back in
    // ISP, 144 stopped, 145 AES check failed; else the step's own.
    uint32_t DetailCode = 0;
    uint32_t StepCode = 0;         // the step being run; 240 when the whole run passed
    uint32_t PhaseCode = 0;        // the command phase being run
    uint32_t CapacitySectors = 0;  // 512-byte sectors the controller reports
    int32_t PretestSeconds = 0;
    uint32_t Lun = 0;         // the USB road's logical unit
    uint32_t PortNumber = 0;  // 1 to 16
    uint32_t RdtValue = 0;
    std::thread* Thread = nullptr;  // the worker, owned by whoever started it
    uint32_t CapacitySectors2 = 0;
    // Block addresses of the two stored ISP copies, high byte and low byte.
    uint8_t IspBlockHigh1 = 0;
    uint8_t IspBlockHigh2 = 0;
    uint8_t IspBlockLow1 = 0;
    uint8_t IspBlockLow2 = 0;
    char FwDate[10] = {};
    char FwTag[6] = {};
    // The owner sets StopFlag and reads DoneFlag while the worker runs; the
    // worker writes everything else.
    LegacyJobFlag StopFlag;
    LegacyJobFlag DoneFlag;
    // 1 once the job's end is in the counters: by its worker's epilogue, or
    // by the owner that gave up on a worker that never ended. Whichever comes
    // first books it; the other does not.
    LegacyJobFlag Booked;
    uint32_t IspRunning = 0;  // the controller answered in ISP firmware
    // 1 while a step's code start (F1 28) or bad-table restore (F1 6B) may
    // run long: this job's own, so that no other port's command waits by it.
    uint32_t LongCommandFlag = 0;
    // Row CE, column CH: the pretest bad count of that cell exceeded its limit.
    uint32_t BadTable[8][8] = {};
    uint32_t PretestBad = 0;
    uint32_t DramTestPassed = 0;
    uint32_t QcOnlyPassed = 0;
    uint32_t FlashIdSaved = 0;
    char PretestText[256] = {};
    // Why the job's settings files kept it from starting (their first problem).
    std::string SettingsProblem;
    uint8_t DramFailed = 0;    // the DRAM test found the controller not in ROM code
    uint8_t DramFailKind = 0;  // 1 training failed, 2 miss-compare
    char ConfigName[66] = {};
    // Where the job's row is written; nullptr writes nowhere.
    PortEventSink* ListCtrl = nullptr;
    // The text of the raw ISP block read (30 characters); no step reads it.
    char IspBlockText[32] = {};
};

// Report-list colour indexes of a status text, a passed and a failed result.
inline constexpr int kLegacyStatusColor = 6;
inline constexpr int kLegacyPassColor = 7;
inline constexpr int kLegacyFailColor = 10;

// The job's status text: kept in StatusText (cut to 63 characters) and, when
// the list has a status column, shown in the port's row in the status colour.
void SetPortStatusText7081(VRXTest7081* job, const char* text);
