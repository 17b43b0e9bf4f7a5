// Which drive the debug dialog acts on: the port the engineer chose and no
// other, the first answering port only when none (or one without a drive) is
// chosen; the port kept while long work runs and closed as it was opened.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <atomic>
#include <filesystem>
#include <memory>
#include <set>

#include "devio/drive_link.h"
#include "devio/page_scan.h"
#include "platform/fs.h"
#include "state/run_state.h"
#include "state/setting_flags.h"
#include "tests/support/engineering_rig.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/refusing_backend.h"
#include "tools/view_cid_dlg.h"
#include "ui/ui_thread.h"

namespace {

namespace ps = platform::storage;
using Dlg = CViewCidDlg;

class ViewCidPortTest : public testsupport::EngineeringRigTest {
  protected:
    void SetUp() override {
        EngineeringRigTest::SetUp();
        drives_.clear();
        ClearPortScanTables();
        platform::fs::SetProgramFolderForTesting(dir_.path());
        std::filesystem::create_directories(std::filesystem::path(dir_.path()) / "VUV_IR");
    }
    void TearDown() override {
        dlg_.reset();
        ClearPortScanTables();
        SettingFlags.Vavira = 0;
        platform::fs::SetProgramFolderForTesting("");
        EngineeringRigTest::TearDown();
    }

    // A drive the scan found whose firmware has stopped answering since:
    // it hangs at the first vendor command it gets.
    static sim::VxProfile Silent() {
        sim::VxProfile profile = Produced();
        profile.hangOpcode = 0x20;
        return profile;
    }

    void Open() {
        dlg_ = std::make_unique<Dlg>();
        dlg_->OnInitDialog();
        dlg_->FirstPaint();
    }
    QLineEdit* PortField() { return dlg_->control<QLineEdit>(Dlg::IDC_PORT_EDIT); }
    void Press(int id) { dlg_->control<QAbstractButton>(id)->click(); }

    // The ports' tables as the real scan leaves them: each disk onto the next
    // port, a drive that did not answer found there without a card.
    static void ScanAsTheTestPageDoes() { ASSERT_TRUE(WalkPageScanDisks(PageDiskWalk{})); }

    // The port's drive taken out and put back (the same disk): it answers
    // again whatever its firmware did before.
    void Reseat(int port) {
        sim::DriveConfig config;
        config.sectors = 1 << 22;
        config.timeoutMicrosPerSecond = 0;
        auto drive =
            std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>(Produced()));
        rig_->Add(port - 1, drive);
        drives_[port] = drive;
    }

    // The vendor opcodes a port's drive took, in order.
    std::vector<int> Opcodes(int port) {
        std::vector<int> opcodes;
        for (const auto& r : Vx(port).received()) opcodes.push_back(r.sector[1]);
        return opcodes;
    }

    testsupport::TempDir dir_;
    std::unique_ptr<Dlg> dlg_;
};

TEST_F(ViewCidPortTest, AToolActsOnlyOnTheChosenPortOrOnTheFirstAnsweringOneWhenNoneIsChosen) {
    struct Row {
        const char* what;
        int chosen;
        std::vector<int> answering;  // ports whose drive answers
        int silent;                  // a port whose drive is there but silent, or 0
        int refusedOpen;             // a port whose drive cannot be opened after its inquiry
        const char* box;
        const char* caption;
        int erased;  // the port whose drive took the erase, or 0
        const char* field;
        int held = 0;  // a port whose drive a production run holds, or 0
        // A port whose drive did not answer the scan (the scan found it there
        // without a card), or 0; the rows with one run the real scan.
        int unscanned = 0;
        bool answersNow = false;  // ... and that drive, re-seated, answers the tool
    };
    const Row rows[] = {
        {"no port chosen", 0, {2, 3}, 1, 0, nullptr, nullptr, 2, "2"},
        {"a chosen port without a drive", 5, {1, 2}, 0, 0, nullptr, nullptr, 1, "1"},
        {"a chosen port whose drive is silent",
         2,
         {1},
         2,
         0,
         "Test fail, device exist?",
         "WARNING",
         0,
         "2"},
        {"no port chosen and none answering",
         0,
         {},
         1,
         0,
         "Test fail, device exist?",
         "WARNING",
         0,
         "0"},
        {"a chosen port whose drive cannot be opened",
         1,
         {1, 2},
         0,
         1,
         "Can't get disk handle",
         "ERROR",
         0,
         "1"},
        // The run's drive is never touched: chosen, it is refused with the
        // run's reason (box below); with no choice, the next drive stands in.
        {"a chosen port a production run holds", 1, {1, 2}, 0, 0, nullptr, "WARNING", 0, "1", 1},
        {"no port chosen and the first one held by a run",
         0,
         {1, 2},
         0,
         0,
         nullptr,
         nullptr,
         2,
         "2",
         1},
        // Found but not readied by the scan, the chosen drive is still the
        // chosen one: refused while silent, taken once it answers.
        {"a chosen port whose drive did not answer the scan and still does not",
         2,
         {1},
         0,
         0,
         "Test fail, device exist?",
         "WARNING",
         0,
         "2",
         0,
         2},
        {"a chosen port whose drive did not answer the scan but answers now",
         2,
         {1},
         0,
         0,
         nullptr,
         nullptr,
         2,
         "2",
         0,
         2,
         true},
        // Only a drive the scan readied stands in.
        {"no port chosen and the first port's drive did not answer the scan",
         0,
         {2},
         0,
         0,
         nullptr,
         nullptr,
         2,
         "2",
         0,
         1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TearDown();
        SetUp();
        std::set<int> ports(row.answering.begin(), row.answering.end());
        for (int port : row.answering) AddDrive(port);
        if (row.silent != 0) {
            AddDrive(row.silent, Silent());
            ports.insert(row.silent);
        }
        if (row.unscanned != 0) {
            AddDrive(row.unscanned, Silent());
            ports.insert(row.unscanned);
            ScanAsTheTestPageDoes();
            ASSERT_EQ(PortFoundFlags[row.unscanned], 1);
            ASSERT_EQ(PortCardFlags[row.unscanned], 0);
            ASSERT_NE(PortDriveTable[row.unscanned], kNoDriveId);
            for (int port : row.answering) ASSERT_EQ(PortCardFlags[port], 1) << "port " << port;
            if (row.answersNow) Reseat(row.unscanned);
            for (int port : ports) Vx(port).SetReceivedLog(true);
        }
        if (row.refusedOpen != 0) {
            // The inquiry opens the drive once; the tool's own open is refused.
            ps::SetBackend(std::make_shared<testsupport::RefusingBackend>(rig_->MakeBackend(),
                                                                          row.refusedOpen - 1, 1));
        }
        if (row.held != 0) g_PortLaunch[row.held].state = 1;
        Open();
        const size_t before = prompter_.shown().size();
        PortField()->setText(QString::number(row.chosen));
        ASSERT_EQ(dlg_->PortIndex(), row.chosen);
        dlg_->control<QLineEdit>(Dlg::IDC_BLOCK)->setText("12");

        Press(Dlg::IDC_ERASE_FLASH);
        if (row.held != 0) g_PortLaunch[row.held].state = 0;

        const auto all = prompter_.shown();
        const std::vector<ui::ScriptedPrompter::Shown> shown(all.begin() + before, all.end());
        const std::string box = row.box != nullptr       ? row.box
                                : row.caption != nullptr ? RunHoldsPortText(row.held)
                                                         : "";
        if (box.empty()) {
            EXPECT_TRUE(shown.empty()) << shown.front().text;
        } else {
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, box);
            EXPECT_EQ(shown[0].caption, row.caption);
        }
        for (int port : ports) {
            const std::vector<int> opcodes = Opcodes(port);
            const bool erased = std::count(opcodes.begin(), opcodes.end(), 0x0C) != 0;
            EXPECT_EQ(erased, port == row.erased) << "port " << port;
            EXPECT_FALSE(DriveOpen(port)) << "port " << port;
        }
        if (row.erased != 0) {
            const auto& erase = Vx(row.erased).received().back();
            EXPECT_EQ(erase.sector[1], 0x0C);
            EXPECT_EQ(erase.sector[3], 0x12);
        }
        // A chosen port that answers is never probed past, not even asked.
        if (row.chosen != 0 && ports.count(row.chosen) != 0) {
            for (int port : ports) {
                if (port == row.chosen) continue;
                EXPECT_TRUE(Opcodes(port).empty()) << "port " << port;
            }
        }
        EXPECT_EQ(PortField()->text().toStdString(), row.field);
    }
}

// Dump ISP on a port a production run holds: the open's own box says why,
// and nothing more. On a port of its own it says the folder the two copies
// went to, and they are there.
TEST_F(ViewCidPortTest, DumpIspSaysOnceWhyItDidNotRunAndWhereItWroteWhenItDid) {
    AddDrive(1);
    Open();
    PortField()->setText("1");
    g_PortLaunch[1].state = 1;
    Press(Dlg::IDC_DUMP_ISP);
    g_PortLaunch[1].state = 0;
    ASSERT_EQ(prompter_.shown().size(), 1u);
    EXPECT_EQ(prompter_.shown()[0].text, RunHoldsPortText(1));
    const std::filesystem::path folder = std::filesystem::path(dir_.path()) / "Log file" / "7093";
    EXPECT_FALSE(std::filesystem::exists(folder / "ReadISP1.bin"));

    Press(Dlg::IDC_DUMP_ISP);
    ASSERT_EQ(prompter_.shown().size(), 2u);
    EXPECT_EQ(prompter_.shown()[1].text,
              "Read ISP1 and ISP2 success, bin save in \\Log file\\7093\\ReadISP1.bin and "
              "ReadISP2.bin");
    EXPECT_GT(std::filesystem::file_size(folder / "ReadISP1.bin"), 0u);
    EXPECT_GT(std::filesystem::file_size(folder / "ReadISP2.bin"), 0u);
    EXPECT_FALSE(DriveOpen(1));
}

// Dump ISP that reads a copy but cannot keep it (a folder stands where its
// file goes) says that the write failed and names the file, never that the
// copies were saved.
TEST_F(ViewCidPortTest, DumpIspSaysWhichFileItCouldNotWrite) {
    AddDrive(1);
    Open();
    PortField()->setText("1");
    const std::filesystem::path folder = std::filesystem::path(dir_.path()) / "Log file" / "7093";
    for (int copy : {1, 2}) {
        SCOPED_TRACE(copy);
        std::filesystem::remove_all(folder);
        const std::string name = "ReadISP" + std::to_string(copy) + ".bin";
        std::filesystem::create_directories(folder / name);
        const size_t before = prompter_.shown().size();
        Press(Dlg::IDC_DUMP_ISP);
        const std::vector<ui::ScriptedPrompter::Shown> shown = prompter_.shown();
        ASSERT_EQ(shown.size(), before + 1);
        const ui::ScriptedPrompter::Shown& box = shown.back();
        EXPECT_EQ(box.text, "Read ISP" + std::to_string(copy) +
                                " success, but writing \\Log file\\7093\\" + name + " failed");
        EXPECT_EQ(box.caption, "ERROR");
        EXPECT_FALSE(DriveOpen(1));
    }
}

// A dump runs with every other control of the dialog waiting: typing a port
// then changes neither the field nor the drive the dump and its close use.
TEST_F(ViewCidPortTest, ThePortFieldStaysWhileLongWorkRunsAndTheOpenedPortIsClosed) {
    AddDrive(1);
    AddDrive(2);
    Open();
    PortField()->setText("1");
    DriveHandle used = INVALID_HANDLE_VALUE;
    bool editable = true;
    dlg_->onDumpStep = [&](uint32_t step) {
        if (step != 1) return;
        ui::send([&] {
            used = dlg_->Handle();
            editable = PortField()->isEnabled() && !PortField()->isReadOnly();
            PortField()->selectAll();
            QTest::keyClicks(PortField(), "2");
        });
    };
    Press(Dlg::IDC_DPS);
    EXPECT_FALSE(editable);
    EXPECT_EQ(PortField()->text().toStdString(), "1");
    EXPECT_EQ(dlg_->PortIndex(), 1);
    EXPECT_TRUE(PortField()->isEnabled()) << "the field is back once the dump ended";
    EXPECT_TRUE(Opcodes(2).empty());
    EXPECT_FALSE(Opcodes(1).empty());
    EXPECT_FALSE(DriveOpen(1));

    // The record the open attached to port 1 went with the close: a record
    // made now from the settings takes the direct road, the attached one the
    // mailbox.
    ASSERT_NE(used, INVALID_HANDLE_VALUE);
    SettingFlags.Vavira = 1;
    EXPECT_EQ(LinkForHandle(used, kTransportScsi).vendorRoad, VendorRoad::kDirectAta);
}

// Whatever changes the field while a tool has the port open, the close
// releases the port the tool opened.
TEST_F(ViewCidPortTest, TheCloseReleasesThePortThatWasOpenedWhateverTheFieldSaysThen) {
    AddDrive(1);
    AddDrive(2);
    Open();
    PortField()->setText("1");
    DriveHandle used = INVALID_HANDLE_VALUE;
    dlg_->onDumpStep = [&](uint32_t step) {
        if (step != 1) return;
        ui::send([&] {
            used = dlg_->Handle();
            PortField()->setText("2");
        });
    };
    Press(Dlg::IDC_DPS);
    ASSERT_NE(used, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(Opcodes(2).empty());
    SettingFlags.Vavira = 1;
    EXPECT_EQ(LinkForHandle(used, kTransportScsi).vendorRoad, VendorRoad::kDirectAta)
        << "port 1's record still names the closed handle";
}

}  // namespace
