/*
 * Prepares a port's run, starts its worker thread and waits for its end. LoadPortSettings has to
 * come before CopyRunSettings and SetReportInfo, since both read the image record it fills;
 * SetReportInfo also needs the flags and identity values already in place. Begin then hands the
 * object to the worker, and WaitPortWorker holds the driver until the finished flag is up. While
 * the worker runs, the two sides signal through two atomics: the driver raises timeoutFlag, the
 * worker's side raises finished.
 */
#include "engine/port_object.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <system_error>

#include "devio/shared_helpers.h"
#include "engine/worker.h"
#include "platform/sysinfo.h"
#include "settings/config_file.h"
#include "settings/quorix_binding.h"
#include "state/key_fields.h"
#include "state/run_state.h"
#include "state/setting_flags.h"

namespace {

// The target is cleared and at most N - 1 characters are copied, so the result is terminated
// whatever count says. A null source gives an empty text, and a source without a NUL is read no
// further than the limit.
template <size_t N>
void CopyText(char (&to)[N], const char* from, size_t count) {
    std::memset(to, 0, N);
    if (from == nullptr) return;
    const size_t n = strnlen(from, std::min(count, N - 1));
    std::memcpy(to, from, n);
}

}  // namespace

PortTime GetPortLocalTime() {
    PortTime time{};
    PortTime* out = &time;
    const std::tm t = platform::sysinfo::LocalTime();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count() %
                    1000;
    // The C library counts years from 1900 and months from 0, while this record holds the full
    // year and months 1 to 12. The weekday needs no change, as both count from Sunday as 0.
    out->wYear = static_cast<uint16_t>(t.tm_year + 1900);
    out->wMonth = static_cast<uint16_t>(t.tm_mon + 1);
    out->wDayOfWeek = static_cast<uint16_t>(t.tm_wday);
    out->wDay = static_cast<uint16_t>(t.tm_mday);
    out->wHour = static_cast<uint16_t>(t.tm_hour);
    out->wMinute = static_cast<uint16_t>(t.tm_min);
    out->wSecond = static_cast<uint16_t>(t.tm_sec);
    out->wMilliseconds = static_cast<uint16_t>(ms);
    return time;
}

// The creator fills every field; zeroing them here keeps a forgotten one
// from carrying garbage into a run.
VRXTest::VRXTest() {
    std::memset(statusText, 0, sizeof statusText);
    // The events pointer is valid from the start, so a status reported before the creator sets its
    // own sink is dropped instead of going through a bad pointer.
    events = &DroppedPortEvents();
    std::memset(&report, 0, sizeof report);
    stepCode = errorCode = 0;
    commandStatusValue = 0;
    pretestResultCode = 0;
    AllowSLCNum = FrontBlockAddress = 0;
    // The setting's own default: 0 would make every flash-ID compare pass,
    // so a creator that leaves it unset must get the full six bytes.
    CheckFlashIdCount = 6;
    std::memset(error4Text, 0, sizeof error4Text);
    std::memset(error128Text, 0, sizeof error128Text);
    firmwareState = 0;
    ispSeen = false;
    // Marks the block as not yet known; 0 would look like a block number.
    systemBlock = -1;
    capacity = 0;
    parameterValue = capacitorTimer = 0;
    std::memset(firmwareRevision, 0, sizeof firmwareRevision);
    std::memset(serialReadBack, 0, sizeof serialReadBack);
    std::memset(serialNumber, 0, sizeof serialNumber);
    std::memset(wwnText, 0, sizeof wwnText);
    std::memset(modelText, 0, sizeof modelText);
    std::memset(programFolder, 0, sizeof programFolder);
    std::memset(configPath, 0, sizeof configPath);
    std::memset(selectedFlashId, 0, sizeof selectedFlashId);
    std::memset(databaseFlashId, 0, sizeof databaseFlashId);
    ENABLEADATARESULTFORMAT = IntelL06B = snChangerFlag = psidChangerFlag = 0;
    EnInitCardWithSNChanger = 0;
    transport = kTransportScsi;
    eraseSystemBlockMode = ENABLEDEFAULTWWN = clearSmartMode = 0;
    QCTestOnly = BeQCTool = OnlyCheckIfMixedFlash = 0;
    std::memset(launchFlags, 0, sizeof launchFlags);
    std::memset(ppid, 0, sizeof ppid);
    ShowPPID = b17Flash = msidGiven = 0;
    std::memset(psid, 0, sizeof psid);
    std::memset(msid, 0, sizeof msid);
    ISP_TYPE = OnlyCheckIfB16MixedFlash = DoNotCheckB16Mix = DoBackupCapTest = 0;
    dieListEnable = 0;
    std::memset(knownDieList, 0, sizeof knownDieList);
    std::memset(privateKey, 0, sizeof privateKey);
    std::memset(unlockChallenge, 0, sizeof unlockChallenge);
    vaviraCommandSet = 0;
}

VRXTest::~VRXTest() {
    // The join is needed even after the finished flag is seen: MarkFinished raises the flag first
    // and then still uses finishSignal_, which must not be destroyed under it. A worker that was
    // never started, or could not be, is not joinable and is skipped.
    if (workerThread.joinable()) workerThread.join();
}

bool VRXTest::WaitFinished(uint32_t milliseconds) {
    std::unique_lock lock(finishMutex_);
    // The flag is tested before sleeping and after each wake-up, so a finished run returns at once
    // and a spurious wake-up does not end the wait. On time-out the result is the flag's value at
    // that moment.
    return finishSignal_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                  [this] { return Finished(); });
}

void VRXTest::MarkFinished() {
    {
        // Under the lock: a waiter that has just found the flag down is
        // already waiting when the signal comes.
        std::lock_guard lock(finishMutex_);
        // The release store pairs with the acquire load in Finished, so a driver that sees the
        // flag also sees the results written before it.
        finished.store(1, std::memory_order_release);
    }
    finishSignal_.notify_all();
}

// Copies the driver's record field by field into the object's own. Image buffers, key records and
// the read-back buffer are copied as pointers only, so the driver must keep them alive until the
// worker is done. The row is the port number less one: port 1 is row 0.
int VRXTest::LoadPortSettings(const PortImageRecord* record, int port) {
    PortImageRecord& to = image;
    to.row = port - 1;
    to.port = port;
    to.driveHandle = record->driveHandle;
    to.shimImage = record->shimImage;
    to.mpImage = record->mpImage;
    to.ispImage = record->ispImage;
    to.pretestImage = record->pretestImage;
    to.dramSetImage = record->dramSetImage;
    to.shimSize = record->shimSize;
    to.mpSize = record->mpSize;
    to.ispSize = record->ispSize;
    to.dramSetSize = record->dramSetSize;
    to.pretestSize = record->pretestSize;
    // No step reads the SPI flash image: it stays out of the port object.
    to.spiImage = nullptr;
    to.spiSize = 0;
    to.pretestKeyRecord = record->pretestKeyRecord;
    to.dramSetOptionRecord = record->dramSetOptionRecord;
    to.PROGRAMEFUSE = record->PROGRAMEFUSE;
    to.PRETEST = record->PRETEST;
    to.DOWNLOADISP = record->DOWNLOADISP;
    to.DoRDT = record->DoRDT;
    to.CHECKRDT = record->CHECKRDT;
    to.QC = record->QC;
    to.AdjustChannelCE = record->AdjustChannelCE;
    std::memcpy(to.channelCeMasks, record->channelCeMasks, sizeof to.channelCeMasks);
    to.PRETEST_OPTION = record->PRETEST_OPTION;
    to.COPYCOMPARE = record->COPYCOMPARE;
    to.copyCompareType = record->copyCompareType;
    to.copyComparePercentage = record->copyComparePercentage;
    to.copyCompareSize = record->copyCompareSize;
    to.compareFailMode = record->compareFailMode;
    to.compareFailCount = record->compareFailCount;
    to.copyCompareMethod = record->copyCompareMethod;
    to.lbaCount = record->lbaCount;
    std::memcpy(to.patternValues, record->patternValues, sizeof to.patternValues);
    to.patternOrder = record->patternOrder;
    std::memcpy(to.configPath, record->configPath, sizeof to.configPath);
    // The path was copied as raw bytes, so the last one is forced to NUL to keep later text reads
    // inside the array.
    to.configPath[kPathChars - 1] = 0;
    to.readBackBuffer = record->readBackBuffer;
    std::memcpy(to.runSettings, record->runSettings, sizeof to.runSettings);
    std::memcpy(to.secondTable, record->secondTable, sizeof to.secondTable);
    std::memcpy(to.dramSettings, record->dramSettings, sizeof to.dramSettings);
    to.qcCheck = record->qcCheck;
    to.cidCheck = record->cidCheck;
    return 1;
}

int VRXTest::SetReportInfo(const char* launchWwn, const char* launchText) {
    // Clearing the whole record also supplies the terminators for the PPID, PSID and MSID copies
    // below, which fill all but the last byte of their fields. It wipes report.result too, so
    // ResetPortRun's fail value has to be set after this call.
    std::memset(&report, 0, sizeof report);
    report.startTime = GetPortLocalTime();
    CopyText(report.launchText, launchText, 40);
    // The serial is stored as text inside a table of 32-bit words, so the word's address is reread
    // as characters.
    const char* serial = reinterpret_cast<const char*>(image.runSettings + kRunSettingsSerialWord);
    CopyText(report.serialNumber, serial, 20);
    // A WWN counts as missing only if its first two characters are both NUL. The configured one is
    // then used, unless ENABLEDEFAULTWWN is set; in that case the launch value is copied as it is,
    // and a null pointer leaves the field empty.
    const bool noLaunchWwn = launchWwn == nullptr || (launchWwn[0] == 0 && launchWwn[1] == 0);
    if (noLaunchWwn && !ENABLEDEFAULTWWN) {
        const keys::ConfigReading config(image.configPath);
        // The setting decides which configured text applies and how much of it is kept: 32
        // characters of the long form, or 16 of the short one.
        if (config.Int(keys::Cfg::CID_WWN16) != 0) {
            CopyText(report.wwn, config.Text(keys::Cfg::CID_WWN16StrBackup).c_str(), 32);
        } else {
            CopyText(report.wwn, config.Text(keys::Cfg::CID_WWNStr).c_str(), 16);
        }
    } else {
        CopyText(report.wwn, launchWwn, 16);
    }
    if (ShowPPID) std::memcpy(report.ppid, ppid, 24);
    if (launchFlags[3]) std::memcpy(report.psid, psid, 32);
    if (msidGiven) std::memcpy(report.msid, msid, 16);
    return 1;
}

int VRXTest::Begin() {
    // Lowered before the thread exists; doing it afterwards could erase the flag of a worker that
    // had already finished, and the driver would wait forever.
    finished.store(0, std::memory_order_release);
    try {
        workerThread = std::thread([this] {
            // The command set is chosen here once for the run, so vaviraCommandSet must be filled
            // before Begin is called.
            if (vaviraCommandSet) {
                GVX7092Thread(this);
            } else {
                VX7092Thread(this);
            }
        });
    } catch (const std::system_error&) {
        // No thread: the run ends here, as a failure, and the waiting
        // driver still sees the finished flag.
        EndPortRun(this);
    }
    return 1;
}

// Clears what a run finds out about the drive and leaves the given inputs, such as the serial, WWN
// and model texts, as they are.
int VRXTest::ResetPortRun() {
    stepCode = 0;
    errorCode = 0;
    commandStatusValue = 0;
    pretestResultCode = 0;
    // The report starts as a failure, so a run that stops early without setting a result is not
    // reported as a pass.
    report.result = kReportFail;
    firmwareState = 0;
    ispSeen = false;
    systemBlock = -1;
    capacity = 0;
    parameterValue = 0;
    std::memset(firmwareRevision, 0, sizeof firmwareRevision);
    std::memset(serialReadBack, 0, sizeof serialReadBack);
    GetProgramFolder(programFolder, sizeof programFolder);
    return 1;
}

void FillImageRecordSettings(PortImageRecord& record, const ConfigOptions& options,
                             int32_t programEfuse) {
    record.PROGRAMEFUSE = programEfuse;
    record.PRETEST = options.PRETEST;
    // Either download option turns the ISP step on, and the record keeps just 0 or 1, not which
    // option it was.
    record.DOWNLOADISP = options.DOWNLOADISP || options.DownloadNoRaidISP;
    record.DoRDT = options.DoRDT;
    record.CHECKRDT = options.CHECKRDT;
    record.QC = options.QC;
    record.AdjustChannelCE = options.AdjustChannelCE;
    // One bit per CE: only the low eight bits of each mask fit, so 0x1FF would be stored as 0xFF.
    record.channelCeMasks[0] = static_cast<uint8_t>(options.RestrictCH0CE);
    record.channelCeMasks[1] = static_cast<uint8_t>(options.RestrictCH1CE);
    record.channelCeMasks[2] = static_cast<uint8_t>(options.RestrictCH2CE);
    record.channelCeMasks[3] = static_cast<uint8_t>(options.RestrictCH3CE);
    record.PRETEST_OPTION = options.PRETEST_OPTION;
    record.COPYCOMPARE = options.COPYCOMPARE;
    record.copyCompareType = options.COPYCOMPARETYPE;
    record.copyComparePercentage = options.COPYCOMPAREPERCENTAGE;
    record.copyCompareSize = options.COPYCOMPAREPERCENTAGEMB;
    record.compareFailMode = options.COPYCOMPAREFAILCOUNT;
    record.compareFailCount = 0;
    record.copyCompareMethod = options.COPYCOMPARERANDOM;
    record.lbaCount = options.COPYCOMPARELBACOUNT;
    record.patternOrder = options.COPYCOMPAREPATTERNORDER;
    // The positions must match the DramSetting enumeration, through which the table is indexed;
    // moving one line would give a step another setting's value.
    record.dramSettings[0] = static_cast<uint32_t>(options.DRAMSetting);
    record.dramSettings[1] = static_cast<uint32_t>(options.DRAMSize);
    record.dramSettings[2] = static_cast<uint32_t>(options.DRAMVENDOR);
    record.dramSettings[3] = static_cast<uint32_t>(options.DRAMCLOCK);
    record.dramSettings[4] = static_cast<uint32_t>(options.DUALDRAM);
    record.dramSettings[5] = static_cast<uint32_t>(options.DRAMTESTLOOP);
    record.dramSettings[6] = static_cast<uint32_t>(options.EnableDramECC);
    record.dramSettings[7] = static_cast<uint32_t>(options.ForceDramECC);
}

void CopyRunSettings(VRXTest& test, const ConfigOptions& options, const PortLaunchRecord* launch) {
    // Drops a stop request left in the object. This must happen before the driver starts waiting,
    // or it could wipe out a new request.
    test.timeoutFlag.store(0, std::memory_order_release);
    // Taken from the image record, so the path is empty if LoadPortSettings has not run yet.
    CopyText(test.configPath, test.image.configPath, kPathChars - 1);
    test.ISP_TYPE = options.ISP_TYPE;
    test.IntelL06B = SettingFlags.IntelL06B;
    test.psidChangerFlag = SettingFlags.ENPSIDChange;
    test.clearSmartMode = g_ClearSmartMode;
    test.eraseSystemBlockMode = g_EraseSystemBlockMode;
    test.dieListEnable = g_B16MixedSkipFlag;
    std::memcpy(test.knownDieList, g_B16MixedSkipList, sizeof test.knownDieList);
    std::memcpy(test.privateKey, g_PrivateKeyPem, sizeof test.privateKey);
    test.vaviraCommandSet = SettingFlags.Vavira;
    test.QCTestOnly = SettingFlags.QCTestOnly;
    test.BeQCTool = SettingFlags.BeQCTool;
    // Without a launch record the identity values, given flags and transport stay as they were; in
    // a fresh object that means zeros and kTransportScsi.
    if (launch == nullptr) return;
    std::memcpy(test.ppid, launch->ppid, sizeof test.ppid);
    std::memcpy(test.psid, launch->psid, sizeof test.psid);
    std::memcpy(test.msid, launch->msid, sizeof test.msid);
    CopyText(test.serialNumber, launch->serialNumber, 20);
    CopyText(test.wwnText, launch->wwn, 32);
    CopyText(test.modelText, launch->model, 40);
    // The position in launchFlags carries the meaning: index 3, for example, is what SetReportInfo
    // tests before it copies the PSID into the report.
    test.launchFlags[0] = launch->givenOther;
    test.launchFlags[1] = launch->givenWwn;
    test.launchFlags[2] = launch->givenModel;
    test.launchFlags[3] = launch->givenPsid;
    test.msidGiven = launch->givenMsid;
    test.transport = launch->transportMode;
}

// A stop is only a request: the loop goes on until the worker itself raises the finished flag, so
// the object is not given up while in use. Asking again on each pass just stores the same 1. A
// stop-all leaves the return value false.
bool WaitPortWorker(VRXTest& test, PortLaunchRecord* launch, uint32_t pollMs) {
    bool timedOut = false;
    while (!test.Finished()) {
        if (StopAllFlag.load(std::memory_order_acquire) != 0) test.RequestStop();
        if (launch != nullptr && launch->timedOut.load(std::memory_order_acquire) != 0) {
            // The port's own time-out: a worker held up by a hung drive must
            // still come to an end, so it is asked to stop like a stop-all.
            timedOut = true;
            test.RequestStop();
        }
        // The result is not needed, as the loop condition tests the flag again. A finish wakes
        // this at once, while a stop or time-out is noticed after at most about pollMs, 200 by
        // default.
        test.WaitFinished(pollMs);
    }
    return timedOut;
}
