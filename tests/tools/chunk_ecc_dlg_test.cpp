// The Dump Chunk ECC status dialog: the geometry and command block it takes
// from the flash-ID reply, the page text, and the whole dump into a file
// pressed from the debug dialog, with its failures.
#include "tools/chunk_ecc_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <filesystem>

#include "tests/tools/dump_fixture.h"
#include "tests/tools/modal.h"

namespace {

using dumptest::Bytes;
using Dlg = CDumpChunkECCDlg;

std::string Repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

TEST(ChunkEccGeometryTest, TheReplyGivesChunksPlanesAndRetryLevels) {
    const struct {
        uint8_t byte8, byte43, byte45;
        uint32_t chunks, planes, bytes;
    } cases[] = {
        {5, 0x02, 0x20, 8, 2, 512},      // 90 status bytes
        {5, 0x06, 0x20, 8, 2, 512},      // the lowest chunk bit wins
        {3, 0xF0, 0x00, 0, 1, 512},      // no chunk code: the spare byte alone
        {40, 0x08, 0xE0, 32, 8, 10752},  // 33 x 8 x 40 = 10560
        {0, 0x04, 0x20, 16, 2, 0},       // no retry levels: nothing to read
    };
    for (const auto& c : cases) {
        uint8_t id[1024] = {};
        id[8] = c.byte8;
        id[43] = c.byte43;
        id[45] = c.byte45;
        const auto g = chunkecc::GeometryOf(id);
        EXPECT_EQ(g.chunks, c.chunks);
        EXPECT_EQ(g.planes, c.planes);
        EXPECT_EQ(g.TransferBytes(), c.bytes);
    }
    const VendorCmdBlock b = chunkecc::StatusBlock(0x1234, 0x105, 3, 5, 1024);
    EXPECT_EQ(Bytes(b.bytes, b.bytes + 16),
              (Bytes{0xF0, 0x4A, 0x12, 0x34, 0x05, 0, 0, 0x01, 0, 0, 3 + 40, 2, 0, 0, 0, 0}));
}

TEST(ChunkEccGeometryTest, ThePageTextHasAHeaderAndALinePerLevel) {
    chunkecc::Geometry g;
    g.chunks = 2;
    g.planes = 2;
    g.retries = 2;
    const uint8_t answer[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xAB};
    EXPECT_EQ(chunkecc::PageText(0x1A, 0x105, g, answer),
              "Block : 001A, Page : 105 \r\n"
              "Chunk :   0  1  Spr0  0  1  Spr1\r\n"
              " RR 0 :   1  2     3  4  5     6\r\n"
              " RR 1 :   7  8     9  a  b    ab\r\n");
}

class ChunkEccDlgTest : public dumptest::DumpFixture {};

// Pressed from the debug dialog: two pages of block 25 on channel 0, CE 0,
// whose plane 1 is bad: every chunk of plane 1 reads uncorrectable at every
// level, plane 0 clean.
TEST_F(ChunkEccDlgTest, TheDumpFromTheDebugDialogWritesEveryPage) {
    sim::VxProfile profile = IspProfile();
    profile.factoryBad = {{0, 0, 1, 0x25, 0}};
    profile.readRetryLevels = 2;
    Start(profile);
    const std::string path = Folder() + "/ecc";
    bool seen = false;
    testsupport::WhenModal<Dlg>(
        [&](Dlg& dialog) {
            dialog.control<QLineEdit>(Dlg::IDC_START_BLOCK)->setText("25");
            dialog.control<QLineEdit>(Dlg::IDC_END_BLOCK)->setText("25");
            dialog.control<QLineEdit>(Dlg::IDC_START_PAGE)->setText("7");
            dialog.control<QLineEdit>(Dlg::IDC_END_PAGE)->setText("8");
            EXPECT_EQ(dialog.control<QComboBox>(Dlg::IDC_CE)->count(), 8);
            Vx().SetReceivedLog(true);
            prompter_.queuePath(path);
            dialog.control<QAbstractButton>(Dlg::IDC_CHUNK_ECC)->click();
        },
        &seen);
    Press(CViewCidDlg::IDC_CHUNK_ECC);
    ASSERT_TRUE(seen);
    EXPECT_EQ(Boxes().back(), "Check Chunk ECC status success!");
    const Bytes file = ReadFile(path + ".txt");
    const std::string header =
        "Chunk : "
        "  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F  Spr0"
        "  0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F  Spr1\r\n";
    const std::string level = Repeat("  0", 16) + "     0" + Repeat(" ff", 16) + "    ff\r\n";
    const std::string expected = "Block : 0025, Page : 007 \r\n" + header + " RR 0 : " + level +
                                 " RR 1 : " + level + "Block : 0025, Page : 008 \r\n" + header +
                                 " RR 0 : " + level + " RR 1 : " + level + "\r\n\r\n";
    EXPECT_EQ(std::string(file.begin(), file.end()), expected);
    const auto commands = Of(0x4A);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[1]->sector[4], 8);
    EXPECT_EQ(commands[1]->sector[11], 1);  // 17 x 2 x 2 status bytes in one sector
    EXPECT_EQ(dlg_->Handle(), INVALID_HANDLE_VALUE);
}

// The range is checked before anything opens; a failure in the middle
// keeps the pages read so far.
TEST_F(ChunkEccDlgTest, RangeAndDeviceFailuresAreSaid) {
    sim::VxProfile profile = IspProfile();
    profile.failOpcode = 0x4A;
    profile.failOnCount = 3;
    Start(profile);
    Dlg dialog;
    dialog.owner = dlg_.get();
    dialog.OnInitDialog();
    auto set = [&](const char* sb, const char* eb, const char* sp, const char* ep) {
        dialog.control<QLineEdit>(Dlg::IDC_START_BLOCK)->setText(sb);
        dialog.control<QLineEdit>(Dlg::IDC_END_BLOCK)->setText(eb);
        dialog.control<QLineEdit>(Dlg::IDC_START_PAGE)->setText(sp);
        dialog.control<QLineEdit>(Dlg::IDC_END_PAGE)->setText(ep);
    };
    const struct {
        const char *sb, *eb, *sp, *ep, *said;
    } refused[] = {
        {"", "1", "0", "0", "Please input Start block address!"},
        {"1", "", "0", "0", "Please input End block address!"},
        {"1", "1", "", "0", "Please input Start page address!"},
        {"1", "1", "0", "", "Please input End page address!"},
        {"2", "1", "0", "0", "Please Check Start and End Block/Page address!"},
        {"1", "1", "5", "4", "Please Check Start and End Block/Page address!"},
        {"1", "1Q", "0", "0", "Block and page addresses must be hex numbers from 0 to FFFF"},
    };
    for (const auto& r : refused) {
        set(r.sb, r.eb, r.sp, r.ep);
        dialog.OnButtonChunkECC();
        EXPECT_EQ(Boxes().back(), r.said);
    }
    EXPECT_TRUE(prompter_.asked().empty());

    set("1", "1", "0", "1");
    prompter_.queuePath(Folder() + "/missing/ecc.txt");
    dialog.OnButtonChunkECC();
    EXPECT_EQ(Boxes().back(), "Can't create file " + Folder() + "/missing/ecc.txt");

    // The third status read fails: the two pages before it stay in the file.
    set("1", "2", "0", "1");
    prompter_.queuePath(Folder() + "/part.TXT");
    dialog.OnButtonChunkECC();
    EXPECT_EQ(Boxes().back(), "Vendor Command =>Read Physical  flash Fail!");
    const Bytes file = ReadFile(Folder() + "/part.TXT");
    const std::string text(file.begin(), file.end());
    EXPECT_EQ(text.rfind("Block : 0001, Page : 000 \r\n", 0), 0u);
    EXPECT_NE(text.find("Block : 0001, Page : 001 \r\n"), std::string::npos);
    EXPECT_EQ(text.find("Block : 0002"), std::string::npos);
    EXPECT_EQ(dlg_->Handle(), INVALID_HANDLE_VALUE);
}

}  // namespace

namespace {

// A long range runs off the window's thread: Cancel stops it between two
// pages and keeps the dialog open; the pages read so far stay in the file.
TEST_F(ChunkEccDlgTest, CancelStopsALongRange) {
    Start();
    Dlg dialog;
    dialog.owner = dlg_.get();
    dialog.OnInitDialog();
    dialog.control<QLineEdit>(Dlg::IDC_START_BLOCK)->setText("0");
    dialog.control<QLineEdit>(Dlg::IDC_END_BLOCK)->setText("2C7");
    dialog.control<QLineEdit>(Dlg::IDC_START_PAGE)->setText("0");
    dialog.control<QLineEdit>(Dlg::IDC_END_PAGE)->setText("23F");
    prompter_.queuePath(Folder() + "/long.txt");
    bool running = false, closes = true;
    QTimer::singleShot(0, [&] {
        running = dialog.Running();
        closes = dialog.OnCancel();
    });
    dialog.OnButtonChunkECC();
    EXPECT_TRUE(running);
    EXPECT_FALSE(closes);
    EXPECT_EQ(Boxes().back(), "Chunk ECC dump cancelled");
    EXPECT_FALSE(dialog.Running());
    EXPECT_TRUE(dialog.control(Dlg::IDC_CHUNK_ECC)->isEnabled());
    const Bytes file = ReadFile(Folder() + "/long.txt");
    EXPECT_LT(Of(0x4A).size(), 712u * 576);
    EXPECT_EQ(dlg_->Handle(), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(dialog.OnCancel());
}

// A flash-ID read the firmware refuses and a reply without read-retry
// levels each end the dump with their box before any status read: the
// file stays empty and the port is closed.
TEST_F(ChunkEccDlgTest, NoFlashIdOrNoRetryLevelsEndTheDumpBeforeItsFirstRead) {
    struct Case {
        const char* what;
        int failOpcode;
        uint8_t levels;
        const char* box;
    };
    const Case cases[] = {
        {"flash ID refused", 0x20, 5, "Vendor Command =>Read Flash ID Fail!"},
        {"no retry levels", -1, 0, "Vendor Command =>Retry count is 0!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::VxProfile profile = IspProfile();
        profile.readRetryLevels = c.levels;
        // The third flash-ID read is the dump's own: the scan and the
        // port's inquiry come before it.
        profile.failOpcode = c.failOpcode;
        profile.failOnCount = 3;
        Start(profile);
        Vx().SetReceivedLog(true);
        Dlg dialog;
        dialog.owner = dlg_.get();
        dialog.OnInitDialog();
        const std::string path = Folder() + "/ecc-" + std::to_string(c.levels) + ".txt";
        prompter_.queuePath(path);
        dialog.control<QAbstractButton>(Dlg::IDC_CHUNK_ECC)->click();
        EXPECT_EQ(Boxes().back(), c.box);
        EXPECT_TRUE(Of(0x4A).empty());
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_TRUE(ReadFile(path).empty());
        EXPECT_EQ(dlg_->Handle(), INVALID_HANDLE_VALUE);
        EXPECT_TRUE(dialog.control(Dlg::IDC_CHUNK_ECC)->isEnabled());
    }
}

}  // namespace
