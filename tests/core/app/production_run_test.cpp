// The main job end to end: the real program on a kit folder with a rig of
// sixteen simulated drives, started as scripts/demo starts it (scan, Start
// and close by themselves), judged by its exit code and the reports it
// leaves. Each test has its own kit folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ini.h"
#include "tests/support/program_run.h"
#include "tests/support/raw_reads.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramOutcome;

constexpr int kPorts = 16;
// What each port of the faulty rig ends with, as step code / error code (the
// error detail code for a pretest result): a firmware that hangs when the
// pretest starts, a pretest that fails with code 05, the flash of another
// part, a drive that drops off the bus while its ISP is programmed.
const std::map<int, std::pair<int, int>> kFaultyPorts = {
    {1, {0x30, 0xA5}}, {2, {0x31, 0x05}}, {3, {0x03, 0x07}}, {4, {0x40, 0xA4}}};
constexpr int kFaultyMask = 0x000F;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "a line without CR LF at the end of the file";
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

std::vector<std::string> Split(const std::string& line, char separator) {
    std::vector<std::string> fields;
    size_t at = 0;
    for (size_t end; (end = line.find(separator, at)) != std::string::npos; at = end + 1) {
        fields.push_back(line.substr(at, end - at));
    }
    fields.push_back(line.substr(at));
    return fields;
}

// The fixed-width row's step columns and its end: the seven step words, then
// the result (mode 1 the word, mode 0 "Pass" or the codes).
std::string TextRowTail(const std::vector<std::string>& words, const std::string& result,
                        bool resultWord) {
    const char* const before[7] = {"   ", "    ", "  ", "  ", "    ", "  ", "   "};
    const char* const after[7] = {"   ", "       ", "   ", "     ", "       ", "   ", "   "};
    std::string tail;
    for (int i = 0; i < 7; ++i) tail += before[i] + words[i] + after[i];
    return tail + "  " + result + (resultWord ? "  " : "");
}

// The kit's production configuration ends with the QC procedure.
const std::vector<std::string> kPassedSteps = {"Pass", "Pass", "Pass", "Pass",
                                               "----", "----", "Pass"};

// One fixed-width row: its number, port, serial number and what follows the
// bad-block count; the serial number is padded to 20 characters.
struct TextRow {
    int number = 0;
    int port = 0;
    std::string serial;
    std::string tail;
};
// Whether text has the shape of pattern: '#' is a digit, '*' any run of
// characters, every other character itself.
bool Like(std::string_view text, std::string_view pattern) {
    if (pattern.empty()) return text.empty();
    if (pattern[0] == '*') {
        for (size_t skip = 0; skip <= text.size(); ++skip) {
            if (Like(text.substr(skip), pattern.substr(1))) return true;
        }
        return false;
    }
    if (text.empty()) return false;
    const bool same = pattern[0] == '#' ? std::isdigit(static_cast<unsigned char>(text[0])) != 0
                                        : pattern[0] == text[0];
    return same && Like(text.substr(1), pattern.substr(1));
}

constexpr std::string_view kTextRowStart =
    "######  ######  ####/##/## ##:##:##   ####/##/## ##:##:##   ";

bool ParseTextRow(const std::string& line, TextRow* row) {
    if (line.size() < kTextRowStart.size() ||
        !Like(std::string_view(line).substr(0, kTextRowStart.size()), kTextRowStart)) {
        return false;
    }
    row->number = std::stoi(line.substr(0, 6));
    row->port = std::stoi(line.substr(8, 6));
    // The serial number, its two blanks and its padding to 20 characters,
    // then the bad-block count between its blanks.
    const std::string rest = line.substr(kTextRowStart.size());
    const size_t serialEnd = rest.find(' ');
    if (serialEnd == 0 || serialEnd == std::string::npos) return false;
    row->serial = rest.substr(0, serialEnd);
    const size_t blanks = 2 + (serialEnd < 20 ? 20 - serialEnd : 0) + 4;
    const std::string count = rest.substr(serialEnd, blanks + 5 + 7);
    if (!Like(count, std::string(blanks, ' ') + "#####       ")) return false;
    row->tail = rest.substr(serialEnd + count.size());
    return true;
}

class ProductionRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const ProgramOutcome kit = testsupport::RunCommand(
            std::string("'") + MASTREL_KIT_BINARY + "' '" + kit_ + "' --rigs --run-options",
            dir_.path());
        ASSERT_EQ(kit.status, 0) << kit.out << kit.err;
        const testsupport::RawIni config = Config();
        const std::string begin = config.GetString("TEST", "SERIALBEGIN");
        const std::string mask = config.GetString("TEST", "SERIALMASK");
        // The kit counts in decimal on the '#' positions at the end.
        const size_t digits = mask.size() - mask.find('#');
        ASSERT_EQ(begin.size(), mask.size());
        serialPrefix_ = begin.substr(0, begin.size() - digits);
        firstSerial_ = std::stoull(begin.substr(serialPrefix_.size()));
        serialDigits_ = static_cast<int>(digits);
        ASSERT_EQ(Setting().GetString("INITIAL", "LISTNO"), "FullProduction");
    }

    testsupport::RawIni Config() const {
        return testsupport::RawIni::Load(kit_ + "/Config/FullProduction.ini");
    }
    testsupport::RawIni Setting() const {
        return testsupport::RawIni::Load(kit_ + "/VUV_IR/Setting.set");
    }
    void SetOption(const char* key, const char* value) {
        ASSERT_EQ(platform::WritePrivateProfileString("OPTION", key, value,
                                                      (kit_ + "/VUV_IR/Setting.set").c_str()),
                  1)
            << key;
    }

    // The k-th serial number handed out on this kit (0: SERIALBEGIN as written).
    std::string Serial(int k) const {
        char digits[32];
        std::snprintf(digits, sizeof digits, "%0*llu", serialDigits_,
                      static_cast<unsigned long long>(firstSerial_ + k));
        return serialPrefix_ + digits;
    }

    // The real program on a rig of the kit, as the demo runs it.
    ProgramOutcome Run(const std::string& rig) {
        // The reports are day files: a run over midnight writes two of each,
        // which is right but not what these tests read.
        if (firstDay_.empty()) firstDay_ = Today();
        ProgramOutcome outcome = RunProgram(rig);
        dayChanged_ = dayChanged_ || Today() != firstDay_;
        return outcome;
    }
    static std::string Today() {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char day[16];
        std::strftime(day, sizeof day, "%Y%m%d", &local);
        return day;
    }
    ProgramOutcome RunProgram(const std::string& rig) {
        return testsupport::RunCommand(
            "cd '" + dir_.path() + "' && MASTREL_HOME='" + kit_ + "' MASTREL_SIM='" + kit_ +
                "/rig-" + rig + ".ini' QT_QPA_PLATFORM=offscreen timeout " +
                std::to_string(limitSeconds_) + " '" + MASTREL_BINARY + "'",
            dir_.path());
    }

    // The one file of a folder under the kit whose name matches pattern.
    std::string ReportFile(const std::string& folder, const std::string& pattern) const {
        std::vector<std::string> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(kit_ + "/" + folder, ec)) {
            if (Like(entry.path().filename().string(), pattern)) {
                found.push_back(entry.path().string());
            }
        }
        EXPECT_EQ(found.size(), 1u) << folder << "/" << pattern;
        return found.size() == 1 ? testsupport::TempDir::read(found[0]) : std::string();
    }

    // The fixed-width rows of a day file after its header, by port.
    std::map<int, TextRow> TextRows(const std::string& text, std::vector<int>* numbers) {
        const std::vector<std::string> lines = Lines(text);
        std::map<int, TextRow> rows;
        EXPECT_FALSE(lines.empty());
        if (lines.empty()) return rows;
        EXPECT_EQ(lines[0],
                  "  No.    Port.        StartTime              EndTime         SerialNumber       "
                  "    Bad Blocks     Pretest   CheckPretest   DL_ISP   CheckISP   CopyCompare   "
                  "ClearCC   QcCheck   Result  ");
        for (size_t i = 1; i < lines.size(); ++i) {
            TextRow row;
            EXPECT_TRUE(ParseTextRow(lines[i], &row)) << lines[i];
            numbers->push_back(row.number);
            EXPECT_TRUE(rows.emplace(row.port, row).second) << "port " << row.port << " twice";
        }
        return rows;
    }

    std::string firstDay_;
    bool dayChanged_ = false;
    // The last resort should the program itself hang: its own time-outs end
    // a run long before.
    int limitSeconds_ = 180;
    testsupport::TempDir dir_;
    const std::string kit_ = dir_ / "kit";
    std::string serialPrefix_;
    uint64_t firstSerial_ = 0;
    int serialDigits_ = 0;
};

std::vector<int> OneTo(int last, int first = 1) {
    std::vector<int> numbers;
    for (int n = first; n <= last; ++n) numbers.push_back(n);
    return numbers;
}

TEST_F(ProductionRunTest, SixteenHealthyDrivesAllPassAndEachReportListsThemOnce) {
    const ProgramOutcome o = Run("healthy");
    if (dayChanged_) GTEST_SKIP() << "the run went over midnight";
    ASSERT_EQ(o.status, 0) << o.out << o.err;

    // The fixed-width day file: sixteen rows, one per port, with the port's
    // serial number in port order and every step passed.
    std::vector<int> numbers;
    const std::map<int, TextRow> rows =
        TextRows(ReportFile("Log file", "########_VRX.txt"), &numbers);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kPorts));
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, OneTo(kPorts));
    for (const auto& [port, row] : rows) {
        SCOPED_TRACE(port);
        EXPECT_EQ(row.serial, Serial(port - 1));
        EXPECT_EQ(row.tail, TextRowTail(kPassedSteps, "Pass", true));
    }

    // Its CSV twin says the same.
    const std::vector<std::string> csv = Lines(ReportFile("Log file", "########_VRX.csv"));
    ASSERT_EQ(csv.size(), static_cast<size_t>(kPorts + 1));
    EXPECT_EQ(csv[0],
              "PortID,StartTime,EndTime,SerialNumber,Bad "
              "Blocks,Pretest,CheckPretest,DL_ISP,CheckISP,CopyCompare,ClearCC,QcCheck,Result");
    std::set<int> ports;
    const std::string time = "####/##/##-##:##:##";
    for (size_t i = 1; i < csv.size(); ++i) {
        const std::vector<std::string> f = Split(csv[i], ',');
        ASSERT_EQ(f.size(), 13u) << csv[i];
        const int port = std::stoi(f[0]);
        EXPECT_TRUE(ports.insert(port).second) << csv[i];
        EXPECT_TRUE(Like(f[1], time)) << csv[i];
        EXPECT_TRUE(Like(f[2], time)) << csv[i];
        EXPECT_EQ(f[3], Serial(port - 1)) << csv[i];
        EXPECT_EQ(std::vector<std::string>(f.begin() + 5, f.end()),
                  (std::vector<std::string>{"Pass", "Pass", "Pass", "Pass", "----", "----", "Pass",
                                            "Pass"}))
            << csv[i];
    }
    const std::vector<int> all = OneTo(kPorts);
    EXPECT_EQ(ports, std::set<int>(all.begin(), all.end()));

    // The next run starts after the last number given.
    EXPECT_EQ(Config().GetString("TEST", "SERIALBEGIN"), Serial(kPorts));
}

TEST_F(ProductionRunTest, TheTabReportCarriesEachSerialNumberWithItsOwnWwn) {
    SetOption("ENADATA", "1");
    const ProgramOutcome o = Run("healthy");
    if (dayChanged_) GTEST_SKIP() << "the run went over midnight";
    ASSERT_EQ(o.status, 0) << o.out << o.err;

    const std::vector<std::string> lines = Lines(ReportFile("Log file", "########_000.txt"));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kPorts + 1));
    EXPECT_EQ(lines[0],
              "  No. \t Port.\t      StartTime    \t       EndTime     "
              "\tWorkOrder\tPartNumber\tWeekCode\tSerialNumber\t      WWN       \tPretest\t "
              "CheckPretest\t DL_ISP\t CheckISP\t CopyCompare\t ClearCC\t QcCheck\t Result\t");
    const std::string number = "######";
    const std::string time = "####/##/## ##:##:##";
    std::set<int> ports;
    std::set<std::string> wwns;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> f = Split(lines[i], '\t');
        ASSERT_EQ(f.size(), 18u) << lines[i];
        EXPECT_TRUE(Like(f[0], number) && Like(f[1], number)) << lines[i];
        const int port = std::stoi(f[1]);
        EXPECT_TRUE(ports.insert(port).second) << lines[i];
        EXPECT_TRUE(Like(f[2], time) && Like(f[3], time)) << lines[i];
        EXPECT_EQ(f[4] + f[5] + f[6], "") << lines[i];
        const std::string serial = Serial(port - 1);
        EXPECT_EQ(f[7], serial) << lines[i];
        // The WWN made from the serial number: the prefix and the nine
        // characters that end the serial number.
        EXPECT_EQ(f[8], "5888914" + serial.substr(serial.size() - 9)) << lines[i];
        wwns.insert(f[8]);
        EXPECT_EQ(std::vector<std::string>(f.begin() + 9, f.end()),
                  (std::vector<std::string>{"Pass", "Pass", "Pass", "Pass", "----", "----", "Pass",
                                            "Pass", ""}))
            << lines[i];
    }
    EXPECT_EQ(ports.size(), static_cast<size_t>(kPorts));
    EXPECT_EQ(wwns.size(), static_cast<size_t>(kPorts));
}

TEST_F(ProductionRunTest, TheFaultyRigFailsExactlyItsFourPortsWithTheirCodes) {
    SetOption("ENABLE_MP_LOG", "0");  // the day file of SaveLogFile, which prints the codes
    const ProgramOutcome o = Run("faulty");
    if (dayChanged_) GTEST_SKIP() << "the run went over midnight";
    EXPECT_EQ(o.status, kFaultyMask) << o.out << o.err;

    std::vector<int> numbers;
    const std::map<int, TextRow> rows = TextRows(ReportFile("Log file", "########.txt"), &numbers);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kPorts));
    int failedMask = 0;
    for (const auto& [port, row] : rows) {
        SCOPED_TRACE(port);
        EXPECT_EQ(row.serial, Serial(port - 1));
        const auto fault = kFaultyPorts.find(port);
        if (fault == kFaultyPorts.end()) {
            EXPECT_EQ(row.tail, TextRowTail(kPassedSteps, "Pass", false));
            continue;
        }
        failedMask |= 1 << (port - 1);
        char codes[8];
        std::snprintf(codes, sizeof codes, "%.2X/%.2X", fault->second.first, fault->second.second);
        ASSERT_GE(row.tail.size(), 7u);
        EXPECT_EQ(row.tail.substr(row.tail.size() - 7), std::string("  ") + codes) << row.tail;
    }
    // The exit code is the mask of the ports the report shows failed.
    EXPECT_EQ(failedMask, o.status);
}

// Nobody watches the demo's run: what each failed port's row said is on
// standard error, and each port's own log ends with its verdict (step code,
// error code, the row's text), so the reason outlives the window. Passed
// ports say nothing there; their logs end with their pass.
TEST_F(ProductionRunTest, AnUnattendedRunKeepsWhyEachPortFailed) {
    const ProgramOutcome o = Run("faulty");
    EXPECT_EQ(o.status, kFaultyMask) << o.out << o.err;

    // "[PortN] text" lines, by port.
    std::map<int, std::string> said;
    for (const std::string& line : Split(o.err, '\n')) {
        int port = 0;
        int length = 0;
        if (std::sscanf(line.c_str(), "[Port%d] %n", &port, &length) == 1 && length > 0) {
            EXPECT_TRUE(said.emplace(port, line.substr(static_cast<size_t>(length))).second)
                << "port " << port << " said twice:\n"
                << o.err;
        }
    }
    for (int port = 1; port <= kPorts; ++port) {
        SCOPED_TRACE(port);
        const std::string log = testsupport::TempDir::read(kit_ + "/Log file/VX7092_Port" +
                                                           std::to_string(port) + ".log");
        ASSERT_GE(log.size(), 2u);
        ASSERT_EQ(log.substr(log.size() - 2), "\r\n");
        const size_t start = log.rfind("\r\n", log.size() - 3);
        const std::string last = log.substr(start + 2, log.size() - start - 4);
        const auto fault = kFaultyPorts.find(port);
        if (fault == kFaultyPorts.end()) {
            EXPECT_EQ(said.count(port), 0u) << said[port];
            EXPECT_EQ(last.rfind("Verdict: Pass  Step Code: FF  Error Code: 00  Pass!", 0), 0u)
                << last;
            continue;
        }
        ASSERT_EQ(said.count(port), 1u) << o.err;
        const std::string& text = said[port];
        EXPECT_FALSE(text.empty());
        char codes[64];
        std::snprintf(codes, sizeof codes, "Verdict: Fail  Step Code: %.2X  Error Code: %.2X  ",
                      fault->second.first, fault->second.second);
        EXPECT_EQ(last, codes + text);
    }
}

TEST_F(ProductionRunTest, TheCountersAndTheExitCodeAgreeWithTheResultFiles) {
    SetOption("ENABLE_MP_LOG", "0");
    SetOption("RerevuvLog", "1");
    const ProgramOutcome o = Run("faulty");
    if (dayChanged_) GTEST_SKIP() << "the run went over midnight";
    EXPECT_EQ(o.status, kFaultyMask) << o.out << o.err;

    // One result file per serial number with the port's result and codes.
    int failed = 0;
    for (int port = 1; port <= kPorts; ++port) {
        SCOPED_TRACE(port);
        const std::string serial = Serial(port - 1);
        const std::vector<std::string> lines =
            Lines(ReportFile("Log file/Log file", serial + "_########.txt"));
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "SN:                " + serial);
        const auto fault = kFaultyPorts.find(port);
        if (fault == kFaultyPorts.end()) {
            EXPECT_EQ(lines[1], "Result:            PASS");
            EXPECT_EQ(lines[2], "Error Code:        00#");
            continue;
        }
        ++failed;
        char codes[8];
        std::snprintf(codes, sizeof codes, "%.2X%.2X#", fault->second.first, fault->second.second);
        EXPECT_EQ(lines[1], "Result:            FAIL");
        EXPECT_EQ(lines[2], std::string("Error Code:        ") + codes);
    }

    // The exit summary holds the run's counters: they match the files and
    // the exit code's failed ports.
    const std::string summary = ReportFile("Log file", "*_##############.txt");
    const int maskPorts = std::popcount(static_cast<unsigned>(o.status));
    EXPECT_EQ(maskPorts, failed);
    EXPECT_NE(summary.find("Total Products:         " + std::to_string(kPorts) + "\r\n"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("Non-Defective Products: " + std::to_string(kPorts - failed) + "\r\n"),
              std::string::npos)
        << summary;
    EXPECT_NE(summary.find("Defective Products:     " + std::to_string(failed) + "\r\n"),
              std::string::npos)
        << summary;
}

// A day file that cannot be written loses no word about it: the drives still
// pass, and the program says which report failed when it ends.
TEST_F(ProductionRunTest, AReportThatCannotBeWrittenIsSaidAtTheEnd) {
    fs::create_directories(kit_ + "/Log file/" + Today() + "_VRX.txt");
    const ProgramOutcome o = Run("healthy");
    if (dayChanged_) GTEST_SKIP() << "the run went over midnight";
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("report write(s) failed; the last: "), std::string::npos) << o.err;
    EXPECT_NE(o.err.find(Today() + "_VRX.txt"), std::string::npos) << o.err;
}

TEST_F(ProductionRunTest, ARunAfterAFailedRunContinuesTheSerialNumbers) {
    const ProgramOutcome first = Run("faulty");
    if (dayChanged_) GTEST_SKIP() << "the run went over midnight";
    EXPECT_EQ(first.status, kFaultyMask) << first.out << first.err;
    EXPECT_EQ(Config().GetString("TEST", "SERIALBEGIN"), Serial(kPorts));
    const ProgramOutcome second = Run("healthy");
    if (dayChanged_) GTEST_SKIP() << "the run went over midnight";
    ASSERT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_EQ(Config().GetString("TEST", "SERIALBEGIN"), Serial(2 * kPorts));

    // One day file of both runs: the row numbers go on, and every serial
    // number was given once.
    const std::vector<std::string> lines = Lines(ReportFile("Log file", "########_VRX.txt"));
    ASSERT_EQ(lines.size(), static_cast<size_t>(2 * kPorts + 1));
    std::vector<int> numbers;
    std::set<std::string> serials;
    for (size_t i = 1; i < lines.size(); ++i) {
        TextRow row;
        ASSERT_TRUE(ParseTextRow(lines[i], &row)) << lines[i];
        numbers.push_back(row.number);
        EXPECT_TRUE(serials.insert(row.serial).second) << "given twice: " << row.serial;
        const bool secondRun = row.number > kPorts;
        EXPECT_EQ(row.serial, Serial((secondRun ? kPorts : 0) + row.port - 1)) << lines[i];
    }
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, OneTo(2 * kPorts));
}

// Drives that fail the scan (one answers as another controller model, one
// hangs when its flash ID is read) keep their ports, have their rows, and
// are exactly the failed ports of the exit code: 0 means every drive there
// passed.
TEST_F(ProductionRunTest, DrivesThatFailTheScanKeepTheirPortsAndAreInTheExitCode) {
    testsupport::RawIni rig = testsupport::RawIni::Load(kit_ + "/rig-healthy.ini");
    rig.Set("Drive3", "ModelText", "VX9999");  // port 4
    rig.Set("Drive7", "HangOpcode", "0x20");   // port 8
    dir_.write("kit/rig-scanfail.ini", rig.Text());
    const ProgramOutcome o = Run("scanfail");
    if (dayChanged_) GTEST_SKIP() << "the run went over midnight";
    EXPECT_EQ(o.status, 1 << 3 | 1 << 7) << o.out << o.err;

    const std::vector<std::string> lines = Lines(ReportFile("Log file", "########_VRX.txt"));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kPorts + 1));
    std::map<int, std::string> results;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        ASSERT_GT(line.size(), 16u) << line;
        const int port = std::stoi(line.substr(8, 6));
        const std::string end = line.substr(line.size() - 8);
        EXPECT_TRUE(results.emplace(port, end).second) << "port " << port << " twice";
    }
    for (int port = 1; port <= kPorts; ++port) {
        SCOPED_TRACE(port);
        const bool failed = port == 4 || port == 8;
        EXPECT_EQ(results[port], failed ? "  Fail  " : "  Pass  ");
    }
    // Only the drives that ran were given serial numbers.
    EXPECT_EQ(Config().GetString("TEST", "SERIALBEGIN"), Serial(kPorts - 2));
}

// A drive whose firmware lost the capacity it was given answers 0 sectors in
// its flash-ID reply and in IDENTIFY alike: the two agree, yet the drive has
// no size, and its port fails at the run's size check rather than passing.
// The other ports pass.
TEST_F(ProductionRunTest, ADriveThatReportsNoCapacityFailsItsPortAlone) {
    testsupport::RawIni rig = testsupport::RawIni::Load(kit_ + "/rig-healthy.ini");
    rig.Set("Drive1", "CapacityShortfall", "4294967295");  // port 2
    dir_.write("kit/rig-nocapacity.ini", rig.Text());
    // The QC's own size check would find it later; the run's size check must
    // not leave that to it.
    ASSERT_EQ(platform::WritePrivateProfileString("QC", "CheckDiskSize", "0",
                                                  (kit_ + "/Config/FullProduction.ini").c_str()),
              1);
    const ProgramOutcome o = Run("nocapacity");
    if (dayChanged_) GTEST_SKIP() << "the run went over midnight";
    EXPECT_EQ(o.status, 1 << 1) << o.out << o.err;
    const std::vector<std::string> lines = Lines(ReportFile("Log file", "########_VRX.txt"));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kPorts + 1));
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        ASSERT_GT(line.size(), 16u) << line;
        const int port = std::stoi(line.substr(8, 6));
        EXPECT_EQ(line.substr(line.size() - 8), port == 2 ? "  Fail  " : "  Pass  ") << line;
    }
}

// The SN changer on produced drives (their ISP installed): each port's drive
// gets the serial number the tool state file names for it, through the ISP's
// ID table, and none is taken from the configuration's counter. Port 6's ISP
// does not take the ID table: it keeps the serial number of its old ISP, and
// that port alone fails, as an SN changer failure (step 45) with its modify-SN
// error (18).
TEST_F(ProductionRunTest, TheSnChangerRenamesProducedDrivesAndFailsTheOneThatKeepsItsOldSerial) {
    SetOption("ENABLE_MP_LOG", "0");  // the day file that prints the codes
    testsupport::RawIni rig = testsupport::RawIni::Load(kit_ + "/rig-healthy.ini");
    const std::string setting = kit_ + "/VUV_IR/Setting.set";
    ASSERT_EQ(
        platform::WritePrivateProfileString("SNINDICATOR", "ENSNINDICATOR", "1", setting.c_str()),
        1);
    // Of the configuration's length: the kit makes each WWN from the serial
    // number's last nine characters.
    auto changerSerial = [](int port) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "SNC261%06d", port);
        return std::string(serial);
    };
    for (int port = 1; port <= kPorts; ++port) {
        const std::string drive = "Drive" + std::to_string(port - 1);
        rig.Set(drive, "FwState", "2");
        rig.Set(drive, "IspInstalled", "1");
        const std::string key = "PHYSICALDRIVE" + std::to_string(port) + "_SN";
        ASSERT_EQ(platform::WritePrivateProfileString("SNINDICATOR", key.c_str(),
                                                      changerSerial(port).c_str(), setting.c_str()),
                  1);
    }
    rig.Set("Drive5", "IdTableIgnores", "0x01");
    dir_.write("kit/rig-produced.ini", rig.Text());
    const std::string begin = Config().GetString("TEST", "SERIALBEGIN");

    const ProgramOutcome o = Run("produced");
    if (dayChanged_) GTEST_SKIP() << "the run went over midnight";
    EXPECT_EQ(o.status, 1 << 5) << o.out << o.err;

    std::vector<int> numbers;
    const std::map<int, TextRow> rows = TextRows(ReportFile("Log file", "########.txt"), &numbers);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kPorts));
    for (const auto& [port, row] : rows) {
        SCOPED_TRACE(port);
        EXPECT_EQ(row.serial, changerSerial(port));
        ASSERT_GE(row.tail.size(), 7u);
        const std::string result = row.tail.substr(row.tail.size() - 7);
        EXPECT_EQ(result, port == 6 ? "  45/18" : "   Pass") << row.tail;
    }
    EXPECT_EQ(Config().GetString("TEST", "SERIALBEGIN"), begin);
}

// The kit's copy-compare line on the demo's healthy rig: its flash is the
// one the rig's drives carry, the drives hold the 256 GB the line gives them,
// and its run time-out leaves room for sixteen of them at once. Every port
// passes its copy compare and its clean pass.
TEST_F(ProductionRunTest, TheCopyCompareConfigurationPassesEveryPortOfTheHealthyRig) {
#if defined(__SANITIZE_THREAD__)
    // The line's time-outs are set for drives at their own speed; the race
    // checker slows every transfer of sixteen whole copy compares far past
    // them, and the healthy rig's full run already shows the ports' races.
    GTEST_SKIP() << "a whole copy-compare line is not run under the thread checker";
#endif
    const std::string setting = kit_ + "/VUV_IR/Setting.set";
    ASSERT_EQ(
        platform::WritePrivateProfileString("INITIAL", "LISTNO", "CopyCompare", setting.c_str()),
        1);
    SetOption("ENABLE_MP_LOG", "0");  // the day file that prints the codes
    const testsupport::RawIni config = testsupport::RawIni::Load(kit_ + "/Config/CopyCompare.ini");
    ASSERT_EQ(config.GetInt("TEST", "COPYCOMPARE", 0), 1);
    limitSeconds_ = config.GetInt("TEST", "TIMEOUT", 0) + 60;
    const ProgramOutcome o = Run("healthy");
    if (dayChanged_) GTEST_SKIP() << "the run went over midnight";
    ASSERT_EQ(o.status, 0) << o.out << o.err;

    std::vector<int> numbers;
    const std::map<int, TextRow> rows = TextRows(ReportFile("Log file", "########.txt"), &numbers);
    ASSERT_EQ(rows.size(), static_cast<size_t>(kPorts));
    const std::vector<std::string> steps = {"Pass", "Pass", "Pass", "Pass", "Pass", "Pass", "----"};
    for (const auto& [port, row] : rows) {
        SCOPED_TRACE(port);
        EXPECT_EQ(row.tail, TextRowTail(steps, "Pass", false));
    }
}

// An unattended run on a station without drives says so and does not end
// with 0.
TEST_F(ProductionRunTest, ARunThatFindsNoDriveSaysSo) {
    dir_.write("kit/rig-empty.ini", "; no drives on this station\r\n[UsbHost0]\r\nPorts=4\r\n");
    const ProgramOutcome o = Run("empty");
    EXPECT_NE(o.status, 0) << o.out << o.err;
    EXPECT_NE(o.err.find("no drive was found on any port"), std::string::npos) << o.err;
}

}  // namespace
