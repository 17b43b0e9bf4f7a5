// The identity-update page end to end, as an operator uses it: a program
// folder written by the kit, a rig of eight produced VX7081 drives, the
// page's own Scan Drive, Auto Test and START pressed, and the event loop run
// until the page is idle again. What counts is what the drives hold
// afterwards (IDENTIFY and both ISP copies), what the rows say, and that
// the counters and the per-error table tell the same story.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/update_cid_command.h"
#include "controls/report_list.h"
#include "devio/legacy_transport.h"
#include "devio/vendor.h"
#include "legacy_engine/legacy_cid.h"
#include "legacy_engine/legacy_flash_id.h"
#include "legacy_engine/legacy_isp_download.h"
#include "legacy_engine/legacy_job.h"
#include "legacy_engine/legacy_results.h"
#include "legacy_engine/legacy_step_helpers.h"
#include "legacy_engine/update_cid_run.h"
#include "legacy_engine/update_cid_scan.h"
#include "legacy_pages/update_cid_page.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/storage.h"
#include "platform/usb.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx7081_isp_image.h"
#include "sim/kit/legacy_kit.h"
#include "state/legacy_state.h"
#include "state/run_state.h"
#include "state/setting_flags.h"
#include "tests/support/hand_kept_file.h"
#include "tests/support/sim_rig.h"
#include "tests/support/temp_dir.h"
#include "ui/prompter.h"

namespace {

namespace ps = platform::storage;

// Control ids of the page.
constexpr int kIdStart = 1936;
constexpr int kIdScanDrive = 1937;
constexpr int kIdAutoTest = 1359;
constexpr int kIdModel = 1355;
constexpr int kIdFirmware = 1439;
constexpr int kIdBeginSerial = 1385;
constexpr int kIdEndSerial = 1386;
constexpr int kIdItemModel = 1069;
constexpr int kIdItemFirmware = 1071;
constexpr int kIdItemSerial = 1072;

constexpr const char* kPassText = "Update Success!";
constexpr const char* kNewModel = "VX7081 LINE7 SSD 128G";
constexpr const char* kNewFirmware = "V2.0.1";
constexpr const char* kBegin = "LG8100000001";
constexpr const char* kEnd = "LG8100099999";
constexpr int kRigPorts = simkit::kLegacyRigPorts;

// The device layer's waits take no time; the worker's polls give way.
void NoWait(uint32_t) {
    std::this_thread::yield();
}

using Bytes = std::vector<uint8_t>;

class UpdateCidE2eTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetVendorSleep(NoWait);
        std::string failure;
        ASSERT_TRUE(simkit::WriteLegacyKit(kit_, &failure)) << failure;
        platform::fs::SetProgramFolderForTesting(kit_);
    }
    void TearDown() override {
        // The page waits for its run's threads before it goes.
        page_.reset();
        ps::SetBackend(nullptr);
        platform::usb::SetBackend(nullptr);
        SetVendorSleep(nullptr);
        platform::fs::SetProgramFolderForTesting("");
    }

    void OpenRig(const std::string& text) {
        testsupport::InstallRig(text, rig_, testsupport::RigSeams::kStorageAndUsb);
    }
    void OpenPage() {
        page_ = std::make_unique<CUpdateCIDPage>(nullptr);
        ASSERT_TRUE(page_->OnInitDialog());
        page_->resize(1180, 760);
        page_->show();
    }

    // Runs the page's event loop until done() holds; false past the ceiling.
    bool RunUntil(const std::function<bool()>& done, int ceilingMs = 60000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ceilingMs);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            QEventLoop loop;
            QTimer::singleShot(10, &loop, &QEventLoop::quit);
            loop.exec();
        }
        QCoreApplication::processEvents();
        return true;
    }
    template <class T>
    T* Control(int id) {
        T* control = page_->control<T>(id);
        EXPECT_NE(control, nullptr) << "control " << id;
        return control;
    }
    void Click(int id) {
        auto* button = Control<QAbstractButton>(id);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << "control " << id;
        button->click();
    }
    void Check(int id, bool on) {
        auto* box = Control<QAbstractButton>(id);
        ASSERT_NE(box, nullptr);
        if (box->isChecked() != on) box->click();
    }
    void Type(int id, const std::string& text) {
        auto* edit = Control<QLineEdit>(id);
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromStdString(text));
        emit edit->editingFinished();
    }
    std::string Text(int id) {
        auto* edit = Control<QLineEdit>(id);
        return edit ? edit->text().toStdString() : std::string();
    }
    std::string Cell(int port, int column) { return page_->List()->GetItemText(port - 1, column); }
    // The page as it stands between runs: nothing running, START and Scan
    // Drive pressable again.
    bool Idle() {
        UpdateCidRunState& state = page_->RunState();
        auto* start = page_->control<QAbstractButton>(kIdStart);
        auto* scan = page_->control<QAbstractButton>(kIdScanDrive);
        return state.RunFlag.load() == 0 && state.AutoTestRunning.load() == 0 &&
               !page_->timerActive(kUpdateCidEndRunTimer) && start && start->isEnabled() &&
               start->text() == "START" && scan && scan->isEnabled() &&
               scan->text() == "Scan Drive";
    }
    void Scan() {
        Click(kIdScanDrive);
        ASSERT_TRUE(RunUntil([this] { return Idle(); }));
    }
    // What an operator types before START: a new model and firmware version
    // and the serial range, with those three update items ticked.
    void TypeIdentity(const std::string& begin = kBegin, const std::string& end = kEnd) {
        Type(kIdModel, kNewModel);
        Type(kIdFirmware, kNewFirmware);
        Type(kIdBeginSerial, begin);
        Type(kIdEndSerial, end);
        Check(kIdItemModel, true);
        Check(kIdItemFirmware, true);
        Check(kIdItemSerial, true);
    }
    // The command's autopilot on the page (Scan Drive, then START, one port
    // after another): whether a run took place.
    bool AutopilotRan() {
        int calls = 0;
        bool ran = false;
        updatecid::Autopilot pilot(*page_, false, [&](bool r, uint32_t) {
            ++calls;
            ran = r;
        });
        pilot.Start();
        EXPECT_TRUE(RunUntil([&] { return calls != 0; })) << "the autopilot never finished";
        EXPECT_EQ(calls, 1);
        return ran;
    }
    void StartRun() {
        Click(kIdStart);
        ASSERT_TRUE(RunUntil([this] { return Idle(); })) << "the run did not end";
    }

    // IDENTIFY as the drive answers it now; empty when it does not.
    Bytes Identify(int port) {
        DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive" + std::to_string(port - 1));
        if (handle == ps::kInvalidDriveHandle) return {};
        VRXTest7081 job;
        job.DriveHandle = handle;
        Bytes identify(512, 0);
        const int read = ReadIdentify7081(&job, identify.data());
        ps::CloseDrive(handle);
        return read ? identify : Bytes{};
    }
    sim::Vx7081Controller& Vx(int port) {
        return dynamic_cast<sim::Vx7081Controller&>(rig_->drive(port - 1)->controller());
    }
    // The serial both ISP copies hold ("" for a copy that would not boot).
    std::vector<std::string> CopySerials(int port) {
        std::vector<std::string> serials;
        for (int copy = 0; copy < 2; ++copy) {
            const Bytes image = Vx(port).ReadIspCopy(copy);
            const bool whole =
                sim::Vx7081IspImageWhole(image.data(), static_cast<uint32_t>(image.size()));
            serials.push_back(whole ? sim::Vx7081AtaText(image.data() + 268, 20) : "");
        }
        return serials;
    }
    // Errors the per-error table booked for the port: code -> count.
    static std::map<uint32_t, uint32_t> BookedErrors(int port) {
        std::map<uint32_t, uint32_t> booked;
        for (uint32_t code = 0; code < kLegacyErrorRows; ++code) {
            const uint32_t n = g_LegacyErrorCounts[code][port].load();
            if (n != 0) booked[code] = n;
        }
        return booked;
    }
    // Every port's row, IDENTIFY and copies after a pass: the typed model and
    // firmware version and a serial of the range, the same in both copies.
    void ExpectUpdated(int port, std::set<std::string>* serials) {
        SCOPED_TRACE("port " + std::to_string(port));
        EXPECT_EQ(Cell(port, kCidColStatus), kPassText);
        const Bytes identify = Identify(port);
        ASSERT_EQ(identify.size(), 512u);
        EXPECT_EQ(sim::Vx7081AtaText(identify.data() + 54, 40), kNewModel);
        EXPECT_EQ(sim::Vx7081AtaText(identify.data() + 46, 8), kNewFirmware);
        const std::string serial = sim::Vx7081AtaText(identify.data() + 20, 20);
        EXPECT_GE(serial, std::string(kBegin));
        EXPECT_LE(serial, std::string(kEnd));
        EXPECT_EQ(serial.size(), std::string(kBegin).size());
        EXPECT_EQ(CopySerials(port), (std::vector<std::string>{serial, serial}));
        // The row shows IDENTIFY's field as it stands, blank-padded.
        std::string shown = Cell(port, kCidColSerial);
        shown.erase(shown.find_last_not_of(' ') + 1);
        EXPECT_EQ(shown, serial);
        EXPECT_TRUE(serials->insert(serial).second) << serial << " given twice";
    }

    testsupport::TempDir dir_;
    const std::string kit_ = dir_ / "kit";
    ui::ScriptedPrompter boxes_;
    std::shared_ptr<sim::Rig> rig_;
    std::unique_ptr<CUpdateCIDPage> page_;
};

TEST_F(UpdateCidE2eTest, StartRunUpdatesEveryDriveOfAHealthyRigWithTheNextSerials) {
    OpenRig(simkit::LegacyHealthyRigText());
    OpenPage();
    Scan();
    for (int port = 1; port <= 16; ++port) {
        SCOPED_TRACE(port);
        EXPECT_EQ(page_->RunState().ReadyMarks[port].load(), port <= kRigPorts ? 1 : 0)
            << Cell(port, kCidColStatus);
    }
    // The scan filled the inputs from the first drive.
    EXPECT_EQ(Text(kIdModel), simkit::kLegacyRigModel);

    TypeIdentity();
    StartRun();

    std::set<std::string> serials;
    for (int port = 1; port <= kRigPorts; ++port) ExpectUpdated(port, &serials);
    // One after another in port order: the range's first eight serials.
    std::set<std::string> expected;
    for (int n = 1; n <= kRigPorts; ++n) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "LG81%08d", n);
        expected.insert(serial);
    }
    EXPECT_EQ(serials, expected);
    // The next drive's serial is offered as the begin serial.
    EXPECT_EQ(Text(kIdBeginSerial), "LG8100000009");
    EXPECT_EQ(page_->RunState().Serials.Current(), "LG8100000009");

    EXPECT_EQ(g_PassCount.load(), 8u);
    EXPECT_EQ(g_FailCount.load(), 0u);
    EXPECT_EQ(g_TotalCount.load(), 8u);
    for (int port = 1; port <= 16; ++port) EXPECT_TRUE(BookedErrors(port).empty()) << port;
    // Ports without a drive were left alone.
    for (int port = kRigPorts + 1; port <= 16; ++port) {
        EXPECT_NE(Cell(port, kCidColStatus), kPassText) << port;
    }
    EXPECT_TRUE(boxes_.shown().empty()) << boxes_.shown().front().text;
}

TEST_F(UpdateCidE2eTest, FaultyRigFailsExactlyTheFaultyPortsWithTheirCodes) {
    OpenRig(simkit::LegacyFaultyRigText());
    OpenPage();
    Scan();
    for (int port = 1; port <= kRigPorts; ++port) {
        EXPECT_EQ(page_->RunState().ReadyMarks[port].load(), 1)
            << "the scan must find port " << port;
    }
    TypeIdentity();
    StartRun();

    // The code each fault ends with: the hung firmware and the vanished
    // drive at an erase, the refused write at the write.
    const std::map<int, uint32_t> expectedCode = {{3, 158}, {5, 159}, {7, 158}};
    std::set<std::string> serials;
    uint32_t failed = 0;
    for (int port = 1; port <= kRigPorts; ++port) {
        SCOPED_TRACE("port " + std::to_string(port));
        const auto booked = BookedErrors(port);
        const auto fault = expectedCode.find(port);
        if (fault == expectedCode.end()) {
            EXPECT_TRUE(booked.empty());
            ExpectUpdated(port, &serials);
            continue;
        }
        ++failed;
        ASSERT_EQ(booked.size(), 1u);
        const uint32_t code = booked.begin()->first;
        EXPECT_EQ(code, fault->second);
        EXPECT_EQ(booked.begin()->second, 1u);
        // The row says the text of the code the table booked.
        VRXTest7081 probe;
        probe.IspUpdateMode = 1;
        const std::string text = PortResultText7081(&probe, code, 0);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(Cell(port, kCidColStatus).rfind(text, 0), 0u)
            << Cell(port, kCidColStatus) << " / " << text;
        // The drive kept an image it boots: the old one or the new.
        const std::vector<std::string> copies = CopySerials(port);
        EXPECT_TRUE(!copies[0].empty() || !copies[1].empty());
        // A serial given to a failed drive is never given again.
        for (const std::string& s : copies) {
            if (!s.empty() && s.rfind("LG81", 0) == 0) {
                EXPECT_TRUE(serials.insert(s).second) << s << " given twice";
            }
        }
    }
    EXPECT_EQ(failed, 3u);
    EXPECT_EQ(g_FailCount.load(), 3u);
    EXPECT_EQ(g_PassCount.load(), 5u);
    EXPECT_EQ(g_TotalCount.load(), 8u);
    EXPECT_EQ(g_LegacyLastResult.load() == 1, Cell(8, kCidColStatus) != kPassText);
}

// Drives whose ISP read-back is no image (erased pages, noise, a copy cut
// off in its middle) fail their ports with the dump's code and keep both
// copies as they were; a drive whose image its own Download ISP spread over
// more pages than one plane and way of a block hold takes the update whole.
TEST_F(UpdateCidE2eTest, ReadBackFaultsFailTheirPortsAndSmallPagesTakeTheWholeImage) {
    platform::ini::IniFile rig = platform::ini::IniFile::FromText(simkit::LegacyHealthyRigText());
    rig.Set("Drive0", "PagesPerBlock", "64");
    rig.Set("Drive0", "Planes", "1");
    const std::map<int, const char*> faults = {{2, "Erased"}, {3, "Random"}, {4, "Cut"}};
    for (const auto& [port, fault] : faults) {
        rig.Set("Drive" + std::to_string(port - 1), "IspReadBack", fault);
    }
    OpenRig(rig.Text());
    {
        // Port 1's drive as the line's Download ISP left it: an image of 72
        // body pages of 8 KB, its checksum as Write CID stamps it.
        sim::Vx7081IspIdentity identity;
        identity.model = simkit::kLegacyRigModel;
        identity.serial = "LG7900000100";
        identity.revision = simkit::kLegacyRigRevision;
        const Bytes image = sim::MakeVx7081IspImage(identity, 72 * 8192);
        VRXTest7081 job;
        job.DriveHandle = ps::OpenDrive("\\\\.\\PhysicalDrive0");
        ASSERT_NE(job.DriveHandle, ps::kInvalidDriveHandle);
        job.IspImage.reset(new uint8_t[image.size()]);
        std::copy(image.begin(), image.end(), job.IspImage.get());
        job.IspImageSize = static_cast<uint32_t>(image.size());
        PutCidImageChecksum7081(job.IspImage.get(), job.IspImageSize);
        ASSERT_EQ(DL_ISP7081(&job), 1) << job.PhaseCode;
        ps::CloseDrive(job.DriveHandle);
        ASSERT_EQ(Vx(1).ReadIspCopy(0).size(), image.size());
    }
    std::map<int, std::vector<Bytes>> before;
    for (const auto& [port, fault] : faults) {
        before[port] = {Vx(port).ReadIspCopy(0), Vx(port).ReadIspCopy(1)};
        ASSERT_FALSE(before[port][0].empty());
    }
    OpenPage();
    Scan();
    TypeIdentity();
    StartRun();

    std::set<std::string> serials;
    for (int port = 1; port <= kRigPorts; ++port) {
        SCOPED_TRACE("port " + std::to_string(port));
        if (faults.count(port) == 0) {
            ExpectUpdated(port, &serials);
            continue;
        }
        EXPECT_EQ(BookedErrors(port), (std::map<uint32_t, uint32_t>{{157, 1}}));
        EXPECT_EQ(Cell(port, kCidColStatus), "Dump ISP fail(9D) / ISP image not valid");
        EXPECT_EQ(Vx(port).ReadIspCopy(0), before[port][0]);
        EXPECT_EQ(Vx(port).ReadIspCopy(1), before[port][1]);
        char old[16];
        std::snprintf(old, sizeof old, "LG79%08d", port * 100);
        EXPECT_EQ(CopySerials(port), (std::vector<std::string>{old, old}));
        EXPECT_EQ(sim::Vx7081AtaText(Identify(port).data() + 20, 20), old);
    }
    // Port 1 holds the whole image it had, with the new identity.
    const Bytes copy = Vx(1).ReadIspCopy(0);
    EXPECT_EQ(copy.size(), 1024u + 72 * 8192);
    EXPECT_EQ(g_PassCount.load(), 5u);
    EXPECT_EQ(g_FailCount.load(), 3u);
}

// What the run writes into the rows can be read whole: every named column
// holds its heading and the longest text of its cells in the list's font.
TEST_F(UpdateCidE2eTest, EveryCellOfAFaultyRunIsShownWhole) {
    OpenRig(simkit::LegacyFaultyRigText());
    OpenPage();
    Scan();
    TypeIdentity();
    StartRun();
    controls::CReportListCtrl* list = page_->List();
    ASSERT_NE(list, nullptr);
    const QFontMetrics metrics(list->font());
    const QAbstractItemModel* model = list->model();
    for (int column = kCidColStatus; column < kCidColSpare; ++column) {
        const QString heading = model->headerData(column, Qt::Horizontal).toString();
        SCOPED_TRACE(heading.toStdString());
        EXPECT_GT(list->GetColumnWidth(column), metrics.horizontalAdvance(heading));
        for (int port = 1; port <= kRigPorts; ++port) {
            // Blank padding is no text to read.
            std::string text = Cell(port, column);
            text.erase(text.find_last_not_of(' ') + 1);
            EXPECT_FALSE(text.empty()) << port;
            EXPECT_GT(list->GetColumnWidth(column),
                      metrics.horizontalAdvance(QString::fromStdString(text)))
                << port << ": " << text;
        }
    }
}

TEST_F(UpdateCidE2eTest, AutoTestRunsEveryPortAndStartStopsIt) {
    OpenRig(simkit::LegacyHealthyRigText());
    OpenPage();
    Scan();  // fills the inputs from the first drive, as an operator would first
    TypeIdentity();
    Check(kIdAutoTest, true);
    Click(kIdStart);
    UpdateCidRunState& state = page_->RunState();
    EXPECT_EQ(state.AutoTestRunning.load(), 1u);
    const bool allDone = RunUntil([&] {
        for (int port = 1; port <= kRigPorts; ++port) {
            if (state.Launch[port].State.load() != 2) return false;
        }
        return true;
    });
    ASSERT_TRUE(allDone) << "not every port ran";
    // Each drive ran once: a new scan round does not start a port again.
    EXPECT_EQ(g_TotalCount.load(), 8u);

    Click(kIdStart);  // STOP
    ASSERT_TRUE(RunUntil([this] { return Idle(); }));
    EXPECT_EQ(state.AutoTestRunning.load(), 0u);
    EXPECT_FALSE(page_->timerActive(kUpdateCidAutoTestTimer));

    std::set<std::string> serials;
    for (int port = 1; port <= kRigPorts; ++port) ExpectUpdated(port, &serials);
    EXPECT_EQ(serials.size(), 8u);
    EXPECT_EQ(g_PassCount.load(), 8u);
    EXPECT_EQ(g_TotalCount.load(), 8u);
}

// What the command does with the page: Scan Drive and START pressed by its
// autopilot, and the failed ports it reports once the run has ended.
TEST_F(UpdateCidE2eTest, CommandAutopilotReportsTheFailedPorts) {
    uint32_t faultyMask = 0;
    for (const auto& drive : simkit::LegacyFaultyDrives()) faultyMask |= 1u << (drive.port - 1);
    const struct {
        const char* name;
        std::string rig;
        bool autoTest;
        uint32_t failed;
    } cases[] = {
        {"START on the faulty rig", simkit::LegacyFaultyRigText(), false, faultyMask},
        {"the auto test on the healthy rig", simkit::LegacyHealthyRigText(), true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetLegacyState();
        OpenRig(c.rig);
        OpenPage();
        int calls = 0;
        bool ran = false;
        uint32_t failed = 0xFFFF;
        updatecid::Autopilot pilot(*page_, c.autoTest, [&](bool r, uint32_t f) {
            ++calls;
            ran = r;
            failed = f;
        });
        pilot.Start();
        ASSERT_TRUE(RunUntil([&] { return calls != 0; })) << "the autopilot never finished";
        EXPECT_TRUE(ran);
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(pilot.RunPorts(), 0xFFu);
        EXPECT_TRUE(Idle());
        // Its verdict is the rows': exactly the ports not showing the pass text.
        // It ticked the Serial Number item, so each drive that passed shows a
        // serial that no other drive got, counted on from the first drive's
        // own (the scan makes that the begin serial).
        std::set<std::string> serials;
        for (int port = 1; port <= kRigPorts; ++port) {
            EXPECT_EQ((failed >> (port - 1)) & 1, Cell(port, kCidColStatus) != kPassText ? 1u : 0u)
                << port;
            if ((failed >> (port - 1)) & 1) continue;
            std::string serial = Cell(port, kCidColSerial);
            serial.erase(serial.find_last_not_of(' ') + 1);
            EXPECT_EQ(serial.size(), 12u) << port << ": " << serial;
            // The first drive's own is LG7900000100, the second's 0200.
            EXPECT_GE(serial, "LG7900000100") << port;
            EXPECT_LT(serial, "LG7900000200") << port;
            EXPECT_TRUE(serials.insert(serial).second) << serial << " given twice";
        }
        EXPECT_EQ(calls, 1);
        page_.reset();
    }
}

// Nobody watches the command's auto test on the faulty rig: each failed
// port's own result is said on standard error as "[PortN] text", and the
// log ends with every port's verdict. The drives that dropped off show "No
// Card !" by then (the next scan round finds them gone): the cause kept is
// still the one their job ended with.
TEST_F(UpdateCidE2eTest, AnUnattendedRunKeepsWhyEachPortFailed) {
    const std::map<int, std::string> causes = {
        {3, "Erase ISP fail(9E)"}, {5, "Update ISP fail(9F)"}, {7, "Erase ISP fail(9E)"}};
    // A log an earlier run left: this run's verdicts come after it.
    const std::string log = kit_ + "/Log file/UpdateCID.log";
    ASSERT_EQ(platform::fs::CreateDirectories(kit_ + "/Log file"), 1);
    ASSERT_EQ(platform::fs::WriteFileAtomic(log, "earlier run\r\n"), 1);
    OpenRig(simkit::LegacyFaultyRigText());
    OpenPage();
    ui::SetNobodyAtScreen(true);
    ::testing::internal::CaptureStderr();
    int calls = 0;
    uint32_t failed = 0;
    updatecid::Autopilot pilot(*page_, true, [&](bool, uint32_t f) {
        ++calls;
        failed = f;
    });
    pilot.Start();
    const bool finished = RunUntil([&] { return calls != 0; });
    const std::string err = ::testing::internal::GetCapturedStderr();
    ui::SetNobodyAtScreen(false);
    ASSERT_TRUE(finished) << "the autopilot never finished";
    EXPECT_EQ(failed, 0x54u);

    std::map<int, std::string> said;
    std::istringstream lines(err);
    for (std::string line; std::getline(lines, line);) {
        int port = 0;
        int length = 0;
        if (std::sscanf(line.c_str(), "[Port%d] %n", &port, &length) == 1 && length > 0) {
            EXPECT_TRUE(said.emplace(port, line.substr(static_cast<size_t>(length))).second)
                << "port " << port << " said twice:\n"
                << err;
        }
    }
    EXPECT_EQ(said, causes) << err;

    std::string text;
    ASSERT_TRUE(platform::fs::ReadFile(log, text));
    ASSERT_EQ(text.rfind("earlier run\r\n", 0), 0u) << text;
    std::vector<std::string> tail;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos) << "a line without its end:\n" << text;
        tail.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_GE(tail.size(), static_cast<size_t>(kRigPorts) + 1);
    tail.erase(tail.begin(), tail.end() - kRigPorts - 1);
    EXPECT_EQ(tail[0], "Run ended " + page_->EndTimeText());
    EXPECT_FALSE(page_->EndTimeText().empty());
    for (int port = 1; port <= kRigPorts; ++port) {
        SCOPED_TRACE(port);
        const std::string& line = tail[static_cast<size_t>(port)];
        const std::string head = "[Port" + std::to_string(port) + "] Verdict: ";
        ASSERT_EQ(line.rfind(head, 0), 0u) << line;
        const auto cause = causes.find(port);
        if (cause == causes.end()) {
            EXPECT_EQ(line.substr(head.size(), 4), "Pass") << line;
            EXPECT_NE(line.find("Error Code: 00  " + std::string(kPassText)), std::string::npos)
                << line;
            continue;
        }
        char codes[32];
        std::snprintf(codes, sizeof codes, "Error Code: %.2X  ",
                      cause->second.find("9F") != std::string::npos ? 0x9F : 0x9E);
        EXPECT_EQ(line.substr(head.size(), 4), "Fail") << line;
        EXPECT_EQ(line.substr(line.size() - cause->second.size() - std::strlen(codes)),
                  codes + cause->second)
            << line;
    }
}

TEST_F(UpdateCidE2eTest, CommandAutopilotSaysWhenNoRunTookPlace) {
    // No drive: the scan fills nothing, and START refuses with its box.
    OpenRig("");
    OpenPage();
    EXPECT_FALSE(AutopilotRan());
    ASSERT_FALSE(boxes_.shown().empty());
    EXPECT_EQ(boxes_.shown().back().caption, "No Device or ATA string is empty");
}

// The line of a file that starts with this text (1 the first); 0 none.
int LineStartingWith(const std::string& path, const std::string& start) {
    std::string text;
    if (!platform::fs::ReadFile(path, text)) return 0;
    int line = 1;
    for (size_t at = 0; at < text.size(); ++line) {
        if (text.compare(at, start.size(), start) == 0) return line;
        const size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return 0;
}

// What the command's START refuses: a serial length it would cut the
// serials to, a time-out its jobs would wrap, end at once or read another
// way, a key of default.ini it does not know, and a first drive's serial
// that is not text, which the run would count on from. The box names the
// file, the line, the key, the value and the field it must fit; nothing
// reaches a drive, default.ini stays as it was, and the command says no run
// took place.
TEST_F(UpdateCidE2eTest, StartRefusesALengthATimeOutOrASerialItWouldCutOrWrap) {
    std::string notText = simkit::LegacyHealthyRigText();
    const size_t at = notText.find("Serial=LG7900000100");
    ASSERT_NE(at, std::string::npos);
    std::string notUtf8 = notText;
    notText.replace(at, std::strlen("Serial=LG7900000100"), "Serial=LG79\x01\x02\x03\x04");
    // Bytes an edit cannot hold as they are: the refusal shows the drive's own.
    notUtf8.replace(at, std::strlen("Serial=LG7900000100"),
                    "Serial=LG79\xFF\xFE"
                    "0100");
    const std::string defaults = kit_ + "/default.ini";
    const std::string setting = kit_ + "/VUV_IR/Setting.set";
    const std::string timeoutField = "a decimal number from 1 to 2147481";
    const struct {
        const char* name;
        const std::string* file;  // nullptr: no file changed
        const char* section;
        const char* key;
        const char* value;
        const std::string* rig;
        std::string said;  // after the file, its line and ": "; the whole box without a file
    } cases[] = {
        {"an SN length below the list", &defaults, "TEST", "SNLEN", "5", nullptr,
         "[TEST] SNLEN: \"5\" is not a decimal number from 10 to 20"},
        {"an SN length above the list", &defaults, "TEST", "SNLEN", "25", nullptr,
         "[TEST] SNLEN: \"25\" is not a decimal number from 10 to 20"},
        {"a time-out of 0", &setting, "OPTION", "TIMEOUT", "0", nullptr,
         "[OPTION] TIMEOUT: \"0\" is not " + timeoutField},
        {"a negative time-out", &setting, "OPTION", "TIMEOUT", "-1", nullptr,
         "[OPTION] TIMEOUT: \"-1\" is not " + timeoutField},
        {"a time-out with an exponent", &setting, "OPTION", "TIMEOUT", "1e4", nullptr,
         "[OPTION] TIMEOUT: \"1e4\" is not " + timeoutField},
        {"a time-out with a unit", &setting, "OPTION", "TIMEOUT", "4000s", nullptr,
         "[OPTION] TIMEOUT: \"4000s\" is not " + timeoutField},
        {"a time-out past what a timer holds", &setting, "OPTION", "TIMEOUT", "4294968", nullptr,
         "[OPTION] TIMEOUT: \"4294968\" is not " + timeoutField},
        {"a misspelt key of default.ini", &defaults, "TEST", "SERIALBEGN", "LG8100000001", nullptr,
         "[TEST] SERIALBEGN: is not a key this program reads in [TEST]; did you mean "
         "SERIALBEGIN?"},
        {"a first drive whose serial is not text", nullptr, "", "", "", &notText,
         "Begin Serial (the serial the drive on port 1 reports): \"LG79\\x01\\x02\\x03\\x04\" "
         "holds byte 0x01 at position 5, which is not a printable character."},
        {"a first drive whose serial holds bytes that are not UTF-8", nullptr, "", "", "", &notUtf8,
         "Begin Serial (the serial the drive on port 1 reports): \"LG79\\xFF\\xFE0100\" "
         "holds byte 0xFF at position 5, which is not a printable character."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string kept;
        std::string said = c.said;
        if (c.file != nullptr) {
            ASSERT_TRUE(platform::fs::ReadFile(*c.file, kept));
            ASSERT_EQ(
                platform::WritePrivateProfileString(c.section, c.key, c.value, c.file->c_str()), 1);
            const int line = LineStartingWith(*c.file, std::string(c.key) + "=");
            ASSERT_GT(line, 0);
            said = "These settings can't be used as written:\r\n" + platform::fs::MapPath(*c.file) +
                   " line " + std::to_string(line) + ": " + c.said +
                   "\r\nPlease correct them first; no drive was written.";
        }
        std::string defaultIni;
        ASSERT_TRUE(platform::fs::ReadFile(defaults, defaultIni));
        ResetLegacyState();
        OpenRig(c.rig != nullptr ? *c.rig : simkit::LegacyHealthyRigText());
        OpenPage();
        std::vector<std::string> before;
        for (int port = 1; port <= kRigPorts; ++port) {
            const Bytes identify = Identify(port);
            ASSERT_EQ(identify.size(), 512u) << port;
            before.push_back(sim::Vx7081AtaText(identify.data() + 20, 20));
        }
        const size_t boxesBefore = boxes_.shown().size();
        EXPECT_FALSE(AutopilotRan());
        ASSERT_GT(boxes_.shown().size(), boxesBefore);
        EXPECT_EQ(boxes_.shown().back().text, said);
        EXPECT_EQ(boxes_.shown().back().caption, "ERROR");
        EXPECT_TRUE(Idle());
        for (int port = 1; port <= kRigPorts; ++port) {
            SCOPED_TRACE(port);
            const Bytes identify = Identify(port);
            ASSERT_EQ(identify.size(), 512u);
            EXPECT_EQ(sim::Vx7081AtaText(identify.data() + 20, 20), before[port - 1]);
            EXPECT_NE(Cell(port, kCidColStatus), kPassText);
        }
        EXPECT_EQ(g_TotalCount.load(), 0u);
        std::string after;
        ASSERT_TRUE(platform::fs::ReadFile(defaults, after));
        EXPECT_EQ(after, defaultIni) << "default.ini was rewritten";
        page_.reset();
        if (c.file != nullptr) {
            ASSERT_TRUE(platform::fs::WriteFileAtomic(*c.file, kept));
        }
    }
    SettingFlags.TIMEOUT = 600;
}

// The identity-update page on settings files kept by hand in a text editor
// (a title line, "#" comments, a key put out of use, a key written twice with
// one value, a Ctrl-Z at the end): START updates every drive as on the files
// the kit wrote. A key in a second section of its name, which the Windows
// reader never reads, stops START before any drive is written, naming both
// lines.
TEST_F(UpdateCidE2eTest, FilesKeptByHandRunAndAKeyInASecondSectionIsRefused) {
    const std::string defaults = kit_ + "/default.ini";
    const std::string setting = kit_ + "/VUV_IR/Setting.set";
    ASSERT_TRUE(testsupport::KeepByHand(defaults, "SNLEN"));
    ASSERT_TRUE(testsupport::KeepByHand(setting, "TIMEOUT"));
    OpenRig(simkit::LegacyHealthyRigText());
    OpenPage();
    Scan();
    TypeIdentity();
    StartRun();
    std::set<std::string> serials;
    for (int port = 1; port <= kRigPorts; ++port) ExpectUpdated(port, &serials);
    EXPECT_TRUE(boxes_.shown().empty()) << boxes_.shown().front().text;
    EXPECT_EQ(g_PassCount.load(), static_cast<uint32_t>(kRigPorts));
    page_.reset();

    std::string text;
    ASSERT_TRUE(platform::fs::ReadFile(setting, text));
    ASSERT_EQ(text.back(), '\x1A');
    text.insert(text.size() - 1, "[OPTION]\r\nTIMEOUT=5\r\n");
    ASSERT_TRUE(platform::fs::WriteFileAtomic(setting, text));
    const int header = LineStartingWith(setting, "TIMEOUT=5") - 1;
    const int first = LineStartingWith(setting, "[OPTION]");
    ASSERT_GT(first, 0);
    ResetLegacyState();
    OpenPage();
    std::vector<std::string> before;
    for (int port = 1; port <= kRigPorts; ++port) {
        before.push_back(sim::Vx7081AtaText(Identify(port).data() + 20, 20));
    }
    const size_t boxesBefore = boxes_.shown().size();
    EXPECT_FALSE(AutopilotRan());
    ASSERT_GT(boxes_.shown().size(), boxesBefore);
    EXPECT_EQ(boxes_.shown().back().text,
              "These settings can't be used as written:\r\n" + platform::fs::MapPath(setting) +
                  " line " + std::to_string(header + 1) +
                  ": [OPTION] TIMEOUT: stands in the second [OPTION] at line " +
                  std::to_string(header) + ", which is never read; the [OPTION] that is read " +
                  "begins at line " + std::to_string(first) +
                  "\r\nPlease correct them first; no drive was written.");
    for (int port = 1; port <= kRigPorts; ++port) {
        EXPECT_EQ(sim::Vx7081AtaText(Identify(port).data() + 20, 20), before[port - 1]) << port;
    }
}

// The jobs' time-out comes from the tool state file: the limit of a port's
// job on this page, the long commands' time-out and the fixture's watchdog.
TEST_F(UpdateCidE2eTest, TheTimeOutOfTheToolStateFileIsTheJobsTimeOut) {
    const std::string setting = kit_ + "/VUV_IR/Setting.set";
    ASSERT_EQ(platform::WritePrivateProfileString("OPTION", "TIMEOUT", "4000", setting.c_str()), 1);
    OpenRig(simkit::LegacyHealthyRigText());
    OpenPage();
    Scan();
    TypeIdentity();
    StartRun();
    EXPECT_EQ(page_->RunState().PortLimitMs, 4000u * 1000u);
    EXPECT_EQ(LegacyLongTimeout(3000), 4000u);
    EXPECT_EQ(FixtureWatchdogSeconds7081(), 8000u);
    std::set<std::string> serials;
    for (int port = 1; port <= kRigPorts; ++port) ExpectUpdated(port, &serials);
    SettingFlags.TIMEOUT = 600;
}

TEST(UpdateCidCommandLineTest, ParsesTheFolderRigAndSwitches) {
    const struct {
        std::vector<const char*> args;
        bool ok;
        const char* folder;
        const char* rig;
        bool start, close, autoTest;
        bool help = false;
    } cases[] = {
        {{"kit"}, true, "kit", "", false, false, false},
        {{"kit", "--rig", "r.ini", "--start", "--close"}, true, "kit", "r.ini", true, true, false},
        // The auto test is started by START as well.
        {{"--auto", "kit"}, true, "kit", "", true, false, true},
        {{"--start"}, false, "", "", false, false, false},
        // A window that would close after a run that never starts.
        {{"kit", "--close"}, false, "", "", false, false, false},
        {{"kit", "--auto", "--close"}, true, "kit", "", true, true, true},
        {{"kit", "--rig"}, false, "", "", false, false, false},
        {{"kit", "other"}, false, "", "", false, false, false},
        {{"kit", "--fast"}, false, "", "", false, false, false},
        // Help needs no folder, and wins over what follows it.
        {{"--help"}, true, "", "", false, false, false, true},
        {{"-h", "--fast"}, true, "", "", false, false, false, true},
    };
    for (const auto& c : cases) {
        std::vector<char*> argv = {const_cast<char*>("mastrel-update-cid")};
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        updatecid::CommandOptions options;
        std::string error;
        const bool ok = updatecid::ParseCommandLine(static_cast<int>(argv.size()), argv.data(),
                                                    &options, &error);
        SCOPED_TRACE(c.args.empty() ? "" : c.args.back());
        ASSERT_EQ(ok, c.ok) << error;
        if (!ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(options.folder, c.folder);
        EXPECT_EQ(options.rig, c.rig);
        EXPECT_EQ(options.start, c.start);
        EXPECT_EQ(options.close, c.close);
        EXPECT_EQ(options.autoTest, c.autoTest);
        EXPECT_EQ(options.help, c.help);
    }
}

}  // namespace
