// Code downloads in pieces, as the controller receives them, and the Shim's
// place inside its firmware-set file.
#include "devio/code_download.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/tools/fw_tool_fixture.h"

namespace {

using fwtest::FwToolTest;
namespace ps = platform::storage;

class CodeDownloadTest : public FwToolTest {};

TEST_F(CodeDownloadTest, PiecesCarryAtMost128SectorsAndTheLastIsZeroPadded) {
    struct Case {
        // A piece holds at most 128 * 512 = 65536 bytes, and the last is rounded up to a whole
        // sector: 513 bytes go out as 1024. For 656384, ten full pieces cover 655360 and the
        // remaining 1024 are exactly two sectors, with no padding.
        uint32_t size;
        std::vector<uint32_t> pieces;  // bytes of each piece
    } cases[] = {
        {0, {}},
        {1, {512}},
        {512, {512}},
        {513, {1024}},
        {65536, {65536}},
        {65537, {65536, 512}},
        {656384, {65536, 65536, 65536, 65536, 65536, 65536, 65536, 65536, 65536, 65536, 1024}},
    };
    profile_.initialState = sim::VxFwState::kRomCode;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The rig is started anew for each size because the received list is compared as a whole.
        Start();
        const DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive0");
        ASSERT_NE(handle, ps::kInvalidDriveHandle);
        std::vector<uint8_t> image(c.size);
        // i * 7 alone repeats every 256 bytes and would make the sectors identical. Adding the
        // sector number sets neighbours apart: byte 0 is 1 and byte 512 is 2.
        for (uint32_t i = 0; i < c.size; ++i) image[i] = static_cast<uint8_t>(i * 7 + (i >> 9) + 1);
        CmdStatus status{};
        // An image of size 0 also reports success, with no piece sent.
        EXPECT_EQ(
            DownloadCodeInPieces(&status, handle, 0x40017000, image.data(), c.size, kTransportScsi),
            1);
        ps::CloseDrive(handle);
        std::vector<uint32_t> pieces;
        uint32_t address = 0x40017000;
        std::string sent;
        for (const auto& r : vx().received()) {
            ASSERT_EQ(r.sector[1], 0x27);
            uint32_t at = 0;
            // The load address sits at offset 6 of the command sector, which is not aligned for a
            // 32-bit read, so it is copied out.
            std::memcpy(&at, r.sector.data() + 6, 4);
            EXPECT_EQ(at, address);
            pieces.push_back(static_cast<uint32_t>(r.data.size()));
            // Each address must follow from the lengths already sent. For 65537 bytes the second
            // piece goes to 0x40017000 + 0x10000 = 0x40027000.
            address += static_cast<uint32_t>(r.data.size());
            sent.append(r.data.begin(), r.data.end());
        }
        EXPECT_EQ(pieces, c.pieces);
        ASSERT_GE(sent.size(), c.size);
        EXPECT_EQ(sent.substr(0, c.size), std::string(image.begin(), image.end()));
        EXPECT_EQ(sent.substr(c.size), std::string(sent.size() - c.size, '\0'));
        // What the controller holds at the load address is the image.
        std::vector<uint8_t> memory(c.size);
        vx().ReadMemory(0x40017000, memory.data(), c.size);
        EXPECT_EQ(memory, image);
    }
}

TEST_F(CodeDownloadTest, TheFirstFailingPieceEndsTheDownload) {
    profile_.hangOpcode = 0x27;
    profile_.hangOnCount = 2;
    Start();
    const DriveHandle handle = ps::OpenDrive("\\\\.\\PhysicalDrive0");
    // Four full pieces, so two would still be waiting after the one that hangs; the download must
    // give up without trying them.
    std::vector<uint8_t> image(4 * 65536, 0xA5);
    CmdStatus status{};
    EXPECT_EQ(DownloadCodeInPieces(&status, handle, 0x40017000, image.data(),
                                   static_cast<uint32_t>(image.size()), kTransportScsi),
              0);
    // The status block is packed: its field is copied out before it is compared.
    const uint32_t systemError = status.systemError;
    EXPECT_EQ(systemError, 121u);
    ps::CloseDrive(handle);
    // The firmware hangs at the second piece: only the first was taken.
    EXPECT_EQ(vx().received().size(), 1u);
}

TEST(ShimCodeTest, TheCodeIsFoundOnlyWhereTheFileHoldsIt) {
    // A Shim file: its bin at 1024 (the descriptor at 660 says so) with a
    // 32-byte header, load address 0x40010000, then code.
    auto make = [](uint32_t size, uint32_t binAt, uint32_t headerLength) {
        std::vector<uint8_t> file(size, 0x11);
        auto put = [&](uint32_t at, uint32_t v) {
            // Writes that do not fit are dropped, which lets the same helper build truncated
            // files. At 700 bytes the descriptor at 660 fits, but nothing at 1024 does.
            if (at + 4 <= file.size()) std::memcpy(file.data() + at, &v, 4);
        };
        put(660, binAt);
        put(binAt, headerLength);
        // In the whole file, 5000 - 1024 - 32 leaves 3944 bytes of code, starting at 1024 + 32 =
        // 1056. A header of 3976 puts the start at 5000, the file's end, with no code left. With
        // 0xFFFFFF00 the sum 1024 + header wraps in 32 bits to 768, which looks like a valid
        // offset, so the bounds check must not rely on that sum.
        put(binAt + 4, size - 1024 - headerLength);
        put(binAt + 8, 0x40010000);
        return file;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        bool found;
        uint32_t start, length;
    } cases[] = {
        {"whole", make(5000, 1024, 32), true, 1056, 3944},
        {"shorter than the header", make(700, 1024, 32), false, 0, 0},
        {"descriptor past the end", make(5000, 4990, 32), false, 0, 0},
        {"code starts at the end", make(5000, 1024, 3976), false, 0, 0},
        {"header length beyond the file", make(5000, 1024, 0xFFFFFF00), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShimCode code;
        ASSERT_EQ(LocateShimCode(c.file.data(), c.file.size(), &code), c.found);
        if (!c.found) continue;
        EXPECT_EQ(code.start, c.start);
        EXPECT_EQ(code.length, c.length);
        EXPECT_EQ(code.address, 0x40010000u);
    }
}

}  // namespace
