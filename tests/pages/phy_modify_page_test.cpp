// The Phy Modify page: its hex fields, and PHY register reads and writes
// through the page's own buttons against the controller's PHY model.
#include "pages/phy_modify_page.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "devio/port_claim.h"
#include "pages/port_combo.h"
#include "sim/drive/byte_order.h"
#include "tests/support/engineering_rig.h"

namespace {

TEST(PhyHexTextTest, OneToFourHexDigitsAreAValueAnythingElseIsRefused) {
    struct Case {
        const char* text;
        std::optional<uint16_t> value;
    };
    const Case cases[] = {
        {"1a2b", 0x1A2B},
        {"1A2B", 0x1A2B},
        {"12", 0x0012},
        {"F", 0x000F},
        {"0", 0},
        {"ffff", 0xFFFF},
        {"", std::nullopt},
        {"zz", std::nullopt},
        {"12G", std::nullopt},
        {"12345", std::nullopt},
        {"-1", std::nullopt},
        {"0x1", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CPhyModifyPage::HexTextToInt(c.text), c.value) << '"' << c.text << '"';
    }
}

class PhyModifyPageTest : public testsupport::EngineeringRigTest {
  protected:
    void SetUp() override {
        EngineeringRigTest::SetUp();
        page_.OnInitDialog();
    }
    // The user's way: open the list, pick the port, type, press.
    void Choose(int port) {
        page_.DiskCombo()->showPopup();
        page_.DiskCombo()->hidePopup();
        const int index = page_.DiskCombo()->findData(port);
        ASSERT_GE(index, 0) << port;
        page_.DiskCombo()->setCurrentIndex(index);
    }
    void Read(const char* address) {
        page_.AddressEdit()->setText(address);
        page_.control<QPushButton>(CPhyModifyPage::IDC_READ)->click();
    }
    void Write(const char* address, const char* data) {
        page_.AddressEdit()->setText(address);
        page_.DataEdit()->setText(data);
        page_.control<QPushButton>(CPhyModifyPage::IDC_WRITE)->click();
    }
    // Memory commands the drive took, as (opcode, address, count - 1, first data byte).
    struct Command {
        uint8_t opcode;
        uint32_t address;
        uint16_t countField;
        std::vector<uint8_t> data;
        bool operator==(const Command&) const = default;
    };
    std::vector<Command> MemoryCommands(int port) {
        std::vector<Command> commands;
        for (const auto& r : Vx(port).received()) {
            if (r.sector[1] != 0x2A && r.sector[1] != 0x2B) continue;
            Command c{
                r.sector[1], sim::Be32(r.sector.data() + 2), sim::Be16(r.sector.data() + 6), {}};
            EXPECT_EQ(r.sector[11], 2);
            if (r.sector[1] == 0x2B) {
                EXPECT_EQ(r.data.size(), 1024u);
                c.data.assign(r.data.begin(), r.data.begin() + std::min<size_t>(3, r.data.size()));
            }
            commands.push_back(c);
        }
        return commands;
    }

    CPhyModifyPage page_;
};

TEST_F(PhyModifyPageTest, ARegisterWrittenThroughThePageReadsBackAndChangesTheModel) {
    sim::VxController& vx = AddDrive(3);
    Choose(3);
    const uint16_t before = vx.phy().Register(0x1A2B);
    Read("1a2b");
    EXPECT_EQ(page_.DataEdit()->text(), QString::asprintf("%X", before));

    Write("1A2B", "beef");
    EXPECT_EQ(vx.phy().Register(0x1A2B), 0xBEEF);
    EXPECT_EQ(vx.phy().Register(0x1A2A), sim::VxPhy::ResetValue(0x1A2A));  // its neighbour stays
    page_.DataEdit()->clear();
    Read("1A2B");
    EXPECT_EQ(page_.DataEdit()->text(), "BEEF");

    // Short texts are the values they read as; the result has no leading zeros.
    Write("12", "F");
    EXPECT_EQ(vx.phy().Register(0x0012), 0x000F);
    EXPECT_EQ(vx.phy().Register(0x1200), sim::VxPhy::ResetValue(0x1200));
    Read("0012");
    EXPECT_EQ(page_.DataEdit()->text(), "F");
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Read DRAM Success!", "Access DRAM Success!",
                                                 "Read DRAM Success!", "Access DRAM Success!",
                                                 "Read DRAM Success!"}));
    EXPECT_FALSE(DriveOpen(3));
}

TEST_F(PhyModifyPageTest, EachMailboxCommandIsWaitedForBeforeTheNextGoesIn) {
    sim::VxProfile slow = Produced();
    slow.phyBusyReads = 4;
    sim::VxController& vx = AddDrive(5, slow);
    Choose(5);
    Write("0104", "7E31");
    EXPECT_EQ(vx.phy().Register(0x0104), 0x7E31);
    Read("104");
    EXPECT_EQ(page_.DataEdit()->text(), "7E31");
    EXPECT_EQ(vx.phy().commandsRun(), 5u);  // take, take data, write; take, read

    // The write's commands: the address, the value, then the write; each
    // followed by mailbox reads until its command byte clears.
    const std::vector<Command> commands = MemoryCommands(5);
    std::vector<Command> writes;
    for (const Command& c : commands) {
        if (c.opcode == 0x2B)
            writes.push_back(c);
        else
            EXPECT_EQ(c.address, 0x50000000u);
    }
    ASSERT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes[0], (Command{0x2B, 0x50000068, 2, {0x04, 0x01, 0x18}}));
    EXPECT_EQ(writes[1], (Command{0x2B, 0x50000068, 2, {0x31, 0x7E, 0x14}}));
    EXPECT_EQ(writes[2].address, 0x5000006Au);
    EXPECT_EQ(writes[2].countField, 0);
    EXPECT_EQ(writes[2].data[0], 0x11);
    EXPECT_EQ(writes[4].data[0], 0x12);
    // One read before the first command, then four per command.
    EXPECT_EQ(commands.size(), 5u + 2 * 1 + 5 * 4);
}

TEST_F(PhyModifyPageTest, ACommandThatNeverCompletesIsSaidAndNothingIsShown) {
    sim::VxProfile stuck = Produced();
    stuck.phyBusyReads = CPhyModifyPage::kCompletionPolls + 10;
    sim::VxController& vx = AddDrive(2, stuck);
    Choose(2);
    page_.DataEdit()->setText("1");
    Read("0040");
    EXPECT_EQ(page_.DataEdit()->text(), "");
    EXPECT_EQ(Boxes(), std::vector<std::string>{"PHY Command Timeout!"});
    EXPECT_FALSE(DriveOpen(2));
    EXPECT_EQ(vx.phy().commandsRun(), 0u);
}

TEST_F(PhyModifyPageTest, EmptyOrNonHexFieldsAreRefusedBeforeTheDriveIsTouched) {
    sim::VxController& vx = AddDrive(4);
    Choose(4);
    struct Case {
        bool write;
        const char* address;
        const char* data;
        const char* box;
    };
    const Case cases[] = {
        {false, "", "", "Please input Address!!"},
        {false, "12G", "", "Address must be 1 to 4 hex digits!!"},
        {false, "x", "", "Address must be 1 to 4 hex digits!!"},
        {true, "", "1234", "Please input Address!!"},
        {true, "0010", "", "Please input Data!!"},
        {true, "0010", "ZZ", "Data must be 1 to 4 hex digits!!"},
        {true, "0o10", "1234", "Address must be 1 to 4 hex digits!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.address << "/" << c.data);
        ui::ScriptedPrompter prompter;
        if (c.write) {
            Write(c.address, c.data);
        } else {
            page_.DataEdit()->setText("99");
            Read(c.address);
            EXPECT_EQ(page_.DataEdit()->text(), "");
        }
        ASSERT_EQ(prompter.shown().size(), 1u);
        EXPECT_EQ(prompter.shown()[0].text, c.box);
        EXPECT_EQ(prompter.shown()[0].caption, "");
    }
    EXPECT_TRUE(vx.received().empty());
    EXPECT_EQ(vx.phy().Register(0x0010), sim::VxPhy::ResetValue(0x0010));
    EXPECT_EQ(page_.AddressEdit()->maxLength(), 4);
    EXPECT_EQ(page_.DataEdit()->maxLength(), 4);
}

TEST_F(PhyModifyPageTest, NoDriveOrAFailedCommandIsSaidAndTheDriveClosed) {
    page_.DiskCombo()->showPopup();
    page_.DiskCombo()->hidePopup();
    Read("0001");
    sim::VxProfile failing = Produced();
    failing.hangOpcode = 0x2B;
    failing.hangOnCount = 2;  // the value's command
    sim::VxController& vx = AddDrive(6, failing);
    Choose(6);
    Write("0001", "00AA");
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"Open Drive Fail !!", "Access DRAM Fail!"}));
    EXPECT_EQ(vx.phy().Register(0x0001), sim::VxPhy::ResetValue(0x0001));
    EXPECT_FALSE(DriveOpen(6));
}

// The drive is opened with the open's retries: a read waits for a drive
// that is back on the bus after two waits of 1.5 s; a write to one that
// never comes back gives up after 22 tries and sends nothing.
TEST_F(PhyModifyPageTest, TheOpenWaitsForADriveThatIsNotBackYet) {
    sim::VxController& vx = AddDrive(7);
    Choose(7);
    ReturnAfterWaits(7, 2);
    Read("0020");
    // Two waits for the open; after them only the mailbox's short polls.
    ASSERT_GE(waits_.size(), 2u);
    EXPECT_EQ(std::vector<uint32_t>(waits_.begin(), waits_.begin() + 2),
              std::vector<uint32_t>(2, 1500));
    EXPECT_EQ(std::count(waits_.begin(), waits_.end(), 1500u), 2);
    EXPECT_EQ(page_.DataEdit()->text(), QString::asprintf("%X", vx.phy().Register(0x0020)));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Read DRAM Success!"});
    EXPECT_FALSE(DriveOpen(7));

    vx.SetReceivedLog(true);
    ReturnAfterWaits(7, SIZE_MAX);
    Write("0020", "1234");
    EXPECT_EQ(waits_, std::vector<uint32_t>(22, 1500));
    EXPECT_EQ(Boxes().back(), "Open Drive Fail !!");
    EXPECT_TRUE(vx.received().empty());
    EXPECT_EQ(vx.phy().Register(0x0020), sim::VxPhy::ResetValue(0x0020));
}

// A drive whose claim the run's side holds (as the Test page's scan holds it
// while it reads the port) is sent nothing by Read or Write, and each says
// whose drive it is. Free again, the page holds it through its commands: a
// run that asks for it meanwhile is refused and told it is the page's.
TEST_F(PhyModifyPageTest, ADriveTheRunsSideHoldsIsSentNothing) {
    sim::VxController& vx = AddDrive(2);
    Choose(2);
    sim::Drive& drive = *drives_.at(2);
    {
        PortClaim scan;
        ASSERT_TRUE(scan.Take(2, DriveHolder("the scan")));
        const uint64_t sent = drive.commandCount();
        Read("1a2b");
        Write("1a2b", "beef");
        EXPECT_EQ(drive.commandCount(), sent) << "the page sent the run's drive commands";
        EXPECT_EQ(Boxes(), std::vector<std::string>(2, "Port2 is in use by the scan !!"));
        EXPECT_EQ(vx.phy().Register(0x1A2B), sim::VxPhy::ResetValue(0x1A2B));
        EXPECT_FALSE(DriveOpen(2));
    }
    std::vector<bool> runRefused;
    std::string holder;
    drive.SetBeforeCommandForTesting([&](const sim::CommandRecord&) {
        PortClaim run;
        runRefused.push_back(!run.Take(2, DriveHolder("the production run"), &holder));
    });
    Write("1a2b", "beef");
    drive.SetBeforeCommandForTesting(nullptr);
    EXPECT_EQ(vx.phy().Register(0x1A2B), 0xBEEF);
    EXPECT_EQ(Boxes().back(), "Access DRAM Success!");
    ASSERT_FALSE(runRefused.empty());
    EXPECT_EQ(std::count(runRefused.begin(), runRefused.end(), false), 0)
        << "the run got the drive between the page's commands";
    EXPECT_EQ(holder, "Phy Modify");
    // The page's claim ends with its press.
    PortClaim run;
    EXPECT_TRUE(run.Take(2, DriveHolder("the production run")));
}

TEST_F(PhyModifyPageTest, TheDiskListFollowsEachScan) {
    AddDrive(1);
    page_.DiskCombo()->showPopup();
    page_.DiskCombo()->hidePopup();
    EXPECT_EQ(page_.DiskCombo()->count(), 1);
    AddDrive(12, Produced(), 'G');
    page_.DiskCombo()->showPopup();
    page_.DiskCombo()->hidePopup();
    ASSERT_EQ(page_.DiskCombo()->count(), 2);
    EXPECT_EQ(page_.DiskCombo()->itemText(1), "Port 12 ( G: )");
    EXPECT_EQ(page_.DiskCombo()->currentData().toInt(), 1);
}

}  // namespace
