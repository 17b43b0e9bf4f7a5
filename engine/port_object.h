// The engine's port object `VRXTest`: one per port and run, created and
// filled by the Test page's per-port driver, handed to one worker thread, and
// deleted by that driver after the worker raised the finished flag. Every
// step reads its inputs from this object and writes its results into it;
// nothing else is shared between a port's worker and the rest of the program.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devio/transport.h"
#include "engine/port_events.h"
#include "engine/qc_records.h"
#include "platform/fs.h"

struct PortLaunchRecord;

// The 16-byte local-time record of the run reports (Windows SYSTEMTIME layout).
struct PortTime {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek;
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};
static_assert(sizeof(PortTime) == 16);
// By value: the report record is packed, so no pointer into it is taken.
PortTime GetPortLocalTime();

inline constexpr int kRunSettingsWords = 314;
inline constexpr int kSecondTableWords = 80;
inline constexpr int kDramSettingWords = 8;
inline constexpr int kCopyPatternCount = 16;
inline constexpr size_t kPathChars = 520;
// Where the Test page places the port's serial (20 characters and a NUL) in
// the run-settings table.
inline constexpr int kRunSettingsSerialWord = 0;
// The QC settings the Test page places behind the serial: the ID-table check
// flag, the ten QC feature flags (in QcFeature order), the disk-size mode and
// index, and the manual capacity text (10 characters and a NUL).
inline constexpr int kRunSettingsCheckIdTableWord = 8;
inline constexpr int kRunSettingsQcFlagsWord = 9;
inline constexpr int kQcFeatureFlagCount = 10;
enum QcFeature : int {
    kQcCheckModelName = 0,
    kQcCheckVendorSpecific,
    kQcCheckSn,
    kQcCheckFwVer,
    kQcCheckCid,
    kQcCheckDramSetting,
    kQcCheckDiskSize,
    kQcCheckFormFactor,
    kQcCheckIspVersion,
    kQcCheckPretestOption,
};
inline constexpr int kRunSettingsCapacityTypeWord = 19;
inline constexpr int kRunSettingsDiskSizeWord = 20;
inline constexpr int kRunSettingsManualCapWord = 21;
inline constexpr size_t kManualCapChars = 10;
// The DRAM settings table, in the order MP_START fills it.
enum DramSetting : int {
    kDramSetting = 0,
    kDramSize,
    kDramVendor,
    kDramClock,
    kDualDram,
    kDramTestLoop,
    kEnableDramEcc,
    kForceDramEcc,
};

// What the per-port driver fills before the port object exists; copied into
// the object by `VRXTest::LoadPortSettings`.
struct PortImageRecord {
    int32_t row = 0;
    int32_t port = 0;
    DriveHandle driveHandle = INVALID_HANDLE_VALUE;
    // Image buffers, owned by the per-port driver.
    const uint8_t* shimImage = nullptr;
    const uint8_t* mpImage = nullptr;
    const uint8_t* ispImage = nullptr;
    const uint8_t* spiImage = nullptr;
    const uint8_t* pretestImage = nullptr;
    const uint8_t* dramSetImage = nullptr;
    // Byte sizes (note the last two: DRAMSET before pretest).
    uint32_t shimSize = 0;
    uint32_t mpSize = 0;
    uint32_t ispSize = 0;
    uint32_t spiSize = 0;
    uint32_t dramSetSize = 0;
    uint32_t pretestSize = 0;
    const uint8_t* pretestKeyRecord = nullptr;  // kCodeKeyRecordSize bytes
    const uint8_t* dramSetOptionRecord = nullptr;
    int32_t PROGRAMEFUSE = 0;
    int32_t PRETEST = 0;
    int32_t DOWNLOADISP = 0;
    int32_t DoRDT = 0;
    int32_t CHECKRDT = 0;
    int32_t QC = 0;
    int32_t AdjustChannelCE = 0;
    uint8_t channelCeMasks[4] = {};
    int32_t PRETEST_OPTION = 0;
    int32_t COPYCOMPARE = 0;
    int32_t copyCompareType = 0;
    int32_t copyComparePercentage = 0;
    int32_t copyCompareSize = 0;
    int32_t compareFailMode = 0;
    int32_t compareFailCount = 0;
    int32_t copyCompareMethod = 0;
    int32_t lbaCount = 0;
    // Pattern k's value (copy_compare.h); kNoPatternValue where the
    // configuration defines none, and the run leaves its character out.
    uint32_t patternValues[kCopyPatternCount] = {};
    std::string patternOrder;
    char configPath[kPathChars] = {};
    uint8_t* readBackBuffer = nullptr;
    uint32_t runSettings[kRunSettingsWords] = {};
    uint32_t secondTable[kSecondTableWords] = {};
    uint32_t dramSettings[kDramSettingWords] = {};
    // The QC procedure's expected values (FillQcSettings).
    QCCheckRecord qcCheck;
    CIDCheckRecord cidCheck;
};

// Per-run report values, read by the run-report writers after the run.
#pragma pack(push, 1)
struct PortReportRecord {
    uint32_t reportNumber;
    uint8_t port;
    PortTime startTime;
    PortTime endTime;
    char launchText[41];
    char serialNumber[21];
    char wwn[33];
    char badSuperBlocks[3072];
    uint16_t parameterWord;
    uint8_t stage[7];
    uint32_t result;
    uint32_t differingDies;
    char dieText[512];
    uint32_t ppidState;
    char ppid[25];
    char psid[33];
    char msid[17];
};
#pragma pack(pop)

// Stage indexes of PortReportRecord::stage.
enum PortStage : int {
    kStagePretestRoad = 0,
    kStagePretestCheck = 1,
    kStageIspDownload = 2,
    kStageIspCheck = 3,
    kStageCopyCompare = 4,
    kStageCleanCopyCompare = 5,
    kStageQc = 6,
};
inline constexpr uint8_t kStageStarted = 2;
inline constexpr uint8_t kStageFinished = 1;
inline constexpr uint32_t kReportFail = 2;
inline constexpr uint32_t kReportPass = 1;

class VRXTest {
  public:
    VRXTest();
    // Waits for a started worker before the object goes: the worker writes
    // into it up to its last action.
    ~VRXTest();
    VRXTest(const VRXTest&) = delete;
    VRXTest& operator=(const VRXTest&) = delete;

    int LoadPortSettings(const PortImageRecord* record, int port);
    // launchWwn: the launch record's 33-character WWN field (its first two
    // characters are read even when the first is NUL).
    int SetReportInfo(const char* launchWwn, const char* launchText);
    // Starts the worker (VX7092Thread, or GVX7092Thread with the Vavira
    // command set). A worker that cannot start still ends the run: the
    // epilogue runs here and raises the finished flag.
    int Begin();
    int ResetPortRun();

    bool Finished() const { return finished.load(std::memory_order_acquire) != 0; }
    // Waits until the finished flag is raised, at most milliseconds; whether
    // it is raised. The worker's epilogue wakes the waiter at once.
    bool WaitFinished(uint32_t milliseconds);
    // The epilogue's last write: raises the finished flag and wakes waiters.
    void MarkFinished();
    // The stop request of the stop-all flag or of the port's own time-out.
    void RequestStop() { timeoutFlag.store(1, std::memory_order_release); }

    // --- fields, in the order of the record ---
    std::thread workerThread;
    std::atomic<int32_t> finished{0};
    platform::fs::FileHandle debugLog = platform::fs::kInvalidFileHandle;
    char statusText[260];
    // Where the port's status, cells and end go (never null; the creator
    // sets it, and it outlives the worker).
    PortEventSink* events;
    PortImageRecord image;
    PortReportRecord report;
    uint32_t stepCode;
    uint32_t errorCode;
    int32_t commandStatusValue;
    uint32_t pretestResultCode;
    int32_t AllowSLCNum;
    int32_t FrontBlockAddress;
    int32_t CheckFlashIdCount;
    char error4Text[260];
    char error128Text[128];
    uint8_t firmwareState;
    // A flash-ID reply of this run showed the ISP running (its state and its
    // model text) and no force to ROM code has been sent since: a later
    // reply that shows no ISP was not answered by it.
    bool ispSeen;
    // The system block (flash-ID reply bytes 564-565) the run's first reply
    // named; -1 before it. A drive's system block stays where it is.
    int32_t systemBlock;
    uint32_t capacity;
    uint16_t parameterValue;
    uint16_t capacitorTimer;
    char firmwareRevision[9];
    char serialReadBack[21];
    char serialNumber[21];
    char wwnText[33];
    char modelText[41];
    char programFolder[kPathChars];
    char configPath[kPathChars];
    std::atomic<int32_t> timeoutFlag{0};
    uint8_t selectedFlashId[6];
    uint8_t databaseFlashId[6];
    int32_t ENABLEADATARESULTFORMAT;
    int32_t IntelL06B;
    int32_t snChangerFlag;
    int32_t psidChangerFlag;
    int32_t EnInitCardWithSNChanger;
    TransportMode transport;
    int32_t eraseSystemBlockMode;
    int32_t ENABLEDEFAULTWWN;
    int32_t clearSmartMode;
    int32_t QCTestOnly;
    int32_t BeQCTool;
    int32_t OnlyCheckIfMixedFlash;
    int32_t launchFlags[4];
    uint8_t ppid[24];
    int32_t ShowPPID;
    int32_t b17Flash;
    int32_t msidGiven;
    uint8_t psid[32];
    uint8_t msid[16];
    int32_t ISP_TYPE;
    int32_t OnlyCheckIfB16MixedFlash;
    int32_t DoNotCheckB16Mix;
    int32_t DoBackupCapTest;
    int32_t dieListEnable;
    uint8_t knownDieList[8];
    char privateKey[2048];
    uint8_t unlockChallenge[512];
    int32_t vaviraCommandSet;
    // The ISP read-back's buffer: both copies' bytes and one page beyond.
    std::vector<uint8_t> ispReadBuffer;

  private:
    std::mutex finishMutex_;
    std::condition_variable finishSignal_;
};

// The process-wide settings the port object carries, copied from the
// settings records (step 2 of the port's launch): flags of the tool state
// file and of the production configuration, the Test page's modes, the
// launch values of the port. The launch record may be null (no given values).
struct ConfigOptions;
void CopyRunSettings(VRXTest& test, const ConfigOptions& options, const PortLaunchRecord* launch);
// The image record's run flags from the production configuration ([MAIN]
// PROGRAMEFUSE comes from the tool state file and is passed in).
void FillImageRecordSettings(PortImageRecord& record, const ConfigOptions& options,
                             int32_t programEfuse);

// The per-port driver's wait: wakes when the worker finishes, and every
// pollMs passes a set StopAllFlag and the port's own time-out (the launch
// record's timed-out flag) on to the port object as a stop request, so that
// a hung drive ends with step code 240 instead of holding the port forever.
// Returns when the worker has finished; true when the port's own time-out
// fired.
bool WaitPortWorker(VRXTest& test, PortLaunchRecord* launch, uint32_t pollMs = 200);
