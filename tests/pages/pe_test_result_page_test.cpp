// The PE Test Result page through its own controls: an analysis of saved
// loop files, and of simulated VX7081 drives whose RDT firmware recorded
// known PE loops (the search, the loop reads, the raw files and the logs).
#include "pages/pe_test_result_page.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "devio/drive_scan.h"
#include "devio/vendor.h"
#include "platform/fs.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx7081_controller.h"
#include "tests/support/sim_rig.h"
#include "tests/support/temp_dir.h"
#include "ui/prompter.h"

namespace {

namespace ps = platform::storage;
using Bytes = std::vector<uint8_t>;

// SetUp hands this to SetVendorSleep, so the waits between vendor commands return at once and cost
// the tests no time.
void NoWait(uint32_t) {}

// Binary mode keeps each \r\n as it stands in the file, which the whole-log comparisons depend on.
// A file that can't be opened gives an empty string, so a missing log shows up as a failed
// comparison.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binary mode stops a platform with text translation from widening 0x0A bytes, which would shift
// the later positions of a loop file. An existing file is replaced.
void WriteAll(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// The five section headings are shared by the block and the plane logs. Their padding and \r\n are
// part of the compared text, so they must match the page's output byte for byte.
const char* kErase = " ===== 1. Erase fail case =============================================\r\n";
const char* kProgram =
    " ===== 2. Program fail case ===========================================\r\n";
const char* kUnc = " ===== 3. Uncorrectable fail case =======================================\r\n";
// The heading carries the threshold as two digits, so it fits only a run whose target ECC field
// was set to 4.
const char* kEcc4 =
    " ===== 4. Correctable with over threshold case (Target ECC = 04) =============\r\n";
const char* kSummary = " ===== 5. Summary ==================================================\r\n";

// Each test installs a rig, opens the page and then works its controls. The page reaches the
// drives through the global port tables and the storage backend, so UseRig comes before OpenPage,
// and TearDown must undo both for the next test.
class PeTestResultPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The page writes its output in "RDT File" under the program folder. Pointing that folder
        // into the temporary directory gives each test its own empty output place, and it has to
        // happen before a page exists.
        platform::fs::SetProgramFolderForTesting(dir_.path() + "/prog");
        std::filesystem::create_directories(dir_.path() + "/prog");
        SetVendorSleep(NoWait);
    }
    void TearDown() override {
        // The page goes first, while the backend and the sleep hook it may use are still in place.
        // Only then are the globals put back.
        page_.reset();
        ps::SetBackend(nullptr);
        SetVendorSleep(nullptr);
        // Ports count from 1, but the tables also have an entry 0, so the loop runs from 0 to
        // kMaxPorts inclusive.
        for (int port = 0; port <= kMaxPorts; ++port) {
            PortCardFlags[port] = 0;
            PortFoundFlags[port] = 0;
        }
        platform::fs::SetProgramFolderForTesting("");
    }

    // Drives on ports 1, 2, ... as the rig text's [Drive0], [Drive1], ...
    void UseRig(const std::string& text, int drives) {
        // A fatal failure inside InstallRig would otherwise only leave that function. The macro
        // makes UseRig return too, before it touches a rig that was not built.
        ASSERT_NO_FATAL_FAILURE(testsupport::InstallRig(text, rig_));
        for (int port = 1; port <= drives; ++port) {
            // Ports are 1-based and drives 0-based: port 1 maps to drive 0, which is the rig
            // text's [Drive0].
            PortDriveTable[port] = static_cast<uint8_t>(port - 1);
            PortFoundFlags[port] = 1;
            PortCardFlags[port] = 1;
            PortTransportModes[port] = kTransportScsi;
            Model(port).SetReceivedLog(true);
        }
    }
    // The cast is to a reference, so a rig drive with another controller throws std::bad_cast.
    // UseRig calls this for each port, hence the Controller=VX7081 key in the rigs that have
    // drives.
    sim::Vx7081Controller& Model(int port) {
        return dynamic_cast<sim::Vx7081Controller&>(rig_->drive(port - 1)->controller());
    }
    // Probes by trying to take the drive: a refusal means somebody still holds it. When the
    // attempt succeeds the hold is given back at once, so the probe leaves the drive as it found
    // it.
    bool DriveOpen(int port) {
        sim::Drive& drive = *rig_->drive(port - 1);
        if (!drive.Acquire(true)) return true;
        drive.Release(true);
        return false;
    }

    void OpenPage() {
        page_ = std::make_unique<CPETestResultPage>();
        ASSERT_TRUE(page_->OnInitDialog());
    }
    // Clicks only when the state differs, so asking for the present state is harmless. A click is
    // used because QAbstractButton::setChecked does not emit clicked(), and a handler bound to
    // that signal would not run.
    void Check(int id, bool on) {
        auto* box = page_->control<QAbstractButton>(id);
        ASSERT_TRUE(box->isEnabled()) << id;
        if (box->isChecked() != on) box->click();
    }
    // Qt ignores click() on a disabled button without a word, so the enabled state is asserted
    // first. Otherwise a test could go on as if the press had worked.
    void Press(int id) {
        auto* button = page_->control<QAbstractButton>(id);
        ASSERT_TRUE(button->isEnabled()) << id;
        button->click();
    }
    // The list starts at one loop, so 3 loops is index 2. The loops themselves are numbered from
    // 0, which makes those three 0, 1 and 2.
    void ChooseTotalLoops(int loops) {
        page_->control<QComboBox>(CPETestResultPage::IDC_TOTAL_LOOPS)->setCurrentIndex(loops - 1);
    }
    // A press of Analysis (or SAVE), then the events until the worker is done.
    void AnalyseAndWait(int id = CPETestResultPage::IDC_ANALYSIS) {
        // The press must have started the worker by the time it returns, because Running() is
        // asserted before events are handled. Presses that are refused up front therefore use
        // Press alone.
        Press(id);
        ASSERT_TRUE(page_->Running());
        EXPECT_TRUE(page_->control<QWidget>(CPETestResultPage::IDC_STOP)->isEnabled());
        EXPECT_FALSE(page_->control<QWidget>(CPETestResultPage::IDC_ANALYSIS)->isEnabled());
        // The deadline turns a worker that hangs into a failed assertion instead of a stuck test
        // run. Events have to be pumped meanwhile, since no event loop is running here to deliver
        // what the page has queued.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (page_->Running() && std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        ASSERT_FALSE(page_->Running());
    }
    // Compares whole lines, trailing spaces included, and without the \r\n that the log files
    // have. It proves that a line is present, not where it stands or how often.
    bool Shows(const std::string& line) const {
        const std::vector<std::string> lines = page_->ReportLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Joins text and caption in the order the boxes were shown, so one comparison checks wording,
    // order and that no further box appeared.
    std::vector<std::string> Boxes() const {
        std::vector<std::string> texts;
        for (const auto& s : prompter_.shown()) texts.push_back(s.text + " | " + s.caption);
        return texts;
    }

    testsupport::TempDir dir_;
    // Answers the page's prompts from queued replies and keeps the boxes it was asked to show.
    // Being declared before page_, it outlives it.
    ui::ScriptedPrompter prompter_;
    std::shared_ptr<sim::Rig> rig_;
    std::unique_ptr<CPETestResultPage> page_;
};

// The flash-ID reply of a saved set: 2 channels x 1 CE, 2 planes of 8
// sectors, 128 pages a block, 2 blocks.
Bytes SmallReply() {
    // 1024 bytes is also the size of the .cfg the page saves from a real drive. In byte 11, 0x08
    // is binary 001 000: the upper three bits hold 1, so two channels, and the lower three hold 0,
    // so one CE.
    Bytes reply(1024, 0);
    reply[11] = 0x08;  // CEs - 1 in bits 0-2, channels - 1 in bits 3-5
    reply[17] = 2;
    reply[43] = 0x11;
    reply[45] = 0x20;
    return reply;
}

// Runs the analysis without a drive: the .cfg gives the geometry and the .bin files give one byte
// per page, plane and die. Both log kinds and both tables are switched on, so a single run checks
// all the report forms.
TEST_F(PeTestResultPageTest, SavedLoopFilesGiveTheLogs) {
    const std::string folder = dir_.path() + "/bins";
    std::filesystem::create_directories(folder);
    // The name before .cfg becomes the drive name, and the loop files are looked up as that name
    // plus _PE_LOOP and the loop number.
    WriteAll(folder + "/PE01.cfg", SmallReply());
    // 4 units a page (CH A/B x 2 planes), 512 a block, 1024 in all.
    Bytes loop0(1024, 0x01);
    // The top two bits of a byte give the result: 01 erase fail, 10 program fail, 11
    // uncorrectable, 00 a good read with the error-bit count in the low bits. So 0x45 is an erase
    // fail, while 0x05 is five corrected bits.
    loop0[0] = 0x45;    // erase, CH A P0 page 0
    loop0[1] = 0x45;    // erase, CH B P0 page 0
    loop0[4] = 0x85;    // program, CH A P0 page 1
    loop0[6] = 0x05;    // 5 bits, CH A P1 page 1: over a threshold of 4
    loop0[7] = 0x07;    // CH B P1 page 1
    // 514 is 512 + 2: block 1, page 0, unit 2. Within a page the channel changes fastest and then
    // the plane, so unit 2 is channel A on plane 1 and unit 3 is channel B on plane 1.
    loop0[514] = 0xC3;  // uncorrectable, block 1, CH A P1 page 0
    loop0[515] = 0x09;  // block 1, CH B P1 page 0
    Bytes loop1(1024, 0x02);
    loop1[5] = 0x06;  // CH B P0 page 1
    WriteAll(folder + "/PE01_PE_LOOP0.bin", loop0);
    WriteAll(folder + "/PE01_PE_LOOP1.bin", loop1);
    // Loop 2's file is missing.

    UseRig("", 0);
    OpenPage();
    // With neither a port nor the bin-file option there is nothing to analyse, and the folder
    // button belongs to the bin-file option alone.
    EXPECT_FALSE(page_->control<QWidget>(CPETestResultPage::IDC_ANALYSIS)->isEnabled());
    EXPECT_FALSE(page_->control<QWidget>(CPETestResultPage::IDC_BROWSE)->isEnabled());
    Check(CPETestResultPage::IDC_FROM_BIN, true);
    EXPECT_FALSE(page_->control<QWidget>(CPETestResultPage::IDC_RAW_DATA)->isEnabled());
    // The path is queued before the press because the browse handler asks for it during the click.
    prompter_.queuePath(folder);
    Press(CPETestResultPage::IDC_BROWSE);
    EXPECT_EQ(page_->control<QLineEdit>(CPETestResultPage::IDC_BIN_FOLDER)->text().toStdString(),
              folder);
    ChooseTotalLoops(3);
    Check(CPETestResultPage::IDC_BLOCK_BASE, true);
    Check(CPETestResultPage::IDC_PLANE_BASE, true);
    Check(CPETestResultPage::IDC_MAX_TABLE, true);
    Check(CPETestResultPage::IDC_AVERAGE_TABLE, true);
    page_->control<QLineEdit>(CPETestResultPage::IDC_TARGET_ECC)->setText("4");
    AnalyseAndWait();

    EXPECT_EQ(page_->DriveName(), "PE01");
    // Erase and program fails do not enter the maximum: D0P0 holds 0x45 and 0x85 and still shows
    // 01. In the average they count as zero but stay in the divisor: 254 ones over 2 blocks x 128
    // pages is 254 / 256 = 0.99. For D1P1, 254 ones plus 7 and 9 give 270 / 256 = 1.05. In loop 1,
    // D1P0 is (255 x 2 + 6) / 256 = 2.02.
    const std::string tables =
        " ===== Max error bit of block per loop =========================\r\n"
        "LOOP   D0P0   D0P1   D1P0   D1P1   \r\n"
        "000     01     05     01     09     \r\n"
        "001     02     02     06     02     \r\n"
        " ===== Average of max error bit of block per loop ============\r\n"
        "LOOP   D0P0   D0P1   D1P0   D1P1   \r\n"
        "000    0.99   1.02   1.00   1.05   \r\n"
        "001    2.00   2.00   2.02   2.00   \r\n";
    // Numbering restarts in each section, and one block can stand in several: block 0 of channel A
    // has an erase fail, a program fail and an over-threshold page. The missing loop 2 leaves just
    // its heading here and no row in the tables; its error line goes to the view.
    const std::string block = ReadAll(folder + "/PE01_PE_BLOCK.log");
    EXPECT_EQ(block, std::string("\r\n********* Loop  0\r\n") + kErase +
                         "0001)  FBlock 0x0000 : CHA - CE0 \r\n"
                         "0002)  FBlock 0x0000 : CHB - CE0 \r\n" +
                         kProgram + "0001)  FBlock 0x0000 : CHA - CE0 \r\n" + kUnc +
                         "0001)  FBlock 0x0001 : CHA - CE0 \r\n" + kEcc4 +
                         "0001)  FBlock 0x0000 : CHA - CE0 (ECC=5)\r\n"
                         "0002)  FBlock 0x0000 : CHB - CE0 (ECC=7)\r\n"
                         "0003)  FBlock 0x0001 : CHB - CE0 (ECC=9)\r\n" +
                         kSummary +
                         "  Total erase fail block counts = 2\r\n"
                         "  Total program fail block counts = 1\r\n"
                         "  Total uncorrectable fail block counts = 1\r\n"
                         "  Total correctable over threshold block counts = 3\r\n"
                         "\r\n********* Loop  1\r\n" +
                         kErase + kProgram + kUnc + kEcc4 +
                         "0001)  FBlock 0x0000 : CHB - CE0 (ECC=6)\r\n" + kSummary +
                         "  Total erase fail block counts = 0\r\n"
                         "  Total program fail block counts = 0\r\n"
                         "  Total uncorrectable fail block counts = 0\r\n"
                         "  Total correctable over threshold block counts = 1\r\n"
                         "\r\n********* Loop  2\r\n" +
                         tables);
    // The same bytes listed by page and plane. The totals then count pages by plane, except for
    // erase, which still counts blocks because an erase works on a whole block.
    const std::string plane = ReadAll(folder + "/PE01_PE_PLANE.log");
    EXPECT_EQ(plane, std::string("\r\n********* Loop  0\r\n") + kErase +
                         "0001)  FBlock 0x0000, Page 0x00, P0 : CHA - CE0 \r\n"
                         "0002)  FBlock 0x0000, Page 0x00, P0 : CHB - CE0 \r\n" +
                         kProgram + "0001)  FBlock 0x0000, Page 0x01, P0 : CHA - CE0 \r\n" + kUnc +
                         "0001)  FBlock 0x0001, Page 0x00, P1 : CHA - CE0 \r\n" + kEcc4 +
                         "0001)  FBlock 0x0000, Page 0x01, P1 : CHA - CE0 (ECC=5)\r\n"
                         "0002)  FBlock 0x0000, Page 0x01, P1 : CHB - CE0 (ECC=7)\r\n"
                         "0003)  FBlock 0x0001, Page 0x00, P1 : CHB - CE0 (ECC=9)\r\n" +
                         kSummary +
                         "  Total erase fail block counts = 2\r\n"
                         "  Total program fail page counts (by plane) = 1\r\n"
                         "  Total uncorrectable fail page counts (by plane) = 1\r\n"
                         "  Total correctable over threshold page counts (by plane) = 3\r\n"
                         "\r\n********* Loop  1\r\n" +
                         kErase + kProgram + kUnc + kEcc4 +
                         "0001)  FBlock 0x0000, Page 0x01, P0 : CHB - CE0 (ECC=6)\r\n" + kSummary +
                         "  Total erase fail block counts = 0\r\n"
                         "  Total program fail page counts (by plane) = 0\r\n"
                         "  Total uncorrectable fail page counts (by plane) = 0\r\n"
                         "  Total correctable over threshold page counts (by plane) = 1\r\n"
                         "\r\n********* Loop  2\r\n" +
                         tables);

    // The view: the device, each loop, the missing file, the tables.
    for (const char* line : {" 2 Die = 2 CH x 1 CE", " 2 FBlock x 128 Page x 2 plane",
                             " Search PE result from FBlock = 0x0001", "<<<  Analysis LOOP - 0  >>",
                             "0002)  FBlock 0x0000 : CHB - CE0 (ECC=7)",
                             "  Total correctable over threshold page counts (by plane) = 3",
                             "  000     01        05        01        09        "}) {
        // The expected lines mix both bases, since with both ticked the view shows both reports.
        // The table row is spaced wider in the view than in the log files.
        EXPECT_TRUE(Shows(line)) << line;
    }
    const std::string missing =
        " <ERROR> => Can't find <" + folder + "/PE01_PE_LOOP2.bin> to analysis result for Loop 2 ";
    EXPECT_TRUE(Shows(missing));
    // The search for recording blocks belongs to a drive; with saved files it must not run.
    EXPECT_FALSE(Shows("<<<  Search PE test result recording FBlock index  >>>"));
    EXPECT_EQ(page_->Progress(), 100);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Analysis completed | PE TEST RESULT"});
    EXPECT_TRUE(page_->control<QWidget>(CPETestResultPage::IDC_ANALYSIS)->isEnabled());
    EXPECT_FALSE(page_->control<QWidget>(CPETestResultPage::IDC_STOP)->isEnabled());
    // The raw-data option stays disabled after the run, because the bin-file option is still
    // ticked and the raw files are the input.
    EXPECT_FALSE(page_->control<QWidget>(CPETestResultPage::IDC_RAW_DATA)->isEnabled());
}

TEST_F(PeTestResultPageTest, AFolderWithoutASavedSetEndsSilently) {
    UseRig("", 0);
    OpenPage();
    Check(CPETestResultPage::IDC_FROM_BIN, true);
    page_->control<QLineEdit>(CPETestResultPage::IDC_BIN_FOLDER)
        ->setText(QString::fromStdString(dir_.path()));
    // Press is used instead of AnalyseAndWait because no worker starts: the folder has no .cfg,
    // and the press returns with nothing running and no box shown.
    Press(CPETestResultPage::IDC_ANALYSIS);
    EXPECT_FALSE(page_->Running());
    EXPECT_TRUE(prompter_.shown().empty());
}

// A produced drive of 2 channels x 1 CE, 2 planes of 4 KiB, 256 pages a
// block, 16 blocks a plane: the flash-ID reply names 32 blocks, so a loop's
// record is 2 x 2 x 256 x 32 = 32768 bytes, four pages of 8 KiB.
std::string PeDrive(const std::string& keys) {
    // The keys go in right after the section line, so each text passed in must end with a newline
    // or its last key would run into Controller=.
    return "[Drive0]\n" + keys +
           "Controller=VX7081\nFwState=2\nIspInstalled=1\nSerial=PE0000000001\n"
           "Channels=2\nCesPerChannel=1\nPlanes=2\nPageBytes=4096\nPagesPerBlock=256\n"
           "BlocksPerPlane=16\nTimeoutMicrosPerSecond=0\n";
}

// The stream the rig's PE keys describe.
Bytes Stream(uint8_t bits, const std::vector<std::pair<uint32_t, uint8_t>>& bytes) {
    // The positions index the vector unchecked, so they must stay below 32768. A PeBytes entry is
    // loop:position:value, and each pair here repeats the last two parts.
    Bytes stream(32768, bits);
    for (auto [at, value] : bytes) stream[at] = value;
    return stream;
}

// PeLoops pairs a loop with the row that holds its record: loop 0 in row 8, loop 1 in row 9 and
// again in row 0xC, and none for loop 2. The run thus meets a normal, a duplicated and an absent
// loop.
TEST_F(PeTestResultPageTest, ADrivesRecordedLoopsAreFoundReadAndReported) {
    UseRig(PeDrive("PeLoops=0:0x8 1:0x9 1:0xC\nPeEccBits=2\n"
                   "PeBytes=0:0x204:0x85 0:0x205:0x05 0:0x4001:0x47 1:0x7FFF:0xC1\n"),
           1);
    OpenPage();
    // The page selects the only port by itself when it opens. The rest of the test relies on that,
    // hence the ASSERT.
    ASSERT_EQ(page_->control<QComboBox>(CPETestResultPage::IDC_PORT)->currentText(), " Port 1 ");
    ChooseTotalLoops(3);
    Check(CPETestResultPage::IDC_RAW_DATA, true);
    Check(CPETestResultPage::IDC_BLOCK_BASE, true);
    Check(CPETestResultPage::IDC_PLANE_BASE, true);
    Check(CPETestResultPage::IDC_MAX_TABLE, true);
    page_->control<QLineEdit>(CPETestResultPage::IDC_TARGET_ECC)->setText("4");
    AnalyseAndWait();

    // The search: loop 1's second record is reported, loop 2 has none.
    for (const char* line :
         {"<<<  Search PE test result recording FBlock index  >>>", " Loop 0 : FBlock = 0x0008",
          " Loop 1 : FBlock = 0x0009", " <ERROR> => Loop 1 : FBlock = 0x000C (Duplicated)",
          " <ERROR> => Can't find corresponding FBlock index",
          " Search PE result from FBlock = 0x0004"}) {
        EXPECT_TRUE(Shows(line)) << line;
    }
    EXPECT_EQ(page_->DriveName(), "PE0000000001");
    const std::string folder = dir_.path() + "/prog/RDT File/";
    // The raw files hold the records as the firmware wrote them.
    EXPECT_EQ(ReadAll(folder + "PE0000000001_PE_LOOP0.bin"),
              std::string(reinterpret_cast<const char*>(
                              Stream(2, {{0x204, 0x85}, {0x205, 0x05}, {0x4001, 0x47}}).data()),
                          32768));
    const Bytes one = Stream(2, {{0x7FFF, 0xC1}});
    EXPECT_EQ(ReadAll(folder + "PE0000000001_PE_LOOP1.bin"),
              std::string(reinterpret_cast<const char*>(one.data()), one.size()));
    EXPECT_FALSE(std::filesystem::exists(folder + "PE0000000001_PE_LOOP2.bin"));
    // The device information the analysis ran from.
    const std::string cfg = ReadAll(folder + "PE0000000001.cfg");
    ASSERT_EQ(cfg.size(), 1024u);
    EXPECT_EQ(static_cast<uint8_t>(cfg[11]), 0x08);
    // 16 blocks a plane times 2 planes gives the 32 blocks that the analysis counts with.
    EXPECT_EQ(static_cast<uint8_t>(cfg[17]), 32);

    // 4 units a page, 1024 a block: 0x204 is block 0 page 0x81, CH A P0;
    // 0x4001 block 16 page 0, CH B; 0x7FFF block 31 page 0xFF, CH B P1.
    EXPECT_EQ(ReadAll(folder + "PE0000000001_PE_BLOCK.log"),
              std::string("\r\n********* Loop  0\r\n") + kErase +
                  "0001)  FBlock 0x0010 : CHB - CE0 \r\n" + kProgram +
                  "0001)  FBlock 0x0000 : CHA - CE0 \r\n" + kUnc + kEcc4 +
                  "0001)  FBlock 0x0000 : CHB - CE0 (ECC=5)\r\n" + kSummary +
                  "  Total erase fail block counts = 1\r\n"
                  "  Total program fail block counts = 1\r\n"
                  "  Total uncorrectable fail block counts = 0\r\n"
                  "  Total correctable over threshold block counts = 1\r\n"
                  "\r\n********* Loop  1\r\n" +
                  kErase + kProgram + kUnc + "0001)  FBlock 0x001F : CHB - CE0 \r\n" + kEcc4 +
                  kSummary +
                  "  Total erase fail block counts = 0\r\n"
                  "  Total program fail block counts = 0\r\n"
                  "  Total uncorrectable fail block counts = 1\r\n"
                  "  Total correctable over threshold block counts = 0\r\n"
                  "\r\n********* Loop  2\r\n"
                  " ===== Max error bit of block per loop =========================\r\n"
                  "LOOP   D0P0   D0P1   D1P0   D1P1   \r\n"
                  "000     02     02     05     02     \r\n"
                  "001     02     02     02     02     \r\n");
    const std::string plane = ReadAll(folder + "PE0000000001_PE_PLANE.log");
    EXPECT_NE(plane.find("0001)  FBlock 0x0000, Page 0x81, P0 : CHA - CE0 \r\n"),
              std::string::npos);
    EXPECT_NE(plane.find("0001)  FBlock 0x0000, Page 0x81, P0 : CHB - CE0 (ECC=5)\r\n"),
              std::string::npos);
    EXPECT_NE(plane.find("0001)  FBlock 0x001F, Page 0xFF, P1 : CHB - CE0 \r\n"),
              std::string::npos);

    // Loop 1 was read from its first record only, page by page and plane by
    // plane, until the pages the firmware never wrote.
    std::vector<std::pair<int, int>> loopReads;  // (row, page number x 4 + plane)
    // The log keeps commands in the order of arrival, which makes the order of reads testable. Row
    // and number are big-endian byte pairs and the plane is in the top two bits of byte 8. Row 8
    // is left out to keep the list to the duplicated loop.
    for (const auto& r : Model(1).received()) {
        if (r.sector[1] != 0x33 || r.sector[13] != 2) continue;
        const int row = r.sector[2] << 8 | r.sector[3];
        const int number = r.sector[9] << 8 | r.sector[10];
        EXPECT_EQ(r.sector[11], 9);
        EXPECT_EQ(r.sector[8] & 0x3F, 0x05);
        if (row == 9 || row == 0xC) loopReads.emplace_back(row, number * 4 + (r.sector[8] >> 6));
    }
    // The search looks once at the start of each row. The second part is eight reads of 4 KiB,
    // numbers 0 to 3 on both planes, which make up the 32768-byte record. The last entry, 16, is
    // number 4 on plane 0: the first page past the record, where reading stops.
    EXPECT_EQ(loopReads, (std::vector<std::pair<int, int>>{{9, 0},
                                                           {0xC, 0},  // the search
                                                           {9, 0},
                                                           {9, 1},
                                                           {9, 4},
                                                           {9, 5},
                                                           {9, 8},
                                                           {9, 9},
                                                           {9, 12},
                                                           {9, 13},
                                                           {9, 16}}));
    // The drive must be released once the worker has finished.
    EXPECT_FALSE(DriveOpen(1));
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Analysis completed | PE TEST RESULT"});
}

// A drive of 2 channels x 3 CEs: the counts differ, so a page that took one
// for the other would name other dies. Stream position p is channel p mod 2,
// CE (p / 2) mod 3, plane (p / 6) mod 2.
TEST_F(PeTestResultPageTest, ChannelsAndCesAreNamedAsTheDriveHasThem) {
    UseRig(
        "[Drive0]\nController=VX7081\nFwState=2\nIspInstalled=1\nSerial=PE0000000023\n"
        "Channels=2\nCesPerChannel=3\nPlanes=2\nPageBytes=4096\nPagesPerBlock=256\n"
        "BlocksPerPlane=16\nTimeoutMicrosPerSecond=0\n"
        "PeLoops=0:8\nPeBytes=0:3:0x85 0:10:0x85 0:11:0x46\n",
        1);
    OpenPage();
    // The three marked positions work out as follows: 3 is channel 1, CE 1, plane 0; 10 is channel
    // 0, CE 5 mod 3 = 2, plane 1; 11 is channel 1, CE 2, plane 1.
    Check(CPETestResultPage::IDC_PLANE_BASE, true);
    page_->control<QComboBox>(CPETestResultPage::IDC_DISPLAY)->setCurrentIndex(0);  // Plane
    AnalyseAndWait();
    for (const char* line : {" 6 Die = 2 CH x 3 CE", " 32 FBlock x 256 Page x 2 plane",
                             "0001)  FBlock 0x0000, Page 0x00, P0 : CHB - CE1 ",
                             "0002)  FBlock 0x0000, Page 0x00, P1 : CHA - CE2 "}) {
        EXPECT_TRUE(Shows(line)) << line;
    }
    const std::string plane = ReadAll(dir_.path() + "/prog/RDT File/PE0000000023_PE_PLANE.log");
    // Searching for the heading together with the entry proves that the erase fail is the first
    // one in the erase section, not merely somewhere in the log.
    EXPECT_NE(plane.find(std::string(kErase) + "0001)  FBlock 0x0000, Page 0x00, P1 : CHB - CE2 "),
              std::string::npos)
        << plane;
}

TEST_F(PeTestResultPageTest, UnreadablePagesAreReportedAsLostAndTheLoopGoesOn) {
    // Page 1 of row 8 on every die: stream pages 2 and 3 (bytes 0x4000-0x7FFF).
    UseRig(PeDrive("PeLoops=0:8\nPeBytes=0:0x10:0x81 0:0x4010:0x81\nFlashUnreadablePages=8:1\n"),
           1);
    OpenPage();
    Check(CPETestResultPage::IDC_BLOCK_BASE, true);
    AnalyseAndWait();
    for (const char* line :
         {" <ERROR> Read fail => (FBlock, GHP, plane) = (0x0008, 0x0002, 0) ",
          " <ERROR> Read fail => (FBlock, GHP, plane) = (0x0008, 0x0003, 0) ",
          " <ERROR> (FBlock, page) = (0x0010 ~ 0x0017, 0x00 ~ 0xff) => Result is lost!! ",
          " <ERROR> (FBlock, page) = (0x0018 ~ 0x001f, 0x00 ~ 0xff) => Result is lost!! ",
          "  Total program fail block counts = 1"}) {
        EXPECT_TRUE(Shows(line)) << line;
    }
}

TEST_F(PeTestResultPageTest, WithoutAPortAnalysisWaitsForTheBinFileRoad) {
    UseRig("", 0);
    OpenPage();
    EXPECT_FALSE(page_->control<QWidget>(CPETestResultPage::IDC_ANALYSIS)->isEnabled());
    EXPECT_FALSE(page_->control<QWidget>(CPETestResultPage::IDC_SAVE)->isEnabled());
    Check(CPETestResultPage::IDC_FROM_BIN, true);
    EXPECT_TRUE(page_->control<QWidget>(CPETestResultPage::IDC_ANALYSIS)->isEnabled());
    // SAVE stays disabled even with the bin-file option, unlike Analysis, so the two buttons do
    // not share one condition.
    EXPECT_FALSE(page_->control<QWidget>(CPETestResultPage::IDC_SAVE)->isEnabled());
    Check(CPETestResultPage::IDC_FROM_BIN, false);
    EXPECT_FALSE(page_->control<QWidget>(CPETestResultPage::IDC_ANALYSIS)->isEnabled());
    // Reached anyway (a caller of its own), it says so.
    page_->OnAnalysis();
    EXPECT_FALSE(page_->Running());
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Not selected any device, please check. | ERROR"});
}

TEST_F(PeTestResultPageTest, ARefusedFlashIdReadIsABoxAndLeavesTheDriveClosed) {
    UseRig(PeDrive("FailOpcode=0x20\nPeLoops=0:8\n"), 1);
    OpenPage();
    // The flash-ID read happens during the press, before a worker starts, so its failure shows at
    // once as a box. No .cfg may be left behind, since a later bin-file run would take it for a
    // saved set.
    Press(CPETestResultPage::IDC_ANALYSIS);
    EXPECT_FALSE(page_->Running());
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Can't get FlashID information | ERROR"});
    EXPECT_FALSE(DriveOpen(1));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/prog/RDT File/PE0000000001.cfg"));
}

TEST_F(PeTestResultPageTest, WithoutTheIspBlockTheNameComesFromThePort) {
    UseRig(PeDrive("FailOpcode=0x0A\nPeLoops=0:8\n"), 1);
    OpenPage();
    // SAVE goes through the same worker and writes the same .cfg, so the fallback name can be
    // checked from the file. The port is padded to two digits: port 1 gives Port01.
    AnalyseAndWait(CPETestResultPage::IDC_SAVE);
    EXPECT_EQ(page_->DriveName(), "SerialNumber__Port01");
    EXPECT_TRUE(std::filesystem::exists(dir_.path() + "/prog/RDT File/SerialNumber__Port01.cfg"));
    // SAVE shows nothing in the view.
    EXPECT_TRUE(page_->ReportLines().empty());
}

TEST_F(PeTestResultPageTest, AnUnsafeSerialIsMadeSafeForTheFileNames) {
    // The replaced text, Serial=PE0000000001, is 19 characters long. Both PeDrive calls give equal
    // strings, so the position found in one holds for the other.
    UseRig(PeDrive("").replace(PeDrive("").find("Serial=PE0000000001"), 19, "Serial=../x:y"), 1);
    OpenPage();
    AnalyseAndWait();
    // The slash and the colon become underscores while the dots stay. Left as it was, the slash
    // would make ../ a step out of the output folder.
    EXPECT_EQ(page_->DriveName(), ".._x_y");
    EXPECT_TRUE(std::filesystem::exists(dir_.path() + "/prog/RDT File/.._x_y.cfg"));
}

TEST_F(PeTestResultPageTest, StopBreaksTheAnalysis) {
    UseRig(PeDrive("PeLoops=0:8\n"), 1);
    OpenPage();
    Press(CPETestResultPage::IDC_ANALYSIS);
    // Stop follows directly, with no events handled in between, so the request comes in while the
    // analysis is under way. AnalyseAndWait can't be used, as it returns only after the run has
    // ended.
    Press(CPETestResultPage::IDC_STOP);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (page_->Running() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_FALSE(page_->Running());
    // The break message must be the last line, so no report text may follow once the worker has
    // given up.
    EXPECT_EQ(page_->ReportLines().back(), " *********** User break analysis action ***********");
    EXPECT_FALSE(DriveOpen(1));
}

TEST_F(PeTestResultPageTest, TheTestLoopChoiceFollowsTheOptions) {
    UseRig("", 0);
    OpenPage();
    auto* loops = page_->control<QComboBox>(CPETestResultPage::IDC_TEST_LOOP);
    ChooseTotalLoops(3);
    // Three loops give four entries, " ALL " first and then 0 to 2, so loop n is at index n + 1.
    // The ASSERT guards the itemText calls below.
    ASSERT_EQ(loops->count(), 4);
    EXPECT_EQ(loops->itemText(0).toStdString(), " ALL ");
    EXPECT_EQ(loops->itemText(3).toStdString(), " 2 ");
    Check(CPETestResultPage::IDC_PLANE_BASE, true);
    // The plane report leaves a single entry to choose from. Clearing the option has to rebuild
    // the list from the total chosen earlier, which is why the count returns to four.
    EXPECT_EQ(loops->count(), 1);
    Check(CPETestResultPage::IDC_PLANE_BASE, false);
    EXPECT_EQ(loops->count(), 4);
}

}  // namespace
