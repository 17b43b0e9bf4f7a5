// The legacy worker: which steps each mode and option set runs and in what
// order (with recording stand-ins for the steps), how a failure or a stop
// ends the run, what the epilogue books, and Begin with its bounded wait.
#include "legacy_engine/legacy_worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "devio/drive_scan.h"
#include "legacy_engine/legacy_flash_id.h"
#include "legacy_engine/legacy_results.h"
#include "platform/fs.h"
#include "state/legacy_state.h"
#include "state/run_state.h"
#include "tests/legacy_engine/row_recorder.h"
#include "tests/support/legacy_rig.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace legacytest;

// ---- recording stand-ins for the steps ----

struct Call {
    std::string step;
    // The job's StepCode at the moment of the call, so a comparison of calls checks the order of
    // the steps and also which step the worker had announced by then.
    uint32_t stepCode;
    bool operator==(const Call&) const = default;
};
// Lets a failed comparison print calls in a readable form, such as Mpisp@54.
std::ostream& operator<<(std::ostream& out, const Call& c) {
    return out << c.step << "@" << c.stepCode;
}

struct Recorder {
    std::vector<Call> calls;
    // Steps that fail, with the code they leave (0: none).
    std::map<std::string, uint32_t> failing;
    // The compares report the controller in ISP from this call on (from 1;
    // 0: never).
    int ispFromCompare = 0;
    int compares = 0;
    // The Nth call (from 1) fails with this code (0: leaves none).
    size_t failAtCall = 0;
    // Used together with failAtCall; the failing map carries its own code for each step name.
    uint32_t failCode = 0;
    // A step at which the owner asks the job to stop.
    std::string stopsAt;
    // A step that waits for the owner's stop request, then succeeds.
    std::string waitsForStop;
    // A step that holds its port until the test lets it go.
    std::string blocks;
};
Recorder g_rec;
// Written by the test thread while the worker spins on it in Record, hence atomic.
std::atomic<bool> g_release{false};

int Record(const char* name, VRXTest7081* job) {
    g_rec.calls.push_back({name, job->StepCode});
    // The size already includes this call, so failAtCall 3 hits the third call. The size is at
    // least 1 here, so a value of 0 matches nothing.
    if (g_rec.calls.size() == g_rec.failAtCall) {
        if (g_rec.failCode != 0) job->ErrorCode = g_rec.failCode;
        return 0;
    }
    // The step only raises the flag and then goes on to succeed, so a failure seen afterwards
    // comes from the worker's own stop check and not from the step.
    if (g_rec.stopsAt == name) job->StopFlag = 1;
    if (g_rec.blocks == name) {
        while (!g_release) std::this_thread::yield();
    }
    // Returns success in spite of the stop, for the same reason. A run whose StopFlag is not set
    // by another thread would spin here for good, so a test using this needs Begin and a wait that
    // reaches its limit.
    if (g_rec.waitsForStop == name) {
        while (job->StopFlag == 0) std::this_thread::yield();
        return 1;  // the stop check after it ends the run
    }
    // Matched by name, so a step that a run calls more than once fails at its first call. To fail
    // a later call of the same step, use failAtCall.
    auto failing = g_rec.failing.find(name);
    if (failing != g_rec.failing.end()) {
        // A code of 0 leaves ErrorCode as it was, which is how a test plays a step that reports
        // failure without saying why.
        if (failing->second != 0) job->ErrorCode = failing->second;
        return 0;
    }
    return 1;
}

// Defines one function per step and logs it under its own name, so the name in the log cannot
// drift from the function that ran.
#define STAND_IN(name)             \
    int name(VRXTest7081* job) {   \
        return Record(#name, job); \
    }
STAND_IN(IspUpdate)
STAND_IN(CardReset)
STAND_IN(ReadSerial)
STAND_IN(ForceRom)
STAND_IN(ClearSmart)
STAND_IN(EraseSys)
STAND_IN(IspSerial)
STAND_IN(Qc)
STAND_IN(Dram)
STAND_IN(Maker)
STAND_IN(SerialCheck)
STAND_IN(KeepId)
STAND_IN(Pretest)
STAND_IN(ChkPretest)
STAND_IN(Mpisp)
STAND_IN(IdWrite)
STAND_IN(Cid)
STAND_IN(Isp)
STAND_IN(Reset)
STAND_IN(Tur)
STAND_IN(Capacity)
STAND_IN(Aes)
STAND_IN(OrigBad)
STAND_IN(ShowCap)
STAND_IN(IdCheck)
STAND_IN(Copy)
STAND_IN(Clean)
STAND_IN(Format)
#undef STAND_IN

int Compare(VRXTest7081* job, uint32_t) {
    // Counted before the comparison below, so the first call sees 1.
    ++g_rec.compares;
    // Written on every call and before the outcome is decided, so a compare scripted to fail still
    // updates the flag. With ispFromCompare at 4, calls 1 to 3 store 0 and calls from the fourth
    // on store 1.
    job->IspRunning = g_rec.ispFromCompare != 0 && g_rec.compares >= g_rec.ispFromCompare ? 1 : 0;
    return Record("Compare", job);
}
// The argument is folded into the logged name, so an expected list can tell a check-only call from
// the ordinary one.
int Rdt(VRXTest7081* job, uint32_t checkOnly) {
    return Record(checkOnly ? "RdtOnly" : "Rdt", job);
}
// Ecc and Lts return an unsigned value where the other steps return int, so they cannot come from
// the macro.
uint32_t Ecc(VRXTest7081* job) {
    return static_cast<uint32_t>(Record("Ecc", job));
}
uint32_t Lts(VRXTest7081* job) {
    return static_cast<uint32_t>(Record("Lts", job));
}

// Overwrites the worker's shared step table. The change outlives the test body, so TearDown has to
// call ResetLegacyWorkerSteps. A test that wants special behaviour for one step assigns that slot
// again after SetUp.
void InstallStandIns() {
    LegacyWorkerSteps7081& s = LegacyWorkerSteps();
    s.UpdateIspProcedure = IspUpdate;
    s.CardReset = CardReset;
    s.ReadSerialToList = ReadSerial;
    s.ForceRom = ForceRom;
    s.ClearSmart = ClearSmart;
    s.EraseSystemBlock = EraseSys;
    s.UpdateIspSerial = IspSerial;
    s.Qc = Qc;
    s.DramTest = Dram;
    s.CompareFlashId = Compare;
    s.CheckFlashMaker = Maker;
    s.CheckSerialNumber = SerialCheck;
    s.CheckRdt = Rdt;
    s.SaveRdtEcc = Ecc;
    s.CheckLts = Lts;
    s.KeepIdTable = KeepId;
    s.Pretest = Pretest;
    s.CheckPretest = ChkPretest;
    s.Mpisp = Mpisp;
    s.WriteIdTable = IdWrite;
    s.WriteCid = Cid;
    s.DownloadIsp = Isp;
    s.ResetCpu = Reset;
    s.TestUnitReady = Tur;
    s.VerifyDiskSize = Capacity;
    s.CheckAes = Aes;
    s.SaveOriginalBad = OrigBad;
    s.ShowCapacity = ShowCap;
    s.CheckIdTable = IdCheck;
    s.CopyCompare = Copy;
    s.CleanCopyCompare = Clean;
    s.FormatDisk = Format;
}

// Counts time without waiting: every poll of the bounded wait "takes" its
// interval; a test may also let the worker finish first.
uint32_t g_waited = 0;
// When set, the counted wait hands over to the real worker once the stop is requested. Without it
// the counted grace time could run out before the worker thread had been scheduled at all.
bool g_waitLetsWorkerEnd = false;
// Installed through SetLegacyJobWait. Returning the full interval makes the waiter believe that
// much time has passed, so limits of many seconds are used up at once.
uint32_t CountedWait(const VRXTest7081* job, uint32_t ms) {
    g_waited += ms;
    // Before the stop request this branch is skipped, so the limit itself is still counted in
    // full.
    if (g_waitLetsWorkerEnd && job->StopFlag != 0) {
        while (job->DoneFlag == 0) std::this_thread::yield();
    }
    return ms;
}

// Common setup for the tests below. Table-driven tests also call SetUp and TearDown themselves for
// their cases, so both must work any number of times within one test, and SetUp must leave nothing
// over from the case before.
class WorkerTest : public ::testing::Test {
  protected:
    // Replaces the job and the recorders and resets the global state before it sets the values a
    // run needs. Options must therefore be set after this call, or they are lost.
    void SetUp() override {
        // Overwrites the record in place, so no worker thread may still be using it when SetUp
        // runs again.
        job_ = VRXTest7081{};
        row_ = RowRecorder{};
        g_rec = Recorder{};
        g_sleeps.clear();
        // The worker's pauses are collected in g_sleeps instead of being slept, so a test can
        // check their number and length without waiting for them.
        SetVendorSleep(RecordSleep);
        ResetRunState();
        ResetLegacyState();
        InstallStandIns();
        g_TesterType = 99;  // no fixture
        g_BridgeType = 0;
        // The index and the number differ on purpose in these tests: PortStepCodes and
        // PortErrorCodes are read at index 4, while the error counts and the status row use number
        // 5. Equal values would hide a mix-up of the two.
        job_.PortIndex = 4;
        job_.PortNumber = 5;
        // The job keeps a pointer to the fixture's row, so the row has to outlive the worker.
        job_.ListCtrl = &row_;
    }
    // Puts back the process-wide hooks, since the next test in this program would otherwise run
    // with this test's steps, wait, owner window or sleep.
    void TearDown() override {
        platform::fs::SetProgramFolderForTesting("");
        ResetLegacyWorkerSteps();
        SetLegacyJobWait(nullptr);
        SetLegacyOwnerWindow(nullptr);
        SetVendorSleep(nullptr);
        g_TesterType = 0;
        ResetRunState();
        ResetLegacyState();
    }
    std::vector<std::string> Steps() const {
        std::vector<std::string> names;
        for (const Call& c : g_rec.calls) names.push_back(c.step);
        return names;
    }
    // The text of the last status written, or an empty string when the run wrote none.
    std::string Result() const { return row_.statuses.empty() ? "" : row_.statuses.back().text; }

    VRXTest7081 job_;
    RowRecorder row_;
};

// ---- the mode choice ----

TEST_F(WorkerTest, EachModeRunsItsOwnStepsAndTheFirstModeSetWins) {
    // The setters also turn on modes further down the order of choice, so a case passes only if
    // the first one wins. The ISP update case, for example, sets seven other switches and still
    // expects nothing but the three update steps.
    struct Case {
        const char* name;
        void (*set)(VRXTest7081&);
        std::vector<Call> calls;
        const char* text;
    } cases[] = {
        {"ISP update, whatever else is set",
         [](VRXTest7081& j) {
             j.IspUpdateMode = j.ForceRomMode = j.ClearSmartMode = j.EraseSystemBlockMode = 1;
             j.UpdateIspSnMode = j.QcOnlyMode = j.DramTestMode = j.DoPretest = 1;
         },
         {{"IspUpdate", 185}, {"CardReset", 185}, {"ReadSerial", 185}},
         "Update Success!"},
        {"force ROM before erase",
         [](VRXTest7081& j) { j.ForceRomMode = j.EraseSystemBlockMode = j.DramTestMode = 1; },
         {{"ForceRom", 184}},
         "Force ROM Code Success!"},
        {"clear SMART before erase",
         [](VRXTest7081& j) { j.ClearSmartMode = j.EraseSystemBlockMode = j.UpdateIspSnMode = 1; },
         {{"ClearSmart", 177}},
         "Clear Success!"},
        {"erase system block",
         [](VRXTest7081& j) { j.EraseSystemBlockMode = j.QcOnlyMode = 1; },
         {{"EraseSys", 184}},
         "Erase SysBlock Success!"},
        {"ISP serial number",
         [](VRXTest7081& j) { j.UpdateIspSnMode = j.QcOnlyMode = j.DramTestMode = 1; },
         {{"IspSerial", 178}, {"CardReset", 178}, {"Compare", 178}, {"ShowCap", 178}},
         "Pass! "},
        {"QC only before the DRAM test",
         [](VRXTest7081& j) { j.QcOnlyMode = j.DramTestMode = 1; },
         {{"Qc", 179}},
         "QC Pass!"},
        {"DRAM test",
         [](VRXTest7081& j) { j.DramTestMode = 1; },
         {{"Dram", 180}},
         "DRAM TEST Pass!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Repeated here because the framework calls SetUp once per test and not once per case.
        SetUp();
        // All three requests are raised before the run, so the checks at the end can see which one
        // was cleared and that the other two were left alone.
        g_ForceRomCodeFlag = 1;
        g_LegacyQcOnlyRequest = 1;
        g_DramTestRequest = 1;
        job_.SubCode = 9;
        c.set(job_);
        VX7081Thread(&job_);
        EXPECT_EQ(g_rec.calls, c.calls);
        EXPECT_EQ(job_.ErrorCode, 0u);
        // A mode keeps its own step code to the end, unlike the full run, which finishes on
        // kStepRunPassed. ISP serial number, for instance, starts its four steps under 178 and
        // also ends on 178.
        EXPECT_EQ(job_.StepCode, c.calls.front().stepCode);
        EXPECT_EQ(Result(), c.text);
        EXPECT_EQ(row_.statuses.back().color, kLegacyPassColor);
        EXPECT_EQ(g_PassCount.load(), 1u);
        EXPECT_EQ(PortStepCodes[4].load(), c.calls.front().stepCode);
        EXPECT_EQ(job_.DoneFlag, 1u);
        // A mode clears only the Test page request that asked for it.
        EXPECT_EQ(g_ForceRomCodeFlag.load(), c.calls.front().step == "ForceRom" ? 0 : 1);
        EXPECT_EQ(g_LegacyQcOnlyRequest.load(), c.calls.front().stepCode == 179 ? 0 : 1);
        EXPECT_EQ(g_DramTestRequest, c.calls.front().step == "Dram" ? 0 : 1);
        TearDown();
    }
}

// Covers both ways a code comes about. A step that leaves one has it kept, so 25 is shown as
// Fail(19), the number in hex. A step that leaves 0 is booked under the mode's step code, as with
// clear SMART and 177.
TEST_F(WorkerTest, AFailedModeStepEndsTheModeWithItsCode) {
    struct Case {
        void (*set)(VRXTest7081&);
        size_t failAt;
        uint32_t code;  // what the step leaves
        std::vector<std::string> calls;
        uint32_t error;  // what the job ends with
        const char* text;
    } cases[] = {
        {[](VRXTest7081& j) { j.IspUpdateMode = 1; },
         2,
         0x51,
         {"IspUpdate", "CardReset"},
         0x51,
         ""},
        {[](VRXTest7081& j) { j.ForceRomMode = 1; },
         1,
         25,
         {"ForceRom"},
         25,
         "Force ROM Code Fail(19)"},
        {[](VRXTest7081& j) { j.ClearSmartMode = 1; }, 1, 0, {"ClearSmart"}, 177, "Clear Fail!"},
        {[](VRXTest7081& j) { j.UpdateIspSnMode = 1; },
         3,
         2,
         {"IspSerial", "CardReset", "Compare"},
         2,
         ""},
        {[](VRXTest7081& j) { j.DramTestMode = 1; }, 1, 162, {"Dram"}, 162, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        SetUp();
        g_DramTestRequest = 1;
        c.set(job_);
        g_rec.failAtCall = c.failAt;
        g_rec.failCode = c.code;
        VX7081Thread(&job_);
        EXPECT_EQ(Steps(), c.calls);
        EXPECT_EQ(job_.ErrorCode, c.error);
        // An empty text in the table means the text is not compared; it does not claim that the
        // row stays empty.
        if (*c.text != '\0') {
            EXPECT_EQ(Result(), c.text);
        }
        EXPECT_EQ(row_.statuses.back().color, kLegacyFailColor);
        EXPECT_EQ(g_FailCount.load(), 1u);
        EXPECT_EQ(g_PassCount.load(), 0u);
        EXPECT_EQ(job_.DramTestPassed, 0u);
        EXPECT_EQ(job_.QcOnlyPassed, 0u);
        // The DRAM request is cleared whether the test passed or not.
        EXPECT_EQ(g_DramTestRequest, job_.DramTestMode ? 0 : 1);
        EXPECT_EQ(job_.DoneFlag, 1u);
        TearDown();
    }
}

// ---- the job's settings files ----

// A job whose settings files hold a value its field refuses, or a key the
// program does not know, sends nothing: no step runs, in the full run nor
// in the modes that read the files, and the row names the file, the line,
// the key, the value and the field. The modes that read none of them run.
TEST_F(WorkerTest, SettingsTheirFieldsRefuseEndTheJobBeforeItsFirstStep) {
    testsupport::TempDir dir;
    // Has to come before the table below, because its expected messages are built from the program
    // folder by the shown helper as the table is initialised.
    platform::fs::SetProgramFolderForTesting(dir.path());
    // Builds the path the way the refusal prints it, so the expected text follows the temporary
    // folder of this run.
    auto shown = [](const char* file) {
        return platform::fs::MapPath(platform::fs::ProgramFolder() + "/" + file);
    };
    const struct {
        const char* name;
        const char* file;
        const char* text;
        std::string said;  // after "Settings Refused(07): "
    } files[] = {
        {"a DRAM vendor past its bits", "Config/Line7081.ini", "[TEST]\r\nDRAMVENDOR=8\r\n",
         shown("Config/Line7081.ini") +
             " line 2: [TEST] DRAMVENDOR: \"8\" is not a decimal number from 0 to 7"},
        {"a CID byte past its eight bits", "CID/Line7081.ini", "[CID]\r\nRDTHOURS=256\r\n",
         shown("CID/Line7081.ini") +
             " line 2: [CID] RDTHOURS: \"256\" is not a decimal number from 0 to 255"},
        {"a misspelt check key", "Config/Line7081.ini", "[QC]\r\nCheckDiskSise=1\r\n",
         shown("Config/Line7081.ini") +
             " line 2: [QC] CheckDiskSise: is not a key this program reads in [QC]; did you "
             "mean CheckDiskSize?"},
        {"a flag of the tool state file", "VUV_IR/Setting.set",
         "[OPTION]\r\nDARARAREZ_CID_TMP102GND=2\r\n",
         shown("VUV_IR/Setting.set") + " line 2: [OPTION] DARARAREZ_CID_TMP102GND: \"2\" is not a "
                                       "decimal number from 0 to 1"},
    };
    const struct {
        const char* name;
        void (*set)(VRXTest7081&);
        uint32_t stepCode;
    } runs[] = {
        {"full run", [](VRXTest7081& j) { j.DoPretest = j.WriteCid = j.QcCheck1 = 1; }, 7},
        {"QC only", [](VRXTest7081& j) { j.QcOnlyMode = 1; }, 179},
        {"DRAM test", [](VRXTest7081& j) { j.DramTestMode = 1; }, 180},
    };
    // Each bad file is tried with the three runs that read settings: four files by three runs,
    // twelve refusals.
    for (const auto& f : files) {
        for (const auto& r : runs) {
            SCOPED_TRACE(std::string(f.name) + ", " + r.name);
            SetUp();
            // Needed again for each run, since TearDown sets the program folder back at the end of
            // the one before.
            platform::fs::SetProgramFolderForTesting(dir.path());
            // The base name shared by the Config and CID files of the table; the tool state file
            // has a fixed name and does not depend on it.
            std::snprintf(job_.ConfigName, sizeof job_.ConfigName, "%s", "Line7081");
            dir.write(f.file, f.text);
            g_DramTestRequest = 1;
            r.set(job_);
            VX7081Thread(&job_);
            EXPECT_EQ(Steps(), std::vector<std::string>{}) << "nothing reached the drive";
            // The refusal has the same error code, 7, in all three runs. Only the step code tells
            // them apart: 7 in the full run, 179 and 180 in the two modes.
            EXPECT_EQ(job_.ErrorCode, 7u);
            EXPECT_EQ(job_.StepCode, r.stepCode);
            EXPECT_EQ(Result(), "Settings Refused(07): " + f.said);
            EXPECT_EQ(row_.statuses.back().color, kLegacyFailColor);
            EXPECT_EQ(g_FailCount.load(), 1u);
            EXPECT_EQ(g_LegacyErrorCounts[7][job_.PortNumber].load(), 1u);
            // Both flags are unsigned, so one comparison of their sum with 0 covers the two of
            // them.
            EXPECT_EQ(job_.QcOnlyPassed + job_.DramTestPassed, 0u);
            EXPECT_EQ(job_.DoneFlag, 1u);
            TearDown();
        }
        // Otherwise the next case would find this bad file as well and could be refused for the
        // wrong one.
        std::filesystem::remove(dir / f.file);
    }
    // The identity update reads none of them: a bad file does not stop it.
    SetUp();
    // The last TearDown in the loop cleared the folder, so it is set once more. The DRAM vendor
    // value is the one refused above, which shows that the mode makes the difference and not the
    // file.
    platform::fs::SetProgramFolderForTesting(dir.path());
    std::snprintf(job_.ConfigName, sizeof job_.ConfigName, "%s", "Line7081");
    dir.write("Config/Line7081.ini", "[TEST]\r\nDRAMVENDOR=8\r\n");
    job_.IspUpdateMode = 1;
    VX7081Thread(&job_);
    EXPECT_EQ(Steps(), (std::vector<std::string>{"IspUpdate", "CardReset", "ReadSerial"}));
    EXPECT_EQ(Result(), "Update Success!");
}

// ---- the full run ----

TEST_F(WorkerTest, TheFullRunsOrderFollowsItsOptions) {
    struct Case {
        const char* name;
        void (*set)(VRXTest7081&);
        // Goes into g_BridgeType. With 1 the ordinary RDT and LTS checks and the ID table check
        // drop out, while the check-only RDT still runs.
        uint32_t bridge;
        // The compare from which the ISP counts as running. A value of 1 means from the start. A
        // value of 4 means the first poll after the reset, because a run with a download has made
        // three compares by then.
        int ispFrom;
        // The codes are labels and not positions: 181 and 182 come before 48, and 183 before 113.
        // Showing the capacity has no code of its own and carries that of the step before it, so
        // it appears as 54, 96, 112 or 183.
        std::vector<Call> calls;
    } cases[] = {
        {"no options",
         [](VRXTest7081&) {},
         0,
         0,
         {{"Compare", 2}, {"Compare", 3}, {"Mpisp", 54}, {"ShowCap", 54}}},
        {"flash maker, RDT alone",
         [](VRXTest7081& j) { j.CheckFlashMaker = j.CheckRdt = j.RdtOnly = j.SaveRdtEcc = 1; },
         1,
         0,
         {{"Compare", 2},
          {"Maker", 5},
          {"RdtOnly", 181},
          {"Compare", 3},
          {"Mpisp", 54},
          {"ShowCap", 54}}},
        {"RDT and LTS behind another bridge",
         [](VRXTest7081& j) { j.CheckRdt = j.CheckLts = 1; },
         1,
         0,
         {{"Compare", 2}, {"Compare", 3}, {"Mpisp", 54}, {"ShowCap", 54}}},
        {"RDT and LTS without the serial check",
         [](VRXTest7081& j) { j.CheckRdt = j.CheckLts = j.SkipSerialCheck = 1; },
         0,
         0,
         {{"Compare", 2},
          {"Rdt", 181},
          {"Lts", 182},
          {"Compare", 3},
          {"Mpisp", 54},
          {"ShowCap", 54}}},
        {"keep ID table needs the ISP running",
         [](VRXTest7081& j) { j.KeepIdTable = 1; },
         0,
         0,
         {{"Compare", 2}, {"Compare", 3}, {"Mpisp", 54}, {"ShowCap", 54}}},
        {"ID table behind another bridge is written, not checked",
         [](VRXTest7081& j) { j.WriteIdTable = 1; },
         1,
         0,
         {{"Compare", 2}, {"Compare", 3}, {"Mpisp", 54}, {"IdWrite", 112}, {"ShowCap", 112}}},
        {"the ISP download alone resets and checks the capacity",
         [](VRXTest7081& j) { j.DownloadIsp = 1; },
         0,
         4,
         {{"Compare", 2},
          {"Compare", 3},
          {"Mpisp", 54},
          {"Cid", 64},
          {"Isp", 65},
          {"Compare", 81},
          {"Reset", 81},
          {"Tur", 81},
          {"Compare", 81},
          {"Capacity", 96},
          {"ShowCap", 96}}},
        {"copy-compare without its clean pass, QC, an AES switch that is not 1",
         [](VRXTest7081& j) {
             // With the ISP running from the first compare and no download asked for, the capacity
             // check runs without a reset before it. CheckAes is set to 2 to show that only the
             // value 1 brings the AES step.
             j.DoCopyCompare = j.SkipCleanCopyCompare = j.QcCheck2 = 1;
             j.CheckAes = 2;
         },
         0,
         1,
         {{"Compare", 2},
          {"Compare", 3},
          {"Mpisp", 54},
          {"Capacity", 96},
          {"ShowCap", 96},
          {"Copy", 128},
          {"Qc", 208}}},
        {"everything",
         [](VRXTest7081& j) {
             // DownloadIsp is left out, yet the download and the reset still run because WriteCid
             // is set. The resulting 28 calls are the same sequence that the test of failing
             // positions walks through.
             j.CheckFlashMaker = j.CheckRdt = j.SaveRdtEcc = j.CheckLts = j.KeepIdTable = 1;
             j.DoPretest = j.WriteIdTable = j.WriteCid = j.SaveOriginalBad = j.CheckAes = 1;
             j.DoCopyCompare = j.QcCheck1 = j.FormatAfterRun = 1;
         },
         0,
         1,
         {{"Compare", 2},   {"Maker", 5},         {"SerialCheck", 181}, {"Rdt", 181},
          {"Ecc", 181},     {"SerialCheck", 182}, {"Lts", 182},         {"KeepId", 122},
          {"Pretest", 48},  {"ChkPretest", 49},   {"Compare", 3},       {"Mpisp", 54},
          {"IdWrite", 112}, {"Cid", 64},          {"Isp", 65},          {"Compare", 81},
          {"Reset", 81},    {"Tur", 81},          {"Compare", 81},      {"Capacity", 96},
          {"Aes", 96},      {"OrigBad", 183},     {"ShowCap", 183},     {"IdCheck", 113},
          {"Copy", 128},    {"Clean", 129},       {"Qc", 208},          {"Format", 166}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.set(job_);
        // Set after SetUp, which puts the bridge back to 0.
        g_BridgeType = c.bridge;
        g_rec.ispFromCompare = c.ispFrom;
        VX7081Thread(&job_);
        EXPECT_EQ(g_rec.calls, c.calls);
        EXPECT_EQ(job_.ErrorCode, 0u);
        EXPECT_EQ(job_.StepCode, uint32_t{kStepRunPassed});
        EXPECT_EQ(job_.PhaseCode, 0u);
        EXPECT_EQ(job_.StepMarks[kMarkFinal], kMarkDone);
        EXPECT_EQ(g_PassCount.load(), 1u);
        EXPECT_EQ(g_TotalCount.load(), 1u);
        // 0 stands for a passed run here; the failing runs below expect 1.
        EXPECT_EQ(g_LegacyLastResult.load(), 0);
        EXPECT_EQ(PortStepCodes[4].load(), 240u);
        EXPECT_TRUE(g_sleeps.empty()) << "the ISP answered at the first poll";
        TearDown();
    }
}

// The record may be used for several runs, so the worker has to clear what the last one left
// before its first step. A stale DramFailKind or PretestBad could otherwise end up in the text of
// a passing run.
TEST_F(WorkerTest, ANoOptionRunStartsClearShowsInitialAndPasses) {
    // Left from an earlier run on the same record.
    job_.PretestBad = 1;
    job_.ErrorDetail = 12;
    job_.DramFailKind = 2;
    job_.DetailCode = 144;
    // Starts at the failed value, so the 0 checked later must have been written by this run.
    g_LegacyLastResult = 1;
    VX7081Thread(&job_);
    EXPECT_EQ(Steps(), (std::vector<std::string>{"Compare", "Compare", "Mpisp", "ShowCap"}));
    EXPECT_EQ(job_.PretestBad, 0u);
    EXPECT_EQ(job_.ErrorDetail, 0u);
    EXPECT_EQ(job_.DetailCode, 0u);
    EXPECT_EQ(Result(), "Pass! ") << "no stale bad table or DRAM failure in the text";
    ASSERT_GE(row_.statuses.size(), 2u);
    EXPECT_EQ(row_.statuses.front().text, "Initial");
    EXPECT_EQ(row_.statuses.front().port, 5);
    EXPECT_EQ(g_LegacyLastResult.load(), 0);
    EXPECT_EQ(job_.StepMarks[kMarkPretest], kMarkNotBegun);

    // Starts with an empty row again, so the count of one status shows that the result was written
    // and the initial text was not.
    SetUp();
    job_.NoInitialText = 1;
    VX7081Thread(&job_);
    ASSERT_EQ(row_.statuses.size(), 1u);
    EXPECT_EQ(Result(), "Pass! ");
}

// Every step of the longest run, failing in turn: the run ends there with the
// step's code, and the epilogue books it once.
TEST_F(WorkerTest, AFailingStepAtAnyPositionEndsTheRunAndIsBooked) {
    // The same 28 steps as in the case with everything switched on. Failures are placed by
    // position and not by name because Compare occurs four times and SerialCheck twice, with
    // different outcomes.
    const std::vector<std::string> all = {
        "Compare", "Maker",   "SerialCheck", "Rdt",     "Ecc",     "SerialCheck", "Lts",
        "KeepId",  "Pretest", "ChkPretest",  "Compare", "Mpisp",   "IdWrite",     "Cid",
        "Isp",     "Compare", "Reset",       "Tur",     "Compare", "Capacity",    "Aes",
        "OrigBad", "ShowCap", "IdCheck",     "Copy",    "Clean",   "Qc",          "Format"};
    // Steps whose result the run does not test, by position (from 1).
    const std::vector<size_t> ignored = {11, 16, 23};
    const size_t poll = 19;  // the ISP poll's compare: its own test below
    // Positions 11 and 16 are the compares at step 3 and before the reset, and 23 is the capacity
    // display; failing there must not change the run. Adding or moving a step in the list shifts
    // these numbers and the poll position with it.
    for (size_t at = 1; at <= all.size(); ++at) {
        if (at == poll) continue;
        SCOPED_TRACE(all[at - 1] + " at " + std::to_string(at));
        SetUp();
        job_.CheckFlashMaker = job_.CheckRdt = job_.SaveRdtEcc = job_.CheckLts = 1;
        job_.KeepIdTable = job_.DoPretest = job_.WriteIdTable = job_.WriteCid = 1;
        job_.SaveOriginalBad = job_.CheckAes = job_.DoCopyCompare = job_.QcCheck1 = 1;
        job_.FormatAfterRun = 1;
        g_rec.ispFromCompare = 1;
        g_rec.failAtCall = at;
        // A different code for each position, 201 to 228, so a code carried over from another step
        // would be noticed.
        g_rec.failCode = 200 + static_cast<uint32_t>(at);
        // A stale value that the run has to overwrite, even when the phase it publishes is 0.
        PortErrorCodes[4] = 77;
        VX7081Thread(&job_);
        EXPECT_EQ(job_.DoneFlag, 1u);
        EXPECT_EQ(g_TotalCount.load(), 1u);
        if (std::find(ignored.begin(), ignored.end(), at) != ignored.end()) {
            EXPECT_EQ(Steps(), all);
            EXPECT_EQ(job_.ErrorCode, 0u) << "an ignored result leaves no error behind";
            EXPECT_EQ(g_PassCount.load(), 1u);
            TearDown();
            continue;
        }
        const uint32_t code = g_rec.failCode;
        // Taken from the log and not from a second table: the code under which the failing step
        // was called must still be the job's code at the end.
        const uint32_t step = g_rec.calls.back().stepCode;
        EXPECT_EQ(Steps(), std::vector<std::string>(all.begin(), all.begin() + at));
        const std::string name = all[at - 1];
        // Test Unit Ready leaves no code of its own: the worker names it.
        const uint32_t error = name == "Tur" ? 88 : code;
        EXPECT_EQ(job_.ErrorCode, error);
        EXPECT_EQ(job_.StepCode, step);
        EXPECT_EQ(g_FailCount.load(), 1u);
        EXPECT_EQ(g_PassCount.load(), 0u);
        EXPECT_EQ(g_LegacyLastResult.load(), 1);
        EXPECT_EQ(g_LegacyErrorCounts[error][5].load(), 1u);
        EXPECT_EQ(PortStepCodes[4].load(), step);
        EXPECT_EQ(PortErrorCodes[4].load(), job_.PhaseCode);
        // The final mark stays at running when a run fails and turns to done only when it passes.
        EXPECT_EQ(job_.StepMarks[kMarkFinal], kMarkRunning);
        EXPECT_EQ(row_.statuses.back().color, kLegacyFailColor);
        // Compares the row with the text function for the same codes. This checks that the row and
        // the job agree; the literal wording is checked in other tests.
        EXPECT_EQ(Result(), PortResultText7081(&job_, job_.ErrorCode, job_.SubCode));
        // The detail tells apart failures around the reset: 1 for the reset itself, 2 for Test
        // Unit Ready, and 3 for the poll, which has its own test.
        const uint32_t detail = name == "Reset" ? 1 : name == "Tur" ? 2 : name == "Aes" ? 145 : 0;
        EXPECT_EQ(job_.DetailCode, detail);
        const uint32_t phase = name == "Tur"                       ? 33
                               : name == "Copy" || name == "Clean" ? 42
                               : name == "Qc"                      ? 43
                               : name == "Format"                  ? 44
                                                                   : 0;
        EXPECT_EQ(job_.PhaseCode, phase);
        TearDown();
    }
}

TEST_F(WorkerTest, TheStepMarksShowWhereTheRunStopped) {
    // The marks in order: pretest, check pretest, CID/ISP, reset, copy,
    // clean copy, QC, final.
    struct Case {
        const char* step;
        // In the table 0 is not begun, 1 is done and 2 is running. A failing run leaves a 2 at the
        // step that failed and another in the last place.
        std::vector<uint8_t> marks;
    } cases[] = {
        {"Pretest", {2, 0, 0, 0, 0, 0, 0, 2}},  {"ChkPretest", {1, 2, 0, 0, 0, 0, 0, 2}},
        {"Isp", {1, 1, 2, 0, 0, 0, 0, 2}},      {"Reset", {1, 1, 1, 2, 0, 0, 0, 2}},
        {"Capacity", {1, 1, 1, 1, 0, 0, 0, 2}}, {"Clean", {1, 1, 1, 1, 1, 2, 0, 2}},
        {"Qc", {1, 1, 1, 1, 1, 1, 2, 2}},       {"Format", {1, 1, 1, 1, 1, 1, 1, 2}},
        {"", {1, 1, 1, 1, 1, 1, 1, 1}},
    };
    // Steps without a mark of their own show up as a gap. When the capacity check fails, the reset
    // is already at 1 and the copy is still at 0. When the format fails, everything up to QC is 1
    // and just the final mark is 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        SetUp();
        job_.DoPretest = job_.DownloadIsp = job_.DoCopyCompare = job_.QcCheck1 = 1;
        job_.FormatAfterRun = 1;
        g_rec.ispFromCompare = 1;
        // The last case has an empty name and scripts no failure, so it gives the marks of a
        // passing run.
        if (*c.step != '\0') g_rec.failing[c.step] = 60;
        VX7081Thread(&job_);
        EXPECT_EQ(std::vector<uint8_t>(job_.StepMarks, job_.StepMarks + kStepMarkCount), c.marks);
        TearDown();
    }
}

TEST_F(WorkerTest, AStepThatFailsWithoutACodeIsBookedUnderItsStep) {
    job_.DoPretest = 1;
    g_rec.failing["ChkPretest"] = 0;
    VX7081Thread(&job_);
    // With no code from the step, its step code takes the place: 49, shown in hex as 31.
    EXPECT_EQ(job_.ErrorCode, 49u);
    EXPECT_EQ(g_FailCount.load(), 1u);
    EXPECT_EQ(Result(), "Chk PreTest Fail(31)");
}

TEST_F(WorkerTest, AStepThatThrowsIsBookedAsItsStepsFailure) {
    // Run through Begin, so the exception is raised on the worker's thread, where an exception
    // that escaped would end the whole program. The expected code 54 is the step code under which
    // Mpisp is called.
    LegacyWorkerSteps().Mpisp = [](VRXTest7081*) -> int { throw std::bad_alloc(); };
    ASSERT_EQ(job_.Begin(), 1);
    // The limit is 600000 ms and the grace after a stop request 30000 ms. The result 1 means the
    // worker has ended, so the job may be read from here on.
    ASSERT_EQ(WaitForLegacyJob7081(&job_, 600000, 30000), 1);
    EXPECT_EQ(job_.DoneFlag, 1u);
    EXPECT_EQ(job_.ErrorCode, 54u);
    EXPECT_EQ(g_FailCount.load(), 1u);
    EXPECT_EQ(row_.statuses.back().color, kLegacyFailColor);
}

TEST_F(WorkerTest, AStopDuringThePretestEndsWith144BeforeTheCheck) {
    job_.DoPretest = 1;
    g_rec.stopsAt = "Pretest";
    VX7081Thread(&job_);
    // The pretest itself succeeded, so the missing ChkPretest shows that the flag is tested
    // between the two steps.
    EXPECT_EQ(Steps(), (std::vector<std::string>{"Compare", "Pretest"}));
    EXPECT_EQ(job_.ErrorCode, 144u);
    EXPECT_EQ(job_.DetailCode, 144u);
    EXPECT_EQ(job_.StepCode, 48u);
    // The code and the mark stay at the pretest, the step during which the stop came in, although
    // the error code is 144, shown in hex as 90.
    EXPECT_EQ(job_.StepMarks[kMarkPretest], kMarkRunning);
    EXPECT_EQ(job_.StepMarks[kMarkCheckPretest], kMarkNotBegun);
    EXPECT_EQ(Result(), "Timeout Fail(90)");
    EXPECT_EQ(g_LegacyErrorCounts[144][5].load(), 1u);
}

TEST_F(WorkerTest, AStopRequestEndsTheIdentityUpdateBetweenItsSteps) {
    // The identity-update run asks a port that overstays its time to stop:
    // the update ends at its next step instead of running on.
    for (const char* stopAt : {"IspUpdate", "CardReset"}) {
        SCOPED_TRACE(stopAt);
        SetUp();
        job_.IspUpdateMode = 1;
        g_rec.stopsAt = stopAt;
        VX7081Thread(&job_);
        const std::vector<std::string> steps = Steps();
        // The step that was running is allowed to finish and is the last one logged. With the stop
        // at IspUpdate, the card reset is not reached either.
        EXPECT_EQ(steps.back(), stopAt);
        EXPECT_EQ(std::count(steps.begin(), steps.end(), "ReadSerial"), 0);
        EXPECT_EQ(job_.ErrorCode, 144u);
        EXPECT_EQ(Result(), "Timeout Fail(90)");
        EXPECT_EQ(job_.DoneFlag, 1u);
    }
}

// The poll makes at most 12 compares and pauses between them, so there are at most 11 waits of
// 2000 ms and none after the last compare.
TEST_F(WorkerTest, TheIspPollWaitsTwoSecondsBetweenComparesAndGivesUpWith80) {
    struct Case {
        int ispFromPollCompare;  // 0: never
        size_t waits;
    } cases[] = {{1, 0}, {2, 1}, {3, 2}, {12, 11}, {0, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ispFromPollCompare);
        SetUp();
        job_.WriteCid = 1;
        // Three compares come before the poll: steps 2 and 3 and the one
        // before the reset.
        g_rec.ispFromCompare = c.ispFromPollCompare == 0 ? 0 : 3 + c.ispFromPollCompare;
        VX7081Thread(&job_);
        // An answer at the third compare of the poll, for example, is the sixth compare of the run
        // and gives two waits.
        EXPECT_EQ(g_sleeps, std::vector<uint32_t>(c.waits, 2000));
        if (c.ispFromPollCompare == 0) {
            EXPECT_EQ(g_rec.compares, 3 + 12);
            // The error is 80, shown in hex as 50, while the step code stays at 81, so the two
            // must not be taken for the same number.
            EXPECT_EQ(job_.ErrorCode, 80u);
            EXPECT_EQ(job_.DetailCode, 3u);
            EXPECT_EQ(job_.StepCode, 81u);
            EXPECT_EQ(Result(), "Run ISP Fail(50)");
            EXPECT_EQ(Steps().back(), "Compare") << "no capacity check after a failed poll";
        } else {
            EXPECT_EQ(g_rec.compares, 3 + c.ispFromPollCompare);
            EXPECT_EQ(job_.ErrorCode, 0u);
            EXPECT_EQ(Steps().back(), "ShowCap");
        }
        TearDown();
    }
}

TEST_F(WorkerTest, AFailedTestUnitReadyAfterTheResetIsReportedAndEndsTheJob) {
    job_.DownloadIsp = 1;
    // Fails without a code, so the 88 expected below can only come from the worker.
    g_rec.failing["Tur"] = 0;
    ASSERT_EQ(job_.Begin(), 1);
    ASSERT_EQ(WaitForLegacyJob7081(&job_, 600000, 30000), 1);
    EXPECT_EQ(job_.DoneFlag, 1u);
    EXPECT_EQ(job_.ErrorCode, 88u);
    EXPECT_EQ(job_.DetailCode, 2u);
    EXPECT_EQ(job_.PhaseCode, 33u);
    EXPECT_EQ(PortErrorCodes[4].load(), 33u);
    // The step code is still that of the reset phase, 81; the phase code 33 is what goes out
    // through PortErrorCodes.
    EXPECT_EQ(PortStepCodes[4].load(), 81u);
    EXPECT_EQ(g_FailCount.load(), 1u);
    EXPECT_EQ(Result(), "SCSI CMD TestUnitReady Fail(58)");
    EXPECT_EQ(Steps().back(), "Tur");
}

// The switches differ in how far the run gets. SaveOriginalBad brings the two download steps with
// it, copy-compare alone does not and ends after Mpisp, and in the third case the CID step fails,
// which is not booked either.
TEST_F(WorkerTest, WithoutADeviceTheRunEndsAfterTheDownloadsAndBooksNothing) {
    struct Case {
        void (*set)(VRXTest7081&);
        size_t failAt;
        std::vector<std::string> calls;
    } cases[] = {
        {[](VRXTest7081& j) { j.SaveOriginalBad = 1; },
         0,
         {"Compare", "Compare", "Mpisp", "Cid", "Isp"}},
        {[](VRXTest7081& j) { j.DoCopyCompare = 1; }, 0, {"Compare", "Compare", "Mpisp"}},
        {[](VRXTest7081& j) { j.WriteCid = 1; }, 4, {"Compare", "Compare", "Mpisp", "Cid"}},
    };
    for (const Case& c : cases) {
        SetUp();
        c.set(job_);
        g_rec.failAtCall = c.failAt;
        g_rec.failCode = 64;
        g_LegacyNoDevice = 1;
        // The run must set this back to 0, even in the case where a step fails.
        g_LegacyLastResult = 1;
        // These columns and the step code below get values of their own, so the checks can tell
        // that the run left them as they were.
        StatusColumnIndex = 2;
        SerialColumnIndex = 4;
        PortStepCodes[4] = 7;
        VX7081Thread(&job_);
        EXPECT_EQ(Steps(), c.calls);
        EXPECT_EQ(job_.DoneFlag, 1u);
        EXPECT_TRUE(row_.statuses.empty()) << "nothing is written into the list";
        EXPECT_EQ(g_TotalCount.load(), 0u);
        EXPECT_EQ(g_PassCount.load(), 0u);
        EXPECT_EQ(g_FailCount.load(), 0u);
        EXPECT_EQ(g_LegacyErrorCounts[64][5].load(), 0u);
        EXPECT_EQ(PortStepCodes[4].load(), 7u);
        EXPECT_EQ(StatusColumnIndex.load(), 2);
        EXPECT_EQ(SerialColumnIndex.load(), 4);
        // The flag holds for one run and is cleared by it, so it has to be raised again for every
        // case.
        EXPECT_EQ(g_LegacyNoDevice.load(), 0);
        EXPECT_EQ(g_LegacyLastResult.load(), 0);
        TearDown();
    }
}

// ---- the epilogue ----

class TimerOwner : public LegacyOwnerWindow {
  public:
    // Records the timer ids instead of touching a real window.
    void KillPortTimer(uint32_t timerId) override { killed.push_back(timerId); }
    std::vector<uint32_t> killed;
};

TEST_F(WorkerTest, TheEpilogueStopsThePortsTimerOnTheOwnerPage) {
    TimerOwner owner;
    SetLegacyOwnerWindow(&owner);
    EXPECT_EQ(GetLegacyOwnerWindow(), &owner);
    // The timer id is derived from the port index: index 9 is expected to stop timer 12.
    job_.PortIndex = 9;
    VX7081Thread(&job_);
    EXPECT_EQ(owner.killed, std::vector<uint32_t>{12});
    // The owner is a local object, so the global pointer has to be withdrawn before it goes out of
    // scope. The run after this also shows that the epilogue manages without an owner.
    SetLegacyOwnerWindow(nullptr);
    VX7081Thread(&job_);
    EXPECT_EQ(owner.killed.size(), 1u);
}

TEST_F(WorkerTest, PortsEndingAtOnceLoseNoCount) {
    constexpr int kJobs = 16;
    // Held by pointer because a worker keeps the address of its job, which must not move if the
    // vector grows.
    std::vector<std::unique_ptr<VRXTest7081>> jobs;
    // Odd ports fail their pretest.
    LegacyWorkerSteps().Pretest = [](VRXTest7081* job) {
        // The numbers run from 1 to 16, so eight ports pass and eight fail. The outcome depends on
        // the job alone, which keeps this step free of shared data.
        if (job->PortNumber % 2 == 0) return 1;
        job->ErrorCode = 48;
        return 0;
    };
    for (int i = 0; i < kJobs; ++i) {
        jobs.push_back(std::make_unique<VRXTest7081>());
        jobs.back()->PortIndex = static_cast<uint32_t>(i);
        jobs.back()->PortNumber = static_cast<uint32_t>(i + 1);
        jobs.back()->DoPretest = 1;
        jobs.back()->ListCtrl = &DroppedPortEvents();
    }
    // The stand-ins share one recorder: leave it out of this run.
    LegacyWorkerSteps().CompareFlashId = [](VRXTest7081*, uint32_t) { return 1; };
    // With DoPretest as the only option, a run calls exactly the five steps replaced in this test.
    // Switching on another option here would need a replacement for its step too, or several
    // threads would write to the recorder at once.
    LegacyWorkerSteps().CheckPretest = [](VRXTest7081*) { return 1; };
    LegacyWorkerSteps().Mpisp = [](VRXTest7081*) { return 1; };
    LegacyWorkerSteps().ShowCapacity = [](VRXTest7081*) { return 1; };
    // All jobs are started before the first wait, so that their ends can overlap and an
    // unprotected counter would have a chance to lose an update.
    for (auto& job : jobs) ASSERT_EQ(job->Begin(), 1);
    for (auto& job : jobs) ASSERT_EQ(WaitForLegacyJob7081(job.get(), 600000, 30000), 1);
    EXPECT_EQ(g_PassCount.load(), 8u);
    EXPECT_EQ(g_FailCount.load(), 8u);
    EXPECT_EQ(g_TotalCount.load(), 16u);
    for (int port = 1; port <= kJobs; ++port) {
        EXPECT_EQ(g_LegacyErrorCounts[48][port].load(), port % 2 == 0 ? 0u : 1u) << port;
        // The port index is one less than the number, as set above. A passed port ends on 240, a
        // failed one on its pretest's 48.
        EXPECT_EQ(PortStepCodes[port - 1].load(), port % 2 == 0 ? 240u : 48u) << port;
    }
}

// ---- Begin and the bounded wait ----

TEST_F(WorkerTest, BeginRunsTheTesterUpdateWhenTheTestPageAsksForIt) {
    g_LegacyUpdateTester = 1;
    ASSERT_EQ(job_.Begin(), 1);
    ASSERT_EQ(WaitForLegacyJob7081(&job_, 600000, 30000), 1);
    EXPECT_TRUE(g_rec.calls.empty()) << "no step of a drive run";
    EXPECT_EQ(job_.ErrorCode, 19u) << "no board answered the update";
    EXPECT_EQ(job_.DoneFlag, 1u);

    // The first worker has ended by now, so its job record can be replaced and used for a second
    // start.
    SetUp();
    g_LegacyUpdateTester = 0;
    ASSERT_EQ(job_.Begin(), 1);
    ASSERT_EQ(WaitForLegacyJob7081(&job_, 600000, 30000), 1);
    EXPECT_EQ(Steps().front(), "Compare");
}

TEST_F(WorkerTest, PastItsLimitAJobIsAskedToStopAndEndsWith144) {
    // Installed before the wait begins, and removed again by TearDown.
    SetLegacyJobWait(CountedWait);
    g_waited = 0;
    g_waitLetsWorkerEnd = true;
    job_.DoPretest = 1;
    // The pretest ends only once the stop arrives, so the job is certain to pass its limit.
    g_rec.waitsForStop = "Pretest";
    ASSERT_EQ(job_.Begin(), 1);
    // The arguments are the limit, the grace after the stop request and the poll interval, in ms.
    // The limit is used up after 50 counted polls of 200, then the stop is requested. The result
    // is 1 because the worker ended within the grace.
    EXPECT_EQ(WaitForLegacyJob7081(&job_, 10000, 30000, 200), 1);
    EXPECT_EQ(job_.StopFlag, 1u);
    EXPECT_EQ(job_.DoneFlag, 1u);
    EXPECT_EQ(job_.ErrorCode, 144u);
    EXPECT_EQ(job_.Thread, nullptr);
    // At least the limit has to pass before the stop, and less than limit plus grace, since the
    // worker ends in between.
    EXPECT_GE(g_waited, 10000u);
    EXPECT_LT(g_waited, 40000u);
    EXPECT_EQ(Result(), "Timeout Fail(90)");
    // SetUp does not reset this switch, so it is put back by hand for the tests that follow.
    g_waitLetsWorkerEnd = false;
}

TEST_F(WorkerTest, AJobThatOverstaysItsGraceIsLeftRunning) {
    SetLegacyJobWait(CountedWait);
    g_waited = 0;
    // Cleared before Begin; left at true, the pretest would not block.
    g_release = false;
    job_.DoPretest = 1;
    g_rec.blocks = "Pretest";
    ASSERT_EQ(job_.Begin(), 1);
    EXPECT_EQ(WaitForLegacyJob7081(&job_, 10000, 30000, 200), 0);
    // Limit plus grace used up to the last poll: 10000 + 30000, in 200 steps of 200.
    EXPECT_EQ(g_waited, 40000u);
    EXPECT_EQ(job_.StopFlag, 1u);
    EXPECT_EQ(job_.DoneFlag, 0u);
    EXPECT_EQ(job_.Thread, nullptr) << "the thread is no longer the waiter's";
    // The owner books the port as a time-out, so the counters agree with
    // the row it shows ...
    EXPECT_EQ(BookAbandonedJob7081(&job_), 1);
    EXPECT_EQ(g_FailCount.load(), 1u);
    EXPECT_EQ(g_TotalCount.load(), 1u);
    EXPECT_EQ(g_LegacyErrorCounts[144][job_.PortNumber].load(), 1u);
    // ... and the worker still owns the job: let it end before the job goes.
    // Its own end is not booked a second time.
    g_release = true;
    while (job_.DoneFlag == 0) std::this_thread::yield();
    // The blocked pretest returned success once released, but the stop flag was still set, so the
    // run ends as a time-out and agrees with what the owner booked.
    EXPECT_EQ(job_.ErrorCode, 144u);
    EXPECT_EQ(g_FailCount.load(), 1u);
    EXPECT_EQ(g_PassCount.load(), 0u);
    EXPECT_EQ(g_TotalCount.load(), 1u);
    EXPECT_EQ(g_LegacyErrorCounts[144][job_.PortNumber].load(), 1u);
    // A second request finds the job already booked and changes nothing.
    EXPECT_EQ(BookAbandonedJob7081(&job_), 0);
}

TEST_F(WorkerTest, AJobThatEndedIsNotBookedAgainByItsOwner) {
    ASSERT_EQ(job_.Begin(), 1);
    ASSERT_EQ(WaitForLegacyJob7081(&job_, 600000, 30000), 1);
    // The other order of the same rule: the worker booked the pass itself, so the owner's call
    // returns 0 and the counters stay at one pass in one run.
    EXPECT_EQ(BookAbandonedJob7081(&job_), 0);
    EXPECT_EQ(g_PassCount.load(), 1u);
    EXPECT_EQ(g_FailCount.load(), 0u);
    EXPECT_EQ(g_TotalCount.load(), 1u);
}

TEST_F(WorkerTest, TheRealWaitReturnsAsSoonAsTheJobEnds) {
    // The default wait, with a limit no test could sit out: it must be the
    // worker's end that wakes it.
    ASSERT_EQ(job_.Begin(), 1);
    // The poll interval is an hour as well, so a wait that just slept from poll to poll would not
    // return in time.
    EXPECT_EQ(WaitForLegacyJob7081(&job_, 3600000, 3600000, 3600000), 1);
    // No stop was requested, so the wait ended before its limit and not through the grace.
    EXPECT_EQ(job_.StopFlag, 0u);
    EXPECT_EQ(job_.ErrorCode, 0u);
}

}  // namespace
