// The debug dialog's dumps against a simulated controller whose flash holds
// known data and known faults: the files and views checked byte for byte,
// unreadable sectors counted, a Cancel in the middle of a long dump, files
// and folders that cannot be made, and the DRAM write-back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <atomic>
#include <filesystem>

#include "controls/hex_edit.h"
#include "devio/port_claim.h"
#include "devio/vendor_wrappers.h"
#include "tests/support/test_claim.h"
#include "tests/tools/dump_fixture.h"
#include "ui/ui_thread.h"

namespace {

using dumptest::Bytes;
using Dlg = CViewCidDlg;

class ViewCidDumpsTest : public dumptest::DumpFixture {
  protected:
    // "DumpDRAM" at the address: the view it shows.
    Bytes DumpDram(const char* address) {
        Set(Dlg::IDC_DRAM_ADDR, address);
        Press(Dlg::IDC_DUMP_DRAM);
        EXPECT_EQ(Boxes().back(), "Dump DRAM Success!");
        return dlg_->HexViewData();
    }
    // One byte of the view changed, as an engineer edits it for "Write RAM".
    void EditView(Bytes& view, size_t at) {
        view[at] ^= 0xFF;
        dlg_->ShowInHexView(view.data(), static_cast<int>(view.size()));
    }
    // Small pages and few blocks keep the fixed loops of the dumps short.
    static sim::VxProfile SmallFlash(uint32_t blocks, uint32_t pages) {
        sim::VxProfile profile = IspProfile();
        profile.geometry.pageBytes = 2048;
        profile.geometry.spareBytes = 64;
        profile.geometry.blocksPerPlane = blocks;
        profile.geometry.pagesPerBlock = pages;
        profile.factoryBad.clear();
        return profile;
    }
    static Bytes SectorOf(uint32_t block, uint32_t page) {
        Bytes sector(512);
        for (size_t i = 0; i < sector.size(); ++i)
            sector[i] = static_cast<uint8_t>(block * 31 + page * 7 + i);
        return sector;
    }
    // Every page of CE 0, channel 0, plane 0 starts with its own sector.
    void FillPages(uint32_t blocks, uint32_t pages) {
        for (uint32_t block = 0; block < blocks; ++block) {
            Vx().flash().Erase(0, 0, 0, block);
            for (uint32_t page = 0; page < pages; ++page) {
                const Bytes data = SectorOf(block, page);
                ASSERT_TRUE(Vx().flash().Program({0, 0, 0, block, page}, data.data(), 512));
            }
        }
    }
    // The full-disk file of a flash of `blocks` blocks whose pages from
    // `readable` on cannot be read.
    static Bytes FullDiskImage(uint32_t blocks, uint32_t readable) {
        Bytes image;
        for (uint32_t a = 0; a < 4; ++a)
            for (uint32_t block = 0; block < blocks; ++block)
                for (uint32_t b = 0; b < 4; ++b)
                    for (uint32_t page = 0; page < 64; ++page) {
                        const Bytes s = page < readable ? SectorOf(block, page) : Bytes(512, 0xFF);
                        image.insert(image.end(), s.begin(), s.end());
                    }
        return image;
    }
    std::string Result() {
        return dlg_->control<QLabel>(Dlg::IDC_DUMP_RESULT)->text().toStdString();
    }
};

// Pages 62 and 63 lie beyond the blocks of this flash: every read of them
// fails, is written as FF in its place and counted.
TEST_F(ViewCidDumpsTest, FullDiskDumpWritesEverySectorInLoopOrderAndCountsUnreadable) {
    Start(SmallFlash(4, 62));
    FillPages(4, 62);
    const std::string path = Folder() + "/disk.bin";
    prompter_.queuePath(path);
    Press(Dlg::IDC_DUMP_FULL_DISK);
    EXPECT_EQ(ReadFile(path), FullDiskImage(4, 62));
    const std::string said =
        "Dump Full Disk finish: 4096 sectors written, 128 unreadable (written as FF)";
    EXPECT_EQ(Boxes().back(), said);
    EXPECT_EQ(prompter_.shown().back().caption, "ERROR");
    EXPECT_EQ(Result(), said);
    EXPECT_EQ(dlg_->Handle(), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(dlg_->control(Dlg::IDC_DUMP_FULL_DISK)->isEnabled());
}

// The Cancel stops the dump between two reads; meanwhile the window
// answers, every other tool is disabled and the dialog will not close.
TEST_F(ViewCidDumpsTest, CancelStopsAFullDiskDumpInTheMiddle) {
    Start(SmallFlash(4, 64));
    FillPages(4, 64);
    std::atomic<bool> posted{false};
    bool readEnabled = true, exitEnabled = true, closes = true, cancelEnabled = false;
    bool bufferEnabled = true;
    dlg_->onDumpStep = [&](uint32_t step) {
        if (step != 1000 || posted.exchange(true)) return;
        ui::send([&] {
            readEnabled = dlg_->control(Dlg::IDC_READ_FLASH)->isEnabled();
            bufferEnabled = dlg_->control(Dlg::IDC_BUFFER_SIZE)->isEnabled();
            exitEnabled = dlg_->control(ui::IDCANCEL)->isEnabled();
            cancelEnabled = dlg_->control(Dlg::IDC_DUMP_CANCEL)->isEnabled();
            closes = dlg_->OnCancel();
            Press(Dlg::IDC_DUMP_CANCEL);
        });
    };
    const std::string path = Folder() + "/part.bin";
    prompter_.queuePath(path);
    Press(Dlg::IDC_DUMP_FULL_DISK);
    ASSERT_TRUE(posted);
    EXPECT_FALSE(readEnabled);
    EXPECT_FALSE(bufferEnabled) << "the combos wait too";
    EXPECT_FALSE(exitEnabled);
    EXPECT_TRUE(cancelEnabled);
    EXPECT_FALSE(closes);
    const Bytes written = ReadFile(path);
    ASSERT_GE(written.size(), 1000u * 512);
    ASSERT_LT(written.size(), 4096u * 512);
    const Bytes whole = FullDiskImage(4, 64);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), whole.begin()));
    EXPECT_NE(Boxes().back().find("Dump Full Disk cancelled: "), std::string::npos);
    // Back to normal once it stopped.
    EXPECT_TRUE(dlg_->control(Dlg::IDC_READ_FLASH)->isEnabled());
    EXPECT_TRUE(dlg_->control(Dlg::IDC_BUFFER_SIZE)->isEnabled());
    EXPECT_FALSE(dlg_->control(Dlg::IDC_DUMP_CANCEL)->isEnabled());
    EXPECT_TRUE(dlg_->OnCancel());
}

// A long tool holds its drive from its first command to its last: a
// production run that asks for the drive in the middle of the dump is
// refused and told who has it; once the dump has ended the drive is free.
TEST_F(ViewCidDumpsTest, ADumpHoldsItsDriveAgainstARunUntilItEnds) {
    Start(SmallFlash(4, 64));
    bool reached = false, runRefused = false;
    std::string holder;
    dlg_->onDumpStep = [&](uint32_t step) {
        if (step != 1000) return;
        reached = true;
        PortClaim run;
        runRefused = !run.Take(1, DriveHolder("the production run"), &holder);
    };
    prompter_.queuePath(Folder() + "/disk.bin");
    Press(Dlg::IDC_DUMP_FULL_DISK);
    ASSERT_TRUE(reached);
    EXPECT_TRUE(runRefused);
    EXPECT_EQ(holder, "the debug dialog");
    PortClaim after;
    EXPECT_TRUE(after.Take(1, DriveHolder("the production run")));
}

// A file that stops taking data (a full disk) ends the dump: it is said,
// and the rest of the flash is not read for nothing.
TEST_F(ViewCidDumpsTest, AFileThatTakesNothingEndsTheFullDiskDump) {
    Start(SmallFlash(4, 64));
    Vx().SetReceivedLog(true);
    prompter_.queuePath("/dev/full");
    Press(Dlg::IDC_DUMP_FULL_DISK);
    EXPECT_EQ(Boxes().back(),
              "Write file fail!! Dump Full Disk finish: 0 sectors written, 0 unreadable (written "
              "as FF)");
    EXPECT_LT(Of(0x0A).size(), 4096u);
    EXPECT_EQ(dlg_->Handle(), INVALID_HANDLE_VALUE);
}

// A file that cannot be made is said, and nothing is read; a cancelled
// choice ends the dump quietly.
TEST_F(ViewCidDumpsTest, FullDiskDumpSaysAFileItCannotCreate) {
    Start(SmallFlash(2, 64));
    Vx().SetReceivedLog(true);
    const std::string path = Folder() + "/no such folder/disk.bin";
    prompter_.queuePath(path);
    Press(Dlg::IDC_DUMP_FULL_DISK);
    EXPECT_EQ(Boxes().back(), "Can't create file " + path);
    prompter_.queuePath(std::nullopt);
    Press(Dlg::IDC_DUMP_FULL_DISK);
    EXPECT_EQ(prompter_.shown().size(), 1u);
    EXPECT_TRUE(Of(0x0A).empty());
}

// A dumped window of memory, edited in the view, goes back to the address it
// was dumped from (not the one the edit names by then), one command per run
// of changed bytes, and only the changed bytes land.
TEST_F(ViewCidDumpsTest, WriteRamSendsTheChangedRunsToTheDumpedAddress) {
    Start();
    constexpr uint32_t kAt = 0x20001000;
    {
        DriveHandle handle;
        ASSERT_TRUE(OpenDriveHandle(testsupport::TestClaim(1).pass(), 1, &handle, 1));
        CmdStatus status{};
        const Bytes before = vendortest::Pattern(1536, 9);
        ASSERT_TRUE(
            WriteDRAM(&status, handle, kAt, 0, before.data(), 1536, GetTransportMode(handle)));
        CloseDriveHandle(1, handle, 1);
    }
    Set(Dlg::IDC_DRAM_ADDR, "20001000");
    Press(Dlg::IDC_DUMP_DRAM);
    ASSERT_EQ(Boxes().back(), "Dump DRAM Success!");
    Bytes memory(1536);
    Vx().ReadMemory(kAt, memory.data(), 1536);
    Bytes view = dlg_->HexViewData();
    ASSERT_EQ(view, memory);

    for (int i = 10; i < 13; ++i) view[i] ^= 0xFF;
    view[1500] ^= 0x5A;
    dlg_->ShowInHexView(view.data(), static_cast<int>(view.size()));
    Set(Dlg::IDC_DRAM_ADDR, "20009000");
    Vx().SetReceivedLog(true);
    Press(Dlg::IDC_WRITE_RAM);
    EXPECT_EQ(Boxes().back(), "Write DRAM data success!!");
    const auto writes = Of(0x2B);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(Bytes(writes[0]->sector.begin(), writes[0]->sector.begin() + 12),
              (Bytes{0xF1, 0x2B, 0x20, 0x00, 0x10, 0x0A, 0x00, 0x02, 0, 0, 0, 0x20}));
    EXPECT_EQ(writes[0]->data.size(), 16384u);
    EXPECT_EQ(writes[1]->sector[4], 0x15);  // 0x20001000 + 1500
    EXPECT_EQ(writes[1]->sector[5], 0xDC);
    EXPECT_EQ(writes[1]->sector[7], 0);
    Vx().ReadMemory(kAt, memory.data(), 1536);
    EXPECT_EQ(memory, view);
    Bytes other(1536);
    Vx().ReadMemory(0x20009000, other.data(), 1536);
    EXPECT_EQ(other, Bytes(1536, 0));

    // The reference took the new data: nothing differs, nothing goes.
    Vx().SetReceivedLog(true);
    Press(Dlg::IDC_WRITE_RAM);
    EXPECT_EQ(Boxes().back(), "Write DRAM data success!!");
    EXPECT_TRUE(Of(0x2B).empty());
}

TEST_F(ViewCidDumpsTest, WriteRamNeedsADumpAndDumpDramAnAddress) {
    Start();
    Press(Dlg::IDC_WRITE_RAM);
    EXPECT_EQ(Boxes().back(), "Please Dump DRAM data for updating!!");
    Set(Dlg::IDC_DRAM_ADDR, "");
    Press(Dlg::IDC_DUMP_DRAM);
    EXPECT_EQ(Boxes().back(), "Please input DRAM Address!!");
    Set(Dlg::IDC_DRAM_ADDR, "2000G");
    Press(Dlg::IDC_DUMP_DRAM);
    EXPECT_EQ(Boxes().back(), "DRAM Address must be a hex number of up to 8 digits");
    Press(Dlg::IDC_WRITE_RAM);
    EXPECT_EQ(Boxes().back(), "Please Dump DRAM data for updating!!");
}

// With the address gone from its edit there is no dump to update from: the
// box asks for one and nothing is written.
TEST_F(ViewCidDumpsTest, WriteRamWithoutItsDramAddressAsksForADump) {
    Start();
    Bytes view = DumpDram("20001000");
    EditView(view, 3);
    Set(Dlg::IDC_DRAM_ADDR, "  ");
    Vx().SetReceivedLog(true);
    Press(Dlg::IDC_WRITE_RAM);
    EXPECT_EQ(Boxes().back(), "Please Dump DRAM data for updating!!");
    EXPECT_TRUE(Vx().received().empty());
}

// The memory of the port's drive at `at`, written through the device layer.
void PokeDram(int port, uint32_t at, const Bytes& bytes) {
    DriveHandle handle;
    ASSERT_TRUE(OpenDriveHandle(testsupport::TestClaim(port).pass(), port, &handle, 1));
    CmdStatus status{};
    EXPECT_TRUE(WriteDRAM(&status, handle, at, 0, bytes.data(), static_cast<uint32_t>(bytes.size()),
                          GetTransportMode(handle)));
    CloseDriveHandle(port, handle, 1);
}

// The changes of a dump go back only to the drive they were dumped from:
// another port typed since (or none) is refused and nothing is sent to any
// drive; back on the dumped port the same changes land.
TEST_F(ViewCidDumpsTest, WriteRamGoesOnlyToTheDriveWhoseDramWasDumped) {
    Start(IspProfile(), 2);
    constexpr uint32_t kAt = 0x20001000;
    const Bytes first = vendortest::Pattern(1536, 3), second = vendortest::Pattern(1536, 77);
    PokeDram(1, kAt, first);
    PokeDram(2, kAt, second);
    Set(Dlg::IDC_PORT_EDIT, "1");
    Bytes view = DumpDram("20001000");
    ASSERT_EQ(view, first);
    EditView(view, 100);

    const struct {
        const char* port;
        const char* box;
    } refused[] = {
        {"2",
         "The DRAM data was dumped from port 1, not from port 2.\r\n"
         "Please Dump DRAM data for updating!!"},
        {"0",
         "The DRAM data was dumped from port 1 and no port is chosen.\r\n"
         "Please Dump DRAM data for updating!!"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.port);
        Set(Dlg::IDC_PORT_EDIT, row.port);
        Vx(0).SetReceivedLog(true);
        Vx(1).SetReceivedLog(true);
        const size_t before = prompter_.shown().size();
        Press(Dlg::IDC_WRITE_RAM);
        ASSERT_EQ(prompter_.shown().size(), before + 1);
        EXPECT_EQ(prompter_.shown().back().text, row.box);
        EXPECT_EQ(prompter_.shown().back().caption, "WARNING");
        EXPECT_TRUE(Vx(0).received().empty());
        EXPECT_TRUE(Vx(1).received().empty());
        EXPECT_EQ(dlg_->Handle(), INVALID_HANDLE_VALUE);
    }
    Bytes memory(1536);
    Vx(1).ReadMemory(kAt, memory.data(), 1536);
    EXPECT_EQ(memory, second);
    Vx(0).ReadMemory(kAt, memory.data(), 1536);
    EXPECT_EQ(memory, first);

    // The refusal kept the edit and the reference: on port 1 they go out.
    Set(Dlg::IDC_PORT_EDIT, "1");
    Press(Dlg::IDC_WRITE_RAM);
    EXPECT_EQ(Boxes().back(), "Write DRAM data success!!");
    Vx(0).ReadMemory(kAt, memory.data(), 1536);
    EXPECT_EQ(memory, view);
    Vx(1).ReadMemory(kAt, memory.data(), 1536);
    EXPECT_EQ(memory, second);
}

// A scan after the dump that puts another drive on the dumped port: the
// port is the same, the drive is not, and its memory is left alone.
TEST_F(ViewCidDumpsTest, WriteRamRefusesAnotherDriveOnTheDumpedPort) {
    Start(IspProfile(), 2);
    constexpr uint32_t kAt = 0x20001000;
    const Bytes second = vendortest::Pattern(1536, 77);
    PokeDram(2, kAt, second);
    Set(Dlg::IDC_PORT_EDIT, "1");
    Bytes view = DumpDram("20001000");
    EditView(view, 7);

    sim::VxController& other = Vx(1);
    rig_->Unplug(0);
    Scan();
    ASSERT_EQ(PortCardFlags[1], 1);
    ASSERT_EQ(PortDiskTable[1], 1) << "the second drive now on port 1";
    other.SetReceivedLog(true);
    Press(Dlg::IDC_WRITE_RAM);
    EXPECT_EQ(Boxes().back(),
              "The drive on port 1 is not the one whose DRAM was dumped.\r\n"
              "Please Dump DRAM data for updating!!");
    EXPECT_EQ(prompter_.shown().back().caption, "WARNING");
    for (const auto& r : other.received()) EXPECT_NE(r.sector[1], 0x2B);
    Bytes memory(1536);
    other.ReadMemory(kAt, memory.data(), 1536);
    EXPECT_EQ(memory, second);
    EXPECT_EQ(dlg_->Handle(), INVALID_HANDLE_VALUE);
}

// Every page of the block into its own file in a folder the dump makes.
TEST_F(ViewCidDumpsTest, PagesToFilesWritesEachPageOfTheBlock) {
    Start(SmallFlash(8, 64));
    FillPages(8, 64);
    Set(Dlg::IDC_BLOCK, "5");
    Press(Dlg::IDC_SV_PG_TO_F);
    EXPECT_EQ(Boxes().back(), "Creat File Success!!");
    // Sectors per page as the reply gives them: 2 KiB of each of the two planes.
    const uint32_t sectors = Vx().RdtResultSectors();
    ASSERT_EQ(sectors, 8u);
    for (uint32_t page : {0u, 17u, 63u}) {
        char name[64];
        std::snprintf(name, sizeof name, "/All Page File/PageFile%03u.bin", page);
        Bytes expected(sectors * 512, 0);
        Bytes raw(2048 + 64);
        ASSERT_TRUE(Vx().flash().Read({0, 0, 0, 5, page}, raw.data()));
        std::copy(raw.begin(), raw.end(), expected.begin());
        EXPECT_EQ(ReadFile(Folder() + name), expected) << page;
    }
    EXPECT_FALSE(std::filesystem::exists(Folder() + "/All Page File/PageFile064.bin"));
}

TEST_F(ViewCidDumpsTest, PagesToFilesSaysAFolderItCannotMakeAndAPageItCannotRead) {
    Start(SmallFlash(8, 40));
    std::ofstream(Folder() + "/All Page File") << "in the way";
    Vx().SetReceivedLog(true);
    Press(Dlg::IDC_SV_PG_TO_F);
    EXPECT_EQ(Boxes().back().rfind("Creat Folder Fail!!", 0), 0u) << Boxes().back();
    EXPECT_TRUE(Of(0x0A).empty());

    std::filesystem::remove(Folder() + "/All Page File");
    Press(Dlg::IDC_SV_PG_TO_F);
    // The block has 40 pages: the 41st read fails and ends the dump.
    EXPECT_EQ(Boxes()[Boxes().size() - 1], "Read Page 40 Fail!!");
    EXPECT_TRUE(std::filesystem::exists(Folder() + "/All Page File/PageFile039.bin"));
    EXPECT_FALSE(std::filesystem::exists(Folder() + "/All Page File/PageFile040.bin"));
    EXPECT_EQ(Result(), "Creat File Fail!! 40 of 64 page files written");
}

// The erase-count report of a TLC flash: retired blocks left out, SLC and
// TLC counts over their own bases, W.A.I. from the flash-ID totals (which
// count the erases that laid down the produced drive's ISP copies and its
// system block as well: 21 x 256 / 4096).
TEST_F(ViewCidDumpsTest, SaveEcWritesTheEraseCountReport) {
    sim::VxProfile profile = SmallFlash(24, 64);
    profile.geometry.channels = 1;
    profile.geometry.ces = 1;
    profile.geometry.planes = 1;
    profile.factoryBad = {{0, 0, 0, 20, 0}};
    profile.hostWriteSectors = 0x1000;
    Start(profile);
    auto& flash = Vx().flash();
    for (uint32_t block = 16; block < 24; ++block) flash.Cycle(0, 0, 0, block, 1);
    flash.Cycle(0, 0, 0, 9, 3);
    flash.Cycle(0, 0, 0, 17, 5);
    flash.Cycle(0, 0, 0, 18, 2);
    const std::string path = Folder() + "/wear";
    prompter_.queuePath(path);
    Press(Dlg::IDC_SAVE_EC);
    const Bytes file = ReadFile(path + ".txt");
    const std::string text(file.begin(), file.end());
    const std::string expected =
        "       0        0 \r\n"
        "       1        3 \r\n"
        "       2        0 \r\n"
        "       3        0 \r\n"
        "       4        0 \r\n"
        "       5        0 \r\n"
        "       6        0 \r\n"
        "       7        0 \r\n"
        "       8        1 \r\n"
        "       9        6 \r\n"
        "       A        3 \r\n"
        "       B        1 \r\n"
        "       C        1 \r\n"
        "       D        1 \r\n"
        "       E        1 \r\n"
        "-------------------------------------------\r\n"
        "-MAX spare counts #------------------------0\r\n"
        "-Bad #-------------------------------------1\r\n"
        "-Total Erase Count(part of SLC) #-----------------------3\r\n"
        "-Total Erase Count(part of TLC) #-----------------------14\r\n"
        "-Host Write Sector Count(since Power-On) #-0x1000(4096)\r\n"
        "-W.A.I.(since Power-On) with TLC block #------------------  1.312500000000\r\n"
        "-Total Erase Count(since Power-On) with TLC block #-------0x15(21)\r\n";
    EXPECT_EQ(text, expected);
    EXPECT_EQ(prompter_.shown().size(), 0u) << Boxes().back();

    // "Erase Cnt" shows the table's block bytes and the base after them.
    Press(Dlg::IDC_ERASE_CNT);
    const Bytes shown = dlg_->HexViewData();
    ASSERT_EQ(shown.size(), 24u + 4);
    EXPECT_EQ(shown[17], 5);
    EXPECT_EQ(shown[20], 254);
    EXPECT_EQ(Bytes(shown.begin() + 24, shown.end()), (Bytes{0, 0, 0, 1}));
}

TEST_F(ViewCidDumpsTest, SaveEcNeedsTheIspAndSaysAFileItCannotWrite) {
    sim::VxProfile rom = IspProfile();
    rom.initialState = sim::VxFwState::kMpisp;
    Start(rom);
    Press(Dlg::IDC_SAVE_EC);
    EXPECT_EQ(Boxes().back(), "It's not ISP mode");
    Vx().SetState(sim::VxFwState::kIsp);
    prompter_.queuePath(Folder() + "/missing/wear.txt");
    Press(Dlg::IDC_SAVE_EC);
    EXPECT_EQ(Boxes().back(), "Save Total FBlock Erase Count File Fail!!");
}

// Each chunk of the bad plane fails in both halves: one record per chunk,
// the records in loop order.
TEST_F(ViewCidDumpsTest, FailEccDumpRecordsEveryFailingChunk) {
    sim::VxProfile profile = SmallFlash(8, 64);
    profile.factoryBad = {{0, 0, 1, 5, 0}};
    Start(profile);
    Set(Dlg::IDC_BLOCK, "5");
    Set(Dlg::IDC_OPTION, "3");
    Vx().SetReceivedLog(true);
    Press(Dlg::IDC_D_FAIL_ECC);
    EXPECT_EQ(Boxes().back(), "Dump fail ECC Finish (256 fail chunks)");
    const auto reads = Of(0x0A);
    ASSERT_EQ(reads.size(), 2u * 64 * 4);  // planes x pages x chunks (4 without a chunk code)
    const auto& last = reads.back()->sector;
    EXPECT_EQ(Bytes(last.begin(), last.begin() + 14),
              (Bytes{0xF0, 0x0A, 0x00, 0x05, 63, 3, 0, 0, 0x41, 0, 0, 3, 0, 3}));
    const Bytes table = dlg_->HexViewData();
    ASSERT_EQ(table.size(), 8192u);
    EXPECT_EQ(Bytes(table.begin(), table.begin() + 16),
              (Bytes{0x22, 1, 1, 0, 0, 1, 0x00, 0x05, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(table.begin() + 255 * 16, table.begin() + 256 * 16),
              (Bytes{0x22, 1, 1, 0, 0, 1, 0x00, 0x05, 0, 63, 3, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(table.begin() + 256 * 16, table.end()), Bytes(8192 - 256 * 16, 0));
}

TEST_F(ViewCidDumpsTest, FailEccDumpCountsChunksItCouldNotReadAndStopsInRomCode) {
    sim::VxProfile profile = SmallFlash(8, 64);
    profile.failOpcode = 0x0A;
    profile.failOnCount = 101;
    Start(profile);
    Press(Dlg::IDC_D_FAIL_ECC);
    EXPECT_EQ(Boxes().back(), "No fail ECC Page, 412 chunk reads failed");

    sim::VxProfile rom = SmallFlash(8, 64);
    rom.parameterFlag = false;
    Start(rom);
    Press(Dlg::IDC_D_FAIL_ECC);
    EXPECT_EQ(Boxes().back(), "It is ROM code mode");
}

// DBS: one record per block from the spare of its first page; a block whose
// spare starts with FF, or an erased one, keeps FF.
TEST_F(ViewCidDumpsTest, BlockSurveyTakesEachBlocksSpareRecord) {
    sim::VxProfile profile = IspProfile();
    profile.geometry.blocksPerPlane = 24;
    profile.factoryBad.clear();
    Start(profile);
    const uint32_t raw = profile.geometry.rawPageBytes();
    for (uint32_t block : {9u, 11u}) {
        Vx().flash().Erase(0, 0, 0, block);
        Bytes page(raw, 0xFF);
        for (uint32_t i = 0; i < 32; ++i) page[16384 + i] = static_cast<uint8_t>(block * 16 + i);
        if (block == 11) page[16384] = 0xFF;
        ASSERT_TRUE(Vx().flash().Program({0, 0, 0, block, 0}, page.data(), raw));
    }
    Press(Dlg::IDC_DBS);
    const Bytes records = dlg_->HexViewData();
    ASSERT_EQ(records.size(), 24u * 16);
    Bytes nine;
    for (uint32_t i = 2; i < 12; ++i) nine.push_back(static_cast<uint8_t>(9 * 16 + i));
    for (uint32_t i = 26; i < 32; ++i) nine.push_back(static_cast<uint8_t>(9 * 16 + i));
    EXPECT_EQ(Bytes(records.begin() + 9 * 16, records.begin() + 10 * 16), nine);
    EXPECT_EQ(Bytes(records.begin() + 11 * 16, records.begin() + 12 * 16), Bytes(16, 0xFF));
    EXPECT_EQ(Bytes(records.begin() + 12 * 16, records.begin() + 13 * 16), Bytes(16, 0xFF));
    EXPECT_EQ(Result(), "DBS: 24 records, 0 unreadable");
}

// DPS counts the block's pages from the flash-ID reply and DDS takes them
// from the parameter block.
TEST_F(ViewCidDumpsTest, PageSurveysCountThePagesOfTheBlock) {
    sim::VxProfile profile = IspProfile();
    profile.geometry.pagesPerBlock = 40;
    Start(profile);
    Set(Dlg::IDC_BLOCK, "30");
    Vx().SetReceivedLog(true);
    Press(Dlg::IDC_DPS);
    EXPECT_EQ(Of(0x33).size(), 40u);
    EXPECT_EQ(Of(0x33).back()->sector[10], 39);
    Vx().SetReceivedLog(true);
    Press(Dlg::IDC_DDS);
    EXPECT_EQ(Of(0x0A).size(), 40u);
    EXPECT_EQ(Result(), "DDS: 40 records, 0 unreadable");
    EXPECT_EQ(dlg_->HexViewData().size(), 40u * 16);
}

// A reply whose byte 3 holds no sectors per page (four planes of 32 KiB
// pages are 256 sectors, more than the byte holds) stops each survey
// before its first read.
TEST_F(ViewCidDumpsTest, SurveysStopWhenTheFlashIdGivesNoSectorsPerPage) {
    sim::VxProfile profile = IspProfile();
    profile.geometry.pageBytes = 32768;
    profile.geometry.planes = 4;
    Start(profile);
    for (int button : {Dlg::IDC_DPS, Dlg::IDC_DBS, Dlg::IDC_DDS}) {
        SCOPED_TRACE(button);
        Vx().SetReceivedLog(true);
        Press(button);
        EXPECT_EQ(Boxes().back(), "Can't get SectorsPerPage information !!");
        EXPECT_EQ(prompter_.shown().back().caption, "ERROR");
        ASSERT_EQ(Vx().received().size(), 2u) << "the inquiry and the flash ID only";
        EXPECT_EQ(Vx().received().back().sector[1], 0x20);
        EXPECT_EQ(dlg_->Handle(), INVALID_HANDLE_VALUE);
        EXPECT_TRUE(dlg_->control(button)->isEnabled());
    }
}

// DDS reads as many pages as the parameter block says the firmware uses,
// fewer than the flash has; only without a parameter block does it count
// them from the flash ID.
TEST_F(ViewCidDumpsTest, DataSurveyTakesThePageCountOfTheParameterBlock) {
    sim::VxProfile profile = IspProfile();
    profile.geometry.pagesPerBlock = 40;
    profile.parameterPages = 24;
    Start(profile);
    Vx().SetReceivedLog(true);
    Press(Dlg::IDC_DDS);
    EXPECT_EQ(Of(0x0A).size(), 24u);
    EXPECT_EQ(Of(0x0A).back()->sector[4], 23);
    EXPECT_EQ(dlg_->HexViewData().size(), 24u * 16);
    EXPECT_EQ(Result(), "DDS: 24 records, 0 unreadable");

    profile.failOpcode = 0x04;  // the parameter block is refused
    Start(profile);
    Vx().SetReceivedLog(true);
    Press(Dlg::IDC_DDS);
    EXPECT_EQ(Of(0x0A).size(), 40u);
    EXPECT_EQ(Result(), "DDS: 40 records, 0 unreadable");
}

}  // namespace
