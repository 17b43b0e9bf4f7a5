/*
 * Drives the vendor command wrappers against a simulated controller and compares what arrived
 * there with hand-written expectations. A table of cases pairs a call with the command block,
 * time-out and after-effects it should have, and a parameterised test plays the whole table over
 * one road to the drive at a time. The simulated drive is shared by the cases of a run, so table
 * order matters: reads check what earlier writes left, and the firmware state is set before each
 * call. Separate tests follow the running firmware through a memory-mapped window, and check how
 * the sector count is encoded and which lengths are refused.
 */
#include "devio/vendor_wrappers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>

#include "tests/core/devio/vendor_support.h"

namespace {

using namespace vendortest;
using sim::VxFwState;

using Bytes = std::vector<uint8_t>;

// A 16-byte block: bytes 0 and 1, then (index, value) pairs.
Bytes Block(uint8_t b0, uint8_t op, std::initializer_list<std::pair<int, int>> rest = {}) {
    // Bytes not named in the pairs stay zero, so comparing the whole block also catches a wrapper
    // that sets a byte it should leave alone. Indexes are not checked and must be below 16; values
    // are cut to their low 8 bits.
    Bytes b(16, 0);
    b[0] = b0;
    b[1] = op;
    for (auto [at, value] : rest) b[at] = static_cast<uint8_t>(value);
    return b;
}

// Copies n bytes out of a raw pointer so that a mismatch prints as vectors. The length is not
// checked: the caller must know that n bytes exist at p.
Bytes Slice(const uint8_t* p, size_t n) {
    return Bytes(p, p + n);
}
// Asks the simulator for its memory directly, not through ReadDRAM, so a download can be checked
// without relying on another wrapper.
Bytes Memory(sim::VxController& vx, uint32_t address, uint32_t length) {
    Bytes bytes(length);
    vx.ReadMemory(address, bytes.data(), length);
    return bytes;
}

// The buffer is 18944 bytes, and the 37 reappears as byte 11 of the expected blocks. A raw page
// may be shorter than this, which is why the checks compare page.size() bytes and not the whole
// buffer.
constexpr uint32_t kRaw = 37 * 512;  // one page with its spare, in whole sectors

// Reads a little-endian value: bytes 01 02 00 00 give 0x0201 = 513. The top byte is cast to
// unsigned before its shift because a byte of 0x80 or more would otherwise be shifted into the
// sign bit of an int.
uint32_t U32At(const Bytes& d, size_t at) {
    return d[at] | d[at + 1] << 8 | d[at + 2] << 16 | static_cast<uint32_t>(d[at + 3]) << 24;
}

// Takes the highest count over the channels, CEs and planes of one block number, computed from the
// simulated flash itself. ReadRDTInfo's reply is compared with this figure.
uint32_t MostErases(sim::VxController& vx, uint32_t block) {
    const sim::FlashGeometry& g = vx.profile().geometry;
    uint32_t most = 0;
    for (int ch = 0; ch < g.channels; ++ch) {
        for (int ce = 0; ce < g.ces; ++ce) {
            for (int plane = 0; plane < g.planes; ++plane) {
                most = std::max(most, vx.flash().EraseCount(ch, ce, plane, block));
            }
        }
    }
    return most;
}

// A die of another grade in the wrapper runs: CE 1, channel 2.
constexpr int kOtherGradePosition = 1 * 4 + 2;
// Position 6 puts this ID at bytes 16 + 8 * 6 = 64 to 71 of the die information. It has to differ
// from the profile's flash ID, or a reply that repeated one ID for each die would pass.
const std::array<uint8_t, 8> kOtherGradeId = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x05, 0x00, 0x00};

// Die information: 8 bytes per flash-ID position (CE x 4 + channel) from
// byte 16, each the ID its die reports; positions without a die are zero.
void ExpectDieInfo(sim::VxController& vx, const Bytes& d) {
    // The geometry and the common ID come from the profile of the running drive, so the
    // expectation follows that profile; only the die of another grade is a constant.
    const sim::VxProfile& p = vx.profile();
    const Bytes flashId(p.flashId.begin(), p.flashId.end());
    EXPECT_EQ(Slice(d.data(), 16), Bytes(16, 0));
    for (int position = 0; position < 32; ++position) {
        SCOPED_TRACE(position);
        // The quotient is the CE and the remainder the channel: position 6 is CE 1, channel 2. A
        // position needs both within the geometry to hold a die.
        const bool populated = position / 4 < p.geometry.ces && position % 4 < p.geometry.channels;
        Bytes expected = populated ? flashId : Bytes(8, 0);
        // Replaces the common ID after the populated test, so the drive under test must have been
        // started with this die in its profile; otherwise position 6 fails.
        if (position == kOtherGradePosition) {
            expected.assign(kOtherGradeId.begin(), kOtherGradeId.end());
        }
        EXPECT_EQ(Slice(&d[16 + 8 * position], 8), expected);
    }
    // The 32 positions end at byte 16 + 256 = 272, and the 240 bytes left in the sector must be
    // zero.
    EXPECT_EQ(Slice(&d[16 + 8 * 32], 512 - 16 - 8 * 32), Bytes(512 - 16 - 8 * 32, 0));
}

// The case that sends the record and KeyBlockBytes each build their own copy, so both must come
// from this one function to agree byte for byte.
Bytes KeyRecord() {
    return Pattern(kCodeKeyRecordSize, 0x31);
}

// Bytes 16-511 the direct-ATA road carries for the key record.
std::map<int, uint8_t> KeyBlockBytes() {
    Bytes record = KeyRecord();
    std::map<int, uint8_t> bytes;
    // The record is carried in three pieces, out of order. Its bytes 0-239 land at 16-255, bytes
    // 512-648 at 256-392 and bytes 240-303 at 448-511. Record bytes 304-511 and those from 649 on
    // are not carried, and sector bytes 393-447 get no entry here, so the test expects zeros
    // there.
    for (int i = 0; i < 240; ++i) bytes[16 + i] = record[i];
    for (int i = 512; i < 649; ++i) bytes[256 + i - 512] = record[i];
    for (int i = 240; i < 304; ++i) bytes[448 + i - 240] = record[i];
    return bytes;
}

// One row of the table. Rows are filled by position, so a new field has to go into each row at the
// same place.
struct Case {
    const char* name;
    // Set directly in the simulator before the call, so a row need not bring the drive there with
    // commands of its own.
    VxFwState state;  // the firmware running when the command is sent
    // Zero means that the wrapper takes no buffer from the row. The command may still move a
    // sector: ActiveShimCode sends one of zeros.
    uint32_t length;  // the data buffer (out: a pattern; in: filled by the drive)
    // Must return 1 for the row to pass. The buffer is passed by reference, so a reading wrapper
    // overwrites the pattern and the check sees the reply.
    std::function<int(CmdStatus*, DriveHandle, Bytes&, TransportMode)> call;
    Bytes block;                   // the 16 bytes the controller must receive
    // Keys are offsets in the full 512-byte sector, not in the part after the block. Offsets
    // without an entry are expected to be zero, and on the other roads the whole tail is.
    std::map<int, uint8_t> extra;  // bytes 16-511, on the direct-ATA road only
    // In seconds, compared with the time-out logged for the transfer that carries the command
    // sector.
    uint32_t timeout;
    // What the controller holds or returned afterwards.
    std::function<void(sim::VxController&, const Bytes& data, const Road& road)> check;
};

// Builds the rows in running order. Moving one can break others: ReadPPID and ReadPSID need the
// writes before them, ReadDRAM needs DownloadCode, WriteEfuse needs the key from
// DownloadSignatureKey, and ReadRDTInfo needs the block erased by EraseBlockCmd. The row index
// also seeds the data pattern, so inserting a row changes the data of those after it.
std::vector<Case> Cases() {
    // A default profile serves only for the flash ID here. The test changes other fields of its
    // own profile, so both hold the same ID.
    const sim::VxProfile profile;
    const Bytes flashId(profile.flashId.begin(), profile.flashId.end());
    return {
        {"ReadFlashID 1024",
         VxFwState::kIsp,
         1024,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             return ReadFlashID(s, h, d.data(), 1024, m);
         },
         Block(0xF0, 0x20, {{11, 2}}),
         {},
         30,
         [flashId](sim::VxController&, const Bytes& d, const Road&) {
             // Byte 4 is the number of the running firmware: 2 for the ISP here, 0 for ROM code in
             // the next case.
             EXPECT_EQ(d[4], 2);
             EXPECT_EQ(Slice(&d[48], 8), flashId);
             // IDs start at byte 48 with 8 bytes per channel and 32 per CE, so this one is at 48 +
             // 32 + 8 = 88. The next slot, at byte 96, is the position given to the die of another
             // grade.
             EXPECT_EQ(Slice(&d[48 + 32 + 8], 8), flashId);  // CE 1, channel 1
             EXPECT_EQ(Slice(&d[48 + 64], 8), Bytes(8, 0));  // CE 2 is not populated
             // This text lies beyond the first sector, so only the 1024-byte form of the command
             // can return it.
             EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[672]), 6), "VX7093");
         }},
        {"ReadFlashID 512",
         VxFwState::kRomCode,
         512,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             return ReadFlashID(s, h, d.data(), 512, m);
         },
         Block(0xF0, 0x20, {{11, 1}}),
         {},
         30,
         [](sim::VxController&, const Bytes& d, const Road&) {
             EXPECT_EQ(d[4], 0);
             EXPECT_EQ(Slice(&d[20], 4), (Bytes{0x00, 0x20, 0x00, 0x00}));  // ROM capacity
         }},
        {"ReadParameter",
         VxFwState::kIsp,
         512,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             return ReadParameter(s, h, d.data(), m);
         },
         Block(0xF0, 0x04, {{11, 1}}),
         {},
         30,
         [](sim::VxController& vx, const Bytes& d, const Road&) {
             // Both values are stored low byte first and are compared with the profile the drive
             // was started with.
             EXPECT_EQ(d[54] | d[55] << 8, vx.profile().parameterValue);
             EXPECT_EQ(d[36] | d[37] << 8, vx.profile().ispCopyBlocks[0]);
         }},
        {"ReadEraseCount",
         VxFwState::kIsp,
         512,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             return ReadEraseCount(s, h, d.data(), 512, m);
         },
         Block(0xF0, 0x06, {{11, 1}}),
         {},
         30,
         [](sim::VxController&, const Bytes& d, const Road&) {
             // A byte per block over the SLC base: the system block (1) and
             // the two ISP copy blocks were erased once to be written.
             EXPECT_EQ(Slice(&d[0], 4), (Bytes{0, 1, 1, 1}));
         }},
        {"ReadFlashRaw",
         VxFwState::kIsp,
         kRaw,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             // The non-zero arguments all differ, so two swapped bytes would show in the block.
             // Block 2 goes to byte 3 and page 1 to byte 4.
             return ReadFlashRaw(s, h, 0x0002, 0x0001, 0, 0x66, 0x17, 0, 0, 0x13, 0x14, 0x15,
                                 d.data(), kRaw, m);
         },
         Block(0xF0, 0x0A,
               {{3, 0x02},
                {4, 0x01},
                {6, 0x66},
                {8, 0x17},
                {11, 37},
                {13, 0x13},
                {14, 0x14},
                {15, 0x15}}),
         {},
         30,
         [](sim::VxController& vx, const Bytes& d, const Road&) {
             Bytes page(vx.profile().geometry.rawPageBytes());
             // Reads the same page straight from the simulated flash, in block 2, page 1 of
             // channel 0, CE 0, plane 0. Comparing with this copy proves that the wrapper
             // addressed the right page.
             ASSERT_TRUE(vx.flash().Read({0, 0, 0, 2, 1}, page.data()));
             EXPECT_EQ(Slice(d.data(), page.size()), page);
             // Erased flash reads as 0xFF, so without this line two blank pages would also compare
             // equal.
             EXPECT_NE(d[0], 0xFF);  // the first ISP copy
         }},
        {"ReadFlashRaw positions",
         VxFwState::kIsp,
         kRaw,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             // Page 0x0102 is split: its low byte 0x02 goes to byte 4 and its high byte 0x01 to
             // byte 7. Channel 3 and CE 1 share byte 10 as 3 | 1 << 3 = 0x0B.
             return ReadFlashRaw(s, h, 0x0002, 0x0102, 0, 0, 0, 3, 1, 0, 0, 0, d.data(), kRaw, m);
         },
         Block(0xF0, 0x0A, {{3, 0x02}, {4, 0x02}, {7, 0x01}, {10, 0x0B}, {11, 37}}),
         {},
         30,
         [](sim::VxController&, const Bytes& d, const Road&) {
             EXPECT_EQ(Slice(d.data(), 4), Bytes(4, 0xFF));  // channel 3, CE 1: erased
         }},
        {"EraseBlockCmd",
         VxFwState::kIsp,
         0,
         [](CmdStatus* s, DriveHandle h, Bytes&, TransportMode m) {
             // The block number goes high byte first: 0x0123 becomes 0x01 in byte 2 and 0x23 in
             // byte 3. Byte 11 is 1 although the caller hands over no data.
             return EraseBlockCmd(s, h, 0x0123, m, 0x5A);
         },
         Block(0xF0, 0x0C, {{2, 0x01}, {3, 0x23}, {11, 1}, {13, 0x5A}}),
         {},
         30,
         [](sim::VxController& vx, const Bytes&, const Road&) {
             // The command names no channel, CE or plane, so the count is checked on a die far
             // from the first one to show that the erase reached beyond it.
             EXPECT_GE(vx.flash().EraseCount(3, 1, 1, 0x123), 1u);
         }},
        {"FormatCmd",
         VxFwState::kIsp,
         0,
         [](CmdStatus* s, DriveHandle h, Bytes&, TransportMode m) {
             // The last argument lands in byte 2. With a null check, only the result, the block
             // and the time-out are verified; the next case shows that the second ISP copy is
             // still readable after this command.
             return FormatCmd(s, h, m, 0x07);
         },
         Block(0xF0, 0x0D, {{2, 0x07}, {11, 1}}),
         {},
         60,
         nullptr},
        {"ReadSystemData",
         VxFwState::kIsp,
         kRaw,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             // Here the page number goes to byte 10, while ReadFlashRaw puts its low byte in byte
             // 4. The argument 17 lands in byte 8.
             return ReadSystemData(s, h, 0x0003, 0x0002, 0, 17, d.data(), kRaw, m);
         },
         Block(0xF0, 0x12, {{3, 0x03}, {8, 17}, {10, 0x02}, {11, 37}}),
         {},
         30,
         [](sim::VxController& vx, const Bytes& d, const Road&) {
             Bytes page(vx.profile().geometry.rawPageBytes());
             ASSERT_TRUE(vx.flash().Read({0, 0, 0, 3, 2}, page.data()));
             EXPECT_EQ(Slice(d.data(), page.size()), page);
             EXPECT_NE(d[0], 0xFF);  // the second ISP copy is written there
         }},
        {"WritePPID",
         VxFwState::kIsp,
         512,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             // Byte 11 stays zero for this write although a sector follows; ReadPPID does count
             // its sector.
             return WritePPID(s, h, d.data(), m);
         },
         Block(0xF1, 0x19),
         {},
         30,
         [](sim::VxController& vx, const Bytes& d, const Road&) {
             EXPECT_EQ(Slice(vx.ppid(), 512), d);
         }},
        {"ReadPPID",
         VxFwState::kIsp,
         512,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             return ReadPPID(s, h, d.data(), m);
         },
         Block(0xF0, 0x19, {{11, 1}}),
         {},
         30,
         [](sim::VxController& vx, const Bytes& d, const Road&) {
             EXPECT_EQ(d, Slice(vx.ppid(), 512));
             // Comparing with the drive's own copy would also succeed if both were empty, so the
             // reply must hold something.
             EXPECT_NE(d, Bytes(512, 0));  // what WritePPID left
         }},
        {"BackupCapTestCmd",
         VxFwState::kIsp,
         512,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             return BackupCapTestCmd(s, h, 0, d.data(), 512, m);
         },
         Block(0xF0, 0x1E, {{11, 1}}),
         {},
         30,
         [](sim::VxController&, const Bytes& d, const Road&) { EXPECT_EQ(d[0], 0); }},
        {"DownloadCode",
         VxFwState::kRomCode,
         1024,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             // The address is stored low byte first in bytes 6-9: 0x40040000 becomes 00 00 04 40,
             // which leaves only bytes 8 and 9 non-zero. The two sectors of data are not counted
             // in byte 11.
             return DownloadCode(s, h, 0x40040000, d.data(), 1024, m);
         },
         Block(0xF1, 0x27, {{8, 0x04}, {9, 0x40}}),
         {},
         3000,
         [](sim::VxController& vx, const Bytes& d, const Road&) {
             EXPECT_EQ(Memory(vx, 0x40040000, 1024), d);
         }},
        {"DownloadCodeWithOption",
         VxFwState::kRomCode,
         512,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             // The address 0x40017000 also fills byte 7, with 0x70. The two options go to bytes 16
             // and 17, outside the 16-byte block.
             return DownloadCodeWithOption(s, h, 0x40017000, d.data(), 512, 0xA1, 0xB2, m);
         },
         Block(0xF1, 0x27, {{7, 0x70}, {8, 0x01}, {9, 0x40}}),
         {{16, 0xA1}, {17, 0xB2}},
         3000,
         [](sim::VxController& vx, const Bytes& d, const Road& road) {
             EXPECT_EQ(Memory(vx, 0x40017000, 512), d);
             // Only the direct road delivers bytes past the block, so on the other roads the
             // controller must see both options as zero even though the caller passed them.
             Bytes options = road.direct ? Bytes{0xA1, 0xB2} : Bytes{0, 0};
             EXPECT_EQ(Slice(vx.dramOptions(), 2), options);
         }},
        {"ActiveShimCode",
         VxFwState::kRomCode,
         0,
         [](CmdStatus* s, DriveHandle h, Bytes&, TransportMode m) {
             return ActiveShimCode(s, h, 0x40040000, m);
         },
         Block(0xF1, 0x28, {{8, 0x04}, {9, 0x40}}),
         {},
         3000,
         [](sim::VxController& vx, const Bytes&, const Road&) {
             EXPECT_EQ(vx.state(), VxFwState::kShim);
             // The command carries a sector of zeros although the caller supplies no data. The
             // common data comparison skips rows of length 0, so it is checked here.
             EXPECT_EQ(vx.received().back().data, Bytes(512, 0));
         }},
        {"ReadDRAM",
         VxFwState::kShim,
         1024,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             // This wrapper sends the address high byte first, in bytes 2-5: 0x40040000 becomes 40
             // 04 00 00.
             return ReadDRAM(s, h, 0x40040000, d.data(), 1024, m);
         },
         Block(0xF0, 0x2A, {{2, 0x40}, {3, 0x04}, {11, 2}}),
         {},
         30,
         [](sim::VxController& vx, const Bytes& d, const Road&) {
             EXPECT_EQ(d, Memory(vx, 0x40040000, 1024));
             // The code was downloaded under ROM code and is read under the Shim, so memory has to
             // survive the change of firmware between the cases.
             EXPECT_NE(d, Bytes(1024, 0));  // what DownloadCode left
         }},
        {"WriteDRAM",
         VxFwState::kShim,
         512,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             // Unlike ReadDRAM, the address goes low byte first in bytes 2-5: 0x20001000 becomes
             // 00 10 00 20. The 16-bit value 0xBEEF goes high byte first in bytes 6 and 7.
             return WriteDRAM(s, h, 0x20001000, 0xBEEF, d.data(), 512, m);
         },
         Block(0xF1, 0x2B, {{3, 0x10}, {5, 0x20}, {6, 0xBE}, {7, 0xEF}, {11, 1}}),
         {},
         3000,
         [](sim::VxController& vx, const Bytes& d, const Road&) {
             EXPECT_EQ(Memory(vx, 0x20001000, 512), d);
         }},
        {"ActiveISPCode to MPISP",
         VxFwState::kShim,
         0,
         [](CmdStatus* s, DriveHandle h, Bytes&, TransportMode m) {
             return ActiveISPCode(s, h, 0x40040000, m);
         },
         Block(0xF0, 0x60, {{8, 0x04}, {9, 0x40}}),
         {},
         3000,
         [](sim::VxController& vx, const Bytes&, const Road&) {
             // The row starts in the Shim, so reaching MPISP shows that the jump itself changed
             // the firmware.
             EXPECT_EQ(vx.state(), VxFwState::kMpisp);
         }},
        {"ActiveCode",
         VxFwState::kMpisp,
         0,
         [](CmdStatus* s, DriveHandle h, Bytes&, TransportMode m) {
             return ActiveCode(s, h, 0x40040000, m);
         },
         Block(0xF0, 0x66, {{8, 0x04}, {9, 0x40}}),
         {},
         3000,
         [](sim::VxController& vx, const Bytes&, const Road&) {
             EXPECT_TRUE(vx.dramConfigured());
             // This row has to come before the two that run the pretest, or an earlier run could
             // already have set the flag.
             EXPECT_FALSE(vx.pretestRun());  // no key block: the DRAM settings
         }},
        {"ActiveCodeWithKey", VxFwState::kMpisp, 0,
         [](CmdStatus* s, DriveHandle h, Bytes&, TransportMode m) {
             // The record is a local buffer that lives until the wrapper returns. It does not pass
             // through the row's data buffer, so its length stays 0 and KeyBlockBytes states where
             // the record must appear.
             Bytes record = KeyRecord();
             return ActiveCodeWithKey(s, h, 0x40040000, record.data(), m);
         },
         Block(0xF0, 0x66, {{8, 0x04}, {9, 0x40}}), KeyBlockBytes(), 3000,
         [](sim::VxController& vx, const Bytes&, const Road& road) {
             // Only the direct-ATA road carries the key that makes it a pretest.
             EXPECT_EQ(vx.pretestRun(), road.direct);
         }},
        {"ActiveCodeWithOption",
         VxFwState::kMpisp,
         0,
         [](CmdStatus* s, DriveHandle h, Bytes&, TransportMode m) {
             // The options go to bytes 16 and 17, as in DownloadCodeWithOption, and are expected
             // only on the direct road.
             return ActiveCodeWithOption(s, h, 0x40040000, 0x11, 0x22, m);
         },
         Block(0xF0, 0x66, {{8, 0x04}, {9, 0x40}}),
         {{16, 0x11}, {17, 0x22}},
         3000,
         [](sim::VxController& vx, const Bytes&, const Road&) {
             EXPECT_TRUE(vx.dramConfigured());
         }},
        {"RunPretestCmd",
         VxFwState::kMpisp,
         0,
         [](CmdStatus* s, DriveHandle h, Bytes&, TransportMode m) {
             // Has the longest time-out in the table, ten times that of the downloads and jumps.
             return RunPretestCmd(s, h, m);
         },
         Block(0xF0, 0x61),
         {},
         30000,
         [](sim::VxController& vx, const Bytes&, const Road&) { EXPECT_TRUE(vx.pretestRun()); }},
        {"DownloadSignatureKey",
         VxFwState::kMpisp,
         512,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             // No effect is checked here; the WriteEfuse case that follows shows that the key
             // arrived.
             return DownloadSignatureKey(s, h, d.data(), m);
         },
         Block(0xF1, 0x63),
         {},
         30,
         nullptr},
        {"WriteEfuse",
         VxFwState::kMpisp,
         0,
         [](CmdStatus* s, DriveHandle h, Bytes&, TransportMode m) {
             // The 68 is the number of bytes to burn and goes to byte 4. The argument 0 leaves its
             // place in the block zero.
             return WriteEfuse(s, h, 0, 68, m);
         },
         Block(0xF0, 0x64, {{4, 68}}),
         {},
         30,
         [](sim::VxController& vx, const Bytes&, const Road&) {
             // The key sent just before: a pattern of seed 21 (case index).
             EXPECT_NE(Slice(vx.efuse(), 68), Bytes(68, 0));
             // The byte just past the 68 must stay zero, which shows that the count limits the
             // burn.
             EXPECT_EQ(vx.efuse()[68], 0);
         }},
        {"WriteProductFlag",
         VxFwState::kMpisp,
         0,
         [](CmdStatus* s, DriveHandle h, Bytes&, TransportMode m) {
             return WriteProductFlag(s, h, m);
         },
         Block(0xF0, 0x6F),
         {},
         30,
         [](sim::VxController& vx, const Bytes&, const Road&) { EXPECT_TRUE(vx.productFlag()); }},
        {"FindInfoBlockCmd",
         VxFwState::kIsp,
         0,
         [](CmdStatus* s, DriveHandle h, Bytes&, TransportMode m) {
             return FindInfoBlockCmd(s, h, m);
         },
         Block(0xF0, 0x70),
         {},
         3000,
         nullptr},
        {"WriteIDTableCmd",
         VxFwState::kIsp,
         1024,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             // The wrapper takes no length, so the caller must supply a full 1024 bytes.
             return WriteIDTableCmd(s, h, d.data(), m);
         },
         Block(0xF1, 0x37),
         {},
         300,
         [](sim::VxController& vx, const Bytes& d, const Road&) {
             EXPECT_EQ(Slice(vx.idTable(), 1024), d);
         }},
        {"ReadSmartData",
         VxFwState::kIsp,
         512,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             return ReadSmartData(s, h, d.data(), m);
         },
         Block(0xF0, 0x3E, {{3, 0xD0}, {11, 1}}),
         {},
         30,
         [](sim::VxController&, const Bytes& d, const Road&) {
             EXPECT_EQ(d[2], 0x09);
             // All 512 bytes must add up to a multiple of 256; the cast keeps only the low byte.
             // If the first 511 bytes added up to 0x1F6, the last would have to be 0x0A to reach
             // 0x200.
             uint8_t sum = 0;
             for (uint8_t b : d) sum = static_cast<uint8_t>(sum + b);
             EXPECT_EQ(sum, 0);
         }},
        {"ReadIdentify",
         VxFwState::kIsp,
         512,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             return ReadIdentify(s, h, d.data(), m);
         },
         Block(0xF0, 0x3F, {{11, 1}}),
         {},
         30,
         [](sim::VxController&, const Bytes& d, const Road&) {
             // ATA identify strings hold the two characters of each word swapped. "SIM SSD "
             // splits into "SI", "M ", "SS", "D " and is stored as "IS", " M", "SS", " D".
             EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[54]), 8), "IS MSS D");
         }},
        {"ReadRDTResult",
         VxFwState::kIspRdt,
         512,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             // Needs the RDT form of the ISP, so the row starts in that state and not in the
             // ordinary ISP.
             return ReadRDTResult(s, h, d.data(), 512, m);
         },
         Block(0xF0, 0xBC, {{11, 1}}),
         {},
         30,
         [](sim::VxController&, const Bytes& d, const Road&) {
             // This drive never ran its reliability test: the page is empty.
             EXPECT_EQ(d, Bytes(512, 0));
         }},
        {"ReadRDTInfo",
         VxFwState::kIspRdt,
         2048,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             return ReadRDTInfo(s, h, d.data(), 2048, m);
         },
         Block(0xF0, 0xBD, {{11, 4}}),
         {},
         30,
         [](sim::VxController& vx, const Bytes& d, const Road&) {
             // One 32-bit erase count per block, little-endian: the most
             // erases any die and plane of the block has had.
             for (uint32_t block = 0; block < 512; ++block) {
                 // The 2048-byte reply holds exactly 512 counts of 4 bytes, hence the loop limit.
                 // The block number is printed because the loop would otherwise not tell which
                 // count was wrong.
                 EXPECT_EQ(U32At(d, 4 * block), MostErases(vx, block)) << "block " << block;
             }
             // Block 0x123 is 291, so its count is at byte 1164. Together with the next line it
             // rules out a reply that matches only because every count is zero.
             EXPECT_GE(U32At(d, 4 * 0x123), 1u);  // EraseBlockCmd's block
             EXPECT_GE(U32At(d, 4 * 2), 1u);      // the first ISP copy
         }},
        {"ReadMarkBadInfo",
         VxFwState::kIsp,
         2048,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             return ReadMarkBadInfo(s, h, d.data(), 2048, m);
         },
         Block(0xF0, 0xBE, {{11, 4}}),
         {},
         30,
         [](sim::VxController&, const Bytes& d, const Road&) {
             // Factory bad: channel 0 CE 0 plane 1 block 37.
             EXPECT_EQ(d[37 * 32], 0x02);
             // The mark sits at 37 * 32 = 1184, since each block takes 32 bytes, and 0x02 is bit 1
             // for plane 1. The reply covers 2048 / 32 = 64 blocks, and no other byte may be set,
             // so the earlier erase and format must not have added marks there.
             EXPECT_EQ(std::count_if(d.begin(), d.end(), [](uint8_t b) { return b != 0; }), 1);
         }},
        {"ReadRDTRetryInfo",
         VxFwState::kIsp,
         512,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             // The three arguments travel in bytes 4-6 of the block and come back in bytes 4-6 of
             // the reply.
             return ReadRDTRetryInfo(s, h, d.data(), 512, 4, 5, 6, m);
         },
         Block(0xF0, 0xBF, {{4, 4}, {5, 5}, {6, 6}, {11, 1}}),
         {},
         30,
         [](sim::VxController&, const Bytes& d, const Road&) {
             EXPECT_EQ(Slice(&d[4], 3), (Bytes{4, 5, 6}));
         }},
        {"ReadISPStatus",
         VxFwState::kIsp,
         512,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             return ReadISPStatus(s, h, d.data(), m);
         },
         Block(0xF0, 0xC1, {{11, 1}}),
         {},
         30,
         [](sim::VxController&, const Bytes& d, const Road&) { EXPECT_EQ(d[0], 3); }},
        {"CheckFlashVendorC2",
         VxFwState::kIsp,
         0,
         [](CmdStatus* s, DriveHandle h, Bytes&, TransportMode m) {
             // No buffer is passed, yet byte 11 is expected to be 1.
             return CheckFlashVendorC2(s, h, m);
         },
         Block(0xF0, 0xC2, {{11, 1}}),
         {},
         30,
         nullptr},
        {"CheckFlashVendorC3 selector 0",
         VxFwState::kIsp,
         0,
         [](CmdStatus* s, DriveHandle h, Bytes&, TransportMode m) {
             // The selector is not sent as given: 0 puts a 1 in byte 2, while 5 in the next case
             // leaves that byte zero.
             return CheckFlashVendorC3(s, h, 0, m);
         },
         Block(0xF0, 0xC3, {{2, 1}, {11, 1}}),
         {},
         30,
         nullptr},
        {"CheckFlashVendorC3 selector 5",
         VxFwState::kIsp,
         0,
         [](CmdStatus* s, DriveHandle h, Bytes&, TransportMode m) {
             return CheckFlashVendorC3(s, h, 5, m);
         },
         Block(0xF0, 0xC3, {{11, 1}}),
         {},
         30,
         nullptr},
        {"ReadInfoC4",
         VxFwState::kIsp,
         512,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             return ReadInfoC4(s, h, d.data(), 512, m);
         },
         Block(0xF0, 0xC4, {{11, 1}}),
         {},
         30,
         [](sim::VxController&, const Bytes& d, const Road&) { EXPECT_EQ(d[1], 4); }},
        {"WritePSID",
         VxFwState::kIsp,
         512,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             return WritePSID(s, h, d.data(), m);
         },
         Block(0xF1, 0xCC),
         {},
         30,
         [](sim::VxController& vx, const Bytes& d, const Road&) {
             EXPECT_EQ(Slice(vx.psid(), 512), d);
         }},
        {"ReadPSID",
         VxFwState::kIsp,
         512,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             // Unlike ReadPPID, this read leaves byte 11 at zero although a sector comes back.
             return ReadPSID(s, h, d.data(), m);
         },
         Block(0xF0, 0xCD),
         {},
         30,
         [](sim::VxController& vx, const Bytes& d, const Road&) {
             EXPECT_EQ(d, Slice(vx.psid(), 512));
             EXPECT_NE(d, Bytes(512, 0));
         }},
        {"ReadDieInfoDE",
         VxFwState::kIsp,
         512,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             // This command and the next differ only in byte 1 and must return the same die
             // information.
             return ReadDieInfoDE(s, h, d.data(), 512, m);
         },
         Block(0xF0, 0xDE, {{11, 1}}),
         {},
         30,
         [](sim::VxController& vx, const Bytes& d, const Road&) { ExpectDieInfo(vx, d); }},
        {"ReadDieInfoDF",
         VxFwState::kIsp,
         512,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             return ReadDieInfoDF(s, h, d.data(), 512, m);
         },
         Block(0xF0, 0xDF, {{11, 1}}),
         {},
         30,
         [](sim::VxController& vx, const Bytes& d, const Road&) { ExpectDieInfo(vx, d); }},
        {"ReadUnlockChallenge",
         VxFwState::kIsp,
         512,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             return ReadUnlockChallenge(s, h, d.data(), m);
         },
         Block(0xF0, 0xF0, {{11, 1}}),
         {},
         30,
         [](sim::VxController&, const Bytes& d, const Road&) {
             EXPECT_EQ(d[16], 1);                         // unlocked
             EXPECT_NE(Slice(&d[32], 32), Bytes(32, 0));  // the nonce
         }},
        {"WriteUnlockAnswer",
         VxFwState::kIsp,
         1024,
         [](CmdStatus* s, DriveHandle h, Bytes& d, TransportMode m) {
             // This write counts its two sectors in byte 11, whereas WritePPID, WritePSID and
             // WriteIDTableCmd leave the byte at zero.
             return WriteUnlockAnswer(s, h, d.data(), 1024, m);
         },
         Block(0xF1, 0xF1, {{11, 2}}),
         {},
         30,
         nullptr},
        {"ResetCPU boots the ISP in the flash",
         VxFwState::kMpisp,
         0,
         [](CmdStatus* s, DriveHandle h, Bytes&, TransportMode m) { return ResetCPU(s, h, m); },
         Block(0xF0, 0x2C),
         {},
         30,
         [](sim::VxController& vx, const Bytes&, const Road&) {
             // The drive starts in the ISP after a reset only because the profile has one
             // installed in the flash.
             EXPECT_EQ(vx.state(), VxFwState::kIsp);
         }},
        {"ResetCPUReadStatus",
         VxFwState::kMpisp,
         0,
         [](CmdStatus* s, DriveHandle h, Bytes&, TransportMode m) {
             // Sends the same block as ResetCPU; the time-out of 3000 seconds in place of 30 tells
             // the two apart.
             return ResetCPUReadStatus(s, h, m);
         },
         Block(0xF0, 0x2C),
         {},
         3000,
         [](sim::VxController& vx, const Bytes&, const Road&) {
             EXPECT_EQ(vx.state(), VxFwState::kIsp);
         }},
        {"ForceRom",
         VxFwState::kIsp,
         0,
         [](CmdStatus* s, DriveHandle h, Bytes&, TransportMode m) { return ForceRom(s, h, m); },
         Block(0xF0, 0x2C, {{2, 1}}),
         {},
         30,
         [](sim::VxController& vx, const Bytes&, const Road&) {
             // The command byte is that of ResetCPU, but the 1 in byte 2 makes the drive stay in
             // ROM code even though an ISP is installed.
             EXPECT_EQ(vx.state(), VxFwState::kRomCode);
         }},
        {"ForceRomReadStatus",
         VxFwState::kIsp,
         0,
         [](CmdStatus* s, DriveHandle h, Bytes&, TransportMode m) {
             return ForceRomReadStatus(s, h, m);
         },
         Block(0xF0, 0x2C, {{2, 1}}),
         {},
         30,
         [](sim::VxController& vx, const Bytes&, const Road&) {
             EXPECT_EQ(vx.state(), VxFwState::kRomCode);
         }},
    };
}

// Every wrapper on every road, in one run per road on one drive (later
// cases read what earlier ones left): the exact sector the controller
// received, the data it took or returned, the time-out, the result.
class VendorWrapperTest : public VendorFixture, public ::testing::WithParamInterface<Road> {};

// A failed ASSERT leaves the whole run, not just its row, so the rows after it are not tried on
// that road. The trace names the row that failed.
TEST_P(VendorWrapperTest, EachWrapperSendsItsBlockAndMovesItsData) {
    const Road& road = GetParam();
    sim::VxProfile profile;
    profile.ispInstalled = true;
    profile.otherGradeDies[kOtherGradePosition] = kOtherGradeId;
    // The wrappers' blocks are under test here, not the images they carry.
    profile.checkImages = false;
    // The profile must be complete before this call, which starts the drive from it. Without an
    // installed ISP the raw reads would find no copy and the resets would not end in the ISP.
    StartVx(profile);
    Use(road);
    std::vector<Case> cases = Cases();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        // Changes only the firmware that answers; the flash, memory and keys left by earlier rows
        // must remain, since later checks read them.
        vx().SetState(c.state);
        vx().SetReceivedLog(true);
        // Takes out the records logged so far and drops them, so that the indexes used below count
        // from this row's first transfer.
        Log();
        // A different seed per row keeps data left by one write from passing as the data of
        // another.
        Bytes data = Pattern(c.length, static_cast<uint8_t>(i));
        // Keeps what was sent, as the wrapper gets the original buffer and may change it.
        Bytes sent = data;
        CmdStatus status;
        ASSERT_EQ(c.call(&status, handle_, data, road.mode), 1);
        // Exactly one command must reach the controller: a wrapper that repeated it or added
        // another would fail here.
        ASSERT_EQ(vx().received().size(), 1u);
        const sim::VxController::Received& got = vx().received()[0];
        EXPECT_EQ(got.direct, road.direct);
        EXPECT_EQ(Slice(got.sector.data(), 16), c.block);
        Bytes tail(496, 0);
        if (road.direct) {
            // The tail starts at sector offset 16, so the entry for offset 16 goes to index 0.
            for (auto [at, value] : c.extra) tail[at - 16] = value;
        }
        EXPECT_EQ(Slice(got.sector.data() + 16, 496), tail);
        // Byte 0 of 0xF1 marks a command that sends data. Rows of length 0 are left out because
        // the controller may still have received a sector that the row does not describe.
        if (c.block[0] == 0xF1 && c.length != 0) {
            EXPECT_EQ(got.data, sent);
        }
        std::vector<sim::CommandRecord> log = Log();
        // The command sector goes with the wrapper's time-out: after the save
        // read and the knock on the mailbox road, first on the direct road.
        size_t commandAt = road.direct ? 0 : 6;
        // Guards the index that follows: the direct road needs at least one record and the others
        // at least seven.
        ASSERT_GT(log.size(), commandAt);
        EXPECT_EQ(log[commandAt].timeoutSeconds, c.timeout);
        if (road.direct) {
            // The direct road takes two transfers for each row, even those without data, and both
            // carry the same time-out.
            ASSERT_EQ(log.size(), 2u);
            EXPECT_EQ(log[1].timeoutSeconds, c.timeout);
        }
        // Runs last, after the log has been taken, and is skipped for rows that leave it null.
        if (c.check) c.check(vx(), data, road);
    }
}

INSTANTIATE_TEST_SUITE_P(Roads, VendorWrapperTest, ::testing::ValuesIn(kRoads),
                         [](const auto& param) {
                             std::string name = param.param.name;
                             for (char& ch : name) {
                                 // Test names may hold only letters, digits and underscores, so
                                 // the slash in a road's name is replaced.
                                 if (ch == '/') ch = '_';
                             }
                             return name;
                         });

// The controller's register window (chip code, then the running firmware at
// 0x1FFF0004) read through the memory-read wrapper, from a range that starts
// below it: every download, jump and reset shows there as the flash-ID reply
// reports it.
TEST_F(VendorFixture, TheRegisterWindowFollowsTheRunningFirmware) {
    // The read starts at 0x1FFEFE00 and takes 1024 bytes, so the window begins at offset 512 of
    // the buffer and the firmware number is at offset 516.
    constexpr uint32_t kWindow = 0x1FFF0000;
    constexpr uint32_t kFrom = kWindow - 512;
    const Bytes code = Pattern(1024, 0x5C);
    struct Step {
        const char* what;
        // Null for the first step, which checks the drive as it powers on.
        std::function<int(CmdStatus*, DriveHandle, TransportMode)> send;
        VxFwState ordinary, rdt;  // the firmware afterwards, without and with the RDT form
    };
    // Each step starts from the firmware the one before left, so the order is fixed. Only the last
    // step tells the two forms of the ISP apart.
    const Step steps[] = {
        {"power on", nullptr, VxFwState::kRomCode, VxFwState::kRomCode},
        {"download and start the Shim",
         [&](CmdStatus* s, DriveHandle h, TransportMode m) {
             // The jump is sent only if the download succeeded, and the result is 1 only when both
             // returned success.
             return DownloadCode(s, h, 0x40040000, code.data(), 1024, m) &&
                    ActiveShimCode(s, h, 0x40040000, m);
         },
         VxFwState::kShim, VxFwState::kShim},
        {"start MPISP",
         [](CmdStatus* s, DriveHandle h, TransportMode m) {
             return ActiveISPCode(s, h, 0x40040000, m);
         },
         VxFwState::kMpisp, VxFwState::kMpisp},
        {"jump to ROM code",
         [](CmdStatus* s, DriveHandle h, TransportMode m) { return ForceRom(s, h, m); },
         VxFwState::kRomCode, VxFwState::kRomCode},
        {"reset boots the ISP in the flash",
         [](CmdStatus* s, DriveHandle h, TransportMode m) { return ResetCPU(s, h, m); },
         VxFwState::kIsp, VxFwState::kIspRdt},
    };
    for (const Road& road : kRoads) {
        for (bool rdtForm : {false, true}) {
            SCOPED_TRACE(std::string(road.name) + (rdtForm ? ", RDT form" : ""));
            sim::VxProfile profile;
            profile.ispInstalled = true;
            profile.rdtForm = rdtForm;
            profile.checkImages = false;  // patterned code, not a production image
            // Starts a new drive for each road and form, so that the first step finds ROM code and
            // not the ISP in which the previous pass ended.
            StartVx(profile);
            Use(road);
            for (const Step& step : steps) {
                SCOPED_TRACE(step.what);
                CmdStatus status;
                if (step.send) {
                    ASSERT_EQ(step.send(&status, handle_, road.mode), 1);
                }
                const VxFwState expected = rdtForm ? step.rdt : step.ordinary;
                ASSERT_EQ(vx().state(), expected);
                // Filled with 0xEE because zeros are expected around the window: bytes the wrapper
                // failed to fill would show.
                Bytes memory(1024, 0xEE);
                ASSERT_EQ(ReadDRAM(&status, handle_, kFrom, memory.data(), 1024, road.mode), 1);
                Bytes window(16, 0);
                // The chip code goes low byte first: 2424 is 0x0978, so byte 0 is 0x78 and byte 1
                // is 0x09.
                window[0] = 2424 & 0xFF;
                window[1] = 2424 >> 8;
                window[4] = static_cast<uint8_t>(expected);
                EXPECT_EQ(Slice(&memory[512], 16), window);
                // Nothing of the window shows outside it.
                EXPECT_EQ(Slice(&memory[0], 512), Bytes(512, 0));
                // The 16 bytes compared above end at offset 528, which leaves 496 bytes up to
                // 1024.
                EXPECT_EQ(Slice(&memory[528], 496), Bytes(496, 0));
                Bytes reply(1024);
                ASSERT_EQ(ReadFlashID(&status, handle_, reply.data(), 1024, road.mode), 1);
                // Ties the two sources together: byte 4 of the flash-ID reply and the window must
                // name the same firmware.
                EXPECT_EQ(reply[4], memory[516]);
            }
        }
    }
}

TEST_F(VendorFixture, ByteElevenCountsTheSectorsOfTheDataPhase) {
    StartVx();
    // The largest length is 255 sectors, or 130560 bytes, the most that one byte can count. The
    // first entry spells out std::pair so that the element type is known; the later entries in
    // bare braces give nothing to deduce it from.
    for (auto [length, count] : {std::pair{512u, 1}, {1024u, 2}, {255u * 512, 255}}) {
        vx().SetReceivedLog(true);
        Bytes data(length);
        CmdStatus status;
        ASSERT_EQ(ReadFlashID(&status, handle_, data.data(), length, kTransportScsi), 1);
        // at() throws when nothing was received, so a command that never arrived fails the test
        // and does not read past the end of the log.
        EXPECT_EQ(vx().received().at(0).sector[11], count) << length;
    }
}

TEST_F(VendorFixture, ADataPhaseTheBlockCannotCountIsRefusedBeforeAnythingIsSent) {
    StartVx();
    for (const Road& road : kRoads) {
        SCOPED_TRACE(road.name);
        Use(road);
        // One byte would turn 256 sectors into 0 and 300 into 44, so the drive would be told a
        // wrong size. The 700 bytes are not a whole number of sectors.
        for (uint32_t length : {256u * 512, 300u * 512, 700u}) {
            Bytes data(length);
            CmdStatus status;
            // Empties the log first, so the check after the call sees only what the refused
            // command may have sent.
            Log();
            EXPECT_EQ(ReadFlashID(&status, handle_, data.data(), length, road.mode), 0);
            EXPECT_EQ(ErrorOf(status), 87u);
            EXPECT_EQ(ClassOf(status), 4u);
            EXPECT_TRUE(Log().empty()) << length;
            // DownloadCode does not put its sector count in byte 11, yet it is held to the same
            // limits.
            EXPECT_EQ(DownloadCode(&status, handle_, 0, data.data(), length, road.mode), 0);
            EXPECT_TRUE(Log().empty()) << length;
        }
    }
}

}  // namespace
