// The copy-compare steps on the simulated VX7081's user area: what they send,
// what the drive's sectors hold afterwards, and how differences and failed
// transfers end the step.
#include "legacy_engine/legacy_copy_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/fs.h"
#include "tests/legacy_engine/row_recorder.h"
#include "tests/legacy_engine/vx7081_job.h"

namespace {

using namespace legacytest;

// The key lines each installation starts with. InstallUserArea appends the capacity and the test's
// own keys, so the trailing newline has to stay or the next key would run into the last one.
constexpr const char* kProduced = "FwState=2\nIspInstalled=1\n";

// One read or write as the drive logged it, reduced to opcode, first sector and length. The
// defaulted equality lets std::count look for an exact transfer such as {0x28, 8, 8}.
struct Transfer {
    uint8_t op;
    uint32_t lba;
    uint32_t sectors;
    bool operator==(const Transfer&) const = default;
};

// Shared ground for the copy-compare tests. A test installs a drive with InstallUserArea, sets
// fields of job_, runs a step, then checks the result codes, the logged transfers (UserTransfers),
// the drive's sectors (Stored) or the debugger lines (Lines). The settings in job_ come after
// InstallUserArea, because that call writes the percentage, the chunk size and the configuration
// name itself.
class CopyCompareTest : public Vx7081JobTest {
  protected:
    // A drive whose ISP reports `sectors`, half of them tested in chunks of
    // `chunk` sectors.
    void InstallUserArea(uint64_t sectors, uint32_t chunk, const std::string& keys = "") {
        // Each entry in `keys` needs its own closing newline, since the text is appended as it
        // stands.
        Install(std::string(kProduced) + "IspCapacity=" + std::to_string(sectors) + "\n" + keys);
        job_.CopyComparePercent = 50;
        job_.CopyCompareSectors = chunk;
        // The name has to agree with Config\Line1.ini, the file WritePatternFile fills with the
        // pattern file paths.
        std::strcpy(job_.ConfigName, "Line1");
    }
    // The user-area transfers, in order: the knock and the mailbox left out.
    std::vector<Transfer> UserTransfers() {
        // Sectors the knock addresses. They are left out only for one-sector transfers, so a
        // one-sector chunk at LBA 0x55 or 0xAA would vanish from the result too. The tests that
        // use one-sector chunks stay at LBA 0 and 1.
        static const std::set<uint32_t> kKnock = {0xAA, 0xAA00, 0x55, 0x5500};
        std::vector<Transfer> out;
        for (const sim::CommandRecord& r : Log()) {
            // Only READ(10), 0x28, and WRITE(10), 0x2A, carry user data here. ATA commands and
            // other SCSI opcodes are passed over before their bytes are taken for an LBA.
            if (r.ata || (r.cdb[0] != 0x28 && r.cdb[0] != 0x2A)) continue;
            // The LBA is big-endian in bytes 2 to 5. The top byte is widened to unsigned first,
            // because shifting a promoted int by 24 could reach its sign bit.
            const uint32_t lba =
                static_cast<uint32_t>(r.cdb[2]) << 24 | r.cdb[3] << 16 | r.cdb[4] << 8 | r.cdb[5];
            const uint32_t count = static_cast<uint32_t>(r.cdb[7]) << 8 | r.cdb[8];
            // LBA 0x55AA (21930) is dropped whatever the length, so a test that counts transfers
            // must keep its chunks from starting there. The areas used with this helper are at
            // most 500 sectors.
            if (lba == 0x55AA || (count == 1 && kKnock.count(lba) != 0)) continue;
            out.push_back({r.cdb[0], lba, count});
        }
        return out;
    }
    // Writes a pattern file and names it as Customize<key> in the line's ini. Entries are appended
    // to what the ini already holds, so one test can name several files. The section header is
    // written only when the ini is empty or absent, which means the pattern section has to remain
    // the last one. A failed ASSERT leaves only this helper; the calling test goes on.
    void WritePatternFile(const std::string& name, const std::string& bytes, int key = 1) {
        const std::string folder = platform::fs::ProgramFolder();
        ASSERT_TRUE(platform::fs::WriteFileAtomic(folder + "\\" + name, bytes));
        platform::fs::CreateDirectories(folder + "\\Config");
        std::string ini;
        platform::fs::ReadFile(folder + "\\Config\\Line1.ini", ini);
        if (ini.empty()) ini = "[CopyCmpPattern]\r\n";
        ini += "Customize" + std::to_string(key) + "=" +
               platform::fs::MapPath(folder + "\\" + name) + "\r\n";
        ASSERT_TRUE(platform::fs::WriteFileAtomic(folder + "\\Config\\Line1.ini", ini));
    }
    static Bytes Filled(size_t sectors, uint8_t value) { return Bytes(sectors * 512, value); }
    // How many debugger lines read exactly this.
    int Lines(const std::string& text) const {
        // The whole line must match. "CopyCompare Compare Fail!" is also the tail of "Clean
        // CopyCompare Compare Fail!", so a substring search could not tell the two steps apart.
        return static_cast<int>(std::count(debug_.begin(), debug_.end(), text));
    }
};

TEST_F(CopyCompareTest, ChunksEndShortInBothOrders) {
    // 500 sectors, half tested in chunks of 100: 100, 100, 50.
    const std::vector<std::pair<uint32_t, uint32_t>> chunks = {{0, 100}, {100, 100}, {200, 50}};
    for (uint32_t random : {0u, 1u}) {
        SCOPED_TRACE(random ? "random" : "sequential");
        InstallUserArea(500, 100);
        job_.CopyCompareEnable2 = random;
        job_.CopyCompareTable[1] = 0x5A;
        job_.RecordText = "1";
        Log();
        ASSERT_EQ(DoCopyCompare7081(&job_), 1);
        // ErrorCode is 128 after a pass as well as after a failed compare or write, so the return
        // value and SubCode are what tell them apart.
        EXPECT_EQ(job_.ErrorCode, 128u);
        EXPECT_EQ(job_.SubCode, 0u);
        const std::vector<Transfer> transfers = UserTransfers();
        // The size must be asserted before the split, because the iterators below assume three
        // writes followed by three reads.
        ASSERT_EQ(transfers.size(), 6u);
        std::vector<Transfer> writes(transfers.begin(), transfers.begin() + 3);
        std::vector<Transfer> reads(transfers.begin() + 3, transfers.end());
        // Reads follow the writes' order, whatever it was.
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(writes[i].op, 0x2A);
            EXPECT_EQ(reads[i].op, 0x28);
            EXPECT_EQ(reads[i].lba, writes[i].lba);
            EXPECT_EQ(reads[i].sectors, writes[i].sectors);
        }
        std::vector<std::pair<uint32_t, uint32_t>> seen;
        for (const Transfer& t : writes) seen.emplace_back(t.lba, t.sectors);
        // Only the sequential order is fixed. A shuffle may happen to come out ascending, so the
        // random round is checked after sorting alone, which shows that each chunk was visited
        // exactly once.
        if (!random) {
            EXPECT_EQ(seen, chunks);
        }
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, chunks);
        // Nothing past the tested part was touched.
        EXPECT_EQ(Stored(250, 250), Filled(250, 0));
    }
}

TEST_F(CopyCompareTest, TheDrivesSectorsHoldThePatternAfterwards) {
    InstallUserArea(64, 8);
    // A table value of 256 does not fit a byte and selects the counting pattern instead of a fill.
    // Each character of RecordText is one pass, so "03" counts first and then fills with table
    // entry 3. The sectors keep the last pass, 0xC3.
    job_.CopyCompareTable[0] = 256;
    job_.CopyCompareTable[3] = 0xC3;
    job_.RecordText = "03";
    ASSERT_EQ(DoCopyCompare7081(&job_), 1);
    EXPECT_EQ(Stored(0, 32), Filled(32, 0xC3));

    // The counting pattern of '0' runs over the chunk, not the sector.
    InstallUserArea(64, 8);
    job_.CopyCompareTable[0] = 256;
    job_.RecordText = "0";
    ASSERT_EQ(DoCopyCompare7081(&job_), 1);
    const Bytes first = Stored(0, 1), second = Stored(8, 1);
    // Byte i holds i modulo 256, so a 512-byte sector carries the run 0 to 255 twice.
    for (size_t i = 0; i < 512; ++i) ASSERT_EQ(first[i], static_cast<uint8_t>(i));
    EXPECT_EQ(second, first);
    // A character without a fill byte of its own reuses the previous one; at
    // the start there is none, so it writes zeros.
    InstallUserArea(64, 8);
    // The sectors are preset to 0xEE, so that the zeros found later must have been written by the
    // step and cannot be the drive's initial content.
    drive().WriteStore(0, 32, Filled(32, 0xEE).data());
    job_.CopyCompareTable[2] = 0x77;
    job_.RecordText = "Z";
    ASSERT_EQ(DoCopyCompare7081(&job_), 1);
    EXPECT_EQ(Stored(0, 32), Filled(32, 0));
    // The 'Z' pass comes last and decides what is stored. 0x77 therefore shows that it reused the
    // fill of '2'; a reset to "no previous fill" would have left zeros.
    job_.RecordText = "2Z";
    ASSERT_EQ(DoCopyCompare7081(&job_), 1);
    EXPECT_EQ(Stored(0, 32), Filled(32, 0x77));
}

TEST_F(CopyCompareTest, FixedSizeCountsUnitsOf10MiBWhateverThePercentage) {
    InstallUserArea(100000, 2048);
    job_.CopyCompareFixedSize = 1;
    // 10 MiB is 10,485,760 bytes, or 20,480 sectors of 512 bytes. One percent of the 100,000
    // sectors would be only 1,000, so the checks on sectors 20479 and 20480 prove that the fixed
    // size wins and ends exactly there.
    job_.CopyCompareSize = 1;  // 20,480 sectors
    job_.CopyComparePercent = 1;
    job_.CopyCompareTable[5] = 0xA5;
    job_.RecordText = "5";
    ASSERT_EQ(DoCopyCompare7081(&job_), 1);
    EXPECT_EQ(Stored(20479), Filled(1, 0xA5));
    EXPECT_EQ(Stored(20480), Filled(1, 0));
}

TEST_F(CopyCompareTest, RandomOrderStampsEverySectorWithItsLba) {
    InstallUserArea(500, 64);  // 250 sectors: 3 chunks of 64 and one of 58
    job_.CopyCompareEnable2 = 1;
    job_.CopyCompareTable[4] = 0x3C;
    job_.RecordText = "4";
    ASSERT_EQ(DoCopyCompare7081(&job_), 1);
    // One sector more than the tested 250 is fetched, so the check after the loop can show that
    // the short last chunk did not run over.
    const Bytes stored = Stored(0, 251);
    for (uint32_t lba = 0; lba < 250; ++lba) {
        SCOPED_TRACE(lba);
        const uint8_t* s = stored.data() + lba * 512;
        ASSERT_TRUE(std::all_of(s, s + 508, [](uint8_t b) { return b == 0x3C; }));
        // The stamp takes the last four bytes of the sector, big-endian: LBA 249 ends in 00 00 00
        // F9. The fill covers only the 508 bytes before it.
        ASSERT_EQ(Bytes(s + 508, s + 512),
                  (Bytes{0, 0, static_cast<uint8_t>(lba >> 8), static_cast<uint8_t>(lba)}));
    }
    EXPECT_EQ(Bytes(stored.begin() + 250 * 512, stored.end()), Filled(1, 0));

    // Clean copy compare leaves zeros, with the stamps in random order.
    job_.CopyCompareEnable2 = 0;
    ASSERT_EQ(DoCleanCopyCompare7081(&job_), 1);
    EXPECT_EQ(Stored(0, 250), Filled(250, 0));
}

TEST_F(CopyCompareTest, AThreeBytePatternFileRepeatsOverTheChunk) {
    // One-sector chunks make the repeat visible, since 512 is not a multiple of 3. After 170 full
    // rounds (510 bytes) the sector ends in 1, 2, and the next chunk starts again at 1 instead of
    // going on with 3.
    InstallUserArea(4, 1);  // two chunks of one sector
    WritePatternFile("pat3.bin", std::string("\x01\x02\x03", 3), 1);
    // '9' takes the file named by Customize1, 'A' the one of Customize2 and 'B' the one of
    // Customize3.
    job_.RecordText = "9";
    ASSERT_EQ(DoCopyCompare7081(&job_), 1);
    Bytes expected(512);
    for (size_t i = 0; i < 512; ++i) expected[i] = static_cast<uint8_t>(1 + i % 3);
    EXPECT_EQ(expected[509], 3);
    EXPECT_EQ(Bytes(expected.begin() + 510, expected.end()), (Bytes{1, 2}));
    EXPECT_EQ(Stored(0), expected);
    EXPECT_EQ(Stored(1), expected);

    // A longer file gives the chunk's first bytes; B is Customize3.
    InstallUserArea(4, 1);
    // 600 bytes against a 512-byte chunk: the last 88 are not used. The "abc" at the front shows
    // that the chunk starts at the file's first byte.
    WritePatternFile("long.bin", std::string(600, 'L').replace(0, 3, "abc"), 3);
    job_.RecordText = "B";
    ASSERT_EQ(DoCopyCompare7081(&job_), 1);
    Bytes longer(512, 'L');
    std::memcpy(longer.data(), "abc", 3);
    EXPECT_EQ(Stored(0), longer);
}

TEST_F(CopyCompareTest, PatternFileThatCannotBeOpened) {
    for (bool clean : {false, true}) {
        SCOPED_TRACE(clean ? "clean" : "copy compare");
        InstallUserArea(4, 1);
        WritePatternFile("present.bin", "xyz", 1);  // Customize2 stays unnamed
        job_.RecordText = "9A";
        Log();
        EXPECT_EQ(clean ? DoCleanCopyCompare7081(&job_) : DoCopyCompare7081(&job_), 0);
        EXPECT_EQ(job_.SubCode, clean ? 6u : 1u);
        EXPECT_EQ(job_.DetailCode, 1u);
        // The first pass ran before the second found no file.
        EXPECT_EQ(UserTransfers().size(), 4u);
    }
}

// Runs every case in both orders. `sub` and `detail` are the expected codes; the two counts are
// the values expected in CopyCompareB, the number of differing bytes. They differ only for dropped
// writes: two sectors of 512 bytes give 1024, but a stamp such as 00 00 00 08 matches the stored
// zeros in three bytes, leaving 2 x 509 = 1018.
TEST_F(CopyCompareTest, DifferencesFailTheStepInEveryMode) {
    struct Case {
        const char* name;
        uint32_t mode;
        const char* keys;
        const char* passes;
        uint32_t sub, detail, differences, randomDifferences;
    } cases[] = {
        {"mode 0 stops at the first", 0, "FlipOnRead=5\nFlipMask=0x81\n", "11", 4, 4, 1, 1},
        // One byte a read, one read of the sector a pass, two passes.
        {"mode 1 counts bytes over every pass", 1, "FlipOnRead=5\n", "11", 5, 5, 2, 2},
        // Two sectors keep their zeros; in random order the high bytes of
        // their stamps (LBA 8 and 9) happen to be zeros too.
        {"mode 1 counts dropped writes", 1, "DropWrites=8-9\n", "1", 5, 5, 1024, 1018},
        {"mode 2 never passes on differences", 2, "FlipOnRead=5\n", "11", 5, 5, 2, 2},
        // Only the first read of the sector flips: the second pass is clean,
        // but the drive gave wrong data once.
        {"mode 2 after a bad pass", 2, "FlipOnRead=5\nFlipReads=1\n", "11", 5, 5, 1, 1},
    };
    for (const Case& c : cases) {
        for (uint32_t random : {0u, 1u}) {
            SCOPED_TRACE(std::string(c.name) + (random ? ", random" : ", sequential"));
            InstallUserArea(64, 8, c.keys);
            job_.CopyCompareA = c.mode;
            job_.CopyCompareEnable2 = random;
            job_.CopyCompareTable[1] = 0x11;
            job_.RecordText = c.passes;
            EXPECT_EQ(DoCopyCompare7081(&job_), 0);
            EXPECT_EQ(job_.ErrorCode, 128u);
            EXPECT_EQ(job_.SubCode, c.sub);
            EXPECT_EQ(job_.DetailCode, c.detail);
            EXPECT_EQ(job_.CopyCompareB, random ? c.randomDifferences : c.differences);
            EXPECT_TRUE(Said("CopyCompare Compare Fail!"));
        }
    }
    // The clean step's own codes.
    InstallUserArea(64, 8, "FlipOnRead=5\n");
    job_.RecordText = "1";
    EXPECT_EQ(DoCleanCopyCompare7081(&job_), 0);
    EXPECT_EQ(job_.SubCode, 9u);
    // Same drive and pattern, but counting mode: the clean step moves from 9 to 10 as the copy
    // compare moves from 4 to 5.
    job_.CopyCompareA = 1;
    EXPECT_EQ(DoCleanCopyCompare7081(&job_), 0);
    EXPECT_EQ(job_.SubCode, 10u);
}

// Two passes are requested, but the first finds no difference, so '2' never runs and the sectors
// keep 0x11 instead of 0x22.
TEST_F(CopyCompareTest, ModeTwoEndsAtTheFirstCleanPass) {
    InstallUserArea(64, 8);
    job_.CopyCompareA = 2;
    job_.CopyCompareTable[1] = 0x11;
    job_.CopyCompareTable[2] = 0x22;
    job_.RecordText = "12";
    Log();
    ASSERT_EQ(DoCopyCompare7081(&job_), 1);
    EXPECT_EQ(job_.CopyCompareB, 0u);
    EXPECT_EQ(UserTransfers().size(), 8u);  // one pass of 4 writes and 4 reads
    EXPECT_EQ(Stored(0, 32), Filled(32, 0x11));
}

TEST_F(CopyCompareTest, AnUnreadableSectorFailsAfterSixReads) {
    for (bool clean : {false, true}) {
        SCOPED_TRACE(clean ? "clean" : "copy compare");
        // Sector 12 lies in the second chunk, LBA 8 to 15, so the failing transfer is the full
        // chunk {8, 8}. The retries repeat that whole chunk, not the single sector.
        InstallUserArea(64, 8, "Unreadable=12\n");
        job_.CopyCompareTable[1] = 0x11;
        job_.RecordText = "1";
        Log();
        EXPECT_EQ(clean ? DoCleanCopyCompare7081(&job_) : DoCopyCompare7081(&job_), 0);
        EXPECT_EQ(job_.SubCode, clean ? 8u : 3u);
        EXPECT_EQ(job_.DetailCode, 3u);
        EXPECT_TRUE(Said(clean ? "Clean CopyCompare Read Fail!" : "CopyCompare Read Fail!"));
        const std::vector<Transfer> transfers = UserTransfers();
        const auto reads = std::count(transfers.begin(), transfers.end(), Transfer{0x28, 8, 8});
        EXPECT_EQ(reads, 6);
    }
}

// A chunk the drive refuses to write: six writes of it, then the step's own
// codes and line; nothing of it is read back.
TEST_F(CopyCompareTest, AnUnwritableSectorFailsAfterSixWrites) {
    for (bool clean : {false, true}) {
        for (uint32_t random : {0u, 1u}) {
            SCOPED_TRACE(std::string(clean ? "clean" : "copy compare") +
                         (random ? ", random" : ", sequential"));
            InstallUserArea(64, 8, "Unwritable=12\n");
            job_.CopyCompareTable[1] = 0x11;
            job_.CopyCompareEnable2 = random;
            job_.RecordText = "1";
            // The four rounds share debug_, and the check below expects exactly one failure line,
            // so lines from earlier rounds have to go first.
            debug_.clear();
            Log();
            EXPECT_EQ(clean ? DoCleanCopyCompare7081(&job_) : DoCopyCompare7081(&job_), 0);
            EXPECT_EQ(job_.ErrorCode, 128u);
            EXPECT_EQ(job_.SubCode, clean ? 7u : 2u);
            EXPECT_EQ(job_.DetailCode, 2u);
            EXPECT_EQ(Lines(clean ? "Clean CopyCompare Write Fail!" : "CopyCompare Write Fail!"),
                      1);
            EXPECT_EQ(Lines("CopyCompare Read Fail!") + Lines("Clean CopyCompare Read Fail!"), 0);
            const std::vector<Transfer> transfers = UserTransfers();
            EXPECT_EQ(std::count(transfers.begin(), transfers.end(), Transfer{0x2A, 8, 8}), 6);
            // No read appears at all, not even for chunks written before the failure, because
            // reading begins only after all writes of the pass. In random order the number of
            // those earlier writes varies, so only the failing chunk's writes are counted.
            EXPECT_EQ(std::count_if(transfers.begin(), transfers.end(),
                                    [](const Transfer& t) { return t.op == 0x28; }),
                      0);
        }
    }
}

// The line a difference leaves: the clean step's own in order, the copy
// compare's in random order.
TEST_F(CopyCompareTest, ACleanCompareDifferenceSaysWhichOrderFoundIt) {
    for (uint32_t random : {0u, 1u}) {
        SCOPED_TRACE(random ? "random" : "sequential");
        InstallUserArea(64, 8, "FlipOnRead=5\n");
        job_.CopyCompareEnable2 = random;
        job_.RecordText = "1";
        debug_.clear();
        EXPECT_EQ(DoCleanCopyCompare7081(&job_), 0);
        // The codes are the same in both orders; only the debugger line differs.
        EXPECT_EQ(job_.SubCode, 9u);
        EXPECT_EQ(job_.DetailCode, 4u);
        EXPECT_EQ(Lines("Clean CopyCompare Compare Fail!"), random ? 0 : 1);
        EXPECT_EQ(Lines("CopyCompare Compare Fail!"), random ? 1 : 0);
    }
}

TEST_F(CopyCompareTest, NothingToDoAndSettingsThatCannotRun) {
    // An empty pattern string passes without a transfer.
    InstallUserArea(64, 8);
    job_.RecordText = "";
    Log();
    EXPECT_EQ(DoCopyCompare7081(&job_), 1);
    EXPECT_TRUE(UserTransfers().empty());

    // Settings that leave no chunk to transfer are refused, unlike the empty pattern string above,
    // which passes. The copy compare reports 12 and the clean step 16.
    struct Case {
        const char* name;
        uint32_t chunk, percent, random;
    } cases[] = {
        {"a chunk of no sectors", 0, 50, 0},
        {"random order over nothing", 8, 0, 1},
        {"an area of nothing in order", 8, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallUserArea(64, c.chunk);
        job_.CopyComparePercent = c.percent;
        job_.CopyCompareEnable2 = c.random;
        job_.RecordText = "1";
        Log();
        EXPECT_EQ(DoCopyCompare7081(&job_), 0);
        EXPECT_EQ(job_.SubCode, 12u);
        EXPECT_EQ(DoCleanCopyCompare7081(&job_), 0);
        EXPECT_EQ(job_.SubCode, 16u);
        // Checked once after both steps, so it covers the two of them.
        EXPECT_TRUE(UserTransfers().empty());
    }
}

TEST_F(CopyCompareTest, AStopRequestEndsTheStepWithTheStopCodes) {
    InstallUserArea(64, 8);
    job_.RecordText = "1";
    // The flag is set before the step starts, so it must be noticed ahead of the first transfer.
    job_.StopFlag = 1;
    Log();
    EXPECT_EQ(DoCopyCompare7081(&job_), 0);
    EXPECT_EQ(job_.ErrorCode, 144u);
    EXPECT_EQ(job_.DetailCode, 144u);
    EXPECT_TRUE(UserTransfers().empty());
}

TEST_F(CopyCompareTest, ProgressTextsInTheRow) {
    InstallUserArea(64, 8);  // 32 sectors: 4 chunks
    RowRecorder row;
    // job_ keeps only the address, so `row` has to live through both steps.
    job_.ListCtrl = &row;
    StatusColumnIndex = 1;
    job_.RecordText = "1";
    ASSERT_EQ(DoCopyCompare7081(&job_), 1);
    std::vector<std::string> texts;
    for (const auto& s : row.statuses) texts.push_back(s.text);
    // The percentage is the share of chunks already done when the next one starts: 0/4 to 3/4, so
    // 100 is not shown. Spacing is part of the expected text, with a blank after "Write" but none
    // after "Read".
    EXPECT_EQ(texts,
              (std::vector<std::string>{
                  "CopyCompare", "CopyCompare [ Write (   0 % )]", "CopyCompare [ Write (  25 % )]",
                  "CopyCompare [ Write (  50 % )]", "CopyCompare [ Write (  75 % )]",
                  "CopyCompare [ Read(   0 % )]", "CopyCompare [ Read(  25 % )]",
                  "CopyCompare [ Read(  50 % )]", "CopyCompare [ Read(  75 % )]"}));
    // Emptied so that index 1 below counts from the clean step's own first text.
    row.statuses.clear();
    job_.CopyCompareEnable2 = 1;
    ASSERT_EQ(DoCleanCopyCompare7081(&job_), 1);
    ASSERT_GE(row.statuses.size(), 2u);
    EXPECT_EQ(row.statuses[1].text, "Clean CopyCompare [ Write(   0 % )]");
}

}  // namespace
