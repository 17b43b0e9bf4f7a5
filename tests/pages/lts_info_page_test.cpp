// The LTS Info page: what an LTS block says, and the page's own button on
// rig drives with and without a record.
#include "pages/lts_info_page.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstring>

#include "devio/port_claim.h"
#include "pages/port_combo.h"
#include "tests/support/engineering_rig.h"

namespace {

TEST(LtsInfoDecodeTest, TheMarkDecidesWhetherThereIsARecordWhateverItsRunTime) {
    struct Case {
        uint32_t tenths;
        const char* mark;
        uint8_t result;
        bool present;
        uint32_t seconds;
        const char* text;
    };
    const Case cases[] = {
        {36000, "LTS", 1, true, 3600, "LTS PASS !"},
        {9, "LTS", 1, true, 0, "LTS PASS !"},  // under a second still shows its result
        {0, "LTS", 0, true, 0, "LTS Fail !"},
        {105, "LTS", 0, true, 10, "LTS Fail !"},
        {0xFFFFFFFF, "LTS", 0x80, true, 429496729, "LTS PASS !"},
        {36000, "RDT", 1, false, 3600, "LTS Info is not exist !"},
        {0, "lts", 1, false, 0, "LTS Info is not exist !"},
        {0, "\0\0\0", 0, false, 0, "LTS Info is not exist !"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.tenths << " " << c.mark << " " << int(c.result));
        uint8_t info[1024] = {};
        info[0] = c.result;
        for (int i = 0; i < 4; ++i) info[4 + i] = static_cast<uint8_t>(c.tenths >> (8 * i));
        std::memcpy(info + 12, c.mark, 3);
        const CLTSInfoPage::Reading r = CLTSInfoPage::Decode(info);
        EXPECT_EQ(r.present, c.present);
        EXPECT_EQ(r.passed, c.result != 0);
        EXPECT_EQ(r.seconds, c.seconds);
        EXPECT_EQ(r.result, c.text);
    }
}

class LtsInfoPageTest : public testsupport::EngineeringRigTest {
  protected:
    static sim::VxProfile WithLts(bool passed, uint32_t tenths) {
        sim::VxProfile profile = Produced();
        profile.lts = {true, passed, tenths};
        return profile;
    }
    void Press(CLTSInfoPage& page) {
        page.control<QPushButton>(CLTSInfoPage::IDC_SHOW_LTS_INFO_RESULT)->click();
    }
    void Choose(CLTSInfoPage& page, int port) {
        PortCombo* combo = page.DiskCombo();
        ASSERT_GE(combo->findData(port), 0) << port;
        combo->setCurrentIndex(combo->findData(port));
    }
    static QColor LabelColour(CLTSInfoPage& page) {
        return page.ResultLabel()->palette().color(QPalette::WindowText);
    }
    const QColor kBlue{0, 0, 200};
    const QColor kRed{200, 0, 0};
};

TEST_F(LtsInfoPageTest, ShowsEachDrivesRecordAndNothingOfTheDriveBefore) {
    AddDrive(1, WithLts(true, 144005));
    AddDrive(2);  // no LTS ran: the firmware answers its mark-bad map
    AddDrive(3, WithLts(false, 18000));
    CLTSInfoPage page;
    page.OnInitDialog();
    page.show();  // the first paint fills the combo
    ASSERT_EQ(page.DiskCombo()->count(), 3);

    Choose(page, 1);
    Press(page);
    EXPECT_EQ(page.ResultLabel()->text(), "LTS PASS !");
    EXPECT_EQ(page.RunTimeEdit()->text(), "14400");
    EXPECT_EQ(LabelColour(page), kBlue);
    EXPECT_TRUE(page.ltsPresent() && page.ltsPassed());

    Choose(page, 2);
    Press(page);
    EXPECT_EQ(page.ResultLabel()->text(), "LTS Info is not exist !");
    EXPECT_EQ(page.RunTimeEdit()->text(), "");
    EXPECT_EQ(LabelColour(page), kRed);

    Choose(page, 3);
    Press(page);
    EXPECT_EQ(page.ResultLabel()->text(), "LTS Fail !");
    EXPECT_EQ(page.RunTimeEdit()->text(), "1800");
    EXPECT_EQ(LabelColour(page), kRed);

    EXPECT_TRUE(Boxes().empty());
    for (int port : {1, 2, 3}) EXPECT_FALSE(DriveOpen(port)) << port;
    // The flash-ID read goes first: it proves the drive answers vendor commands.
    const auto& received = Vx(1).received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].sector[1], 0x20);
    EXPECT_EQ(received[1].sector[1], 0xBE);
    EXPECT_EQ(received[1].sector[11], 2);
}

// A drive whose claim the run's side holds (as the Test page's scan holds it
// while it reads the port) is sent nothing, and the box says whose drive it
// is. Free again, the page holds it through its reads.
TEST_F(LtsInfoPageTest, ADriveTheRunsSideHoldsIsSentNothing) {
    AddDrive(4, WithLts(true, 36000));
    CLTSInfoPage page;
    page.OnInitDialog();
    page.show();
    Choose(page, 4);
    sim::Drive& drive = *drives_.at(4);
    {
        PortClaim scan;
        ASSERT_TRUE(scan.Take(4, DriveHolder("the scan")));
        const uint64_t sent = drive.commandCount();
        Press(page);
        EXPECT_EQ(drive.commandCount(), sent) << "the page sent the run's drive commands";
        EXPECT_EQ(Boxes(), std::vector<std::string>{"Port4 is in use by the scan !!"});
        EXPECT_EQ(page.ResultLabel()->text(), "");
        EXPECT_FALSE(DriveOpen(4));
    }
    std::vector<bool> runRefused;
    drive.SetBeforeCommandForTesting([&](const sim::CommandRecord&) {
        PortClaim run;
        runRefused.push_back(!run.Take(4, DriveHolder("the production run")));
    });
    Press(page);
    drive.SetBeforeCommandForTesting(nullptr);
    EXPECT_EQ(page.ResultLabel()->text(), "LTS PASS !");
    ASSERT_FALSE(runRefused.empty());
    EXPECT_EQ(std::count(runRefused.begin(), runRefused.end(), false), 0)
        << "the run got the drive between the page's reads";
    PortClaim run;
    EXPECT_TRUE(run.Take(4, DriveHolder("the production run")));
}

TEST_F(LtsInfoPageTest, EachFailureIsOneBoxWithTheResultClearedAndTheDriveClosed) {
    struct Case {
        const char* what;
        sim::VxProfile profile;
        const char* box;
    };
    sim::VxProfile noFlashId = WithLts(true, 600);
    noFlashId.hangOpcode = 0x20;
    sim::VxProfile noInfo = WithLts(true, 600);
    noInfo.hangOpcode = 0xBE;
    sim::VxProfile romCode;  // no ISP runs: the information read is refused
    romCode.lts = {true, true, 600};
    const Case cases[] = {
        {"flash ID", noFlashId, "Read Flash ID Fail !!"},
        {"mark-bad info", noInfo, "Read Mark Bad Info Fail !!"},
        {"ROM code", romCode, "Read Mark Bad Info Fail !!"},
    };
    AddDrive(6, WithLts(true, 600));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ui::ScriptedPrompter prompter;
        AddDrive(4, c.profile);
        CLTSInfoPage page;
        page.OnInitDialog();
        page.show();
        Choose(page, 6);
        Press(page);
        ASSERT_EQ(page.ResultLabel()->text(), "LTS PASS !");
        Choose(page, 4);
        Press(page);
        ASSERT_EQ(prompter.shown().size(), 1u);
        EXPECT_EQ(prompter.shown()[0].text, c.box);
        EXPECT_EQ(prompter.shown()[0].caption, "");
        EXPECT_EQ(page.ResultLabel()->text(), "");
        EXPECT_EQ(page.RunTimeEdit()->text(), "");
        EXPECT_EQ(LabelColour(page), kRed);
        EXPECT_FALSE(DriveOpen(4));
    }
}

// The drive is opened with the open's retries: one that is back on the bus
// after three waits of 1.5 s is read; one that never comes back is given
// up on after 22 tries.
TEST_F(LtsInfoPageTest, TheOpenWaitsForADriveThatIsNotBackYet) {
    AddDrive(1, WithLts(true, 6000));
    CLTSInfoPage page;
    page.OnInitDialog();
    page.show();
    Choose(page, 1);
    ReturnAfterWaits(1, 3);
    Press(page);
    EXPECT_EQ(waits_, std::vector<uint32_t>(3, 1500));
    EXPECT_EQ(page.ResultLabel()->text(), "LTS PASS !");
    EXPECT_EQ(page.RunTimeEdit()->text(), "600");
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(DriveOpen(1));

    ReturnAfterWaits(1, SIZE_MAX);
    Press(page);
    EXPECT_EQ(waits_, std::vector<uint32_t>(22, 1500));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Open Drive Fail !!"});
    EXPECT_EQ(page.ResultLabel()->text(), "");
    EXPECT_EQ(page.RunTimeEdit()->text(), "");
}

// A block without the "LTS" mark still has its run time shown; only the
// result says there is no record. Here the drive ran no LTS and answers its
// mark-bad map, whose bytes 4-7 (CE 1's marks of block 0: both planes of
// channel 1, 0x30) read as 48 tenths.
TEST_F(LtsInfoPageTest, ABlockWithoutTheMarkShowsItsRunTime) {
    sim::VxProfile profile = Produced();
    profile.factoryBad = {{1, 1, 0, 0, 0}, {1, 1, 1, 0, 0}};
    AddDrive(1, profile);
    CLTSInfoPage page;
    page.OnInitDialog();
    page.show();
    Choose(page, 1);
    Press(page);
    EXPECT_EQ(page.RunTimeEdit()->text(), "4");
    EXPECT_EQ(page.ResultLabel()->text(), "LTS Info is not exist !");
    EXPECT_EQ(LabelColour(page), kRed);
    EXPECT_FALSE(page.ltsPresent());
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(LtsInfoPageTest, TheComboFollowsLaterScansAndNamesDriveLetters) {
    CLTSInfoPage page;
    page.OnInitDialog();
    page.show();
    EXPECT_EQ(page.DiskCombo()->count(), 0);
    Press(page);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Open Drive Fail !!"});

    // Drives found by a scan after the page was first shown.
    AddDrive(9, WithLts(true, 50), 'E');
    AddDrive(2);
    page.DiskCombo()->showPopup();
    page.DiskCombo()->hidePopup();
    ASSERT_EQ(page.DiskCombo()->count(), 2);
    EXPECT_EQ(page.DiskCombo()->itemText(0), "Port 2");
    EXPECT_EQ(page.DiskCombo()->itemText(1), "Port 9 ( E: )");
    Choose(page, 9);
    Press(page);
    EXPECT_EQ(page.ResultLabel()->text(), "LTS PASS !");
    EXPECT_EQ(page.RunTimeEdit()->text(), "5");
    // A refill keeps the port chosen while it is still there.
    page.DiskCombo()->showPopup();
    page.DiskCombo()->hidePopup();
    EXPECT_EQ(page.DiskCombo()->currentData().toInt(), 9);
}

TEST_F(LtsInfoPageTest, EnterAndEscapeLeaveThePageUp) {
    CLTSInfoPage page;
    page.setPage(true);
    page.OnInitDialog();
    page.show();
    page.accept();
    page.reject();
    EXPECT_TRUE(page.isVisible());
}

}  // namespace
