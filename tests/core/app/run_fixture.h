// A Test page on its own copy of the sample kit (firmware set built), with
// simulated VX drives on chosen ports: what a production run needs, in this
// process. The scan's tables are filled for the drives given, the run
// settings read from the kit's configuration.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/mass_production_app.h"
#include "app/port_rows.h"
#include "app/shell_globals.h"
#include "app/test_page_dlg.h"
#include "app/test_page_run.h"
#include "app/test_page_scan.h"
#include "controls/hover_button.h"
#include "controls/report_list.h"
#include "devio/drive_scan.h"
#include "devio/vendor.h"
#include "devio/vendor_wrappers.h"
#include "engine/worker.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/storage.h"
#include "settings/config_file.h"
#include "settings/quorix_binding.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"
#include "state/run_state.h"
#include "state/scan_state.h"
#include "state/setting_flags.h"
#include "tests/core/app/test_page_support.h"
#include "tests/core/engine/engine_kit.h"
#include "tests/support/raw_reads.h"
#include "tests/support/temp_dir.h"
#include "ui/prompter.h"
#include "ui/status_bar.h"

namespace runtest {

namespace ps = platform::storage;

inline void NoWait(uint32_t) {}

// Holds every command the drive leaves unanswered (a time-out) until the
// test lets them go: a hung drive shown by a wait that ends on release, not
// by a clock. Released at the latest when it goes.
class HeldCommands {
  public:
    explicit HeldCommands(sim::Drive& drive) : state_(std::make_shared<State>()) {
        drive.SetWaitForTesting([state = state_](std::chrono::microseconds) {
            std::unique_lock lock(state->mutex);
            state->held = true;
            state->changed.wait(lock, [&] { return state->released; });
        });
    }
    ~HeldCommands() { Release(); }
    HeldCommands(const HeldCommands&) = delete;
    HeldCommands& operator=(const HeldCommands&) = delete;
    // A command is waiting (or has waited) for the release.
    bool Held() const {
        std::lock_guard lock(state_->mutex);
        return state_->held;
    }
    void Release() {
        {
            std::lock_guard lock(state_->mutex);
            state_->released = true;
        }
        state_->changed.notify_all();
    }

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = false;
        bool released = false;
    };
    std::shared_ptr<State> state_;
};

class RunTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(enginekit::SharedKit().ok()) << enginekit::SharedKit().failure;
    }

    void SetUp() override {
        std::filesystem::copy(enginekit::SharedKit().folder, dir_.path(),
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::overwrite_existing);
        platform::fs::SetProgramFolderForTesting(dir_.path());
        ::setenv("MASTREL_HOME", dir_.path().c_str(), 1);
        ASSERT_EQ(PrepareQuorixForBuild(), 1);
        SetEngineSleep(NoWait);
        SetVendorSleep(NoWait);
        ResetRunGlobals();
        rig_ = std::make_shared<sim::Rig>();
        ps::SetBackend(rig_->MakeBackend());
    }

    void TearDown() override {
        if (page_) {
            // A run still going is stopped before the page goes.
            StopAllFlag = 1;
            WaitRunEnd(60000);
        }
        page_.reset();
        ps::SetBackend(nullptr);
        FreeQuorixDll();
        SetEngineSleep(nullptr);
        SetVendorSleep(nullptr);
        ResetRunGlobals();
        platform::fs::SetProgramFolderForTesting(enginekit::SharedKit().folder);
        ::setenv("MASTREL_HOME", enginekit::SharedKit().folder.c_str(), 1);
    }

    // Between two runs of one test: the shared run state and the page's own tables.
    static void ResetRunGlobals() {
        ResetRunState();
        g_BarcodeTables = BarcodeTables{};
        for (int port = 0; port <= kMaxPorts; ++port) {
            PortCardFlags[port] = 0;
            PortFoundFlags[port] = 0;
            PortDriveTable[port] = kNoDriveId;
            PortTransportModes[port] = 0;
            PortPassFail[port] = 0;
            g_TestPageScan.failed[port] = false;
            SetPortResultMark(port, 0, 0);
        }
    }

    static sim::VxProfile Healthy() {
        sim::VxProfile profile;
        const uint8_t* id = enginekit::SharedKit().flashId;
        profile.flashId = {id[0], id[1], id[2], id[3], id[4], id[5], 0, 0};
        return profile;
    }

    // A drive on the port (drive number port - 1), found by the scan.
    std::shared_ptr<sim::Drive> AddDrive(int port, sim::VxProfile profile = Healthy(),
                                         sim::DriveFaults faults = {}) {
        sim::DriveConfig config;
        config.sectors = 1 << 24;
        config.faults = faults;
        config.timeoutMicrosPerSecond = 0;  // a time-out is seen at once
        auto drive =
            std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>(profile));
        dynamic_cast<sim::VxController&>(drive->controller()).SetReceivedLog(true);
        rig_->Add(port - 1, drive);
        drives_[port] = drive;
        MarkFound(port);
        return drive;
    }
    // What the scan records for a port whose drive answered.
    static void MarkFound(int port) {
        PortDriveTable[port] = static_cast<uint8_t>(port - 1);
        PortFoundFlags[port] = 1;
        PortCardFlags[port] = 1;
        PortTransportModes[port] = kTransportScsi;
    }
    sim::VxController& Vx(int port) {
        return dynamic_cast<sim::VxController&>(drives_.at(port)->controller());
    }

    std::string ConfigFile() const { return dir_ / "Config/FullProduction.ini"; }
    void SetConfig(const char* key, const char* value, const char* section = "TEST") {
        testpage::WriteKey(ConfigFile(), section, key, value);
    }
    std::string ConfigValue(const char* key) const {
        char text[64] = {};
        testsupport::GetPrivateProfileString("TEST", key, "", text, sizeof text,
                                             ConfigFile().c_str());
        return text;
    }

    // The page up, with quick starts and polls and the run settings read.
    void Init() {
        ASSERT_TRUE(testpage::OpenTestPage(page_));
        // The page starts with empty port tables; the scan comes after.
        for (const auto& entry : drives_) MarkFound(entry.first);
        TestPageRunState& state = page_->RunState();
        state.portStartStaggerMs = 20;
        state.portPollMs = 5;
        LoadSettings();
    }
    // What the run preparation reads into the page before the ports start.
    void LoadSettings() {
        PageRunSettings& s = page_->RunState().prep.settings;
        LoadConfigFile(page_->ConfigPath(), s.options);
        s.TIMEOUT = s.options.TIMEOUT;
        s.PRETEST_OPTION = s.options.PRETEST_OPTION;
        s.ISP_TYPE = s.options.ISP_TYPE;
        s.WWN16 = 0;
        std::memcpy(page_->RunSettings().flashId, enginekit::SharedKit().flashId, 6);
        std::memcpy(g_DriveFlashId, enginekit::SharedKit().flashId, 6);
    }

    // Pumps the page's events until the run has ended (the end-of-run timer
    // gone); false when it did not within ceilingMs.
    bool WaitRunEnd(int ceilingMs = 120000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ceilingMs);
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (g_MPRunning == 0 && !page_->timerActive(tp::kTimerEndOfRun)) {
                QCoreApplication::processEvents();
                return true;
            }
        }
        return false;
    }

    // The drive's IDENTIFY data; empty when it does not answer.
    std::vector<uint8_t> DriveIdentify(int port) {
        DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive" + std::to_string(port - 1));
        if (handle == ps::kInvalidDriveHandle) return {};
        std::vector<uint8_t> identify(512, 0);
        CmdStatus status{};
        const int read = ReadIdentify(&status, handle, identify.data(), kTransportScsi);
        ps::CloseDrive(handle);
        if (!read) return {};
        return identify;
    }
    // The serial number the drive answers in IDENTIFY (words 10-19).
    std::string DriveSerial(int port) {
        const std::vector<uint8_t> identify = DriveIdentify(port);
        if (identify.empty()) return "(no identify)";
        return testpage::IdentifySerial(identify.data());
    }

    // HIPM, on in the kit's configuration, turned off in the drive's CID page:
    // a drive changed since its run.
    void ClearDriveHipm(int port) {
        sim::VxController& vx = Vx(port);
        const uint16_t block = vx.profile().systemBlock;
        std::vector<uint8_t> cid(vx.profile().geometry.rawPageBytes());
        ASSERT_TRUE(vx.flash().Read({0, 0, 0, block, 0}, cid.data()));
        cid.resize(1024);
        ASSERT_NE(cid[385] & 0x20, 0) << "the set carries the configuration's HIPM";
        cid[385] &= static_cast<uint8_t>(~0x20);
        ASSERT_TRUE(vx.flash().Erase(0, 0, 0, block));
        ASSERT_TRUE(vx.flash().Program({0, 0, 0, block, 0}, cid.data(), 1024));
    }
    // The CSV twin of the day file, row by row (after its header).
    std::vector<std::string> CsvRows() const {
        std::vector<std::string> rows;
        for (const auto& entry : std::filesystem::directory_iterator(dir_ / "Log file")) {
            const std::string name = entry.path().filename().string();
            if (name.size() != 16 || name.substr(8) != "_VRX.csv") continue;
            std::string text;
            EXPECT_TRUE(platform::fs::ReadFile(entry.path().string(), text));
            size_t at = text.find("\r\n");
            while (at != std::string::npos && at + 2 < text.size()) {
                const size_t end = text.find("\r\n", at + 2);
                rows.push_back(text.substr(at + 2, end - at - 2));
                at = end;
            }
        }
        return rows;
    }
    std::string RowStatus(int port) const {
        return page_->PortList()->GetItemText(port - 1, g_ColumnIndex[2]);
    }
    std::vector<std::string> Boxes() const { return testpage::CaptionedBoxes(prompter_); }

    testsupport::TempDir dir_;
    ui::ScriptedPrompter prompter_;
    std::shared_ptr<sim::Rig> rig_;
    std::map<int, std::shared_ptr<sim::Drive>> drives_;
    std::unique_ptr<CTestPageDlg> page_;
};

// The Test page as the operator finds it and works it: nothing marked found
// until a scan has run (unlike RunTest::Init, which plays the scan's part),
// and the page's own buttons pressed.
class OperatorTest : public RunTest {
  protected:
    void SetUp() override {
        RunTest::SetUp();
        g_TestPageScan.done = 0;
        g_TestPageScan.running = 0;
    }
    void TearDown() override {
        RunTest::TearDown();
        g_TestPageScan.done = 0;
    }

    // The page up, with quick starts and polls.
    void OpenPage() {
        ASSERT_TRUE(testpage::OpenTestPage(page_)) << ::testing::PrintToString(Boxes());
        page_->RunState().portStartStaggerMs = 20;
        page_->RunState().portPollMs = 5;
    }
    void SetOption(const char* section, const char* key, const char* value,
                   const char* file = "VUV_IR/Setting.set") {
        testpage::WriteKey(dir_ / file, section, key, value);
    }
    void Press(int id) {
        auto* button = page_->control<QAbstractButton>(id);
        ASSERT_NE(button, nullptr) << id;
        button->click();
    }
    // Scan Drive, then Start, as the operator presses them; the run ended.
    void ScanAndStart() {
        Press(tp::IDC_SCAN);
        Press(tp::IDC_START);
        ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    }
    bool Passed(int port) const {
        return PortPassFail[port].load() == 1 && PortStepCodes[port - 1].load() == 255u;
    }
};

}  // namespace runtest
