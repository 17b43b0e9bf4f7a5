// The dialog that lists every flash ID of a drive: where each byte comes
// from in the flash-ID reply, and what a rig drive reports.
#include "tools/display_all_flash_id_dlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QStringList>

#include "tests/support/engineering_rig.h"
#include "tests/tools/modal.h"
#include "tools/ssd_information_dlg.h"

namespace {

// The edit hands back its text with plain newlines, so this gives one entry per line that isn't
// empty. The blank at the end of a line stays and is part of what the tests compare.
QStringList Lines(const QPlainTextEdit* edit) {
    return edit->toPlainText().split('\n', Qt::SkipEmptyParts);
}

TEST(DisplayAllFlashIdTest, EachChannelListsTheFirstSixIdBytesOfCe0To7) {
    // Every byte of the table different: a byte taken from the wrong CE,
    // channel or column shows.
    uint8_t reply[kFlashIdReplySize] = {};
    for (int ce = 0; ce < 8; ++ce) {
        for (int ch = 0; ch < 4; ++ch) {
            // The value equals the offset past byte 48, from 0 up to 7 * 32 + 3 * 8 + 7 = 255, so
            // the table fills a byte's range without a repeat.
            for (int b = 0; b < 8; ++b) reply[48 + 32 * ce + 8 * ch + b] = ce * 32 + ch * 8 + b;
        }
    }
    std::fill_n(reply + 48 + 32 * 5 + 8 * 2, 8, 0);  // CE 5 of channel 2 has no die
    CDisplayAllFlashIDDlg dialog;
    // The reply goes in before OnInitDialog, the order the tests here keep for filling the channel
    // edits.
    dialog.SetData(reply);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.windowTitle(), "Display All Flash ID");
    for (int ch = 0; ch < 4; ++ch) {
        QString expected;
        for (int ce = 0; ce < 8; ++ce) {
            // For CE 7 of channel 3 this is 224 + 24 = 248, or F8, the start of the last line
            // checked below. Bytes 6 and 7 of an ID are not expected in the text.
            const int v = ce * 32 + ch * 8;
            expected += ce == 5 && ch == 2
                            ? "00, 00, 00, 00, 00, 00 \r\n"
                            : QString::asprintf("%.2X, %.2X, %.2X, %.2X, %.2X, %.2X \r\n", v, v + 1,
                                                v + 2, v + 3, v + 4, v + 5);
        }
        EXPECT_EQ(CDisplayAllFlashIDDlg::ChannelText(reply, ch), expected) << "channel " << ch;
        const QStringList shown = Lines(dialog.ChannelEdit(ch));
        // ChannelText ends its lines with CR LF and the edit gives LF, so both sides are split and
        // joined again to compare the lines alone.
        EXPECT_EQ(shown.join('|').toStdString(),
                  expected.split("\r\n", Qt::SkipEmptyParts).join('|').toStdString())
            << "channel " << ch;
    }
    EXPECT_EQ(Lines(dialog.ChannelEdit(3))[7].toStdString(), "F8, F9, FA, FB, FC, FD ");
    // There are four channel edits, 0 to 3; the next ID has no control.
    EXPECT_EQ(dialog.control(CDisplayAllFlashIDDlg::IDC_CHANNEL0 + 4), nullptr);
}

TEST(DisplayAllFlashIdTest, AShortReplyShowsZerosWhereItEnds) {
    uint8_t reply[kFlashIdReplySize];
    // The whole buffer holds AB, so a read past the length given to SetData would show as AB
    // instead of 00.
    std::fill_n(reply, sizeof reply, 0xAB);
    CDisplayAllFlashIDDlg dialog;
    dialog.SetData(reply, 48 + 32);  // CE 0 only
    dialog.OnInitDialog();
    // On channel 1, CE 0 sits at offsets 56 to 63, inside the 80 bytes given, while CE 1 would
    // start at 88.
    const QStringList lines = Lines(dialog.ChannelEdit(1));
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[0], "AB, AB, AB, AB, AB, AB ");
    EXPECT_EQ(lines[1], "00, 00, 00, 00, 00, 00 ");
}

class DisplayAllFlashIdRigTest : public testsupport::EngineeringRigTest {};

TEST_F(DisplayAllFlashIdRigTest, ShowsEveryDieTheDriveReportsAndNothingWhereNoneIs) {
    sim::VxProfile profile = Produced();
    profile.geometry.ces = 2;
    // Dies are counted across the channels first: 1 * 4 + 1 = 5.
    profile.absentDies = {5};  // CE 1, channel 1
    profile.flashId = {0x89, 0xD3, 0xAC, 0x32, 0xC6, 0x04, 0x11, 0x22};
    AddDrive(3, profile);
    bool seen = false;
    // The callback is set before the call that opens the dialog. Its checks count only if it ran,
    // which is why seen is tested afterwards.
    testsupport::WhenModal<CDisplayAllFlashIDDlg>(
        [](CDisplayAllFlashIDDlg& dialog) {
            for (int ch = 0; ch < 4; ++ch) {
                const QStringList lines = Lines(dialog.ChannelEdit(ch));
                // A failed ASSERT leaves just the callback; it keeps the indexing below within the
                // list.
                ASSERT_EQ(lines.size(), 8) << ch;
                EXPECT_EQ(lines[0], "89, D3, AC, 32, C6, 04 ") << ch;
                EXPECT_EQ(lines[1], ch == 1 ? "00, 00, 00, 00, 00, 00 " : "89, D3, AC, 32, C6, 04 ")
                    << ch;
                for (int ce = 2; ce < 8; ++ce) EXPECT_EQ(lines[ce], "00, 00, 00, 00, 00, 00 ");
            }
        },
        &seen);
    EXPECT_EQ(ShowAllFlashIDsOfPort(3), 1);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(DriveOpen(3));
}

TEST_F(DisplayAllFlashIdRigTest, APortWithoutADriveOrAFailedReadIsSaidAndShowsNothing) {
    sim::VxProfile failing = Produced();
    failing.hangOpcode = 0x20;
    AddDrive(2, failing);
    bool seen = false;
    testsupport::WhenModal<CDisplayAllFlashIDDlg>([](CDisplayAllFlashIDDlg&) {}, &seen);
    EXPECT_EQ(ShowAllFlashIDsOfPort(5), 0);
    EXPECT_EQ(ShowAllFlashIDsOfPort(2), 0);
    EXPECT_EQ(ShowAllFlashIDsOfPort(0), 0);
    QApplication::processEvents();
    EXPECT_FALSE(seen);
    // One box per call, in call order: port 5 has no drive, port 2 has one whose read fails, and
    // port 0 finds none.
    EXPECT_EQ(Boxes(), (std::vector<std::string>{"No device, please scan device first",
                                                 "Read disk information fail",
                                                 "No device, please scan device first"}));
    EXPECT_FALSE(DriveOpen(2));
}

}  // namespace

// The SSD information dialog's "Display All" reads the drive and shows the
// flash-ID dialog with what it read.
TEST_F(DisplayAllFlashIdRigTest, TheInformationDialogsDisplayAllButtonOpensIt) {
    sim::VxProfile profile = Produced();
    profile.flashId = {0x2C, 0xA4, 0x08, 0x32, 0xA1, 0x00, 0x00, 0x00};
    AddDrive(2, profile);
    CSSDInformationDlg info;
    info.SetPort(2);
    info.OnInitDialog();
    bool seen = false;
    testsupport::WhenModal<CDisplayAllFlashIDDlg>(
        [](CDisplayAllFlashIDDlg& dialog) {
            // value(0) gives an empty string when there are no lines, so an empty edit fails the
            // comparison instead of indexing past the end.
            EXPECT_EQ(Lines(dialog.ChannelEdit(0)).value(0), "2C, A4, 08, 32, A1, 00 ");
        },
        &seen);
    info.control<QAbstractButton>(CSSDInformationDlg::IDC_DISPLAY_ALL)->click();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(DriveOpen(2));
}
