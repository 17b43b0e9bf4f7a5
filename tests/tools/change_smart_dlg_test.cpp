// The Change Smart Data dialog: the update block built from the typed hex,
// typing errors refused before the port opens, and the change read back
// through the ID Table page's SMART decode after the dialog's own Run.
#include "tools/change_smart_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include "devio/vendor_wrappers.h"
#include "pages/identify_decode.h"
#include "tests/support/test_claim.h"
#include "tests/tools/dump_fixture.h"
#include "tests/tools/modal.h"
#include "tests/tools/refusing_backend.h"

namespace {

using dumptest::Bytes;

TEST(SmartUpdateBlockTest, TheTypedHexGoesMostSignificantFirst) {
    // The four cases differ in how the text is typed as well as in its value. Lower case is
    // accepted ("c2"), one digit is enough for the ID ("9" becomes 0x09), and blanks around either
    // field are dropped (" AB ").
    const struct {
        const char* id;
        const char* value;
        // Byte 4 holds the attribute ID and bytes 5 to 10 the value, right-aligned in six bytes
        // with zeros in front. "1F4" has three digits, so it fills only the last two bytes, as 01
        // F4.
        Bytes bytes4to10;
    } cases[] = {
        {"0C", "0", {0x0C, 0, 0, 0, 0, 0, 0}},
        {"c2", "1F4", {0xC2, 0, 0, 0, 0, 0x01, 0xF4}},
        {"9", "123456789ABC", {0x09, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}},
        {" AB ", " 7 ", {0xAB, 0, 0, 0, 0, 0, 0x07}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + "/" + c.value);
        const auto block = smartchange::UpdateBlock(c.id, c.value);
        ASSERT_TRUE(block);
        // The bytes around the typed part stay fixed whatever is entered, so a value that spilled
        // out of its six bytes would show here or in the check of bytes 11 to 15.
        EXPECT_EQ(Bytes(block->bytes, block->bytes + 4), (Bytes{0xF0, 0x3E, 0x00, 0xFF}));
        EXPECT_EQ(Bytes(block->bytes + 4, block->bytes + 11), c.bytes4to10);
        EXPECT_EQ(Bytes(block->bytes + 11, block->bytes + 16), (Bytes{1, 0, 0, 0, 0}));
    }
}

TEST(SmartUpdateBlockTest, TextThatIsNotHexIsRefused) {
    // Either field fails when empty or when it holds a character that is not hex. The length
    // limits come from the block: "123" does not fit the one ID byte, and the 13 digits of
    // "1234567890ABC" do not fit six value bytes.
    const struct {
        const char* id;
        const char* value;
    } cases[] = {{"", "1"},      {"0C", ""},   {"G1", "1"},
                 {"0C", "12Z4"}, {"123", "1"}, {"0C", "1234567890ABC"}};
    for (const auto& c : cases) {
        EXPECT_FALSE(smartchange::UpdateBlock(c.id, c.value)) << c.id << "/" << c.value;
    }
}

class ChangeSmartDlgTest : public dumptest::DumpFixture {
  protected:
    // Reads the attribute as a user would see it: a fresh SMART read through port 1, decoded by
    // the ID Table page's own function. The handle is closed before decoding, so no call leaves
    // the port open. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    std::string RawOf(uint8_t id) {
        DriveHandle handle;
        EXPECT_TRUE(OpenDriveHandle(testsupport::TestClaim(1).pass(), 1, &handle, 1));
        CmdStatus status{};
        uint8_t smart[512] = {};
        EXPECT_TRUE(ReadSmartData(&status, handle, smart, GetTransportMode(handle)));
        CloseDriveHandle(1, handle, 1);
        char want[8];
        std::snprintf(want, sizeof want, "%02X", id);
        for (const auto& row : idtable::DecodeSmart(smart)) {
            if (row.id.find(want) != std::string::npos) return row.data;
        }
        // This text contains no "2A", so a missing attribute fails the final search in the test
        // below instead of passing unnoticed.
        return "no attribute";
    }
};

// The debug dialog's button opens the dialog on its port; Run sends the
// value typed, and the SMART read shows it.
TEST_F(ChangeSmartDlgTest, RunFromTheDebugDialogChangesTheAttribute) {
    Start();
    const std::string before = RawOf(0xC2);
    bool seen = false;
    // The callback has to be armed before the button is pressed, because the press is what opens
    // the dialog. The flag proves that it ran; without it the expectations inside could be skipped
    // silently.
    testsupport::WhenModal<CChangeSmartDataDlg>(
        [this](CChangeSmartDataDlg& dialog) {
            EXPECT_EQ(dialog.control<QLineEdit>(CChangeSmartDataDlg::IDC_ID)->text(), "0C");
            EXPECT_TRUE(dialog.control(CChangeSmartDataDlg::IDC_VALUE)->isVisibleTo(&dialog));
            dialog.control<QLineEdit>(CChangeSmartDataDlg::IDC_ID)->setText("C2");
            dialog.control<QLineEdit>(CChangeSmartDataDlg::IDC_VALUE)->setText("2A");
            Vx().SetReceivedLog(true);
            dialog.control<QAbstractButton>(CChangeSmartDataDlg::IDC_RUN)->click();
            EXPECT_EQ(dialog.Handle(), INVALID_HANDLE_VALUE);
        },
        &seen);
    Press(CViewCidDlg::IDC_CHANGE_SMART);
    ASSERT_TRUE(seen);
    EXPECT_EQ(Boxes().back(), "Update Smart Attribute Data success!");
    // The change is checked at both ends: first the raw value the simulated firmware holds, then
    // the decoded row. Comparing with the earlier text rules out a row that already contained
    // "2A".
    EXPECT_EQ(Vx().SmartRaw(0xC2), 0x2Au);
    EXPECT_NE(RawOf(0xC2), before);
    EXPECT_NE(RawOf(0xC2).find("2A"), std::string::npos) << RawOf(0xC2);
    EXPECT_EQ(dlg_->Handle(), INVALID_HANDLE_VALUE);
}

TEST_F(ChangeSmartDlgTest, AFailedUpdateAndATypingErrorAreSaid) {
    Start();
    CChangeSmartDataDlg dialog;
    dialog.owner = dlg_.get();
    dialog.OnInitDialog();
    // The firmware keeps no attribute 01.
    dialog.control<QLineEdit>(CChangeSmartDataDlg::IDC_ID)->setText("01");
    dialog.OnButtonRun();
    EXPECT_EQ(Boxes().back(), "Vendor Command =>Update Smart Attribute Data Fail!");
    EXPECT_EQ(dlg_->Handle(), INVALID_HANDLE_VALUE);

    // Logging starts only after the failed update, so the empty list of 0x3E commands below speaks
    // for the second Run alone. The ID is still the well-formed "01", which leaves the value as
    // the sole reason for the refusal.
    Vx().SetReceivedLog(true);
    dialog.control<QLineEdit>(CChangeSmartDataDlg::IDC_VALUE)->setText("XYZ");
    dialog.OnButtonRun();
    EXPECT_EQ(Boxes().back(),
              "ID Attribute must be 1 or 2 hex digits and Value 1 to 12 hex digits");
    EXPECT_TRUE(Of(0x3E).empty());
}

// When the owner cannot open its port, Run says nothing of its own (the
// owner has said why) and sends nothing.
TEST_F(ChangeSmartDlgTest, APortTheOwnerCannotOpenSendsNothing) {
    struct Case {
        const char* what;
        bool silent;  // the drive stopped answering after the scan
        const char* box;
        const char* caption;
    };
    const Case cases[] = {
        {"a silent drive", true, "Test fail, device exist?", "WARNING"},
        {"a drive that cannot be opened", false, "Can't get disk handle", "ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::VxProfile profile = IspProfile();
        if (c.silent) {
            profile.hangOpcode = 0x20;
            profile.hangOnCount = 2;  // after the scan's flash-ID read
        }
        Start(profile);
        // The backend is replaced after Start, so the scan still goes through a working one and
        // only the later open by the owner is refused.
        if (!c.silent) {
            platform::storage::SetBackend(
                std::make_shared<testsupport::RefusingBackend>(rig_->MakeBackend(), 0, 1));
        }
        Vx().SetReceivedLog(true);
        // The prompter keeps earlier boxes, so the test counts from here. Exactly one more may
        // appear: a second would mean that Run added a message to the owner's.
        const size_t before = prompter_.shown().size();
        CChangeSmartDataDlg dialog;
        dialog.owner = dlg_.get();
        dialog.OnInitDialog();
        dialog.control<QAbstractButton>(CChangeSmartDataDlg::IDC_RUN)->click();
        const auto shown = prompter_.shown();
        ASSERT_EQ(shown.size(), before + 1);
        EXPECT_EQ(shown.back().text, c.box);
        EXPECT_EQ(shown.back().caption, c.caption);
        EXPECT_TRUE(Of(0x3E).empty());
        EXPECT_EQ(dialog.Handle(), INVALID_HANDLE_VALUE);
        EXPECT_EQ(dlg_->Handle(), INVALID_HANDLE_VALUE);
    }
}

}  // namespace
