// The reliability-test layouts and the texts made of them, against small
// pages worked out by hand: the region rule, the result line, the report
// text byte for byte (a passing and a failing drive), the bounds a damaged
// page must not cross, file names, retry tables and the 8-port texts.
#include "pages/rdt_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, whatever the host's byte order. The caller must leave two bytes from the offset
// on, since the vector's index isn't checked.
void PutLe16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Low half first: 70000 is 0x00011170 and is stored as 70 11 01 00.
void PutLe32(Bytes& b, size_t at, uint32_t v) {
    PutLe16(b, at, static_cast<uint16_t>(v));
    PutLe16(b, at + 2, static_cast<uint16_t>(v >> 16));
}
// Text already as wide as the column is returned uncut, so an overlong value would push the later
// columns to the right.
std::string Pad(const std::string& text, size_t width) {
    return text.size() < width ? text + std::string(width - text.size(), ' ') : text;
}

// One failure as a test states it, before Page lays it out in bytes. Times are in tenths of a
// second, and a loop number of 255 is reported as N/A. The records are filled in by position, so a
// change to the field order changes the meaning of kFour.
struct Rec {
    uint16_t block, page;
    uint8_t reason, bits, ce, channel, plane, lun;
    uint32_t tenths;
    uint16_t mode;
    uint8_t slcLoop, tlcLoop;
};

// A result page of 8 sectors with the given counts and records.
Bytes Page(uint8_t flags, uint16_t ecc, uint16_t program, uint16_t erase,
           const std::vector<Rec>& records, bool signature = true) {
    Bytes p(4096, 0);
    // Run time in tenths of a second; the reports divide and drop the rest, giving 12345 seconds.
    PutLe32(p, 0, 123456);
    PutLe16(p, 4, ecc);
    PutLe16(p, 6, program);
    PutLe16(p, 8, erase);
    // The total is derived from the three counts, which are given apart from the records. A test
    // can therefore claim more or fewer failures than it supplies.
    PutLe16(p, 10, static_cast<uint16_t>(ecc + program + erase));
    // Leaving the three letters out gives a page that the report treats as holding no result,
    // whatever its flags say.
    if (signature) {
        p[12] = 'R';
        p[13] = 'D';
        p[14] = 'T';
    }
    p[15] = flags;
    p[31] = 61;
    for (size_t i = 0; i < records.size(); ++i) {
        const Rec& r = records[i];
        // Records are 32 bytes each after a 64-byte header, so the fourth starts at 64 + 96 = 160.
        // A page of 4096 bytes has room for 126; this helper doesn't check that.
        const size_t at = 64 + 32 * i;
        // The record's first two bytes stay zero. The block number starts at offset 2.
        PutLe16(p, at + 2, r.block);
        PutLe16(p, at + 4, r.page);
        p[at + 6] = r.reason;
        p[at + 7] = r.bits;
        p[at + 8] = r.ce;
        p[at + 9] = r.channel;
        PutLe32(p, at + 10, r.tenths);
        p[at + 16] = r.plane;
        PutLe16(p, at + 22, r.mode);
        p[at + 24] = r.lun;
        p[at + 26] = r.slcLoop;
        p[at + 27] = r.tlcLoop;
    }
    return p;
}

// A configuration block with few settings filled in, the same for most tests here.
// ExpectedSettings is its report text worked out by hand, so the two have to be changed together.
Bytes Cid() {
    // Whatever isn't set below stays zero, which is where most of the "Disable" lines in the
    // expected text come from.
    Bytes c(rdt::kCidReportBytes, 0);
    c[392] = 0x81;  // scan SLC mode, force scan all blocks
    c[403] = 3;
    c[404] = 1;
    PutLe16(c, 414, 24);   // 300MHz
    PutLe16(c, 416, 150);  // 137.5MHz
    c[418] = 5;
    c[421] = 0x02;
    c[425] = 0x24;  // run mode 1, mode 4
    // Zero means don't care for this bypass count, while the zero at 445 is a real threshold and
    // printed as 0. The two must not share one rule.
    c[430] = 0;     // don't care
    c[431] = 7;
    c[435] = 2;
    // 255 switches the temperature threshold off and is reported as Don't Care.
    c[441] = 255;
    c[445] = 0;  // 0 is written as a number in the report
    c[446] = 5;
    c[447] = 10;
    c[450] = 5;
    // The TLC error-bit threshold. With the SLC threshold of 40 at 491 it bounds the range in
    // which a block from the start block on still counts as SLC.
    c[451] = 70;
    c[459] = 30;
    c[483] = 0x20;
    c[491] = 40;
    return c;
}

// Two ECC fails, a program fail and an erase fail; the first is below the
// start block, the second between the thresholds, the third on the TLC
// threshold itself, the fourth on CE 9 (outside the grid).
const std::vector<Rec> kFour = {
    {5, 100, 0, 75, 1, 2, 1, 0, 105, 1, 0, 255},
    {300, 7, 3, 41, 0, 0, 0, 1, 2000, 2, 255, 3},
    {301, 12, 1, 70, 2, 3, 1, 0, 30, 9, 1, 1},
    {16, 999, 7, 0, 9, 3, 0, 0, 77777, 4, 255, 255},
};

// Typed out by hand instead of being built with the code under test, so that a changed blank,
// colon or line end shows. The spacing around the colons differs from line to line and is part of
// what is checked.
std::string ExpectedSettings() {
    return "<< RDT Setting >>\r\n" + std::string(59, '-') +
           "\r\n"
           "SLC Loop counts : 2\r\n"
           "TLC Loop counts : 5\r\n"
           "TLC ECC Error Bit Threshold : 70\r\n"
           "SLC ECC Error Bit Threshold : 40\r\n"
           "ECC Fail Count Threshold    : 0\r\n"
           "Program Fail Count Threshold: 10\r\n"
           "Erase Fail Count Threshold  : 5\r\n"
           "Total Fail Count Threshold  : 30\r\n"
           "Temperature Threshold : Don't Care\r\n"
           "RDT Retry : Enable\r\n"
           "SLC Bypass Count : Don't Care\r\n"
           "TLC Bypass Count : 7\r\n"
           "Run Mode1(By Block Cycling)\r\n"
           "Run Mode4(Ascending Read then Erase)\r\n"
           "Enable Scan SLC Mode\r\n"
           "Disable Extra Read Verify\r\n"
           "Test Delay Time : 5s\r\n"
           "Disable Only TLC Region\r\n"
           "Disable single plane cycling for one-plane fail in multiple-plane mode\r\n"
           "Enable Force Scan all Blocks\r\n"
           "Disable Cache Read SLC\r\n"
           "Disable Cache Read TLC\r\n"
           "Disable Cache Program SLC\r\n"
           "Enable Cache Program TLC\r\n"
           "Disable RDT Thermal Throttling\r\n"
           "Disable IO Bus Test\r\n"
           "MT1 Flash Clock :387.5MHz\r\n"
           "MT1 System Clock : 300MHz\r\n"
           "MT1 LDPC Clock : 137.5MHz\r\n"
           "MT1 In: 3\r\n"
           "MT1 Delta: 1\r\n";
}

// The caller passes the rows of the three channels that have failures in kFour. CH1 has none and
// is fixed at zeros.
std::string ExpectedResultAndGrid(const std::string& ch0, const std::string& ch2,
                                  const std::string& ch3) {
    std::string out = "\r\n<< RDT Result >>\r\n" + std::string(59, '-') +
                      "\r\n"
                      "Total Run Time = 12345 seconds.\r\n"
                      "ECC fail Counts = 2\r\n"
                      "Program fail Counts = 1\r\n"
                      "Erase fail Counts = 1\r\n"
                      "Total fail Counts = 4\r\n"
                      "Highest Recorded Temperature = 61'C\r\n"
                      "TLC Start Block = 16\r\n"
                      "\r\n<< Total Bad Count of each CH/CE >>\r\n" +
                      std::string(71, '-') +
                      "\r\n"
                      "        CE0     CE1     CE2     CE3     CE4     CE5      CE6      CE7\r\n";
    out += ch0;
    out += "CH1     000     000     000     000     000     000      000      000\r\n";
    out += ch2;
    out += ch3;
    return out;
}

TEST(RdtReportText, PassingDriveByteForByte) {
    const Bytes page = Page(0, 2, 1, 1, kFour);
    const Bytes cid = Cid();
    Bytes erase(rdt::kEraseCountBytes, 0);
    // Entry n sits at byte 4n, so these are blocks 0, 2 and 3. Block 1 stays at zero and must
    // still be listed.
    PutLe32(erase, 0, 12);
    PutLe32(erase, 8, 70000);
    PutLe32(erase, 12, 99);  // beyond the block count
    rdt::ReportInput in;
    in.page = page.data();
    in.pageBytes = 4096;
    in.eraseCounts = erase.data();
    in.cid = cid.data();
    // Three blocks, 0 to 2: the 99 stored for block 3 must not appear.
    in.blockCount = 3;
    in.startBlock = 16;

    std::string expected = "RDT Result ==> PASS!\r\n\r\n" + ExpectedSettings();
    // The grid adds up to 3 although the total is 4, because the record on CE 9 has no column and
    // is left out. The other three fall on CH2/CE1, CH0/CE0 and CH3/CE2.
    expected += ExpectedResultAndGrid(
        "CH0     001     000     000     000     000     000      000      000\r\n",
        "CH2     000     001     000     000     000     000      000      000\r\n",
        "CH3     000     000     001     000     000     000      000      000\r\n");
    expected += "\r\n<< Bad Block information >>\r\n" + std::string(181, '-') + "\r\n";
    expected +=
        "                                  Block     Page      Fail Reason        ECC Err bits    "
        "Channel   CE   Lun   Plane   Time Stamp(Secs)\r\n";
    // The last column is padded too, so each row ends in blanks before its line end, and the byte
    // comparison covers them.
    auto row = [](const std::string& region, uint32_t block, uint32_t pageNumber,
                  const char* reason, int bits, int ch, int ce, int lun, int plane, int secs) {
        return Pad(region, 34) + Pad(std::to_string(block), 10) +
               Pad(std::to_string(pageNumber), 10) + Pad(reason, 19) +
               Pad(std::to_string(bits), 16) + Pad(std::to_string(ch), 10) +
               Pad(std::to_string(ce), 5) + Pad(std::to_string(lun), 6) +
               Pad(std::to_string(plane), 8) + Pad(std::to_string(secs), 19) + "\r\n";
    };
    // Block 5 lies below start block 16, so it is SLC despite 75 error bits, which exceed both
    // thresholds. 105 tenths become 10 seconds.
    expected += row("(SLC Region)ECC Fail-1", 5, 100, "ECC Fail", 75, 2, 1, 0, 1, 10);
    // The label comes from the record's place on the page, the first two being ECC fails by the
    // header's count. The reason column comes from the record's own byte, so the two may disagree,
    // as here.
    expected += row("(SLC Region)ECC Fail-2", 300, 7, "Early Retire", 41, 0, 0, 1, 0, 200);
    expected += row("(TLC Region)Program Fail-3", 301, 12, "Program Fail", 70, 3, 2, 0, 1, 3);
    // Left out of the grid but still listed, with its CE of 9. The number after the label runs on
    // over all the records and doesn't restart for each kind.
    expected += row("(TLC Region)Erase Fail-4", 16, 999, "0xFF Pattern", 0, 3, 9, 0, 0, 7777);
    expected += "\r\n<< Erase Counts Info >>\r\n" + std::string(97, '-') + "\r\n";
    expected += "Block           Erase Count\r\n";
    // Block numbers are filled up to five digits, the counts are written as they are.
    expected += "00000               12\r\n";
    expected += "00001               0\r\n";
    expected += "00002               70000\r\n";
    EXPECT_EQ(rdt::ReportText(in), expected);
}

TEST(RdtReportText, FailingDriveWithModesAndLoopsByteForByte) {
    const Bytes page = Page(0x01, 2, 1, 1, kFour);
    Bytes cid = Cid();
    rdt::ReportInput in;
    in.page = page.data();
    in.pageBytes = 4096;
    in.cid = cid.data();
    in.startBlock = 16;
    // With both switches on, the listing gains the mode and the two loop columns, and blocks
    // outside the SLC region are called MLC instead of TLC.
    in.b27Rdt = true;
    in.intelL06B = true;
    const std::string text = rdt::ReportText(in);
    // The verdict line has 20 characters and its two line ends 4, so 26 reaches the opening of the
    // settings heading and shows that nothing stands between.
    EXPECT_EQ(text.substr(0, 26), "RDT Result ==> Fail!\r\n\r\n<<");
    const std::string heading =
        "                                  Block     Page      Fail Reason        ECC Err bits    "
        "Channel   CE   Lun   Plane   Time Stamp(Secs)   Mode   SLC Fail Loop   TLC Fail Loop\r\n";
    const size_t at = text.find(heading);
    // Must stop the test: adding the heading's length to npos would wrap round to a wrong
    // position.
    ASSERT_NE(at, std::string::npos);
    auto row = [](const std::string& region, uint32_t block, uint32_t pageNumber,
                  const char* reason, int bits, int ch, int ce, int lun, int plane, int secs,
                  const std::string& mode, const std::string& slc, const std::string& tlc) {
        // Here the time column is padded because others follow it, and the last column is not
        // padded.
        return Pad(region, 34) + Pad(std::to_string(block), 10) +
               Pad(std::to_string(pageNumber), 10) + Pad(reason, 19) +
               Pad(std::to_string(bits), 16) + Pad(std::to_string(ch), 10) +
               Pad(std::to_string(ce), 5) + Pad(std::to_string(lun), 6) +
               Pad(std::to_string(plane), 8) + Pad(std::to_string(secs), 19) + Pad(mode, 7) +
               Pad(slc, 16) + tlc + "\r\n";
    };
    std::string rows;
    // Loop number 0 is a real loop and printed as 0, while 255 becomes N/A.
    rows += row("(SLC Region)ECC Fail-1", 5, 100, "ECC Fail", 75, 2, 1, 0, 1, 10, "1", "0", "N/A");
    rows +=
        row("(SLC Region)ECC Fail-2", 300, 7, "Early Retire", 41, 0, 0, 1, 0, 200, "2", "N/A", "3");
    // Mode 9 has no name in the listing and is written as N/A; modes 1, 2 and 4 appear as numbers.
    rows += row("(MLC Region)Program Fail-3", 301, 12, "Program Fail", 70, 3, 2, 0, 1, 3, "N/A",
                "1", "1");
    rows += row("(MLC Region)Erase Fail-4", 16, 999, "0xFF Pattern", 0, 3, 9, 0, 0, 7777, "4",
                "N/A", "N/A");
    // No erase counts given: the listing has its heading only.
    rows += "\r\n<< Erase Counts Info >>\r\n" + std::string(97, '-') +
            "\r\nBlock           Erase Count\r\n";
    // Compares to the end of the text, so anything after the erase heading would fail as well.
    EXPECT_EQ(text.substr(at + heading.size()), rows);
}

TEST(RdtReportText, HeadLineFollowsSignatureAndFlags) {
    const Bytes cid = Cid();
    struct Case {
        uint8_t flags;
        bool signature;
        const char* first;
    };
    // Flag 8 shows that a failure doesn't depend on the lowest bit. The last case has clean flags
    // but no signature, so the signature must be looked at first.
    for (const Case& c :
         {Case{0, true, "RDT Result ==> PASS!"}, Case{8, true, "RDT Result ==> Fail!"},
          Case{0, false, "RDT Info is not exist !"}}) {
        const Bytes page = Page(c.flags, 0, 0, 0, {}, c.signature);
        rdt::ReportInput in;
        in.page = page.data();
        in.pageBytes = 4096;
        in.cid = cid.data();
        // The 4 extra characters are the two line ends, which proves that the head line ends
        // exactly there.
        EXPECT_EQ(rdt::ReportText(in).substr(0, std::string(c.first).size() + 4),
                  std::string(c.first) + "\r\n\r\n");
    }
}

// --- what a damaged page must not do ---

TEST(RdtRecords, CountsBeyondThePageTakeOnlyTheRecordsItHolds) {
    // 64 bytes of header and 2 x 32 of records, while the two counts set below claim 120000.
    Bytes page(128, 0);  // room for two records
    PutLe16(page, 4, 60000);
    PutLe16(page, 6, 60000);
    // CE 200 and channel 255 lie far outside the 4 by 8 grid. The second record, CE 7 on channel
    // 3, is its last valid cell.
    page[64 + 8] = 200;  // CE
    page[64 + 9] = 255;  // channel
    page[96 + 8] = 7;
    page[96 + 9] = 3;
    const auto records = rdt::DecodeRecords(page.data(), 128, 0, nullptr, false);
    ASSERT_EQ(records.size(), 2u);
    // The claimed ECC run of 60000 covers both records, so the second is still an ECC fail and not
    // the first program fail.
    EXPECT_EQ(records[1].category, 0);
    const rdt::Grid grid = rdt::CountGrid(records);
    uint32_t counted = 0;
    for (const auto& row : grid) {
        for (uint32_t n : row) counted += n;
    }
    // Adding up all the cells also catches a bad record that was squeezed into some other cell
    // instead of being dropped.
    EXPECT_EQ(counted, 1u);
    EXPECT_EQ(grid[3][7], 1u);
    // 40 bytes don't even hold the header, so there is nothing to decode.
    EXPECT_TRUE(rdt::DecodeRecords(page.data(), 40, 0, nullptr, false).empty());

    // A passing verdict on such a page is not reported as a pass.
    page[12] = 'R';
    page[13] = 'D';
    page[14] = 'T';
    rdt::ReportInput in;
    in.page = page.data();
    in.pageBytes = 128;
    // The flags byte is zero, which alone would read as a pass. The counts that the page cannot
    // hold have to overrule it.
    EXPECT_EQ(rdt::ReportText(in).substr(0, 20), "RDT Result ==> Fail!");
}

// The one record reader the production report and the result pages share:
// asked for a record the page does not hold whole, it reads nothing of it.
TEST(RdtRecords, ARecordBeyondThePageReadsAsZeros) {
    Bytes page(128, 0);  // room for two records
    PutLe16(page, 4, 60000);
    page[96 + 9] = 3;
    page[96 + 16] = 1;
    const rdt::Header h = rdt::ReadHeader(page.data(), 128);
    // The index counts from 0 and the position from 1, so index 1 is the record at byte 96 with
    // position 2.
    const rdt::FailRecord held = rdt::ReadFailRecord(page.data(), 128, h, 1);
    EXPECT_EQ(held.position, 2u);
    EXPECT_EQ(held.channel, 3);
    EXPECT_EQ(held.plane, 1);
    // Three ways to miss: index 2 would start at byte 128, right at the end; a page of 100 bytes
    // cuts index 1 off after 4 of its 32 bytes; and the last has no page at all. Position 0 marks
    // the result, since real positions start at 1.
    for (const rdt::FailRecord& r :
         {rdt::ReadFailRecord(page.data(), 128, h, 2), rdt::ReadFailRecord(page.data(), 100, h, 1),
          rdt::ReadFailRecord(nullptr, 128, h, 0)}) {
        EXPECT_EQ(r.position, 0u);
        EXPECT_EQ(r.numberInRun, 0u);
        EXPECT_EQ(r.channel, 0);
        EXPECT_EQ(r.plane, 0);
    }
}

TEST(RdtRecords, EraseListingStopsAtTheTable) {
    Bytes page = Page(0, 0, 0, 0, {});
    Bytes erase(rdt::kEraseCountBytes, 0);
    // The last entry of the table, which belongs to block 16383. At 4 bytes an entry the table
    // covers 16384 blocks.
    PutLe32(erase, rdt::kEraseCountBytes - 4, 4242);
    rdt::ReportInput in;
    in.page = page.data();
    in.pageBytes = 4096;
    in.eraseCounts = erase.data();
    // Far more blocks than the table has entries, so the listing must stop by the table's size and
    // not by this number.
    in.blockCount = 65535;
    const std::string text = rdt::ReportText(in);
    EXPECT_NE(text.find("16383               4242\r\n"), std::string::npos);
    EXPECT_EQ(text.find("16384 "), std::string::npos);
}

TEST(RdtRecords, NumbersRunWithinTheirRunAndOverAll) {
    const Bytes page = Page(0, 2, 1, 1, kFour);
    // The temporary CID lives until the end of this statement, which is enough because the records
    // are checked by value afterwards.
    const auto r = rdt::DecodeRecords(page.data(), 4096, 16, Cid().data(), false);
    ASSERT_EQ(r.size(), 4u);
    // 0 is an ECC fail, 1 a program fail and 2 an erase fail, the order in which the runs follow
    // each other on the page.
    const int categories[] = {0, 0, 1, 2};
    // Restarts at 1 with each kind, unlike the position, which runs on from 1 to 4.
    const uint32_t inRun[] = {1, 2, 1, 1};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r[i].category, categories[i]) << i;
        EXPECT_EQ(r[i].numberInRun, inRun[i]) << i;
        EXPECT_EQ(r[i].position, i + 1) << i;
    }
    EXPECT_EQ(r[3].seconds, 7777u);
    // Channel and CE are neighbouring bytes with the CE first. Their values differ here, so a swap
    // would show.
    EXPECT_EQ(r[0].channel, 2);
    EXPECT_EQ(r[0].ce, 1);
}

// Blocks below the start block are SLC; from it on, a bit count strictly between the two
// thresholds is SLC too. The Intel switch renames the remaining region from TLC to MLC and leaves
// SLC as it is.
TEST(RdtRecords, RegionRule) {
    struct Case {
        uint32_t block, bits;
        bool intel;
        uint8_t region;
    };
    // Start block 16, SLC threshold 40, TLC threshold 70.
    const Case cases[] = {
        {15, 200, false, rdt::kRegionSlc},  // below the start block, whatever its bits
        {16, 41, false, rdt::kRegionSlc},   // strictly between
        {16, 69, false, rdt::kRegionSlc},  {16, 40, false, rdt::kRegionTlc},  // on a threshold
        {16, 70, false, rdt::kRegionTlc},  {16, 0, false, rdt::kRegionTlc},
        {16, 70, true, rdt::kRegionMlc},   {3, 70, true, rdt::kRegionSlc},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rdt::RegionOf(c.block, c.bits, 16, 40, 70, c.intel), c.region)
            << c.block << " " << c.bits << " " << c.intel;
    }
}

TEST(RdtRecords, ResultLine) {
    struct Case {
        uint8_t flags, temperatureThreshold;
        const char* text;
        bool notPass;
    };
    // One line is chosen even when several bits are set. Flag 0x04 changes from Fail to Warning
    // when the threshold is 255, but still counts as not passed, and a bit without a text of its
    // own is shown in hex.
    const Case cases[] = {
        {0x00, 60, "RDT PASS !", false},
        {0x01, 60, "RDT Fail:  Block Fail Count over Threshold", true},
        {0x06, 60, "RDT Warning:  Bad Block Count too Much", true},  // bit 1 wins over bit 2
        {0x04, 60, "RDT Fail:  Temperature over Threshold", true},
        {0x04, 255, "RDT Warning:  Temperature over Threshold", true},
        {0x08, 60, "RDT Warning:  Total RDT Fail Count over Threshold", true},
        {0x10, 60, "RDT Fail:  Result Flags 0x10", true},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of what is expected, so the check fails if the function never
        // writes its output.
        bool notPass = !c.notPass;
        EXPECT_EQ(rdt::ResultLineText(c.flags, c.temperatureThreshold, &notPass), c.text);
        EXPECT_EQ(notPass, c.notPass) << c.text;
    }
}

// Bit n stands for a unit of 8 << n: bit 0 gives 8, bit 1 gives 16, bit 3 gives 64. With 0x03 the
// two readers differ because one takes the lowest set bit and the other the highest. 0x30 has no
// bit that either knows, which gives 0.
TEST(RdtRecords, PageUnitOfEachReader) {
    EXPECT_EQ(rdt::PageUnitFirstBit(0x03), 8u);
    EXPECT_EQ(rdt::PageUnitHighestBit(0x03), 16u);
    EXPECT_EQ(rdt::PageUnitFirstBit(0x08), 64u);
    EXPECT_EQ(rdt::PageUnitFirstBit(0x30), 0u);
    EXPECT_EQ(rdt::PageUnitHighestBit(0x30), 0u);
}

TEST(RdtRecords, FileStemIsSafeAndNeverEmpty) {
    struct Case {
        std::string serial, stem;
    };
    // Leading blanks are skipped and the name ends at the next blank or zero byte. Characters that
    // can't stand in a file name become underscores, and a result that is empty or just dots is
    // replaced by NO_SERIAL. The last row passes its length, or the string would already end at
    // the zero byte.
    const Case cases[] = {
        {"AB12 CD", "AB12"},
        {"    XY99    ", "XY99"},
        {"..\\..\\EVIL", ".._.._EVIL"},
        {"A/B:C*D?", "A_B_C_D_"},
        {"", "NO_SERIAL"},
        {std::string(20, ' '), "NO_SERIAL"},
        {"..", "NO_SERIAL"},
        {std::string("Q1\0Z", 4), "Q1"},
    };
    for (const Case& c : cases) EXPECT_EQ(rdt::FileStem(c.serial), c.stem) << c.serial;
}

// The same CID as in the report, but worded for the page: "Enable RDT Retry" instead of "RDT Retry
// : Enable", and no blank after the clock colons. The two texts must not be merged.
TEST(RdtRecords, PageSettingsText) {
    const std::string text = rdt::PageSettingsText(Cid().data());
    const std::string head =
        "SLC Loop Count : 2\r\nTLC Loop Count : 5\r\nEnable RDT Retry\r\n"
        "SLC Bypass Count : Don't Care\r\nTLC Bypass Count : 7\r\nRun Mode1(By Block Cycling)\r\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_NE(text.find("\r\nMT1 System Clock :300MHz\r\nMT1 LDPC Clock :137.5MHz\r\n"),
              std::string::npos);
}

// --- retry tables ---

TEST(RdtRetry, RowsAndInformationText) {
    Bytes table(rdt::kRetryTableBytes, 0);
    // The total of 300 comes first; the grades follow from byte 16, one byte for each block.
    PutLe32(table, 0, 300);
    table[16 + 5] = 2;
    // Block 8191, the highest one used here. Its grade sits at byte 16 + 8191 = 8207.
    table[16 + 8191] = 7;
    const auto rows = rdt::RetryRows(table.data(), 1, 2, 0);
    // One heading row and one for each block with a grade above zero; the other blocks get none.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], "CH1/CE2/Plane0 = 300(0x012C)");
    // The cells are heading, block in hex and decimal, channel, CE, plane and grade. Hex is filled
    // up to three digits and grows when needed, so 8191 is written 0x1FFF.
    EXPECT_EQ(rows[1], (rdt::RetryRow{"", "0x005 / 5", "1", "2", "0", "2"}));
    EXPECT_EQ(rows[2][1], "0x1FFF / 8191");
    const std::string tens(10, ' ');
    // The cells are joined by fixed gaps, 34 blanks after the first and 10 after each of the
    // others, not padded to a column width. The heading row has empty cells, so its line ends in
    // 34 + 40 blanks.
    EXPECT_EQ(rdt::RetryInformationText({rows[0], rows[1]}),
              "Total Retry Count                    Block           CH          CE         Plane  "
              "    Retry Grade\r\n" +
                  std::string(102, '-') + "\r\n" + "CH1/CE2/Plane0 = 300(0x012C)" +
                  std::string(34, ' ') + tens + tens + tens + tens + "\r\n" + std::string(34, ' ') +
                  "0x005 / 5" + tens + "1" + tens + "2" + tens + "0" + tens + "2\r\n");

    Bytes echo(rdt::kRetryTableBytes, 0);
    echo[0] = 0xF0;
    echo[1] = 0xBF;
    echo[11] = 0x12;
    EXPECT_TRUE(rdt::RetryReplyEchoes(echo.data()));
    // The table begins with the bytes of 300, 2C 01, so it is not taken for an echo.
    EXPECT_FALSE(rdt::RetryReplyEchoes(table.data()));
}

// --- the 8-port page's texts ---

TEST(EightPortTexts, DetailAndSummaryFiles) {
    const Bytes page = Page(0, 2, 1, 1, kFour);
    Bytes cid = Cid();
    // Replaces the zero from Cid(), so that the hex form of the ECC threshold shows: 20 is written
    // 0x14. The thresholds are in hex without leading zeros, the counts in decimal.
    cid[445] = 20;
    cid[440] = 48;
    const rdt::Header h = rdt::ReadHeader(page.data(), 4096);
    const rdt::CidSummary s = rdt::ReadCidSummary(cid.data());
    EXPECT_EQ(rdt::EightPortDetailText(h, s),
              "Total Run Time:12345 Secs!!\r\n\r\n"
              "Highest Recorded Temp.:61'C\r\n"
              "RDT Loops is 5 in CID.\r\n"
              "RDT Hours is 48 in CID.\r\n"
              "Criteria\r\n****************\r\n"
              "ECC Fail Threshold:0x14\r\n"
              "Erase Fail Threshold:0x5\r\n"
              "Program Fail Threshold:0xA\r\n"
              "Total Fail Threshold:0x1E\r\n\r\n"
              "Error Breakdown\r\n********************\r\n"
              "Uncorrectable ECC Count:2\r\n"
              "Erase Fail Count:1\r\n"
              "Program Fail Count:1\r\n"
              "Total Fail Count:4\r\n");
    // Same counts, but with flag 0x02 set, which turns the last line into Fail. Header, seconds
    // and separators are worded differently from the detail text.
    const Bytes failing = Page(0x02, 2, 1, 1, kFour);
    EXPECT_EQ(rdt::EightPortRdtText(rdt::ReadHeader(failing.data(), 4096), s, false),
              "Total Run Time:12345 Seconds!!\r\n\r\n"
              "Highest Recorded Temperature :61\r\n"
              "Criteria********************\r\n"
              "ECC Fail Threshold:0x14\r\n"
              "Erase Fail Threshold:0x5\r\n"
              "Program Fail Threshold:0xA\r\n"
              "Total Fail Threshold:0x1E\r\n\r\n"
              "Error Breakdown********************\r\n"
              "Uncorrectable ECC Count:2\r\n"
              "Erase Fail Count:1\r\n"
              "Program Fail Count:1\r\n"
              "Total Fail Count:4\r\n"
              "RDT Self Test Result : Fail\r\n");

    Bytes lts(1024, 0);
    lts[0] = 1;
    // Tenths of a second again: 36005 gives 3600.
    PutLe32(lts, 4, 36005);
    lts[12] = 'L';
    lts[13] = 'T';
    lts[14] = 'S';
    EXPECT_EQ(rdt::LtsLine(lts.data()),
              "Run time:3600 sec     , LTS Info: Exist     , Result:Pass\r\n");
    // Changes both inputs at once: byte 0 decides pass or fail, and a single wrong letter in the
    // signature is enough for No Info.
    lts[0] = 0;
    lts[14] = 'X';
    EXPECT_EQ(rdt::LtsLine(lts.data()),
              "Run time:3600 sec     , LTS Info: No Info     , Result:Fail\r\n");
    // The file is the 512-byte block of the line and zeros, its line feed
    // written as CR LF.
    const std::string line = "Run time:3600 sec     , LTS Info: No Info     , Result:Fail\r\r\n";
    const std::string file = rdt::LtsFile(lts.data());
    // 512 bytes and one more for the line feed that gains a CR. The line already ends in CR LF, so
    // the file holds CR CR LF.
    ASSERT_EQ(file.size(), 513u);
    EXPECT_EQ(file.substr(0, line.size()), line);
    EXPECT_EQ(file.substr(line.size()), std::string(513 - line.size(), '\0'));
}

// The RDT summary file is one 512-byte block too: the summary of the largest
// numbers a page and its CID can hold still fits whole before the zeros.
TEST(EightPortTexts, TheRdtSummaryFileIsOneBlockThatHoldsTheWholeSummary) {
    // All ones gives the widest numbers: 429496729 seconds, counts of 65535 and thresholds of
    // 0xFF. The signature is then put back over bytes 12 to 14.
    Bytes page(4096, 0xFF);
    page[12] = 'R';
    page[13] = 'D';
    page[14] = 'T';
    const Bytes cid(rdt::kCidPageBytes, 0xFF);
    const rdt::Header h = rdt::ReadHeader(page.data(), 4096);
    const std::string text = rdt::EightPortRdtText(h, rdt::ReadCidSummary(cid.data()), false);
    const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    // Strictly less, so at least one zero byte remains after the text. The test stops here if a
    // longer wording no longer fits.
    ASSERT_LT(text.size(), rdt::kEightPortFileBlockBytes);
    const std::string file = rdt::EightPortRdtFile(h, rdt::ReadCidSummary(cid.data()), false);
    // Each line feed adds one byte when it is written as CR LF, so the file is longer than its
    // block by the number of lines.
    ASSERT_EQ(file.size(), rdt::kEightPortFileBlockBytes + lines);
    std::string expected;
    // Does the conversion on its own, so the file is compared with the plain text and not with the
    // code that wrote it.
    for (char c : text) {
        if (c == '\n') expected += '\r';
        expected += c;
    }
    EXPECT_EQ(file.substr(0, expected.size()), expected);
    EXPECT_EQ(file.substr(expected.size()), std::string(file.size() - expected.size(), '\0'));
}

}  // namespace
