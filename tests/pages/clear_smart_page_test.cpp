// The Clear SMART tool page on simulated drives that run their ISP: its own
// Scan and Run buttons, the per-port workers and what they leave on the
// drives, the microcode image and its refusals, and the daily log.
#include "pages/clear_smart_page.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devio/drive_scan.h"
#include "devio/port_claim.h"
#include "devio/transport.h"
#include "devio/vendor.h"
#include "devio/vendor_wrappers.h"
#include "platform/fs.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"
#include "state/setting_flags.h"
#include "tests/support/held_command.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_claim.h"
#include "ui/prompter.h"

namespace {

namespace ps = platform::storage;
using namespace clearsmart;

// Plays an operator on the Clear SMART page against simulated drives: buttons are clicked, boxes
// are answered by a script, and results are read from the port lines, the controllers and the
// day's log. The page tests share a fixture that points the process-wide program folder, storage
// backend, vendor sleep and setting flags at test values and puts them back. The usual order is
// drives and flags, OpenPage, Scan Drive, Unlock for the options, then Run with events handled
// until the workers end. The last tests call the version check and the daily log directly, without
// a page.
void NoWait(uint32_t) {}

// Holds one page, its rig and its drives for a test. SetUp changes process-wide state, so whatever
// is added there needs its counterpart in TearDown, or the next test inherits it.
class ClearSmartPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::fs::SetProgramFolderForTesting(dir_.path());
        SetVendorSleep(NoWait);
        SettingFlags = SettingFlagsRecord{};
        rig_ = std::make_shared<sim::Rig>();
        ps::SetBackend(rig_->MakeBackend());
    }
    void TearDown() override {
        // The page goes first, while the backend and the program folder it works with are still in
        // place.
        page_.reset();
        ps::SetBackend(nullptr);
        SetVendorSleep(nullptr);
        SettingFlags = SettingFlagsRecord{};
        platform::fs::SetProgramFolderForTesting("");
    }

    // These three settings together make a drive that the scan reports as Ready. A default profile
    // is a drive still without its ISP, and clearing only parameterFlag is enough for "Not ISP
    // Mode!".
    static sim::VxProfile Isp() {
        sim::VxProfile profile;
        profile.initialState = sim::VxFwState::kIsp;
        profile.ispInstalled = true;
        profile.parameterFlag = true;
        return profile;
    }

    // A produced drive on disk `disk` (the scan puts disk n on port n + 1).
    std::shared_ptr<sim::Drive> AddDrive(int disk, sim::VxProfile profile = Isp(),
                                         sim::DriveFaults faults = {}) {
        sim::DriveConfig config;
        config.sectors = 1 << 24;
        config.model = "VX SSD 256GB";
        // The serial follows the disk, not the port: disk 0 is port 1 and carries SN1000, disk 2
        // is port 3 and carries SN1002.
        config.serial = "SN" + std::to_string(1000 + disk);
        config.firmware = "P1206B01";
        config.faults = faults;
        config.timeoutMicrosPerSecond = 0;
        auto drive =
            std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>(profile));
        rig_->Add(disk, drive);
        drives_[disk + 1] = drive;
        return drive;
    }
    // Takes a port number. A port without a drive throws from at(), and another kind of controller
    // throws from the reference cast, so a wrong call ends the test instead of reading nonsense.
    sim::VxController& Vx(int port) {
        return dynamic_cast<sim::VxController&>(drives_.at(port)->controller());
    }

    // Calling it again replaces the page, which is how a test sees the effect of flags changed
    // after the first page was built.
    void OpenPage() {
        page_ = std::make_unique<CClearSmartPage>();
        // The fixed date makes the log's name predictable: 2026, 12, 13 gives the 20261213 that
        // LogPath looks for.
        page_->today = [](int& y, int& m, int& d) { y = 2026, m = 12, d = 13; };
        ASSERT_TRUE(page_->OnInitDialog());
    }
    // Goes through the real button, so a disabled one is reported as a failure. The fatal
    // assertions return only from this helper; the calling test carries on.
    void Press(int id) {
        auto* button = page_->control<QAbstractButton>(id);
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled()) << id;
        button->click();
    }
    // Clicks only when the state differs, so the box's handler runs as it would for an operator
    // and asking twice for the same state changes nothing.
    void Check(int id, bool on) {
        auto* box = page_->control<QAbstractButton>(id);
        if (box->isChecked() != on) box->click();
    }
    // Edit, with the password accepted.
    void Unlock() {
        page_->askPassword = [] { return 1; };
        Press(CClearSmartPage::IDC_EDIT);
    }
    // Run pressed, then the events handled until every worker has ended.
    void RunAndWait() {
        Press(CClearSmartPage::IDC_RUN);
        // The ceiling turns a hung worker into a failed assertion after 60 seconds instead of an
        // endless test.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (page_->Running() && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        ASSERT_FALSE(page_->Running());
        // One more round delivers what was still queued when the last worker ended, so the port
        // lines are final when the test reads them.
        QCoreApplication::processEvents();
    }
    // Handles events until done() holds; false when it never did within the
    // ceiling (a hang would be the fault, not the test's).
    bool PumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return done();
    }
    bool Enabled(int id) { return page_->control(id)->isEnabled(); }
    std::string Status(int port) { return page_->StatusText(port).toStdString(); }
    // The information text with its line ends as the edit keeps them.
    std::string Info(int port) {
        std::string text = page_->InfoText(port).toStdString();
        // With the carriage returns gone, the expected texts can be written with plain line feeds.
        std::erase(text, '\r');
        return text;
    }

    std::string LogPath() const { return dir_ / "Log file/20261213_ClearSmart.txt"; }
    // Reads in binary, so the carriage return stays on each line, and puts back the line feed that
    // getline drops; rows therefore compare with their full "\r\n" ending. A log that does not
    // exist gives an empty list.
    std::vector<std::string> LogLines() const {
        std::ifstream in(LogPath(), std::ios::binary);
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line)) lines.push_back(line + "\n");
        return lines;
    }
    // The log row of a port (by the port column), "" when none.
    std::string RowOfPort(int port) const {
        // A row starts with a six-digit number, then two spaces, the six-digit port and two
        // spaces. Port 3 gives "  000003  ", ten characters looked for at offset 6. When a test
        // runs twice, the row returned is the first run's.
        char key[16];
        std::snprintf(key, sizeof key, "  %06d  ", port);
        for (const std::string& line : LogLines()) {
            if (line.size() > 16 && line.compare(6, 10, key) == 0) return line;
        }
        return "";
    }

    // A microcode image of the right size naming its version at 0x418.
    std::string WriteImage(const char* name, const char* version,
                           size_t size = kMicrocodeImageSize) {
        std::vector<char> image(size);
        for (size_t i = 0; i < size; ++i) image[i] = static_cast<char>(i * 7 + 3);
        // Copies exactly eight characters without a terminator, so the version passed in needs at
        // least that many. An image too short to hold it keeps only the filler.
        if (size > kMicrocodeVersionAt + 8)
            std::memcpy(image.data() + kMicrocodeVersionAt, version, 8);
        const std::string path = dir_ / name;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is handed out.
        std::ofstream(path, std::ios::binary)
            .write(image.data(), static_cast<std::streamsize>(size));
        return path;
    }

    // Declared first and therefore destroyed last, after the page and the drives.
    testsupport::TempDir dir_;
    // Keeps the boxes the page shows, in order, and hands the queued paths to its file choices.
    // Tests check the number of boxes as well as their texts.
    ui::ScriptedPrompter prompter_;
    std::shared_ptr<sim::Rig> rig_;
    // Keyed by port, which is the disk number plus one.
    std::map<int, std::shared_ptr<sim::Drive>> drives_;
    std::unique_ptr<CClearSmartPage> page_;
};

TEST_F(ClearSmartPageTest, ScanShowsEachPortsDriveOrWhyItCannotServeIt) {
    AddDrive(0);
    sim::VxProfile rom;  // fresh from assembly: no ISP yet
    AddDrive(1, rom);
    sim::VxProfile noFlag = Isp();
    noFlag.parameterFlag = false;
    AddDrive(2, noFlag);
    OpenPage();
    Press(CClearSmartPage::IDC_SCAN_DRIVE);

    EXPECT_EQ(Status(1), "Ready!");
    EXPECT_EQ(page_->PortStatusOf(1), kStatusReady);
    EXPECT_EQ(Info(1),
              "FW Version: P1206B01\n\nSN: SN1000\n\nModel Name: VX SSD 256GB\n\nWWN: "
              "0000000000000000\n\n");
    EXPECT_EQ(Status(2), "Not ISP Mode!");
    // The scan wants the firmware-present flag with the ISP state.
    EXPECT_EQ(Status(3), "Not ISP Mode!");
    EXPECT_EQ(page_->PortStatusOf(3), kStatusIdle);
    // No disk 3 was added, so port 4 stands for an empty socket. Its text differs from that of a
    // drive found in the wrong state.
    EXPECT_EQ(Status(4), "Tester not connected!");
    EXPECT_TRUE(page_->PortPresent(1));
    // A drive is attached here, yet the port does not count as present: the scan accepts only
    // drives the tool can serve.
    EXPECT_FALSE(page_->PortPresent(2));
    EXPECT_TRUE(page_->control(CClearSmartPage::IDC_RUN)->isEnabled());
    EXPECT_EQ(page_->control<QAbstractButton>(CClearSmartPage::IDC_SCAN_DRIVE)->text(),
              "Scan Drive");
}

TEST_F(ClearSmartPageTest, RunServesEveryPortAtOnceAndOneFailureStaysOnItsPort) {
    for (int disk = 0; disk < 5; ++disk) {
        // P1205A is one letter below P1205B, the oldest record of that number the version check
        // accepts. The scan still calls the port Ready; the refusal comes from the run.
        sim::VxProfile profile = Isp();
        // Port 3 runs an ISP older than the tool serves.
        if (disk == 2) profile.fwVersionRecord = "P1205A";
        AddDrive(disk, profile);
    }
    OpenPage();
    Press(CClearSmartPage::IDC_SCAN_DRIVE);
    for (int port = 1; port <= 5; ++port) ASSERT_EQ(Status(port), "Ready!") << port;
    RunAndWait();

    for (int port : {1, 2, 4, 5}) {
        EXPECT_EQ(Status(port), "Clear SMART Done!") << port;
        EXPECT_EQ(page_->PortStatusOf(port), kStatusDone) << port;
        EXPECT_EQ(Vx(port).quickErases(), 1u) << port;
    }
    EXPECT_EQ(Status(3), "This FW not support !!");
    EXPECT_EQ(page_->PortStatusOf(3), kStatusIdle);
    EXPECT_EQ(Vx(3).quickErases(), 0u) << "nothing is done to a firmware the tool does not know";
    // Empty ports get a line on the page but no row in the log, hence the header plus five rows
    // below.
    for (int port = 6; port <= 8; ++port) {
        EXPECT_EQ(Status(port), "Drive" + std::to_string(port) + " not connected!!");
    }
    // Five whole rows under the header, numbered 1-5 whichever worker came first.
    const std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], kLogHeader);
    std::vector<int> numbers;
    for (size_t i = 1; i < lines.size(); ++i) {
        // Equal lengths show that no worker's row was cut or mixed with another's, whatever the
        // result in it.
        EXPECT_EQ(lines[i].size(), lines[1].size()) << lines[i];
        numbers.push_back(std::stoi(lines[i].substr(0, 6)));
    }
    // Workers finish in no fixed order, so the numbers are sorted before the comparison.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (std::vector<int>{1, 2, 3, 4, 5}));
    const std::string pass = RowOfPort(1);
    // The result columns start at 76: 16 characters for number and port, 40 for the model and 20
    // for the serial. The model's 12 characters are thus padded with 28 spaces, and the serial's 6
    // with 14. The length is asserted first because substr throws when it starts past the end.
    ASSERT_GT(pass.size(), 76u);
    EXPECT_EQ(pass.substr(16, 40), "VX SSD 256GB" + std::string(28, ' '));
    EXPECT_EQ(pass.substr(56, 20), "SN1000" + std::string(14, ' '));
    EXPECT_EQ(
        pass.substr(76),
        "  Pass        ----        ----     ----           ----              ----                "
        "Pass\r\n");
    // The version check fails before the first step, so the step columns keep their dashes and
    // only the result says Fail. The row still names the drive.
    EXPECT_EQ(
        RowOfPort(3).substr(56),
        "SN1002              "
        "  ----        ----        ----     ----           ----              ----                "
        "Fail\r\n");
}

TEST_F(ClearSmartPageTest, SmartIsClearedOnlyWhenAskedAndTheResetBootsTheDrive) {
    AddDrive(0);
    AddDrive(1);
    OpenPage();
    Press(CClearSmartPage::IDC_SCAN_DRIVE);
    // Power cycles the drives counted before they came to the station.
    for (int port : {1, 2}) {
        CmdStatus status{};
        DriveHandle handle = INVALID_HANDLE_VALUE;
        ASSERT_TRUE(OpenDriveHandle(testsupport::TestClaim(port).pass(), port, &handle, 1));
        ResetCPUReadStatus(&status, handle, kTransportScsi);
        CloseDriveHandle(port, handle, 1);
        ASSERT_GT(Vx(port).smartPowerCycles(), 0u);
    }
    Unlock();
    // The box is worded in the negative, so clearing it is what asks for the reset.
    Check(CClearSmartPage::IDC_DO_NOT_RESET, false);
    Press(CClearSmartPage::IDC_ONLY_QUICK_ERASE);
    // The two modes exclude each other: choosing the quick erase alone has unchecked the other.
    EXPECT_FALSE(
        page_->control<QAbstractButton>(CClearSmartPage::IDC_CLEAR_SMART_AND_ERASE)->isChecked());
    // Port 1 goes in with one power cycle and one reset. The erase leaves both alone and the run's
    // reset adds one to each, giving 2 and 2.
    RunAndWait();
    // Only Quick Erase keeps SMART; the reset counts one more power cycle.
    EXPECT_EQ(Vx(1).smartPowerCycles(), 2u);
    EXPECT_EQ(Vx(1).quickErases(), 1u);
    EXPECT_EQ(Vx(1).resets(), 2u);

    Press(CClearSmartPage::IDC_CLEAR_SMART_AND_ERASE);
    // The clear takes the count from 2 to 0 and the reset that follows brings it to 1. A reset
    // done before the clear would leave 0.
    RunAndWait();
    // Cleared, then the reset that follows the clear counts again.
    EXPECT_EQ(Vx(1).smartPowerCycles(), 1u);
    EXPECT_EQ(Vx(1).quickErases(), 2u);
    EXPECT_EQ(Status(1), "Clear SMART Done!");
    EXPECT_NE(RowOfPort(1).find("Pass        Pass        ----"), std::string::npos) << RowOfPort(1);
}

// One drive whose firmware or link fails a step: the port's line and its row.
struct FailureCase {
    // Becomes the test's name suffix, so GoogleTest wants it unique and made of letters, digits
    // and underscores only.
    const char* name;
    // Changes a working ISP profile before the drive is built, so a case states only what is
    // broken.
    std::function<void(sim::VxProfile&)> profile;
    // Stated positively; the test inverts it for the Do Not Reset box.
    bool reset;
    bool lock;
    // What port 1's line must say once the run has ended.
    const char* text;
    const char* columns;  // the seven result columns of the row
};

// Adds a parameter to the page fixture, so a further failing step needs only another entry in the
// list of cases.
class ClearSmartFailureTest : public ClearSmartPageTest,
                              public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ClearSmartFailureTest, FailureReachesThePortLineAndTheLog) {
    const FailureCase& c = GetParam();
    // Set before the page opens, because the lock box then starts checked. The test sets the box
    // explicitly both ways, so a case without a lock does not get one by default.
    SettingFlags.ShowSecurityLock = 1;
    sim::VxProfile profile = Isp();
    c.profile(profile);
    AddDrive(0, profile);
    // A healthy neighbour runs alongside: its Done line shows that the failure did not stop the
    // other worker.
    AddDrive(1);
    OpenPage();
    Press(CClearSmartPage::IDC_SCAN_DRIVE);
    Unlock();
    Check(CClearSmartPage::IDC_DO_NOT_RESET, !c.reset);
    Check(CClearSmartPage::IDC_SECURITY_LOCK, c.lock);
    RunAndWait();
    EXPECT_EQ(Status(1), c.text);
    EXPECT_EQ(page_->PortStatusOf(1), kStatusIdle);
    EXPECT_EQ(Status(2), "Clear SMART Done!");
    const std::string row = RowOfPort(1);
    ASSERT_GT(row.size(), 76u);
    EXPECT_EQ(row.substr(76), c.columns) << row;
}

// The columns are the clear, the reset, the MID, the lock, the lock's check, the download and the
// result. Steps done before the failure show Pass, the failing one Fail, and steps not asked for
// or not reached show dashes. The first three cases fail before the first step, so they differ
// only in the port line.
INSTANTIATE_TEST_SUITE_P(
    Steps, ClearSmartFailureTest,
    ::testing::Values(
        FailureCase{"OldLetter", [](sim::VxProfile& p) { p.fwVersionRecord = "O9999Z"; }, false,
                    false, "This FW not support !!",
                    "  ----        ----        ----     ----           ----              ----      "
                    "          Fail\r\n"},
        // A version record that cannot be read is not an old firmware. (A
        // flash-ID reply naming a system block past its own is no reply of
        // the drive's: the scan would not find the drive.)
        FailureCase{"SystemDataUnreadable", [](sim::VxProfile& p) { p.failOpcode = 0x12; }, false,
                    false, "Read System Data Fail !!",
                    "  ----        ----        ----     ----           ----              ----      "
                    "          Fail\r\n"},
        FailureCase{"IdentifyHangs",
                    [](sim::VxProfile& p) {
                        p.hangOpcode = 0x3F;
                        p.hangOnCount = 2;  // the scan's read goes through
                    },
                    false, false, "Read IDTable Fail !!",
                    "  ----        ----        ----     ----           ----              ----      "
                    "          Fail\r\n"},
        FailureCase{"ClearRefusedByLockedController", [](sim::VxProfile& p) { p.locked = true; },
                    false, false, "Clear SMART Fail !!",
                    "  Fail        ----        ----     ----           ----              ----      "
                    "          Fail\r\n"},
        FailureCase{"ResetHangs", [](sim::VxProfile& p) { p.hangOpcode = 0x2C; }, true, false,
                    "Reset CPU Fail !!",
                    "  Pass        Fail        ----     ----           ----              ----      "
                    "          Fail\r\n"},
        // The firmware acknowledges the lock but does not lock: the check finds it.
        FailureCase{"LockNotTaken", [](sim::VxProfile& p) { p.ignoresSecurityLock = true; }, false,
                    true, "Security Lock Fail !!",
                    "  Pass        ----        ----     Pass           Fail              ----      "
                    "          Fail\r\n"}),
    [](const ::testing::TestParamInfo<FailureCase>& p) { return std::string(p.param.name); });

TEST_F(ClearSmartPageTest, SecurityLockAndMidReachTheDriveAndTheInformationSaysLocked) {
    SettingFlags.ShowSecurityLock = 1;
    SettingFlags.ShowSetMID = 1;
    AddDrive(0);
    OpenPage();
    // Showing the lock option also switches it on, so a run with this flag locks the drives unless
    // the box is cleared.
    EXPECT_TRUE(page_->control<QAbstractButton>(CClearSmartPage::IDC_SECURITY_LOCK)->isChecked());
    EXPECT_EQ(page_->control<QLineEdit>(CClearSmartPage::IDC_MID)->text(), "VX7092");
    Press(CClearSmartPage::IDC_SCAN_DRIVE);
    EXPECT_NE(Info(1).find("Security Lock: Not Locked"), std::string::npos);
    Unlock();
    // Sixteen characters, so byte 16 of the sector is the first one past the text.
    page_->control<QLineEdit>(CClearSmartPage::IDC_MID)->setText("FACTORY-MID-0123");
    RunAndWait();
    EXPECT_EQ(Status(1), "Clear SMART Done!");
    EXPECT_TRUE(Vx(1).securityLocked());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Vx(1).mid()), 16), "FACTORY-MID-0123");
    EXPECT_EQ(Vx(1).mid()[16], 0) << "the rest of the sector is zero";
    // The same field said Not Locked after the scan, so the run has refreshed the text after
    // locking.
    EXPECT_NE(Info(1).find("Security Lock: Locked"), std::string::npos) << Info(1);
    // Clear passed, the reset was left out because Do Not Reset is still checked, then MID, lock
    // and check passed.
    EXPECT_NE(RowOfPort(1).find("Pass        ----        Pass     Pass           Pass"),
              std::string::npos)
        << RowOfPort(1);
}

TEST_F(ClearSmartPageTest, EmptyMidIsRefusedBeforeAnyPortStarts) {
    SettingFlags.ShowSetMID = 1;
    AddDrive(0);
    OpenPage();
    Press(CClearSmartPage::IDC_SCAN_DRIVE);
    Unlock();
    page_->control<QLineEdit>(CClearSmartPage::IDC_MID)->clear();
    // The refusal comes within the click itself, so the box and the idle state are checked without
    // handling events.
    Press(CClearSmartPage::IDC_RUN);
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].text, "Set MID value is empty, please check again");
    EXPECT_EQ(prompter_.shown()[0].caption, "WARNING");
    EXPECT_FALSE(page_->Running());
    EXPECT_EQ(Vx(1).quickErases(), 0u);
}

TEST_F(ClearSmartPageTest, OptionsStayLockedUntilThePasswordIsGiven) {
    SettingFlags.ShowDownloadMicrocode = 1;
    OpenPage();
    const int reset = CClearSmartPage::IDC_DO_NOT_RESET;
    EXPECT_FALSE(page_->control(reset)->isEnabled());
    EXPECT_FALSE(page_->control(CClearSmartPage::IDC_LOAD_BIN)->isEnabled());
    // The prompt is replaced by a callback: 0 stands for a refused password, 1 for an accepted
    // one.
    page_->askPassword = [] { return 0; };
    Press(CClearSmartPage::IDC_EDIT);
    EXPECT_FALSE(page_->control(reset)->isEnabled());
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].text, "Password error!");
    Unlock();
    EXPECT_TRUE(page_->control(reset)->isEnabled());
    Press(CClearSmartPage::IDC_LOCK_CONFIG);
    EXPECT_FALSE(page_->control(reset)->isEnabled());
    // Without the download option its controls are not shown at all.
    SettingFlags.ShowDownloadMicrocode = 0;
    OpenPage();
    // isHidden() reports that the control itself was hidden. isVisible() would also be false
    // merely because the page is not on screen.
    EXPECT_TRUE(page_->control(CClearSmartPage::IDC_DOWNLOAD_MICROCODE)->isHidden());
}

TEST_F(ClearSmartPageTest, RunIsRefusedWhileARunIsGoing) {
    sim::DriveFaults slow;
    // Twenty milliseconds for each command keep the first run going long enough for the second
    // press to meet it.
    slow.latencyMicros = 20000;
    AddDrive(0, Isp(), slow);
    OpenPage();
    Press(CClearSmartPage::IDC_SCAN_DRIVE);
    Press(CClearSmartPage::IDC_RUN);
    ASSERT_TRUE(page_->Running());
    // Run stays enabled during a run, otherwise Press would already fail here; the page answers
    // with a box instead.
    Press(CClearSmartPage::IDC_RUN);
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].caption, "WARNING");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (page_->Running() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(Status(1), "Clear SMART Done!");
    EXPECT_EQ(LogLines().size(), 2u) << "one run, one row";
}

// Port 1's drive hangs in the clear and is held there; port 2 has been
// served and port 3 refused. Scan Drive and the options wait meanwhile: the
// drives get nothing from them and every line keeps its port's verdict.
TEST_F(ClearSmartPageTest, ScanAndTheOptionsWaitUntilTheLastWorkerHasEnded) {
    sim::VxProfile hangs = Isp();
    // The opcode of the clear, as the failure text expected at the end shows.
    hangs.hangOpcode = 0x0D;
    AddDrive(0, hangs);
    AddDrive(1);
    sim::VxProfile old = Isp();
    old.fwVersionRecord = "P1205A";
    AddDrive(2, old);
    OpenPage();
    Press(CClearSmartPage::IDC_SCAN_DRIVE);
    Unlock();
    // Created after the scan, so the scan's commands pass freely, and before Run, so the clear
    // cannot slip through unheld.
    testsupport::HeldCommand held(*drives_[1]);
    Press(CClearSmartPage::IDC_RUN);
    ASSERT_TRUE(held.PumpUntilHeld());
    // Ports 2 and 3 must have reached their final lines first. Otherwise a change seen later could
    // come from their own workers and not from the scan or the options.
    ASSERT_TRUE(PumpUntil(
        [&] { return Status(2) == "Clear SMART Done!" && Status(3) == "This FW not support !!"; }));

    EXPECT_TRUE(page_->Running());
    for (int id : {CClearSmartPage::IDC_SCAN_DRIVE, CClearSmartPage::IDC_EDIT,
                   CClearSmartPage::IDC_LOCK_CONFIG, CClearSmartPage::IDC_DO_NOT_RESET,
                   CClearSmartPage::IDC_ONLY_QUICK_ERASE, CClearSmartPage::IDC_SATA_INTERFACE}) {
        EXPECT_FALSE(Enabled(id)) << id;
    }
    EXPECT_TRUE(Enabled(CClearSmartPage::IDC_RUN)) << "Run says why it refuses";
    // Indexed by port, so element 0 stays unused.
    uint64_t sent[4] = {};
    for (int port = 1; port <= 3; ++port) sent[port] = drives_[port]->commandCount();
    // The handlers are called directly because their buttons are disabled. The unchanged command
    // counts show that they refuse by themselves and do not rely on the greyed controls.
    page_->OnScanDrive();
    page_->OnEdit();
    for (int port = 1; port <= 3; ++port) {
        EXPECT_EQ(drives_[port]->commandCount(), sent[port]) << port;
    }
    EXPECT_FALSE(Enabled(CClearSmartPage::IDC_DO_NOT_RESET));
    EXPECT_EQ(Status(3), "This FW not support !!");
    EXPECT_EQ(page_->PortStatusOf(3), kStatusIdle);
    EXPECT_EQ(Status(2), "Clear SMART Done!");
    EXPECT_EQ(page_->PortStatusOf(2), kStatusDone);
    EXPECT_EQ(Info(2), "") << "the run emptied it; no scan filled it again";

    held.Release();
    ASSERT_TRUE(PumpUntil([&] { return !page_->Running(); }));
    EXPECT_EQ(Status(1), "Clear SMART Fail !!");
    EXPECT_EQ(page_->PortStatusOf(1), kStatusIdle);
    EXPECT_EQ(Status(2), "Clear SMART Done!");
    EXPECT_EQ(page_->PortStatusOf(2), kStatusDone);
    EXPECT_EQ(Status(3), "This FW not support !!");
    EXPECT_EQ(page_->PortStatusOf(3), kStatusIdle);
    EXPECT_EQ(Vx(2).quickErases(), 1u);
    EXPECT_EQ(Vx(3).quickErases(), 0u);
    // The header and three rows: the refused port and the failed one are logged like the served
    // one.
    EXPECT_EQ(LogLines().size(), 4u) << "one run, one row a port";
    // The controls are as they were before Run: the options still unlocked.
    for (int id : {CClearSmartPage::IDC_SCAN_DRIVE, CClearSmartPage::IDC_RUN,
                   CClearSmartPage::IDC_EDIT, CClearSmartPage::IDC_DO_NOT_RESET}) {
        EXPECT_TRUE(Enabled(id)) << id;
    }
    Press(CClearSmartPage::IDC_SCAN_DRIVE);
    EXPECT_EQ(Status(2), "Ready!");
}

// A drive whose claim the run's side holds (as the Test page's scan holds it
// while it reads the port) gets no command from the page's Run or its Scan
// Drive, and the port's line says whose drive it is; the other port is
// served, and once the drive is free the page reaches it again.
TEST_F(ClearSmartPageTest, ADriveTheRunsSideHoldsIsSentNothing) {
    AddDrive(0);
    AddDrive(1);
    OpenPage();
    Press(CClearSmartPage::IDC_SCAN_DRIVE);
    ASSERT_EQ(Status(1), "Ready!");
    sim::Drive& held = *drives_.at(1);
    {
        // The block limits the claim's life: leaving it gives the drive back, and the scan after
        // the block relies on that.
        PortClaim scan;
        ASSERT_TRUE(scan.Take(1, DriveHolder("the scan")));
        // Taken after the page's first scan, so a single command from the run or from the second
        // scan would change the count.
        const uint64_t sent = held.commandCount();
        RunAndWait();
        EXPECT_EQ(held.commandCount(), sent) << "the run sent the scan's drive commands";
        EXPECT_EQ(Status(1), "Port1 is in use by the scan !!");
        EXPECT_EQ(page_->PortStatusOf(1), kStatusIdle);
        EXPECT_EQ(Status(2), "Clear SMART Done!");
        // The controller's own count backs up the command count: nothing was erased on the claimed
        // drive.
        EXPECT_EQ(Vx(1).quickErases(), 0u);
        EXPECT_EQ(Vx(2).quickErases(), 1u);
        EXPECT_NE(RowOfPort(1).find("Fail"), std::string::npos) << RowOfPort(1);

        Press(CClearSmartPage::IDC_SCAN_DRIVE);
        EXPECT_EQ(held.commandCount(), sent) << "the scan sent the run's drive commands";
        EXPECT_EQ(Status(1), "Port1 is in use by the scan !!");
        EXPECT_FALSE(page_->PortPresent(1));
        EXPECT_EQ(Status(2), "Ready!");
    }
    Press(CClearSmartPage::IDC_SCAN_DRIVE);
    EXPECT_EQ(Status(1), "Ready!");
    EXPECT_TRUE(page_->PortPresent(1));
}

// The scan handles events between its ports: a second press of Scan Drive
// then finds the page held and wipes none of the ports already scanned.
TEST_F(ClearSmartPageTest, AScanHoldsThePageUntilItHasEnded) {
    AddDrive(0);
    AddDrive(1);
    OpenPage();
    Unlock();
    // The two control states start as true, so a press that never comes fails the checks below
    // instead of passing them unnoticed.
    bool pressed = false, scanEnabled = true, optionEnabled = true;
    // The hook fires before commands to port 2's drive, which puts it in the middle of the scan.
    // It waits until port 1 is shown and acts once.
    drives_[2]->SetBeforeCommandForTesting([&](const sim::CommandRecord&) {
        // Port 1 is shown: the press comes at the scan's next pause.
        if (pressed || Status(1) != "Ready!") return;
        pressed = true;
        // Queued rather than called, so the press arrives when the scan next handles events, as an
        // operator's would. The page as context drops the call if the page is destroyed first.
        QTimer::singleShot(0, page_.get(), [&] {
            scanEnabled = Enabled(CClearSmartPage::IDC_SCAN_DRIVE);
            optionEnabled = Enabled(CClearSmartPage::IDC_DO_NOT_RESET);
            // Qt ignores click() on a disabled button, so this second press starts no scan.
            page_->control<QAbstractButton>(CClearSmartPage::IDC_SCAN_DRIVE)->click();
        });
    });
    Press(CClearSmartPage::IDC_SCAN_DRIVE);
    ASSERT_TRUE(pressed);
    // A press that the scan did not let in would be delivered here, find the controls enabled
    // again and fail the checks.
    QCoreApplication::processEvents();
    EXPECT_FALSE(scanEnabled);
    EXPECT_FALSE(optionEnabled);
    for (int port : {1, 2}) {
        EXPECT_EQ(Status(port), "Ready!") << port;
        EXPECT_EQ(page_->PortStatusOf(port), kStatusReady) << port;
        // The shortened serial matches both drives, SN1000 and SN1001.
        EXPECT_NE(Info(port).find("SN: SN100"), std::string::npos) << port;
    }
    EXPECT_TRUE(Enabled(CClearSmartPage::IDC_SCAN_DRIVE));
    EXPECT_TRUE(Enabled(CClearSmartPage::IDC_RUN));
    EXPECT_TRUE(Enabled(CClearSmartPage::IDC_DO_NOT_RESET)) << "unlocked before the scan";
}

// ---- the microcode image ----

TEST_F(ClearSmartPageTest, MicrocodeGoesInOrderedPiecesAndTheDriveTakesItsVersion) {
    SettingFlags.ShowDownloadMicrocode = 1;
    AddDrive(0);
    AddDrive(1);
    OpenPage();
    Press(CClearSmartPage::IDC_SCAN_DRIVE);
    Unlock();
    Check(CClearSmartPage::IDC_ONLY_DOWNLOAD_MICROCODE, true);
    // The path is queued before Load is pressed, because the file choice is answered during the
    // click.
    prompter_.queuePath(WriteImage("isp.bin", "Q2001C07"));
    Press(CClearSmartPage::IDC_LOAD_BIN);
    EXPECT_EQ(page_->control<QLabel>(CClearSmartPage::IDC_ISP_VERSION)->text(),
              " ISP Ver: Q2001C07");
    // Switched on after the scan, so the log holds only what the run sent.
    drives_[1]->SetCommandLog(true);
    RunAndWait();

    for (int port : {1, 2}) {
        EXPECT_EQ(Status(port), "Only Update ISP Done!") << port;
        EXPECT_EQ(Vx(port).microcodeUpdates(), 1u);
        EXPECT_EQ(Vx(port).microcodeVersion(), "Q2001C07");
        EXPECT_EQ(Vx(port).quickErases(), 0u) << "only the download";
    }
    // 12 pieces of 128 blocks and one of 6, at offsets counted in blocks.
    std::vector<std::pair<int, int>> pieces;
    for (const sim::CommandRecord& r : drives_[1]->CommandLog()) {
        // SAT ATA PASS-THROUGH(12): features, count, LBA low/mid/high, command at 9.
        if (r.cdb[0] == 0xA1 && r.cdb[9] == 0x92) {
            EXPECT_EQ(r.cdb[3], 3) << "download with offsets";
            // The block offset is split over two bytes, low byte first. The last piece, at 1536,
            // has 0 in byte 6 and 6 in byte 7, since 6 x 256 = 1536. Its count of 6 ends the image
            // at block 1542.
            pieces.push_back({r.cdb[6] | r.cdb[7] << 8, r.cdb[4]});
        }
    }
    ASSERT_EQ(pieces.size(), 13u);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(pieces[i], std::make_pair(i * 128, 128));
    EXPECT_EQ(pieces[12], std::make_pair(1536, 6));
    // The information shows the new firmware; the row only the download.
    EXPECT_NE(Info(1).find("FW Version: Q2001C07"), std::string::npos) << Info(1);
    EXPECT_NE(Info(1).find("Security Lock: Not Locked"), std::string::npos);
    EXPECT_EQ(
        RowOfPort(1).substr(76),
        "  ----        ----        ----     ----           ----              Pass                "
        "Pass\r\n");
}

TEST_F(ClearSmartPageTest, MicrocodeRefusals) {
    SettingFlags.ShowDownloadMicrocode = 1;
    SettingFlags.ShowSecurityLock = 1;
    AddDrive(0);
    sim::VxProfile locked = Isp();
    AddDrive(1, locked);
    OpenPage();
    Press(CClearSmartPage::IDC_SCAN_DRIVE);
    Unlock();
    // This option downloads and then goes on to the clear, unlike the download-only one. The erase
    // counts of 0 below therefore show that a failed download stops the remaining steps.
    Check(CClearSmartPage::IDC_DOWNLOAD_MICROCODE, true);

    // No file chosen, then one a byte too long: nothing starts.
    Press(CClearSmartPage::IDC_RUN);
    prompter_.queuePath(WriteImage("long.bin", "Q2001C07", kMicrocodeImageSize + 1));
    Press(CClearSmartPage::IDC_LOAD_BIN);
    Press(CClearSmartPage::IDC_RUN);
    const auto shown = prompter_.shown();
    // Run without a file, loading the long image, and Run again with that image still refused: one
    // box for each.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "Bin File Open Fail");
    EXPECT_EQ(shown[1].text, "Bin File Size Mismatch");
    EXPECT_EQ(shown[2].text, "Bin File Size Mismatch");
    for (const auto& box : shown) EXPECT_EQ(box.caption, "ERROR");
    EXPECT_FALSE(page_->Running());
    EXPECT_EQ(Vx(1).quickErases(), 0u);

    // A read-only image serves; the firmware refuses an image that names no
    // version, and port 2's that is locked from its last visit.
    const std::string path = WriteImage("noversion.bin", "\x01\x02\x03\x04\x05\x06\x07\x08");
    // Owner read is the only permission left, so opening the image for writing as well would fail
    // for an ordinary user.
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    prompter_.queuePath(path);
    Press(CClearSmartPage::IDC_LOAD_BIN);
    {
        CmdStatus status{};
        DriveHandle handle = INVALID_HANDLE_VALUE;
        ASSERT_TRUE(OpenDriveHandle(testsupport::TestClaim(2).pass(), 2, &handle, 1));
        // Locks port 2's drive after the scan, so its refusal falls to the download and not to the
        // scan.
        ASSERT_TRUE(AtaVendorFA_B4(&status, handle, kTransportScsi));
        CloseDriveHandle(2, handle, 1);
    }
    RunAndWait();
    // Still the three earlier boxes: a missing version is no reason for the page to refuse the
    // file. The refusal comes from the drive and shows in the port line.
    EXPECT_EQ(prompter_.shown().size(), 3u);
    for (int port : {1, 2}) {
        EXPECT_EQ(Status(port), "Download Micro Fail !!") << port;
        EXPECT_EQ(Vx(port).microcodeUpdates(), 0u);
        EXPECT_EQ(Vx(port).quickErases(), 0u) << "the download comes first";
        EXPECT_EQ(RowOfPort(port).substr(76),
                  "  ----        ----        ----     ----           ----              Fail        "
                  "        "
                  "Fail\r\n");
    }
}

// ---- pieces ----

TEST(ClearSmartVersion, WhichFirmwareTheToolServes) {
    // The letter outranks the digits: O9999Z is refused and Q0000A is served, while within P the
    // limit is P1205B. A record with a letter among its digits, or one of zeros, counts as not
    // supported.
    struct Case {
        const char* record;
        int supported;
    } cases[] = {
        {"O9999Z", 0}, {"P1204Z", 0}, {"P1205A", 0}, {"P1205B", 1},
        {"P1206A", 1}, {"Q0000A", 1}, {"P12x5B", 0}, {"\0\0\0\0\0\0", 0},
    };
    for (const Case& c : cases) {
        uint8_t data[1024] = {};
        // The record lies at offset 8 and is six bytes long without a terminator; the rest of the
        // buffer stays zero.
        std::memcpy(data + 8, c.record, 6);
        EXPECT_EQ(FwVersionSupported(data), c.supported) << c.record;
    }
}

TEST(ClearSmartLog, ANewDayStartsAtOneAndASecondStartContinues) {
    testsupport::TempDir dir;
    platform::fs::SetProgramFolderForTesting(dir.path());
    {
        DailyLog log;
        log.Open(2026, 1, 2);
        EXPECT_TRUE(log.LoadCounter());
        // No file exists for the day yet. That counts as a successful load with the counter at 0,
        // so the first row gets number 1.
        EXPECT_EQ(log.counter(), 0);
        LogRow row;
        row.port = 7;
        std::strcpy(row.modelName, "M");
        std::strcpy(row.serialNumber, "S");
        row.results[kStepClearSmart] = kPass;
        row.results[kStepResult] = kPass;
        ASSERT_TRUE(log.AppendRow(row));
        // AppendRow writes the number it assigned back into the caller's row.
        EXPECT_EQ(row.number, 1u);
        EXPECT_EQ(log.path(),
                  platform::fs::ProgramFolder() + "\\Log file\\20260102_ClearSmart.txt");
    }
    std::string text;
    ASSERT_TRUE(platform::fs::ReadFile(dir / "Log file/20260102_ClearSmart.txt", text));
    // The header is written once, ahead of the first row. The model and serial are padded to 40
    // and 20 characters, here one letter with 39 spaces and one with 19.
    EXPECT_EQ(text, std::string(kLogHeader) + "000001  000007  M" + std::string(39, ' ') + "S" +
                        std::string(19, ' ') +
                        "  Pass        ----        ----     ----           ----              ----  "
                        "              "
                        "Pass\r\n");
    // Rows another tool start wrote, out of order, and a line that is no row.
    std::ofstream(dir / "Log file/20260102_ClearSmart.txt", std::ios::app | std::ios::binary)
        << "000041  000001  x\r\n000009  000002  y\r\ngarbage\r\n";
    // A fresh object for the same day stands in for a second start of the tool: it knows only what
    // the file says.
    DailyLog again;
    again.Open(2026, 1, 2);
    EXPECT_TRUE(again.LoadCounter());
    // The highest number wins, neither the last row's 9 nor the count of rows, and the line that
    // is no row is skipped. The next row would get 42.
    EXPECT_EQ(again.counter(), 41);
    // There is no fixture here to put the program folder back.
    platform::fs::SetProgramFolderForTesting("");
}

TEST(ClearSmartLog, RowsOfManyWorkersAreWholeAndNumberedOnce) {
    testsupport::TempDir dir;
    platform::fs::SetProgramFolderForTesting(dir.path());
    // One log object shared by all the threads, so numbering and writing a row have to be a single
    // step as seen by the others.
    DailyLog log;
    log.Open(2026, 1, 3);
    ASSERT_TRUE(log.LoadCounter());
    std::vector<std::thread> workers;
    for (int port = 1; port <= 8; ++port) {
        // The port is captured by value because the loop variable moves on while the thread runs.
        // The log is captured by reference and outlives the threads, which are joined below.
        workers.emplace_back([&log, port] {
            for (int i = 0; i < 25; ++i) {
                LogRow row;
                row.port = static_cast<uint32_t>(port);
                log.AppendRow(row);
            }
        });
    }
    for (std::thread& w : workers) w.join();
    std::ifstream in(dir / "Log file/20260103_ClearSmart.txt", std::ios::binary);
    std::string line;
    std::getline(in, line);
    std::vector<int> numbers;
    while (std::getline(in, line)) {
        // getline removes the line feed but leaves the carriage return, hence one character less
        // than a formatted row.
        ASSERT_EQ(line.size(), std::string(FormatLogRow(LogRow{})).size() - 1) << line;
        numbers.push_back(std::stoi(line.substr(0, 6)));
    }
    std::sort(numbers.begin(), numbers.end());
    ASSERT_EQ(numbers.size(), 200u);
    // Eight workers with 25 rows each must give exactly 1 to 200; a number used twice or left out
    // would shift the sorted list.
    for (int i = 0; i < 200; ++i) EXPECT_EQ(numbers[static_cast<size_t>(i)], i + 1);
    platform::fs::SetProgramFolderForTesting("");
}

}  // namespace
