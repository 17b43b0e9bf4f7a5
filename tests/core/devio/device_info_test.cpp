/*
 * Checks what is decoded from a drive's replies and what is saved from them: flash IDs, CE masks,
 * IDENTIFY text, the storage descriptor, the ISP copy, a bad table and the RDT record. The first
 * tests feed hand-built bytes to decoding functions and need no drive. Most tests on the fixture
 * go through a handle to a simulated drive, and the fixture points the program folder at a
 * temporary directory so that saved files can be read back. Output buffers are often prefilled
 * with a marker value, which shows the bytes a call left alone.
 */
#include "devio/device_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "devio/vendor_wrappers.h"
#include "tests/core/devio/vendor_support.h"
#include "tests/support/program_folder.h"
#include "tests/support/sim_rig.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Zeros after the first byte do no harm, as 20 00 00 00 00 00 is known, but a single FF does, even
// in the sixth byte: 2C A4 64 32 AA FF is not known.
TEST(FlashMakerTest, KnownMakerNeedsAKnownFirstByteAndNoFFInTheRest) {
    struct Case {
        std::array<uint8_t, 6> id;
        int known;
    } cases[] = {
        {{0xEC, 0xFF, 0x00, 0x00, 0x00, 0x00}, 0}, {{0xEC, 0xD7, 0x94, 0x3E, 0x84, 0x00}, 1},
        {{0xC8, 0x01, 0x02, 0x03, 0x04, 0x05}, 1}, {{0x9B, 0xC3, 0x48, 0x25, 0x10, 0x00}, 1},
        {{0x2C, 0xA4, 0x64, 0x32, 0xAA, 0xFF}, 0}, {{0x12, 0xA4, 0x64, 0x32, 0xAA, 0x04}, 0},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0}, {{0x20, 0x00, 0x00, 0x00, 0x00, 0x00}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsKnownFlashMaker(c.id.data()), c.known) << std::hex << int(c.id[0]);
    }
}

// A flash-ID reply with the given maker byte on CE row ce, channel ch.
void PutMaker(Bytes& reply, int ce, int channel, uint8_t maker) {
    // The table starts at byte 48 with 32 bytes per CE row and 8 per channel. Row 7, channel 3 is
    // at 48 + 224 + 24 = 296, the last entry before the end at 304.
    reply[48 + 32 * ce + 8 * channel] = maker;
}

TEST(FlashMakerTest, CountsOverTheFlashIdTable) {
    Bytes reply(1024, 0);
    PutMaker(reply, 0, 0, 0x2C);
    PutMaker(reply, 0, 3, 0x2C);
    PutMaker(reply, 1, 0, 0xC8);  // counted as populated, not as a production maker
    PutMaker(reply, 2, 0, 0x9B);
    PutMaker(reply, 7, 3, 0x45);  // the last position of the table
    reply[47] = 0xEC;             // just before the table
    reply[48 + 256] = 0xEC;       // just after it
    // The five makers placed above; the bytes at 47 and 304 would raise the count if the scan ran
    // one byte past either end.
    EXPECT_EQ(CountPopulatedFlashIDs(reply.data()), 5);
    EXPECT_EQ(CountKnownMakerCEs(reply.data()), 2);  // rows 0 and 2; row 7's channel 0 is empty
}

// In the count rows the high bits add nothing by themselves, so 0x30 gives 0 and 0x3F gives 4, yet
// 0xFF gives 8. A page code needs exactly one of its low four bits set, and its high bits are
// ignored: 0x14 reads as 4 and means 16 KB, while 0x03 and 0x10 give 0.
TEST(CeMaskTest, CountsAndPageSizes) {
    const std::pair<uint8_t, int> counts[] = {{0x01, 1}, {0x03, 2}, {0x07, 3}, {0x0F, 4},
                                              {0xFF, 8}, {0x05, 2}, {0x30, 0}, {0x3F, 4},
                                              {0x00, 0}, {0x0A, 2}};
    for (auto [mask, n] : counts) EXPECT_EQ(CEMaskToCount(mask), n) << int(mask);
    const std::pair<uint8_t, int> pages[] = {{0x01, 4},  {0x02, 8},  {0x04, 16},
                                             {0x08, 32}, {0x14, 16}, {0xF8, 32},
                                             {0x03, 0},  {0x00, 0},  {0x10, 0}};
    for (auto [code, kb] : pages) EXPECT_EQ(DecodePageSizeKB(code), kb) << int(code);
}

// For masks up to 15, the allowed rows have at most one channel with fewer CEs. It comes last
// among the populated ones, and its mask is the fuller mask without its highest CEs: 13 (1101)
// goes with 5 (0101) but not with 3 (0011). Empty channels are skipped, so 15 on channel 0 and 7
// on channel 7 pass. Order matters: 3 then 1 passes, 1 then 3 does not.
TEST(CeMaskTest, ChannelBalanceRule) {
    struct Case {
        std::array<uint32_t, 8> masks;
        int allowed;
    } cases[] = {
        {{15, 15, 7, 0, 0, 0, 0, 0}, 1}, {{15, 7, 7, 0, 0, 0, 0, 0}, 0},
        {{15, 7, 3, 0, 0, 0, 0, 0}, 0},  {{15, 15, 15, 15, 0, 0, 0, 0}, 1},
        {{15, 1, 0, 0, 0, 0, 0, 0}, 1},  {{15, 5, 0, 0, 0, 0, 0, 0}, 0},
        {{7, 3, 0, 0, 0, 0, 0, 0}, 1},   {{7, 5, 0, 0, 0, 0, 0, 0}, 0},
        {{3, 1, 0, 0, 0, 0, 0, 0}, 1},   {{5, 1, 0, 0, 0, 0, 0, 0}, 1},
        {{5, 3, 0, 0, 0, 0, 0, 0}, 0},   {{9, 1, 0, 0, 0, 0, 0, 0}, 1},
        {{11, 3, 0, 0, 0, 0, 0, 0}, 1},  {{13, 5, 0, 0, 0, 0, 0, 0}, 1},
        {{13, 3, 0, 0, 0, 0, 0, 0}, 0},  {{1, 3, 0, 0, 0, 0, 0, 0}, 0},
        {{2, 1, 0, 0, 0, 0, 0, 0}, 0},   {{14, 1, 0, 0, 0, 0, 0, 0}, 0},
        {{0, 5, 0, 0, 0, 0, 0, 0}, 1},   {{16, 3, 0, 0, 0, 0, 0, 0}, 1},
        {{0, 0, 0, 0, 0, 0, 0, 0}, 1},   {{15, 0, 0, 0, 0, 0, 0, 7}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckChannelCeMasks(c.masks.data()), c.allowed)
            << c.masks[0] << " " << c.masks[1] << " " << c.masks[2] << " " << c.masks[7];
    }
}

// Equal masks are not enough for CheckChannelMaskSet: four channels of 7 are refused while eight
// of 3 pass. Zero masks are skipped by both mask checks, as the gap in the first array shows.
TEST(CeMaskTest, MaskSetFullAndCount) {
    const std::array<uint32_t, 8> same = {15, 15, 0, 15, 0, 0, 0, 0};
    const std::array<uint32_t, 8> differ = {15, 15, 3, 0, 0, 0, 0, 0};
    const std::array<uint32_t, 8> refused = {7, 7, 7, 7, 0, 0, 0, 0};
    const std::array<uint32_t, 8> allowed = {3, 3, 3, 3, 3, 3, 3, 3};
    EXPECT_EQ(CheckChannelMaskSet(same.data()), 1);
    EXPECT_EQ(CheckChannelMaskSet(differ.data()), 0);
    EXPECT_EQ(CheckChannelMaskSet(refused.data()), 0);
    EXPECT_EQ(CheckChannelMaskSet(allowed.data()), 1);
    EXPECT_EQ(CheckChannelMasksFull(same.data()), 1);
    EXPECT_EQ(CheckChannelMasksFull(differ.data()), 0);
    const uint8_t single[4] = {1, 2, 4, 8};
    const uint8_t twoOnLast[4] = {1, 0, 0, 0x81};
    // One CE per channel gives 0, whichever bit it is. 0x81 has two bits set, so it gives 1, which
    // also shows that the fourth channel and the top bit are looked at.
    EXPECT_EQ(CheckChannelCECount(single), 0);
    EXPECT_EQ(CheckChannelCECount(twoOnLast), 1);
}

// IDENTIFY text as a drive stores it: blank-padded, each pair swapped.
void PutAtaText(Bytes& identify, int word, const std::string& text, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        // The index i ^ 1 swaps neighbours: for word 10 the first character goes to byte 21 and
        // the second to byte 20. Text longer than size is cut.
        identify[2 * word + (i ^ 1)] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
    }
}

TEST(IdentifyTest, StringsComeOutInReadingOrder) {
    Bytes identify(512, 0);
    PutAtaText(identify, 10, "SN0123456789ABCDEF", 20);
    PutAtaText(identify, 23, "FW1.02", 8);
    PutAtaText(identify, 27, "VX7093 SSD 512GB", 40);
    // These arrays get no terminating zero, so the strings below are built with explicit lengths.
    // The padding blanks are kept: the 18-character serial comes out with two.
    uint8_t serial[20], firmware[8], model[40];
    CopyIdentifySerial(identify.data(), serial);
    CopyIdentifyFirmware(identify.data(), firmware);
    CopyIdentifyModel(identify.data(), model);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(serial), 20), "SN0123456789ABCDEF  ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(firmware), 8), "FW1.02  ");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(model), 40),
              "VX7093 SSD 512GB" + std::string(24, ' '));
}

TEST(IdentifyTest, EachCopyTakesItsWordsAndNothingAround) {
    Bytes identify(512);
    // The step of 7 repeats only after 256 bytes, so a copy that starts a few bytes off gives
    // different values.
    for (size_t i = 0; i < identify.size(); ++i) identify[i] = static_cast<uint8_t>(i * 7 + 3);
    struct Case {
        const char* name;
        void (*copy)(const uint8_t*, uint8_t*);
        int firstWord;
        int bytes;
    } cases[] = {
        {"serial", CopyIdentifySerial, 10, 20},
        {"firmware", CopyIdentifyFirmware, 23, 8},
        {"model", CopyIdentifyModel, 27, 40},
        {"wwn", CopyIdentifyWWN, 108, 16},
        {"vendor", CopyIdentifyVendorSpecific, 129, 124},
    };
    for (const Case& c : cases) {
        // Four spare bytes behind the expected length catch a copy that writes too far.
        Bytes out(c.bytes + 4, 0xEE);
        c.copy(identify.data(), out.data());
        for (int k = 0; k < c.bytes / 2; ++k) {
            // The pair swap applies to the WWN and vendor words as well as to the text. For the
            // serial's word 10, out[0] is byte 21 and out[1] is byte 20.
            EXPECT_EQ(out[2 * k], identify[2 * (c.firstWord + k) + 1]) << c.name << " " << k;
            EXPECT_EQ(out[2 * k + 1], identify[2 * (c.firstWord + k)]) << c.name << " " << k;
        }
        for (int k = c.bytes; k < c.bytes + 4; ++k) EXPECT_EQ(out[k], 0xEE) << c.name;
    }
}

// Redirects the program folder for the length of a test, since SaveReadIspImage takes no path and
// its files are looked for under dir_. The redirection is undone before the base fixture is torn
// down.
class DeviceInfoDriveTest : public vendortest::VendorFixture {
  protected:
    void SetUp() override {
        VendorFixture::SetUp();
        platform::fs::SetProgramFolderForTesting(dir_.path());
    }
    void TearDown() override {
        platform::fs::SetProgramFolderForTesting("");
        VendorFixture::TearDown();
    }
    testsupport::TempDir dir_;
};

TEST_F(DeviceInfoDriveTest, StorageDescriptorCarriesBusTypeAndQueueing) {
    std::shared_ptr<sim::Rig> rig;
    ASSERT_NO_FATAL_FAILURE(
        testsupport::InstallRig("[Drive2]\nBus=USB\nCommandQueueing=1\n[Drive3]\n", rig));
    // Drive 3 sets nothing in the rig, so its row holds the values of a plain simulated drive.
    for (auto [drive, bus, queueing] : {std::tuple{2, 7u, 1}, std::tuple{3, 11u, 0}}) {
        DriveHandle h = vendortest::ps::OpenDrive("\\\\.\\PhysicalDrive" + std::to_string(drive));
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        uint8_t descriptor[kStorageDescriptorSize];
        ASSERT_EQ(QueryStorageDescriptor(h, descriptor), 1);
        // Byte 11 of the storage device descriptor is its command queueing flag.
        EXPECT_EQ(descriptor[11], queueing);
        uint32_t busType = 0;
        uint8_t copy[kStorageDescriptorSize];
        ASSERT_EQ(GetStorageBusType(h, &busType, copy), 1);
        EXPECT_EQ(busType, bus);
        EXPECT_EQ(0, std::memcmp(copy, descriptor, sizeof copy));
        vendortest::ps::CloseDrive(h);
    }
    // Starts at 99 to show that a failed query sets the bus type to 0 and does not leave the old
    // value.
    uint32_t busType = 99;
    uint8_t copy[kStorageDescriptorSize];
    EXPECT_EQ(GetStorageBusType(INVALID_HANDLE_VALUE, &busType, copy), 0);
    EXPECT_EQ(busType, 0u);
}

std::string IspFile(const testsupport::TempDir& dir, int index) {
    return dir.path() + "/Log file/7093/ReadISP" + std::to_string(index) + ".bin";
}

TEST_F(DeviceInfoDriveTest, IspReadBackWritesNothingFromRomCode) {
    StartIn(sim::VxFwState::kRomCode);
    // The folder exists beforehand, so the absence of the file comes from the failed read and not
    // from a missing directory.
    std::filesystem::create_directories(dir_.path() + "/Log file/7093");
    std::vector<uint8_t> buffer(kIspImageSize);
    EXPECT_EQ(SaveReadIspImage(handle_, buffer.data(), 0), 0);
    EXPECT_FALSE(std::filesystem::exists(IspFile(dir_, 0)));
}

// The ISP copy in the flash comes back as the controller keeps it: the
// 1024-byte head of its page 0, then the code from page 1 on, a page of each
// plane in turn (the sanitizer build sees any write past the buffer).
TEST_F(DeviceInfoDriveTest, IspReadBackFillsTheImageFromTheFlash) {
    sim::VxProfile profile;
    profile.initialState = sim::VxFwState::kIsp;
    profile.ispInstalled = true;
    StartVx(profile);
    std::filesystem::create_directories(dir_.path() + "/Log file/7093");
    std::vector<uint8_t> buffer(kIspImageSize);
    uint32_t read = 0;
    EXPECT_EQ(SaveReadIspImage(handle_, buffer.data(), 0, &read), 1);
    EXPECT_EQ(read, kIspImageSize);
    std::string file = testsupport::TempDir::read(IspFile(dir_, 0));
    ASSERT_EQ(file.size(), kIspImageSize);
    EXPECT_EQ(0, std::memcmp(file.data(), buffer.data(), kIspImageSize));
    // The ISP the controller holds: byte i is i * 31 + 7 over a raw ISP
    // file's 656,384 bytes, its first 1024 bytes the head (bytes 16-19 the
    // code's length), the kit's ISP key at 516,032 and the ISP's digest
    // behind it; the pages behind its code read erased.
    constexpr size_t kIsp = 656384;
    constexpr size_t kLengthAt = 16;
    constexpr size_t kKeyAt = 516032;
    constexpr size_t kDigestAt = 516064;
    const std::array<uint8_t, 32>& key = sim::KitIspKey();
    // 655,360 is 0xA0000, stored low byte first, so bytes 16 to 19 are 00 00 0A 00.
    const uint32_t length = kIsp - 1024;
    auto image = [&](size_t i) {
        if (i >= kLengthAt && i < kLengthAt + 4) {
            return static_cast<uint8_t>(length >> (8 * (i - kLengthAt)));
        }
        return i >= kKeyAt && i < kKeyAt + key.size() ? key[i - kKeyAt]
                                                      : static_cast<uint8_t>(i * 31 + 7);
    };
    for (size_t i = 0; i < kIsp; ++i) {
        // The 32 digest bytes follow the 32 key bytes directly and are left out of the comparison.
        if (i >= kDigestAt && i < kDigestAt + 32) continue;
        ASSERT_EQ(buffer[i], image(i)) << i;
    }
    for (size_t i = kIsp; i < kIspImageSize; ++i) ASSERT_EQ(buffer[i], 0xFF) << i;
}

// The read ends after page 63, so on small pages with few planes it stops
// short of the buffer with every read a success: it says how far it came,
// writes only that to its file and leaves the rest of the buffer alone.
TEST_F(DeviceInfoDriveTest, IspReadBackSaysHowMuchItReadOnEveryGeometry) {
    struct Case {
        uint32_t pageBytes;
        int planes;
        uint32_t read;
    };
    // Page 0 gives just the 1024-byte head, and pages 1 to 63 give a full page per plane. With
    // 4096 bytes and one plane that is 1024 + 63 * 4096 = 259,072 bytes. The first three rows
    // reach the end of the image before the pages run out.
    const Case cases[] = {
        {16384, 2, kIspImageSize},   {16384, 1, kIspImageSize},       {8192, 2, kIspImageSize},
        {8192, 1, 1024 + 63 * 8192}, {4096, 2, 1024 + 63 * 2 * 4096}, {4096, 1, 1024 + 63 * 4096},
    };
    std::filesystem::create_directories(dir_.path() + "/Log file/7093");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.pageBytes) + " bytes x " + std::to_string(c.planes));
        sim::VxProfile profile;
        profile.initialState = sim::VxFwState::kIsp;
        profile.ispInstalled = true;
        profile.geometry.pageBytes = c.pageBytes;
        profile.geometry.planes = c.planes;
        profile.geometry.spareBytes = c.pageBytes / 16;
        StartVx(profile);
        std::vector<uint8_t> buffer(kIspImageSize, 0xA5);
        uint32_t read = 12345;
        EXPECT_EQ(SaveReadIspImage(handle_, buffer.data(), 0, &read), 1);
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(testsupport::TempDir::read(IspFile(dir_, 0)),
                  std::string(buffer.begin(), buffer.begin() + c.read));
        // The marker must survive in the whole tail; a single byte written past c.read lowers the
        // count.
        EXPECT_EQ(std::count(buffer.begin() + c.read, buffer.end(), 0xA5),
                  static_cast<long>(kIspImageSize - c.read));
        // Head and code in order, whatever the page size and the planes (the
        // head's bytes 16-19 name the code's length).
        for (size_t i = 0; i < std::min<size_t>(c.read, 256 * 1024); ++i) {
            if (i >= 16 && i < 20) continue;
            ASSERT_EQ(buffer[i], static_cast<uint8_t>(i * 31 + 7)) << i;
        }
    }
    // Nothing read, nothing counted.
    StartIn(sim::VxFwState::kRomCode);
    std::vector<uint8_t> buffer(kIspImageSize);
    uint32_t read = 12345;
    EXPECT_EQ(SaveReadIspImage(handle_, buffer.data(), 0, &read), 0);
    EXPECT_EQ(read, 0u);
}

TEST_F(DeviceInfoDriveTest, SuperBlockBadTableReadsTheNextPageOfTheSuperBlock) {
    StartIn(sim::VxFwState::kIsp);
    Bytes parameter(512, 0);
    // Byte 32 carries the super block and byte 129 the page before the one to be read, so 3 has to
    // arrive as page 4.
    parameter[32] = 7;  // super block 7
    parameter[129] = 3;
    Bytes table(512, 0xEE);
    CmdStatus status = {};
    // The log has to be on before the read, because the checks below take the last sector the
    // controller received.
    vx().SetReceivedLog(true);
    EXPECT_EQ(ReadSuperBlockBadTable(&status, handle_, parameter.data(), table.data()), 1);
    const auto& sent = vx().received().back().sector;
    EXPECT_EQ(sent[1], 0x12);
    EXPECT_EQ(sent[2] << 8 | sent[3], 7);   // block
    EXPECT_EQ(sent[9] << 8 | sent[10], 4);  // page 3 + 1
    EXPECT_EQ(sent[8], 17);
    // The table was filled with 0xEE, so the 0xFF bytes must have come from the read.
    EXPECT_EQ(table, Bytes(512, 0xFF));  // an erased page
}

TEST_F(DeviceInfoDriveTest, RdtFileListsEachChannelAndCe) {
    // A 64-byte head is followed by 32-byte entries. The head's counts at bytes 4, 6 and 8 divide
    // the entries, in order, into ECC, program-fail and erase-fail ones, so entries 0 and 1 are
    // ECC, 2 is program-fail and 3 is erase-fail.
    Bytes record(64 + 4 * 32, 0);
    record[4] = 2;  // two ECC entries
    record[6] = 1;  // one program-fail entry
    // The listing must stop at the record's size: the counts claim eight entries, but there is
    // room for four.
    record[8] = 5;  // five erase-fail entries claimed, only one in the record
    auto entry = [&](int i, int block, int ce, int channel, int page) {
        uint8_t* e = record.data() + 64 + 32 * i;
        // The block is stored low byte first: 300 becomes 2C 01.
        e[2] = static_cast<uint8_t>(block);
        e[3] = static_cast<uint8_t>(block >> 8);
        e[8] = static_cast<uint8_t>(ce);
        e[9] = static_cast<uint8_t>(channel);
        e[16] = static_cast<uint8_t>(page);
    };
    entry(0, 0, 0, 0, 0);    // block 0 page 0: number 0 is still listed
    entry(1, 300, 1, 2, 5);  // 300 * 10 + 5
    entry(2, 2, 0, 0, 1);
    entry(3, 9, 0, 0, 0);
    std::filesystem::create_directories(dir_.path() + "/RDT File");
    // Channel mask 0x05 selects channels 0 and 2, CE mask 0x03 selects CEs 0 and 1, and 10 is the
    // factor in block * 10 + page. The file name takes the serial up to its first blank.
    ASSERT_EQ(WriteRdtFile(dir_.path().c_str(), record.data(), record.size(), 0x05, 0x03, 10,
                           "SN123 extra"),
              1);
    std::string text = testsupport::TempDir::read(dir_.path() + "/RDT File/SN123.rdt");
    // A section is written for each selected channel and CE, even with nothing to list. Laterbad
    // adds up the three lists: channel 0, CE 0 has one entry in each, 9 * 10 + 0 = 0090, 2 * 10 +
    // 1 = 0021 and 0000, which makes 3.
    EXPECT_EQ(text,
              "CH=0\r\nCE=0\r\nFactorybad=0\r\nFBText=\r\nLaterbad=3\r\nEFText=0090, \r\n"
              "PFText=0021, \r\nECCText=0000, \r\n\r\n"
              "CH=0\r\nCE=1\r\nFactorybad=0\r\nFBText=\r\nLaterbad=0\r\nEFText=\r\n"
              "PFText=\r\nECCText=\r\n\r\n"
              "CH=2\r\nCE=0\r\nFactorybad=0\r\nFBText=\r\nLaterbad=0\r\nEFText=\r\n"
              "PFText=\r\nECCText=\r\n\r\n"
              "CH=2\r\nCE=1\r\nFactorybad=0\r\nFBText=\r\nLaterbad=1\r\nEFText=\r\n"
              "PFText=\r\nECCText=3005, \r\n\r\n");
}

}  // namespace
