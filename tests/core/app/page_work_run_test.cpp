// A page's device work and a production run never share a drive: with the
// Flash Diagnosis restore holding port 1 (its file question open), a Start
// pressed on the Test page, or a host's "@START_TEST", leaves that drive
// alone, says so in its row and to the host, and the restore ends with its
// own verdict.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <functional>
#include <optional>
#include <string>

#include "pages/flash_diagnosis.h"
#include "pages/flash_diagnosis_page.h"
#include "pages/port_combo.h"
#include "pages/port_drive.h"
#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx7081_image.h"
#include "state/setting_flags.h"
#include "tests/core/app/handler_fixture.h"
#include "tests/support/vx7081_drive.h"

namespace runtest {
namespace {

// Answers the file question by script, after running `atQuestion` while the
// question is open (the page's handler waits for it, holding its drive).
class GatePrompter : public ui::ScriptedPrompter {
  public:
    std::function<void()> atQuestion;
    std::optional<std::string> askPath(ui::FileQuestion question, std::string_view caption,
                                       std::string_view startPath,
                                       std::string_view filter) override {
        if (atQuestion) std::exchange(atQuestion, nullptr)();
        return ui::ScriptedPrompter::askPath(question, caption, startPath, filter);
    }
};

class PageWorkRunTest : public AutoHandlerTest {
  protected:
    void SetUp() override {
        AutoHandlerTest::SetUp();
        if (HasFatalFailure()) return;
        g_ChipCode = 2423;
        // Port 1: a produced VX7081 for the Flash Diagnosis page; port 2 a
        // VX7093 for the run.
        std::string error;
        auto legacy = sim::Rig::FromText(testsupport::Vx7081ProducedDrive(0, "", 1000000), &error);
        ASSERT_TRUE(legacy) << error;
        legacyDrive_ = legacy->drive(0);
        rig_->Add(0, legacyDrive_);
        AddDrive(2);
        dir_.write(
            "Firmware/7081AA/MPISP7081.bin",
            Text(sim::MakeVx7081Image(sim::Vx7081CodeKind::kMpisp, sim::kVx7081MpispLoadAddress,
                                      65536 * 2 + 4096, "MPISP7081")));
        // A table the drive can have: its own, with one more bad block
        // (block 50, CE 1, channel 2, plane 0).
        const std::vector<uint8_t>& own = Legacy().originalBadTable();
        std::string bitmap(own.begin(), own.end());
        bitmap.resize(flashdiag::kImageBytes, '\0');
        bitmap[32 * 50 + 4 * 1 + 1] |= 0x01;
        dir_.write("orig.Bad", bitmap);
    }

    static std::string Text(const std::vector<uint8_t>& bytes) {
        return std::string(bytes.begin(), bytes.end());
    }
    sim::Vx7081Controller& Legacy() {
        return dynamic_cast<sim::Vx7081Controller&>(legacyDrive_->controller());
    }
    // What the scan leaves for a drive that answered it on port 1.
    void MarkLegacyFound() { MarkFound(1); }

    // The Flash Diagnosis page on port 1 with its flash chosen.
    void OpenDiagnosis() {
        diagnosis_ = std::make_unique<CFlashDiagnosisPage>();
        diagnosis_->OnInitDialog();
        diagnosis_->FillDiskCombo();
        const int index = diagnosis_->DiskCombo()->findData(1);
        ASSERT_GE(index, 0);
        diagnosis_->DiskCombo()->setCurrentIndex(index);
        diagnosis_->control<QAbstractButton>(CFlashDiagnosisPage::IDC_SELECT_FLASH)->click();
        ASSERT_GE(diagnosis_->FlashCombo()->currentIndex(), 0) << "a flash to restore with";
    }
    // Presses "Restore Bad From Bin"; `whileHeld` runs while its file
    // question is open. The drive's commands received meanwhile.
    uint64_t RestoreWhile(const std::function<void()>& whileHeld) {
        uint64_t during = 0;
        gate_.atQuestion = [&] {
            const uint64_t before = legacyDrive_->commandCount();
            whileHeld();
            during = legacyDrive_->commandCount() - before;
        };
        gate_.queuePath(dir_ / "orig");
        diagnosis_->control<QAbstractButton>(CFlashDiagnosisPage::IDC_RESTORE_BAD)->click();
        return during;
    }
    std::vector<std::string> GateBoxes() const { return testpage::CaptionedBoxes(gate_); }

    std::shared_ptr<sim::Drive> legacyDrive_;
    std::unique_ptr<CFlashDiagnosisPage> diagnosis_;
    GatePrompter gate_;
};

const char* kInUse = "Port1 is in use by Flash Diagnosis !!";

// Start pressed while the restore holds port 1: the run takes port 2 only;
// port 1 is booked failed (never passed) with its row naming the page's
// work, and the restore, its question answered, ends with its own verdict.
TEST_F(PageWorkRunTest, StartLeavesADriveThePagesWorkHoldsAlone) {
    Init();
    MarkLegacyFound();
    OpenDiagnosis();
    bool ended = false;
    const uint64_t during = RestoreWhile([&] {
        page_->control<QAbstractButton>(tp::IDC_START)->click();
        ended = WaitRunEnd();
    });
    ASSERT_TRUE(ended);
    EXPECT_EQ(during, 0u) << "no command of the run reached the page's drive";
    EXPECT_EQ(RowStatus(1), kInUse);
    EXPECT_EQ(PortPassFail[1].load(), 2) << "not run, and never reported passed";
    EXPECT_EQ(PortStepCodes[0].load(), 0u);
    EXPECT_EQ(PortResultMark(1), 0x0050);
    EXPECT_EQ(PortPassFail[2].load(), 1) << RowStatus(2);
    EXPECT_EQ(BuildPortResultMask(), 1u) << "the exit code counts port 1 failed";
    ASSERT_FALSE(GateBoxes().empty());
    EXPECT_EQ(GateBoxes().back(), ": Restore Original Bad Success\n");
    // The page's work has ended: the drive is free for the next run.
    PortClaim claim;
    EXPECT_TRUE(claim.Take(1, DriveHolder("a run")));
}

// The host's "@START_TEST" while the restore holds port 1: the scan sends
// that drive nothing, the run takes port 2 only, and the host reads port 1
// as a drive that could not be opened, never as passed.
TEST_F(PageWorkRunTest, TheHostsStartLeavesADriveThePagesWorkHoldsAlone) {
    OpenPage();
    // The page's combo lists the drives a scan found.
    MarkLegacyFound();
    MarkFound(2);
    OpenDiagnosis();
    Connect();
    std::optional<sim::TestDoneReport> report;
    const uint64_t during = RestoreWhile([&] {
        report = AsHost([this] {
            std::optional<sim::TestDoneReport> none;
            if (!host_.SendStartTest("11")) return none;
            return host_.WaitTestDone(120000);
        });
        WaitRunEnd();
    });
    ASSERT_TRUE(report) << host_.error();
    EXPECT_EQ(during, 0u) << "no command of the scan or the run reached the page's drive";
    EXPECT_EQ(report->raw, "@TEST_DONE FF50 0000+");
    EXPECT_EQ(RowStatus(1), kInUse);
    EXPECT_EQ(PortPassFail[1].load(), 2);
    EXPECT_EQ(PortPassFail[2].load(), 1) << RowStatus(2);
    ASSERT_FALSE(GateBoxes().empty());
    EXPECT_EQ(GateBoxes().back(), ": Restore Original Bad Success\n");
}

// The other way round: while a run holds port 2, the page's work is refused
// there and sends nothing, and the run's claim ends with its port.
TEST_F(PageWorkRunTest, APageIsRefusedADriveTheRunHolds) {
    Init();
    PortClaim run;
    ASSERT_TRUE(run.Take(2, DriveHolder("the production run")));
    PortDrive drive("Flash Diagnosis");
    EXPECT_FALSE(drive.Claim(2));
    run.Release();
    EXPECT_TRUE(drive.Claim(2));
    std::string holder;
    PortClaim again;
    EXPECT_FALSE(again.Take(2, DriveHolder("the production run"), &holder));
    EXPECT_EQ(holder, "Flash Diagnosis");
}

}  // namespace
}  // namespace runtest
