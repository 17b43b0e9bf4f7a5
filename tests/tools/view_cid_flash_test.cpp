// The debug dialog's flash, memory and command-block tools against a
// simulated controller: the block each button sends, the data that come
// back, round trips on flash and memory, and typing errors refused before
// anything reaches the drive.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "controls/hex_edit.h"
#include "devio/vendor_wrappers.h"
#include "settings/debug_setting_dlg.h"
#include "sim/drive/vx_controller.h"
#include "tests/core/devio/scan_support.h"
#include "tests/support/test_claim.h"
#include "tests/tools/dump_fixture.h"
#include "tools/view_cid_dlg.h"

namespace {

using Id = int;
using Bytes = std::vector<uint8_t>;

// Types text into the dialog's fields, presses its buttons and compares the blocks and data the
// simulated controller logged with what the hex view, the fields and the message boxes show.
// Start() must run before the other helpers, as it brings up the controller and the dialog.
// Address(), Command() and View() prepare a tool's input, Press() runs it, and Blocks(), Of(),
// Shown(), Text() and Boxes() give the result. Turning the received log on again empties it, so a
// test can look at one press alone.
class ViewCidFlashTest : public dumptest::DumpFixture {
  protected:
    void SetUp() override {
        DumpFixture::SetUp();
        // The chip code is a global that outlives the test, so it is kept here and put back in
        // TearDown().
        savedChip_ = g_ChipCode;
        // With 2424 the read and translate blocks carry the soft mode in byte 14 and the step size
        // in byte 15. A test that wants those bytes at 0 changes the code after Start().
        g_ChipCode = 2424;
    }
    void TearDown() override {
        g_ChipCode = savedChip_;
        DumpFixture::TearDown();
    }

    // One VX controller on port 1 (its ISP running unless told), the dialog on
    // it, and the controller keeping what it took.
    void Start(sim::VxProfile profile = IspProfile()) {
        DumpFixture::Start(profile);
        // A failed ASSERT inside the base Start() returns from that function alone. Without this
        // check the next line would use a controller that may not exist.
        if (HasFatalFailure()) return;
        Vx().SetReceivedLog(true);
    }

    // The command blocks the controller took, first 16 bytes each.
    std::vector<Bytes> Blocks() {
        // The bytes are copied out of the log, so the result stays usable after the log is emptied
        // for another press.
        std::vector<Bytes> blocks;
        for (const auto& r : Vx().received())
            blocks.emplace_back(r.sector.begin(), r.sector.begin() + 16);
        return blocks;
    }
    // Block, Page, Chunk, Retry, Intlv, G.P, Option.
    void Address(const char* block, const char* page, const char* chunk, const char* retry,
                 const char* intlv, const char* gp, const char* option) {
        // The ids pair with the texts by position. Both arrays and the loop bound of 7 have to
        // change together if a field is added.
        const Id ids[] = {CViewCidDlg::IDC_BLOCK, CViewCidDlg::IDC_PAGE,  CViewCidDlg::IDC_CHUNK,
                          CViewCidDlg::IDC_RETRY, CViewCidDlg::IDC_INTLV, CViewCidDlg::IDC_GP,
                          CViewCidDlg::IDC_OPTION};
        const char* texts[] = {block, page, chunk, retry, intlv, gp, option};
        for (int i = 0; i < 7; ++i) Set(ids[i], texts[i]);
    }
    // Fills the sixteen command-byte fields, whose ids must be consecutive from IDC_CMD_ARG0.
    // Bytes the caller leaves out are typed as 0, so nothing of an earlier block remains: a list
    // of six bytes gives a block with byte 11 = 0. The list must not be longer than sixteen.
    void Command(std::initializer_list<uint8_t> bytes) {
        int i = 0;
        // The fields take hex, so 0x2B is typed as "2b" and 0x0A as plain "a".
        for (uint8_t b : bytes) Set(CViewCidDlg::IDC_CMD_ARG0 + i++, QString::number(b, 16));
        for (; i < 16; ++i) Set(CViewCidDlg::IDC_CMD_ARG0 + i, "0");
    }
    Bytes Shown() { return dlg_->HexViewData(); }
    // Puts the bytes into the view, the source of the data for the write tools. Tests also load a
    // few zeros before a read, so that old contents can't pass for the data read back.
    void View(const Bytes& data) {
        dlg_->ShowInHexView(data.data(), static_cast<int>(data.size()));
    }
    std::string Text(Id id) { return dlg_->control<QLineEdit>(id)->text().toStdString(); }

    int32_t savedChip_ = 0;
};

Bytes Pattern(size_t size, uint8_t seed) {
    return vendortest::Pattern(size, seed);
}

// The block each tool builds from the fields, and what it shows.
TEST_F(ViewCidFlashTest, EachToolSendsItsBlockFromTheFields) {
    Start();
    // The indexes chosen here, 2 and 5, are the values expected in bytes 14 and 15.
    dlg_->control<QComboBox>(CViewCidDlg::IDC_SOFT_MODE)->setCurrentIndex(2);
    dlg_->control<QComboBox>(CViewCidDlg::IDC_STEP_SZ)->setCurrentIndex(5);
    // The fields are hex and spread over the block. Block 0010 fills bytes 2 and 3; page 103 is
    // split, 03 in byte 4 and 01 in byte 7. Chunk goes to byte 5, Retry to 6, Intlv to 8, G.P to 9
    // and 10 and Option to 13. Different values show up a field that lands in the wrong byte.
    Address("0010", "103", "4", "7", "40", "9", "5");
    // The LBA is decimal, unlike the other fields: 100000 is 0x000186A0, so TransLBA carries 00 01
    // 86 A0 in bytes 2 to 5.
    Set(CViewCidDlg::IDC_LBA, "100000");
    // Byte 0 gives the direction, F0 for reading or no data out and F1 for data out. Byte 11 is
    // usually the sector count, but Write Mem names 2 there and sends 512 bytes. It also leaves
    // G.P out, and the erase leaves out the sector count, soft mode and step size. TransLBA has to
    // stay last, because the checks after the loop read its reply from the view.
    const struct {
        const char* name;
        Id button;
        Bytes block;
        size_t dataOut;  // bytes of the data-out phase (0: data in or none)
    } cases[] = {
        {"Read Flash",
         CViewCidDlg::IDC_READ_FLASH,
         {0xF0, 0x0A, 0x00, 0x10, 0x03, 0x04, 0x07, 0x01, 0x40, 0x00, 0x09, 0x03, 0x00, 0x05, 0x02,
          0x05},
         0},
        {"Page Trans",
         CViewCidDlg::IDC_PAGE_TRANS,
         {0xF0, 0x33, 0x00, 0x10, 0x03, 0x04, 0x07, 0x01, 0x40, 0x00, 0x09, 0x03, 0x00, 0x05, 0x02,
          0x05},
         0},
        {"Erase Flash",
         CViewCidDlg::IDC_ERASE_FLASH,
         {0xF0, 0x0C, 0x00, 0x10, 0x03, 0x04, 0x07, 0x01, 0x40, 0x00, 0x09, 0x00, 0x00, 0x05, 0x00,
          0x00},
         0},
        {"Write Mem",
         CViewCidDlg::IDC_WRITE_MEM,
         {0xF1, 0xFF, 0x00, 0x10, 0x03, 0x04, 0x07, 0x01, 0x40, 0x00, 0x00, 0x02, 0x00, 0x05, 0x00,
          0x00},
         512},
        {"Read SFR",
         CViewCidDlg::IDC_READ_SFR,
         {0xF0, 0x26, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
         0},
        {"Write WPRO",
         CViewCidDlg::IDC_WRITE_WPRO,
         {0xF1, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
         512},
        {"TransLBA",
         CViewCidDlg::IDC_TRANS_LBA,
         {0xF0, 0x32, 0x00, 0x01, 0x86, 0xA0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptying the log for each case keeps a tool that sends nothing from passing on the block
        // of the one before.
        Vx().SetReceivedLog(true);
        Press(c.button);
        const auto blocks = Blocks();
        // The last block is read below, so an empty log has to end the test here. The message
        // boxes are printed because they may tell why the tool sent nothing.
        ASSERT_FALSE(blocks.empty()) << ::testing::PrintToString(Boxes());
        EXPECT_EQ(blocks.back(), c.block);
        EXPECT_EQ(Vx().received().back().data.size(), c.dataOut);
        EXPECT_EQ(dlg_->Handle(), INVALID_HANDLE_VALUE) << "the port is closed after each tool";
    }
    EXPECT_EQ(Shown()[0], 0x00);  // TransLBA: the LBA back, big-endian
    EXPECT_EQ(Shown()[1], 0x01);
    EXPECT_EQ(Shown()[2], 0x86);
    EXPECT_EQ(Shown()[3], 0xA0);
}

// Without the chip codes that take them, bytes 14 and 15 stay 0.
TEST_F(ViewCidFlashTest, OtherChipsSendNoSoftModeOrStepSize) {
    Start();
    g_ChipCode = 2300;
    // Both combo boxes get a nonzero index, so the zeros expected below can't come from the
    // selections themselves.
    dlg_->control<QComboBox>(CViewCidDlg::IDC_SOFT_MODE)->setCurrentIndex(3);
    dlg_->control<QComboBox>(CViewCidDlg::IDC_STEP_SZ)->setCurrentIndex(8);
    Press(CViewCidDlg::IDC_READ_FLASH);
    ASSERT_FALSE(Blocks().empty());
    EXPECT_EQ(Blocks().back()[14], 0);
    EXPECT_EQ(Blocks().back()[15], 0);
}

// "Die-Base" reads the page as system data (F0 12): the block, the plane
// from the top bits of "Intlv", read type 17, the whole page number, no
// soft-mode bytes; and it keeps "Write Flash" away from the page.
TEST_F(ViewCidFlashTest, DieBaseReadsThePageAsSystemData) {
    Start();
    dlg_->control<QComboBox>(CViewCidDlg::IDC_SOFT_MODE)->setCurrentIndex(2);
    const Bytes data = Pattern(16384, 11);
    // The address runs channel, CE, plane, block, page. The data go to plane 1, which is what the
    // top two bits of Intlv 45 select: 0x45 >> 6 = 1.
    ASSERT_TRUE(Vx().flash().Program({0, 0, 1, 0x21, 0x103}, data.data(), 16384));
    Address("21", "103", "4", "7", "45", "9", "5");
    dlg_->control<QAbstractButton>(CViewCidDlg::IDC_DIE_BASE)->click();
    EXPECT_FALSE(dlg_->control(CViewCidDlg::IDC_WRITE_FLASH)->isEnabled());
    Press(CViewCidDlg::IDC_READ_FLASH);
    const auto blocks = Blocks();
    ASSERT_FALSE(blocks.empty());
    // Byte 5 holds the plane, byte 8 the read type 0x11 = 17, and bytes 9 and 10 the whole page
    // 0x0103. Chunk, Retry, G.P, Option and the low bits of Intlv were typed with nonzero values
    // to show that this block doesn't carry them.
    EXPECT_EQ(blocks.back(),
              (Bytes{0xF0, 0x12, 0x00, 0x21, 0, 0x01, 0, 0, 0x11, 0x01, 0x03, 0x03, 0, 0, 0, 0}));
    // Byte 11 asks for 3 sectors, so the view holds the first 1536 bytes of the page.
    EXPECT_EQ(Shown(), Bytes(data.begin(), data.begin() + 3 * 512));
    EXPECT_TRUE(prompter_.shown().empty());

    // Unchecked, the same fields read the flash page itself again.
    dlg_->control<QAbstractButton>(CViewCidDlg::IDC_DIE_BASE)->click();
    EXPECT_TRUE(dlg_->control(CViewCidDlg::IDC_WRITE_FLASH)->isEnabled());
    Press(CViewCidDlg::IDC_READ_FLASH);
    EXPECT_EQ(Blocks().back()[1], 0x0A);
}

// A page written from the view reads back, can't be written twice, and
// reads erased after its block is erased; the buffer size sets the read.
TEST_F(ViewCidFlashTest, FlashWriteReadEraseRoundTrip) {
    Start();
    Address("0020", "5", "0", "0", "0", "9", "0");  // CE 1, channel 1, both planes
    const Bytes data = Pattern(40000, 3);           // more than a page: only the page is sent
    View(data);
    Press(CViewCidDlg::IDC_WRITE_FLASH);
    EXPECT_EQ(Boxes().back(), "Write Flash OK");
    // 32 sectors a page on each of the two planes: 64.
    const auto writes = Of(0x0B);
    ASSERT_EQ(writes.size(), 1u);
    // Two planes of 32 sectors make 64, or 32768 bytes. The 40000 bytes of the view are cut there,
    // and the log must show exactly that first part.
    EXPECT_EQ(writes[0]->sector[11], 64);
    EXPECT_EQ(writes[0]->data, Bytes(data.begin(), data.begin() + 64 * 512));
    dlg_->control<QComboBox>(CViewCidDlg::IDC_BUFFER_SIZE)->setCurrentIndex(3);  // 8K

    Press(CViewCidDlg::IDC_READ_FLASH);
    // The 8K selection reads 17 sectors, one more than the 16 that make up 8 KiB, so 8704 bytes
    // are shown.
    EXPECT_EQ(Shown(), Bytes(data.begin(), data.begin() + 17 * 512));
    // The same page again without an erase: the flash refuses the program.
    View(Pattern(512, 9));
    Press(CViewCidDlg::IDC_WRITE_FLASH);
    EXPECT_EQ(Boxes().back(), "Write Flash Fail");

    // The fields still hold the address of the write, so the erase and the reads around it meet
    // the same block on the same die.
    Press(CViewCidDlg::IDC_ERASE_FLASH);
    Press(CViewCidDlg::IDC_READ_FLASH);
    // Erased flash reads as 0xFF, so a read that failed and left the old pattern in the view would
    // show here.
    EXPECT_EQ(Shown(), Bytes(17 * 512, 0xFF));
    // ... and takes a program again.
    View(Pattern(512, 9));
    Press(CViewCidDlg::IDC_WRITE_FLASH);
    EXPECT_EQ(Boxes().back(), "Write Flash OK");
}

// The Block field gives the upper half of a 32-bit memory address: 2010 becomes 0x20100000 while
// Page and Chunk are 0. One sector goes out although the view holds 1500 bytes. The controller's
// memory is checked directly first, so a fault in the write can be told from one in the typed read
// that follows.
TEST_F(ViewCidFlashTest, MemoryWrittenByAddressReadsBackThroughATypedBlock) {
    Start();
    Address("2010", "0", "0", "0", "0", "0", "0");
    const Bytes data = Pattern(1500, 7);
    View(data);
    Press(CViewCidDlg::IDC_WRITE_MEM);
    Bytes memory(512);
    Vx().ReadMemory(0x20100000, memory.data(), 512);
    EXPECT_EQ(memory, Bytes(data.begin(), data.begin() + 512));

    View(Bytes(16, 0));
    // The typed block names the same address in bytes 2 to 5 and one sector in byte 11.
    Command({0xF0, 0x2A, 0x20, 0x10, 0x00, 0x00, 0, 0, 0, 0, 0, 0x01});
    Press(CViewCidDlg::IDC_SCSI_READ);
    EXPECT_EQ(Shown(), Bytes(data.begin(), data.begin() + 512));
    EXPECT_EQ(Blocks().back()[1], 0x2A);
}

// The register read returns one sector in two parts: byte 0 holds the firmware state, and the
// upper 256 bytes repeat the first 256 that Write WPRO sent. The write must therefore come first.
TEST_F(ViewCidFlashTest, WriteProtectRegistersShowInTheRegisterRead) {
    Start();
    const Bytes data = Pattern(512, 11);
    View(data);
    Press(CViewCidDlg::IDC_WRITE_WPRO);
    Press(CViewCidDlg::IDC_READ_SFR);
    const Bytes shown = Shown();
    ASSERT_EQ(shown.size(), 512u);
    EXPECT_EQ(shown[0], 2) << "the firmware state: ISP";
    EXPECT_TRUE(std::equal(shown.begin() + 256, shown.end(), data.begin()));
}

// Page Trans and G.P steps: the global page names die, plane and page.
TEST_F(ViewCidFlashTest, GlobalPageStepsWrapAtTheBlocksPagesAndTranslate) {
    Start();
    // Global page 17 of 16 dies: position 1 (channel 1), page 1.
    const Bytes data = Pattern(16384, 5);
    ASSERT_TRUE(Vx().flash().Program({1, 0, 0, 0x10, 1}, data.data(), 16384));
    // G.P is typed in hex, so 10 is global page 16 and a step up gives 17, shown as 0011.
    Address("10", "0", "0", "0", "0", "10", "0");
    Press(CViewCidDlg::IDC_GP_UP);
    EXPECT_EQ(Text(CViewCidDlg::IDC_GP), "0011");
    EXPECT_EQ(Shown(), Bytes(data.begin(), data.begin() + 3 * 512));
    const auto blocks = Blocks();
    // The block before the last is looked at below, so at least two must be there or the index
    // would wrap.
    ASSERT_GE(blocks.size(), 2u);
    EXPECT_EQ(blocks[blocks.size() - 2][1], 0x20) << "the flash ID gives the page count first";
    // 64 pages a block in this reply: 0 steps down to 63.
    Set(CViewCidDlg::IDC_GP, "0");
    Press(CViewCidDlg::IDC_GP_DOWN);
    EXPECT_EQ(Text(CViewCidDlg::IDC_GP), "003F");
}

// The step buttons rewrite a field in its own format, and all but the Retry buttons then read the
// page. The limits differ: Block, Chunk and Retry stay at 0 when stepped down, Chunk wraps from F
// to 0 when stepped up, and Page carries from FF to 100. A field already at its lower limit still
// causes a read, as the cases for Block and Chunk show.
TEST_F(ViewCidFlashTest, FieldStepsRewriteTheFieldAndReadWhereTheyShould) {
    Start();
    const struct {
        const char* name;
        Id field;
        const char* before;
        Id button;
        const char* after;
        bool reads;
    } cases[] = {
        {"Block down from 0", CViewCidDlg::IDC_BLOCK, "0", CViewCidDlg::IDC_BLOCK_DOWN, "0000",
         true},
        {"Block up", CViewCidDlg::IDC_BLOCK, "1FF", CViewCidDlg::IDC_BLOCK_UP, "0200", true},
        {"Page carry", CViewCidDlg::IDC_PAGE, "FF", CViewCidDlg::IDC_PAGE_UP, "100", true},
        {"Chunk up from 15", CViewCidDlg::IDC_CHUNK, "F", CViewCidDlg::IDC_CHUNK_UP, "0", true},
        {"Chunk down from 0", CViewCidDlg::IDC_CHUNK, "0", CViewCidDlg::IDC_CHUNK_DOWN, "0", true},
        {"Retry down from 0", CViewCidDlg::IDC_RETRY, "0", CViewCidDlg::IDC_RETRY_DOWN, "0", false},
        {"Retry up", CViewCidDlg::IDC_RETRY, "9", CViewCidDlg::IDC_RETRY_UP, "A", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every address field starts from 0 again, because the case before left its stepped value
        // behind.
        Address("0", "0", "0", "0", "0", "0", "0");
        Set(c.field, c.before);
        Vx().SetReceivedLog(true);
        Press(c.button);
        EXPECT_EQ(Text(c.field), c.after);
        // Just the flash page reads (0x0A) are counted, so other commands sent on the way don't
        // disturb the result.
        EXPECT_EQ(Of(0x0A).size(), c.reads ? 1u : 0u);
    }
    // The page read follows the stepped value.
    Address("0", "FF", "0", "0", "0", "0", "0");
    Vx().SetReceivedLog(true);
    Press(CViewCidDlg::IDC_PAGE_UP);
    ASSERT_EQ(Of(0x0A).size(), 1u);
    // Page 0x100 is split over two bytes, 00 in byte 4 and 01 in byte 7. A read that still used FF
    // would have FF and 00 there.
    EXPECT_EQ(Of(0x0A)[0]->sector[4], 0x00);
    EXPECT_EQ(Of(0x0A)[0]->sector[7], 0x01);
}

// Typing errors are refused with a message before the port is opened.
TEST_F(ViewCidFlashTest, BadFieldsAreRefusedBeforeAnythingIsSent) {
    Start();
    // Each case spoils one field and presses a tool that uses it, so the message must name that
    // field and its range. The same value can be fine elsewhere: 100 is too large for Chunk, which
    // must fit a byte, but not for Page. Command bytes are counted from 0 in the messages.
    const struct {
        const char* name;
        Id field;
        const char* text;
        Id button;
        const char* message;
    } cases[] = {
        {"non-hex block", CViewCidDlg::IDC_BLOCK, "12G", CViewCidDlg::IDC_READ_FLASH,
         "Block must be a hex number from 0 to FFFF"},
        {"empty page", CViewCidDlg::IDC_PAGE, "", CViewCidDlg::IDC_WRITE_FLASH,
         "Page must be a hex number from 0 to FFFF"},
        {"chunk past a byte", CViewCidDlg::IDC_CHUNK, "100", CViewCidDlg::IDC_ERASE_FLASH,
         "Chunk must be a hex number from 0 to FF"},
        {"G.P past 16 bits", CViewCidDlg::IDC_GP, "10000", CViewCidDlg::IDC_PAGE_TRANS,
         "G.P must be a hex number from 0 to FFFF"},
        {"block past 16 bits", CViewCidDlg::IDC_BLOCK, "12345", CViewCidDlg::IDC_WRITE_MEM,
         "Block must be a hex number from 0 to FFFF"},
        {"command byte past FF", CViewCidDlg::IDC_CMD_ARG0 + 3, "1FF", CViewCidDlg::IDC_SCSI_READ,
         "Command byte 3 must be a hex byte (0 to FF)"},
        {"empty command byte", CViewCidDlg::IDC_CMD_ARG0, "", CViewCidDlg::IDC_SCSI_WRITE,
         "Command byte 0 must be a hex byte (0 to FF)"},
        {"non-decimal LBA", CViewCidDlg::IDC_LBA, "12AB", CViewCidDlg::IDC_L_READ,
         "LBA must be a decimal number"},
        {"empty LBA", CViewCidDlg::IDC_LBA, "", CViewCidDlg::IDC_TRANS_LBA,
         "Please input LBA Address!!"},
        {"zero count", CViewCidDlg::IDC_COUNT, "0", CViewCidDlg::IDC_L_WRITE,
         "Count must be from 1 to 65535 sectors"},
        {"non-hex fill", CViewCidDlg::IDC_FILL, "XY", CViewCidDlg::IDC_FILL_DATA,
         "The fill value must be one to four hex digits"},
        {"empty start page", CViewCidDlg::IDC_START_PAGE, "", CViewCidDlg::IDC_WRITE_BLOCK,
         "Please input Start Page address!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Address("0", "0", "0", "0", "0", "0", "0");
        Command({0xF0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2});
        Set(CViewCidDlg::IDC_LBA, "0");
        Set(CViewCidDlg::IDC_COUNT, "1");
        Set(CViewCidDlg::IDC_START_PAGE, "0");
        Set(CViewCidDlg::IDC_END_PAGE, "0");
        // The bad text must be typed after the good values above, or they would overwrite it. With
        // those in place the spoiled field is the one thing left to complain about.
        Set(c.field, c.text);
        rig_->drive(0)->SetCommandLog(true);
        Vx().SetReceivedLog(true);
        Press(c.button);
        EXPECT_EQ(Boxes().back(), c.message);
        // The drive's own log is checked here rather than the controller's blocks, so a command
        // that isn't a vendor block would be noticed too.
        EXPECT_TRUE(rig_->drive(0)->CommandLog().empty());
    }
}

// A page of 256 sectors or more is refused before any write.
TEST_F(ViewCidFlashTest, APageTooLargeForOneCommandIsNeverWritten) {
    sim::VxProfile profile = IspProfile();
    profile.geometry.pageBytes = 32768;  // 64 sectors a plane
    // 32768 bytes are 64 sectors, and 64 on each of 4 planes make 256. The sector count has the
    // single byte 11 of the block, which ends at 255.
    profile.geometry.planes = 4;
    Start(profile);
    View(Pattern(4096, 1));
    // The page range is valid, so Write Block can't be stopped by its range check before it
    // reaches the page size.
    Set(CViewCidDlg::IDC_START_PAGE, "0");
    Set(CViewCidDlg::IDC_END_PAGE, "1");
    for (Id button : {CViewCidDlg::IDC_WRITE_FLASH, CViewCidDlg::IDC_WRITE_BLOCK}) {
        SCOPED_TRACE(button);
        Vx().SetReceivedLog(true);
        Press(button);
        EXPECT_EQ(Boxes().back(), "It exceeds 256 sectorperpage");
        EXPECT_TRUE(Of(0x0B).empty());
        ASSERT_FALSE(Blocks().empty());
        // The page size comes from the flash ID, so that one read has to go out before the tool
        // can refuse.
        EXPECT_EQ(Blocks().back()[1], 0x20) << "the flash ID read is the last command";
    }
}

// Write Block sends the view to each page from Start to End, both included: 2 to 4 gives three
// writes with page numbers 2, 3 and 4 in byte 4. Each carries the same 64 sectors, since the view
// isn't divided among the pages. Bad ranges are tried afterwards and must write nothing.
TEST_F(ViewCidFlashTest, WriteBlockWritesEachPageOfTheRange) {
    Start();
    Address("30", "0", "0", "0", "0", "0", "0");
    const Bytes data = Pattern(32768, 2);
    View(data);
    Set(CViewCidDlg::IDC_START_PAGE, "2");
    Set(CViewCidDlg::IDC_END_PAGE, "4");
    Press(CViewCidDlg::IDC_WRITE_BLOCK);
    EXPECT_EQ(Boxes().back(), "Write Block OK");
    const auto writes = Of(0x0B);
    ASSERT_EQ(writes.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(writes[i]->sector[4], 2 + i);
        EXPECT_EQ(writes[i]->sector[11], 64);
        EXPECT_EQ(writes[i]->data, data);
    }
    // The buffer is longer than the 16384 data bytes of a plane's page, and just those are
    // compared. Plane 1 must hold the second half of the view, from byte 16384 on.
    Bytes page(18592);
    ASSERT_TRUE(Vx().flash().Read({0, 0, 1, 0x30, 3}, page.data()));
    EXPECT_TRUE(std::equal(page.begin(), page.begin() + 16384, data.begin() + 16384));

    // The page fields are hex, so 40 is page 64, one past the last page of a 64-page block.
    const struct {
        const char* start;
        const char* end;
        const char* message;
    } bad[] = {{"5", "4", "Please Check Start and End Page address!"},
               {"0", "40", "Start or End Page address exceeds page number per block!"},
               {"0", "", "Please input End Page address!"}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b.message);
        Vx().SetReceivedLog(true);
        Set(CViewCidDlg::IDC_START_PAGE, b.start);
        Set(CViewCidDlg::IDC_END_PAGE, b.end);
        Press(CViewCidDlg::IDC_WRITE_BLOCK);
        EXPECT_EQ(Boxes().back(), b.message);
        EXPECT_TRUE(Of(0x0B).empty());
    }
}

// Typed blocks: a write in 64 KiB pieces numbered in byte 10, and a block
// that asks for no data sending none whatever the view holds.
TEST_F(ViewCidFlashTest, TypedWritesGoInPiecesOrAlone) {
    Start();
    const Bytes data = Pattern(65536 + 1024, 4);
    View(data);
    Command({0xF1, 0x2B, 0x00, 0x00, 0x40, 0x00, 0, 0, 0, 0, 0, 0x80});
    Press(CViewCidDlg::IDC_SCSI_WRITE);
    const auto pieces = Of(0x2B);
    // 65536 + 1024 bytes are 130 sectors, sent as 128 and 2. Byte 11 holds the sectors of the
    // piece and byte 10 its number, starting at 0.
    ASSERT_EQ(pieces.size(), 2u) << ::testing::PrintToString(Boxes());
    EXPECT_EQ(pieces[0]->sector[10], 0);
    EXPECT_EQ(pieces[0]->sector[11], 128);
    EXPECT_EQ(pieces[0]->data, Bytes(data.begin(), data.begin() + 65536));
    EXPECT_EQ(pieces[1]->sector[10], 1);
    EXPECT_EQ(pieces[1]->sector[11], 2);
    EXPECT_EQ(pieces[1]->data, Bytes(data.begin() + 65536, data.end()));
    // The typed count 80 is replaced by that of the whole view: 130 is 0x82, with the low byte in
    // field 11 and the high byte in field 10.
    EXPECT_EQ(Text(CViewCidDlg::IDC_CMD_ARG0 + 11), "82");  // 130 sectors
    EXPECT_EQ(Text(CViewCidDlg::IDC_CMD_ARG0 + 10), "0");

    // A vendor block with byte 11 = 0 goes alone.
    Vx().SetReceivedLog(true);
    // The view still holds the 66560 bytes from above, so the empty data phase below shows that
    // the block decides and not the view.
    Command({0xF1, 0x2B, 0x00, 0x00, 0x40, 0x00});
    Press(CViewCidDlg::IDC_SCSI_WRITE);
    ASSERT_EQ(Of(0x2B).size(), 1u);
    EXPECT_TRUE(Of(0x2B)[0]->data.empty());

    // A WRITE(10) of length 0: only the block goes, no data phase of the view.
    rig_->drive(0)->SetCommandLog(true);
    Command({0x2A, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00});
    Press(CViewCidDlg::IDC_SCSI_WRITE);
    // The largest data-out transfer tells the two cases apart. The block itself travels as one
    // sector of 512 bytes, while sending the view would give a larger transfer.
    size_t largest = 0;
    for (const auto& r : rig_->drive(0)->CommandLog()) {
        if (r.direction == sim::Direction::kOut) largest = std::max<size_t>(largest, r.dataLength);
    }
    EXPECT_EQ(largest, 512u);
    // The count field keeps its 0 here, unlike in the write above, where it was rewritten from the
    // view.
    EXPECT_EQ(Text(CViewCidDlg::IDC_CMD_ARG0 + 11), "0");
}

// The controller takes a data phase only of the size its block names (the
// erase's status sector and the memory port's one sector being the sizes
// it names otherwise), on both roads.
TEST_F(ViewCidFlashTest, TheControllerRefusesADataPhaseItsBlockDoesNotName) {
    Start();
    // Most blocks must come with byte 11 times 512 bytes: 3 sectors for 0x0A means 1536, and 512
    // is refused. The erase names 0 sectors and takes 512 bytes, and the memory port (0xFF) names
    // 2 and takes 512. Both lengths that are too short and lengths that are too long are tried.
    const struct {
        uint8_t direction, opcode, sectors;
        uint32_t length;
        bool taken;
    } cases[] = {
        {0xF0, 0x26, 1, 512, true},    {0xF0, 0x26, 1, 1024, false},   {0xF0, 0x26, 2, 512, false},
        {0xF0, 0x0A, 3, 1536, true},   {0xF0, 0x0A, 3, 512, false},    {0xF0, 0x33, 2, 1024, true},
        {0xF0, 0x33, 2, 1536, false},  {0xF0, 0x0C, 0, 512, true},     {0xF0, 0x0C, 0, 1024, false},
        {0xF1, 0xFF, 2, 512, true},    {0xF1, 0xFF, 2, 1024, false},   {0xF1, 0xFF, 1, 512, false},
        {0xF1, 0x0B, 64, 32768, true}, {0xF1, 0x0B, 64, 16384, false}, {0xF1, 0x10, 1, 512, true},
        {0xF1, 0x10, 1, 1024, false},
    };
    // Flash can't be programmed twice without an erase, so the number goes up with every command
    // and isn't reset for the second road. Two rounds of 16 cases use 0x40 to 0x5F, which fits the
    // single byte 3.
    uint16_t block = 0x40;
    for (bool direct : {false, true}) {
        // The setting picks the road and must be in place before the handle is opened and its
        // transport mode is asked for.
        SettingFlags.Vavira = direct ? 1 : 0;
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << (direct ? "direct " : "mailbox ") << std::hex << int(c.opcode) << " x"
                         << int(c.sectors) << " " << std::dec << c.length);
            DriveHandle handle;
            ASSERT_EQ(OpenDriveHandle(testsupport::TestClaim(1).pass(), 1, &handle, 1), 1);
            uint8_t b[16] = {c.direction, c.opcode};
            b[3] = static_cast<uint8_t>(block++);  // a fresh block for each page write
            b[11] = c.sectors;
            Bytes data(c.length, 0x3C);
            CmdStatus status{};
            const int ok = VRX_VDR_CMD(&status, handle, b, sizeof b, data.data(), c.length, 30,
                                       c.direction == 0xF0 ? kVendorReadData : kVendorWriteData,
                                       GetTransportMode(handle));
            // The handle is closed before the result is checked, so the next case opens the port
            // afresh.
            CloseDriveHandle(1, handle, 1);
            EXPECT_EQ(ok != 0, c.taken);
        }
    }
    // The setting is global, so it goes back to the mailbox road for the tests that follow.
    SettingFlags.Vavira = 0;
}

// Fill Data overwrites the view with 5A without changing its size of 1024 bytes. Writing 3 sectors
// needs 1536, so the last 512 bytes reach the drive as zeros. The view is replaced before the
// read, so the match can come just from the drive.
TEST_F(ViewCidFlashTest, SectorsWrittenFromTheViewReadBack) {
    Start();
    Set(CViewCidDlg::IDC_FILL, "5A");
    View(Bytes(1024, 0));
    Press(CViewCidDlg::IDC_FILL_DATA);
    Set(CViewCidDlg::IDC_LBA, "2048");
    Set(CViewCidDlg::IDC_COUNT, "3");  // one sector more than the view: zeros
    Press(CViewCidDlg::IDC_L_WRITE);
    EXPECT_EQ(dlg_->control<QLabel>(CViewCidDlg::IDC_RESULT_TEXT)->text().left(8), "Write : ");
    View(Bytes(16, 0));
    Press(CViewCidDlg::IDC_L_READ);
    Bytes want(1024, 0x5A);
    want.resize(1536, 0);
    EXPECT_EQ(Shown(), want);
    EXPECT_EQ(dlg_->control<QLabel>(CViewCidDlg::IDC_RESULT_TEXT)->text().left(7), "Read : ");
}

// The flash ID reply decides what Read Par does. With ISP running and the parameter flag set it
// sends 0x04; with ISP but no flag it reads the info block as a plain flash page with 0x0A;
// without ISP it stops with a message.
TEST_F(ViewCidFlashTest, ReadParTakesTheBlockTheFlashIdNames) {
    const struct {
        const char* name;
        bool isp, flag;
        uint8_t opcode;  // 0: none sent after the flash ID
        const char* message;
    } cases[] = {{"parameter block", true, true, 0x04, nullptr},
                 {"info block raw", true, false, 0x0A, nullptr},
                 {"none", false, false, 0, "Info Block is not exist!!"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VxProfile profile = c.isp ? IspProfile() : sim::VxProfile{};
        profile.parameterFlag = c.flag;
        // Each case has its own profile and therefore starts the controller and the dialog again.
        // The blocks looked at below belong to that start.
        Start(profile);
        Press(CViewCidDlg::IDC_READ_PAR);
        // The flash ID decides, then the one read it names (if any).
        const auto blocks = Blocks();
        ASSERT_GE(blocks.size(), 2u);
        if (c.opcode == 0) {
            EXPECT_EQ(blocks.back()[1], 0x20);
            EXPECT_EQ(Boxes().back(), c.message);
            continue;
        }
        EXPECT_EQ(blocks[blocks.size() - 2][1], 0x20);
        EXPECT_EQ(blocks.back()[1], c.opcode);
        const Bytes last = blocks.back();
        EXPECT_EQ(Shown().size(), 512u);
        if (c.opcode == 0x0A) {
            EXPECT_EQ(last[3], 2) << "the first ISP copy's block";
        } else {
            EXPECT_EQ(Shown()[12], 0xA2) << "the DRAM setting of the block";
        }
    }
}

// Erase All is run three times: refused and then accepted by the user, then with a drive that
// disappears midway, and last without ISP. The success message may appear just when every block
// was erased.
TEST_F(ViewCidFlashTest, EraseAllAsksThenErasesEveryBlockOrStopsAtTheFirstFailure) {
    sim::VxProfile profile = IspProfile();
    // Twelve blocks keep the run short and make the expected number of erases exact.
    profile.geometry.blocksPerPlane = 12;
    Start(profile);
    // Block 9 is given data first, so the 0xFF read later proves that it was really erased and
    // wasn't empty from the start.
    ASSERT_TRUE(Vx().flash().Program({0, 0, 0, 9, 0}, Pattern(512, 1).data(), 512));
    // The answer has to be queued before the press, because the question comes up while Press() is
    // still running.
    prompter_.queueAnswer(ui::IDCANCEL);
    Press(CViewCidDlg::IDC_ERASE_ALL);
    EXPECT_TRUE(Of(0x0C).empty());

    prompter_.queueAnswer(ui::IDOK);
    Press(CViewCidDlg::IDC_ERASE_ALL);
    ASSERT_EQ(Of(0x0C).size(), 12u);
    // The twelfth erase names block 11, so the blocks are taken in rising order from 0.
    EXPECT_EQ(Of(0x0C)[11]->sector[3], 11);
    EXPECT_EQ(Boxes().back(), "Erase All Block success!");
    EXPECT_EQ(scantest::Sleeps().back(), 3000u);
    Bytes page(18592);
    Vx().flash().Read({0, 0, 0, 9, 0}, page.data());
    EXPECT_EQ(page[0], 0xFF);

    // The fifth erase finds the drive gone: four erased, no success.
    profile.goneOpcode = 0x0C;
    // The count applies to the erase opcode: the fifth one isn't taken, so blocks 0 to 3 are
    // logged and the message names block 0x4.
    profile.goneOnCount = 5;
    Start(profile);
    prompter_.queueAnswer(ui::IDOK);
    Press(CViewCidDlg::IDC_ERASE_ALL);
    EXPECT_EQ(Of(0x0C).size(), 4u);
    EXPECT_EQ(Boxes().back(), "Erase Block 0x4 Fail");

    // Not in ISP: nothing to ask, nothing erased.
    Start(sim::VxProfile{});
    Press(CViewCidDlg::IDC_ERASE_ALL);
    EXPECT_EQ(Boxes().back(), "It is not ISP mode, can't erase all block");
    EXPECT_TRUE(Of(0x0C).empty());
}

// The range of blocks and the wording of the question depend on the firmware state. With ISP the
// flash ID reply gives the last block, 0 in this setup, so one erase is sent. Without ISP eight
// are sent.
TEST_F(ViewCidFlashTest, EraseInfoErasesTheInfoBlocksAfterItsQuestion) {
    Start();
    prompter_.queueAnswer(ui::IDOK);
    Press(CViewCidDlg::IDC_ERASE_INFO);
    EXPECT_EQ(prompter_.shown()[0].text, "Erase Info and ISP Block?");
    ASSERT_EQ(Of(0x0C).size(), 1u);  // blocks 0 .. the block the reply names (0)
    EXPECT_EQ(Boxes().back(), "Erase Info Block Success!!");

    // Without ISP: the debug MPISP is loaded first (this folder has none, which
    // is said), then blocks 0 to 7.
    Start(sim::VxProfile{});
    // The prompter keeps its boxes over a new Start(), so the ones from the first half are skipped
    // by position.
    const size_t before = prompter_.shown().size();
    // Two answers are queued because the notice about the missing file comes before the question.
    prompter_.queueAnswer(ui::IDOK);
    prompter_.queueAnswer(ui::IDOK);
    Press(CViewCidDlg::IDC_ERASE_INFO);
    std::vector<std::string> boxes;
    for (size_t i = before; i < prompter_.shown().size(); ++i)
        boxes.push_back(prompter_.shown()[i].text);
    ASSERT_EQ(boxes.size(), 3u) << ::testing::PrintToString(boxes);
    EXPECT_NE(boxes[0].find("Shim7093.bin is missing"), std::string::npos) << boxes[0];
    EXPECT_EQ(boxes[1], "Erase Info Block?");
    EXPECT_EQ(boxes[2], "Erase Info Block Success!!");
    EXPECT_EQ(Of(0x0C).size(), 8u);
}

// Opening a file sets the view and also the sector count in command bytes 10 (high) and 11 (low).
// 1300 bytes are two full sectors and 276 bytes more, so the count is rounded up to 3. The view
// keeps its exact length, and the saved file has 1300 bytes again, not 1536.
TEST_F(ViewCidFlashTest, FilesComeIntoTheViewWithTheirSectorCount) {
    Start();
    const Bytes data = Pattern(1300, 8);
    const auto file = std::filesystem::path(dir_.path()) / "page.bin";
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // the dialog opens it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), 1300);
    prompter_.queuePath(file.string());
    Press(CViewCidDlg::IDC_OPEN_FILE);
    EXPECT_EQ(Shown(), data);
    EXPECT_EQ(Text(CViewCidDlg::IDC_CMD_ARG0 + 11), "3");
    EXPECT_EQ(Text(CViewCidDlg::IDC_CMD_ARG0 + 10), "0");

    const auto saved = std::filesystem::path(dir_.path()) / "saved.bin";
    prompter_.queuePath(saved.string());
    Press(CViewCidDlg::IDC_SAVE_FILE);
    std::ifstream in(saved, std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), data);

    // The checksum is the plain sum of all bytes in 32 bits, shown as eight hex digits with
    // leading zeros. 1300 bytes of at most 255 can't exceed 331500, so it doesn't overflow here.
    uint32_t sum = 0;
    for (uint8_t b : data) sum += b;
    prompter_.queuePath(file.string());
    Press(CViewCidDlg::IDC_CHECKSUM);
    EXPECT_EQ(Boxes().back(), QString::asprintf("%.8X", sum).toStdString());

    // Both tools are given a missing file, because each reports it in words of its own.
    prompter_.queuePath((std::filesystem::path(dir_.path()) / "missing.bin").string());
    Press(CViewCidDlg::IDC_CHECKSUM);
    EXPECT_EQ(Boxes().back(), "Read File Fail");
    prompter_.queuePath((std::filesystem::path(dir_.path()) / "missing.bin").string());
    Press(CViewCidDlg::IDC_OPEN_FILE);
    EXPECT_EQ(Boxes().back(), "open file fail");
}

// The options dialog takes the three fields and gives them back changed.
TEST_F(ViewCidFlashTest, SetEditsIntlvGpAndOptionThroughTheOptionsDialog) {
    Start();
    Address("0", "0", "0", "0", "41", "0119", "03");
    DebugSettingRecord seen;
    // Press() doesn't return while the options dialog is open. The timer is set beforehand and
    // fires inside the dialog's own event loop, where the lambda can reach it as the active modal
    // widget.
    QTimer::singleShot(0, [&] {
        auto* dlg = dynamic_cast<CDebugSettingDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        // OnOK() runs first, so the record copied for the checks is the one it leaves. The
        // scramble setting is changed after that, and done() then ends the dialog with the result
        // of an accepted one.
        dlg->OnOK();
        seen = dlg->m_Record;
        dlg->m_Record.scramble = 1;
        dlg->done(ui::IDOK);
    });
    Press(CViewCidDlg::IDC_SET);
    // Intlv 41 comes apart into the plane switch 0x40 and the program mode 1.
    EXPECT_EQ(seen.planeSwitch, 0x40);
    EXPECT_EQ(seen.programMode, 1);
    EXPECT_EQ(seen.channel, 1);
    EXPECT_EQ(seen.intlvOddA, 3);
    EXPECT_EQ(seen.planeMode, 1u);
    EXPECT_EQ(seen.eccMode, 1u);
    EXPECT_EQ(Text(CViewCidDlg::IDC_INTLV), "41");
    EXPECT_EQ(Text(CViewCidDlg::IDC_GP), "119");
    // Turning scramble on adds 8 to the option: 03 becomes 0B. Intlv keeps its value, and G.P
    // comes back the same but without its leading zero.
    EXPECT_EQ(Text(CViewCidDlg::IDC_OPTION), "0B");
}

// The bulk write that no control reaches: every page 0..64 of each block.
TEST_F(ViewCidFlashTest, TheBulkPageWriteFillsEachPageOfTheBlocks) {
    Start();
    Address("5", "0", "0", "2", "0", "0", "0");
    Set(CViewCidDlg::IDC_BLOCK_HIGH, "0");
    Set(CViewCidDlg::IDC_OFFSET, "2");
    dlg_->WriteBulkPages();
    const auto writes = Of(0x0B);
    // Offset 2 covers blocks 5 and 6, and pages 0 to 64 are 65 because both ends count, which
    // gives 130 writes.
    ASSERT_EQ(writes.size(), 2u * 65u);
    const Bytes first(writes[0]->sector.begin(), writes[0]->sector.begin() + 16);
    // Retry 2 appears in byte 6, and byte 5 is 3 although Chunk was typed as 0. Byte 11 names 2
    // sectors, matching the 1024 bytes of 0xFF that go with it.
    EXPECT_EQ(first,
              (Bytes{0xF1, 0x0B, 0x00, 0x05, 0x00, 0x03, 0x02, 0, 0, 0, 0, 0x02, 0, 0, 0, 0}));
    EXPECT_EQ(writes[0]->data, Bytes(1024, 0xFF));
    EXPECT_EQ(writes.back()->sector[3], 6);
    EXPECT_EQ(writes.back()->sector[4], 64);
    // Afterwards the fields name the first block not yet written, 7, so another run would go on
    // from there.
    EXPECT_EQ(Text(CViewCidDlg::IDC_BLOCK), "07");
    EXPECT_EQ(Text(CViewCidDlg::IDC_BLOCK_HIGH), "00");
}

// One tool is followed by another on the same dialog. The handle is checked between them, and the
// second has to open the port again by itself.
TEST_F(ViewCidFlashTest, NoToolLeavesThePortOpen) {
    Start();
    Press(CViewCidDlg::IDC_FORMAT_NTFS);
    EXPECT_EQ(dlg_->Handle(), INVALID_HANDLE_VALUE);
    // The drive opens again for the next tool: nothing holds it.
    Press(ui::IDOK);
    EXPECT_EQ(dlg_->FlashIdBuffer()[4], 2);
}

}  // namespace

// The firmware buttons run their operations on the dialog's own port: the
// drive changes state and the port is closed again.
TEST_F(ViewCidFlashTest, TheFirmwareButtonsSwitchTheDriveOnTheDialogsPort) {
    Start();
    Press(CViewCidDlg::IDC_JUMP_ROMCODE);
    EXPECT_TRUE(dlg_->LastFirmwareResult().ok) << dlg_->LastFirmwareResult().message;
    EXPECT_EQ(dlg_->LastFirmwareResult().message, "Now it's Rom Code");
    // The simulator's state is checked as well as the message, so the dialog can't report a switch
    // that didn't take place.
    EXPECT_EQ(Vx().state(), sim::VxFwState::kRomCode);
    EXPECT_EQ(dlg_->Handle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(Boxes().back(), "Now it's Rom Code");

    // With no drive found on any port nothing runs, and the dialog says why.
    for (int port = 0; port <= kMaxPorts; ++port) PortFoundFlags[port] = 0;
    const size_t sent = Vx().received().size();
    Press(CViewCidDlg::IDC_RESET_CPU);
    EXPECT_FALSE(dlg_->LastFirmwareResult().ok);
    EXPECT_EQ(Boxes().back(), "Test fail, device exist?");
    // The number of logged commands and the firmware state are unchanged, which shows that the
    // reset stopped before it reached the drive.
    EXPECT_EQ(Vx().received().size(), sent);
    EXPECT_EQ(Vx().state(), sim::VxFwState::kRomCode);
}
