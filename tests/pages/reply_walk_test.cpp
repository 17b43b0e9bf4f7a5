// The walk of broken replies over the pages' roads
// (tests/support/reply_walk.h): every reply kind a page reads, broken in every
// form a failing firmware answers with, where the page reads it, one drive a
// press of the page's own buttons. No page passes a drive (shows "QC Pass",
// "All Item Pass!", a count or a retry table) after a broken reply it took, and
// none saves a file that holds other bytes than the healthy drive's.
//
// The Test page's Scan Drive and Start with Keep SN and with PRETEST_OPTION 2
// are walked beside the run they start (tests/core/app/run_reply_walk_test.cpp).
//
// Kinds no road here reaches, and why: the VX7081 engine's own reads (its
// parameter page kParameter7081, ISP units, headers and page list
// kIspUnit7081, kIspHeader7081, kIspPageList7081, the information page
// kInfoPage7081), its memory read (kMemory7081), the trim and standby
// answers (kQuietAnswer7081, kStandbyAnswer7081) and its raw replies
// (kRaw7081) come from the older engine's steps and the engineering dialogs,
// whose replies no page passes, counts or saves; the VX7081 roads' walk
// (tests/legacy_engine/reply_walk_test.cpp) takes those its jobs read, the
// clear-SMART answer (kClearSmartAnswer7081) with them. The erase counts
// (kRawWrite7081) the erase-count save reads stay with that page's own
// tests, not yet walked here.
#include "tests/support/reply_walk.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "controls/report_list.h"
#include "devio/drive_scan.h"
#include "devio/vendor.h"
#include "devio/vendor_reply.h"
#include "pages/assembly_verify_page.h"
#include "pages/flash_diagnosis_page.h"
#include "pages/port_combo.h"
#include "pages/qc_settings_file.h"
#include "pages/qc_test_page.h"
#include "pages/qc_tool_page.h"
#include "pages/self_test_result_page.h"
#include "platform/fs.h"
#include "platform/storage.h"
#include "platform/usb.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx7081_controller.h"
#include "sim/drive/vx7081_image.h"
#include "sim/drive/vx_controller.h"
#include "state/run_state.h"
#include "state/scan_state.h"
#include "state/setting_flags.h"
#include "tests/support/sim_rig.h"
#include "tests/support/temp_dir.h"
#include "tests/support/vx7081_drive.h"
#include "ui/prompter.h"

namespace {

namespace fs = std::filesystem;

void NoWait(uint32_t) {}

// What a road's press has at hand: the program folder and the boxes.
struct Bench {
    testsupport::TempDir& dir;
    ui::ScriptedPrompter& prompter;
};

// A page road: the rig section of its one drive (disk 0, found on port 1;
// a case's fault keys come first and win), and the page's own buttons
// pressed over it: whether the page passed the drive.
struct PageRoad {
    const char* name;
    std::string (*drive)(const std::string& keys);
    bool (*press)(Bench& bench);
};

// Names the road in a failure rather than dumping its bytes.
void PrintTo(const PageRoad& road, std::ostream* out) {
    *out << road.name;
}

template <class Page>
void Click(Page& page, int id) {
    page.template control<QPushButton>(id)->click();
}

// ---- QC Test: a finished VX7093, every item checked against its values ----

std::string QcTestDrive(const std::string& keys) {
    return "[Drive0]\n" + keys +
           "Controller=VX7093\nFwState=2\nIspInstalled=1\nSectors="
           "1000215216\nSerial=QC1000\n"
           "Model=VX SSD 512GB\nFirmware=P1206B01\nTimeoutMicrosPerSecond=0\n";
}

bool PressQcTest(Bench& bench) {
    bench.dir.write("QC/Walk.ini",
                    "[QCCHECK]\r\nITEM1=1\r\nITEM2=1\r\nITEM3=1\r\nITEM4=1\r\nITEM5=1\r\n"
                    "ITEM6=1\r\nITEM7=1\r\nITEM8=1\r\n[QCCONFIG]\r\nMODELNAME=VX SSD "
                    "512GB\r\n"
                    "SN=QC1000\r\nFWVERSION=P1206B01\r\nBADBLOCK=999\r\nSATASPEED=2\r\n"
                    "DISKSIZETYPE=1\r\nCAPACITY=1000215216\r\nNCQ=0\r\nDRAMSIZE=2\r\n");
    CQCTestPage page;
    page.OnInitDialog();
    auto* combo = page.control<QComboBox>(CQCTestPage::IDC_QC_FILE);
    combo->setCurrentIndex(combo->findText("Walk"));
    Click(page, CQCTestPage::IDC_SCAN_DRIVE);
    Click(page, CQCTestPage::IDC_QC_START);
    return page.List().GetItemText(1, CQCTestPage::kColState) == "QC Pass";
}

// ---- QC Tool: the same drive read through the older layer, nine items ----

std::string QcToolDrive(const std::string& keys) {
    return "[Drive0]\n" + keys +
           "Controller=VX7093\nFwState=2\nIspInstalled=1\nParameterFlag="
           "1\nSectors=16777216\n"
           "Model=VX SSD "
           "8GB\nSerial=SN1000\nFirmware=P1206B01\nTimeoutMicrosPerSecond=0\n";
}

bool PressQcTool(Bench& bench) {
    qcfile::QcSettings s;
    s.Dialect = qcfile::QcDialect::kTool;
    for (int i = 0; i < qcfile::kToolItemCount; ++i) s.Items.Item[i] = 1;
    qcfile::SetModelName(s.Config, "VX SSD 8GB");
    qcfile::SetSerialNumber(s.Config, "SN10##");
    qcfile::SetFwVersion(s.Config, "P1206B01");
    s.Config.BadBlockLimit = 300;  // the drive reports 256
    s.Config.SataSpeed = 2;
    s.Config.DiskSizeType = 0;
    s.Config.Capacity = 5;  // 8 GB
    s.Config.DramSize = 2;
    s.FlashMode = 1;
    s.Config.Ncq = 0;
    fs::create_directories(bench.dir / "QC");
    std::string failure;
    EXPECT_EQ(qcfile::SaveQcSettings(bench.dir / "QC/Walk.ini", s, &failure), 1) << failure;
    CQCToolPage page;
    EXPECT_EQ(page.OnInitDialog(), 1);
    page.FileCombo()->setCurrentIndex(page.FileCombo()->findText("Walk"));
    Click(page, CQCToolPage::IDC_SCAN_DRIVE);
    Click(page, CQCToolPage::IDC_QC_START);
    return page.List()->GetItemText(1, 1) == "QC Pass";
}

// ---- assembly verification: a produced drive against the DAD file ----

std::string AssemblyDrive(const std::string& keys) {
    return "[Drive0]\n" + keys +
           "Controller=VX7093\nFwState=2\nIspInstalled=1\nParameterFlag=1\n"
           "TimeoutMicrosPerSecond=0\nSectors=500118192\nModel=VX SSD 256GB\n"
           "Firmware=P1206B01\nSerial=AV0000000001\nTotalBadBlocks="
           "12\nOriginalBadBlocks=2\n"
           "DramPllCode=38\n";
}

bool PressAssembly(Bench& bench) {
    bench.dir.write("DAD/Line_A.ini",
                    "[VERIFICATION]\nCAPACITY=500118192\nRUNTIME_BAD=20\n"
                    "DDR_PLL_FREQUENCY_MHZ=200\nFW_VER=P1206B01\n");
    CAssemblyVerifyPage page;
    page.runBarCodeDialog = [](char(&serials)[assembly::kPorts][assemblypage::kSerialChars]) {
        std::strncpy(serials[0], "AV0000000001", assemblypage::kSerialChars);
    };
    page.OnInitDialog();
    Click(page, assemblypage::IDC_SCAN_DRIVE);
    Click(page, assemblypage::IDC_BAR_CODE);
    if (!page.control<QPushButton>(assemblypage::IDC_COMPARE_ALL)->isEnabled()) return false;
    Click(page, assemblypage::IDC_COMPARE_ALL);
    return page.StatusText(1) == "All Item Pass!";
}

// ---- Flash Diagnosis: a VX7081 drive with bad blocks, counted and saved ----

std::string DiagnosisDrive(const std::string& keys) {
    return testsupport::Vx7081ProducedDrive(
        0, keys + "DieBadBlocks=5:30\nBadBlocks=1:3:0:40 1:3:1:40 0:2:1:77\n", 1000000);
}

// The page on port 1's drive, as a scan leaves it.
std::unique_ptr<CFlashDiagnosisPage> DiagnosisPage() {
    PortDriveTable[1] = 0;
    PortFoundFlags[1] = 1;
    PortCardFlags[1] = 1;
    PortTransportModes[1] = kTransportScsi;
    auto page = std::make_unique<CFlashDiagnosisPage>();
    page->OnInitDialog();
    page->FillDiskCombo();
    page->DiskCombo()->setCurrentIndex(page->DiskCombo()->findData(1));
    return page;
}

bool PressOriginalDiagnosis(Bench&) {
    auto page = DiagnosisPage();
    Click(*page, CFlashDiagnosisPage::IDC_ORIGINAL_DIAGNOSIS);
    return !page->TotalEdit()->text().isEmpty();
}

bool PressSaveOriginalBin(Bench& bench) {
    auto page = DiagnosisPage();
    // The healthy run's file stands where this run would save its own.
    fs::remove(bench.dir / "walk.Bad");
    bench.prompter.queuePath(bench.dir / "walk");
    Click(*page, CFlashDiagnosisPage::IDC_SAVE_BIN_ORIGINAL);
    return fs::exists(bench.dir / "walk.Bad");
}

// The drive's table saved, its flash chosen and the table restored from the
// file: the restore writes the drive's table back only from what it read
// of the drive, whose reads a broken reply fails before anything is
// erased.
bool PressRestoreFromBin(Bench& bench) {
    const std::vector<uint8_t> mpisp = sim::MakeVx7081Image(
        sim::Vx7081CodeKind::kMpisp, sim::kVx7081MpispLoadAddress, 65536 * 2 + 4096, "MPISP7081");
    bench.dir.write("Firmware/7081AA/MPISP7081.bin", std::string(mpisp.begin(), mpisp.end()));
    fs::remove(bench.dir / "own.Bad");
    auto page = DiagnosisPage();
    bench.prompter.queuePath(bench.dir / "own");
    Click(*page, CFlashDiagnosisPage::IDC_SAVE_BIN_ORIGINAL);
    if (!fs::exists(bench.dir / "own.Bad")) return false;
    Click(*page, CFlashDiagnosisPage::IDC_SELECT_FLASH);
    const size_t seen = bench.prompter.shown().size();
    bench.prompter.queuePath(bench.dir / "own");
    Click(*page, CFlashDiagnosisPage::IDC_RESTORE_BAD);
    const auto shown = bench.prompter.shown();
    for (size_t i = seen; i < shown.size(); ++i) {
        if (shown[i].text == "Restore Original Bad Success\n") return true;
    }
    return false;
}

// ---- the Self Test Result page's retry tables of a drive back from RDT ----

std::string RdtDrive(const std::string& keys) {
    return "[Drive0]\n" + keys +
           "Controller=VX7093\nFwState=4\nIspInstalled=1\nRdtForm=1\nRdtRan="
           "1\nRdtEccFails=3\n"
           "TimeoutMicrosPerSecond=0\n";
}

bool PressShowRetry(Bench&) {
    PortCardFlags[1] = 1;
    PortDriveTable[1] = 0;
    CSelfTestResultPage page;
    page.serialOfPort = [](int) { return std::string("WALK01"); };
    page.OnInitDialog();
    page.FillPortCombo();
    Click(page, selftest::IDC_SHOW_RETRY);
    // The retry view names each die's table on its first row.
    const QTableWidget* list = page.list();
    for (int r = 0; r < list->rowCount(); ++r) {
        const QTableWidgetItem* item = list->item(r, 0);
        if (item != nullptr && item->text().startsWith("CH")) return true;
    }
    return false;
}

const PageRoad kRoads[] = {
    {"QcTestScanAndStart", QcTestDrive, PressQcTest},
    {"QcToolScanAndStart", QcToolDrive, PressQcTool},
    {"AssemblyScanBarCodeAndCompare", AssemblyDrive, PressAssembly},
    {"FlashDiagnosisCountsTheOriginalTable", DiagnosisDrive, PressOriginalDiagnosis},
    {"FlashDiagnosisSavesTheOriginalTable", DiagnosisDrive, PressSaveOriginalBin},
    {"FlashDiagnosisRestoresTheSavedTable", DiagnosisDrive, PressRestoreFromBin},
    {"SelfTestResultShowsTheRetryTables", RdtDrive, PressShowRetry},
};

// Forms a drive answers with on these roads, which no check can refuse: no
// page takes the ISP copies' blocks that the other-block flash-ID reply
// names (the diagnosis reads the information block the reply names beside
// them); a die without a retry reads its retry table blank, and two dies
// may hold the same table, so a die's table that repeats the one before it
// (past the first die's, whose previous reply is the flash-ID) is one the
// drive can give.
bool AnswersOfTheDrive(const replywalk::Case& c) {
    using F = sim::VxReplyFault;
    if (replywalk::NamesOtherCopyBlocks(c)) return true;
    if (c.kind != ReplyKind::kRdtRetry7093) return false;
    return c.fault == F::kBlank || (c.fault == F::kPrevious && c.onCount > 1);
}

class PageReplyWalkTest : public ::testing::TestWithParam<PageRoad> {
  protected:
    void SetUp() override {
        platform::fs::SetProgramFolderForTesting(dir_.path());
        SetVendorSleep(NoWait);
        Reset();
    }
    void TearDown() override {
        replywalk::Judgements::Of().Stop();
        platform::storage::SetBackend(nullptr);
        platform::usb::SetBackend(nullptr);
        rig_.reset();
        SetVendorSleep(nullptr);
        Reset();
        platform::fs::SetProgramFolderForTesting("");
    }
    static void Reset() {
        SettingFlags = SettingFlagsRecord{};
        g_MPRunning = 0;
        g_ChipCode = 2423;
        ClearPortScanTables();
    }

    // The road once over its drive with these fault keys.
    replywalk::Run RunRoad(const PageRoad& road, const std::string& keys) {
        Reset();
        platform::storage::SetBackend(nullptr);
        rig_.reset();
        testsupport::InstallRig(road.drive(keys), rig_, testsupport::RigSeams::kStorageAndUsb);
        replywalk::Run run;
        if (rig_ == nullptr) return run;
        sim::Controller& controller = rig_->drive(0)->controller();
        auto* vx = dynamic_cast<sim::VxController*>(&controller);
        auto* vx7081 = dynamic_cast<sim::Vx7081Controller*>(&controller);
        if (vx != nullptr) vx->SetReceivedLog(true);
        if (vx7081 != nullptr) vx7081->SetReceivedLog(true);
        replywalk::Judgements::Of().Start();
        Bench bench{dir_, prompter_};
        run.passed = road.press(bench);
        replywalk::Judgements::Of().Stop();
        run.commands = vx != nullptr ? replywalk::CommandsOf(vx->received())
                                     : replywalk::CommandsOf(vx7081->received());
        run.judged = replywalk::Judgements::Of().ForDrive(0);
        return run;
    }

    testsupport::TempDir dir_;
    ui::ScriptedPrompter prompter_;
    std::shared_ptr<sim::Rig> rig_;
};

TEST_P(PageReplyWalkTest, NoBrokenReplyPassesOrIsSaved) {
    const PageRoad& road = GetParam();
    const replywalk::Run clean = RunRoad(road, "");
    ASSERT_TRUE(clean.passed) << "the page passes a healthy drive: "
                              << ::testing::PrintToString(prompter_.shown().size());
    const std::map<std::string, std::string> files = replywalk::FilesUnder(dir_.path());
    std::vector<replywalk::Case> cases = replywalk::CasesOf(clean.commands, clean.judged);
    std::erase_if(cases, AnswersOfTheDrive);
    const std::set<int> blocks = replywalk::BlocksChanged(clean.commands);
    ASSERT_FALSE(cases.empty());
    size_t struck = 0;
    for (const replywalk::Case& c : cases) {
        const replywalk::Run run = RunRoad(road, replywalk::FaultKeys(c));
        bool hit = false;
        EXPECT_EQ(replywalk::Verdict(c, run, blocks, false,
                                     replywalk::FilesSaved(files, dir_.path()), &hit),
                  "")
            << road.name << ": " << c.Name() << " from arrival " << c.onCount;
        struck += hit ? 1 : 0;
        replywalk::PutFilesBack(files, dir_.path());
    }
    // Nearly every case met a reply it changed: a walk that broke nothing
    // would prove nothing.
    EXPECT_GE(struck * 10, cases.size() * 8) << struck << " of " << cases.size();
}

INSTANTIATE_TEST_SUITE_P(Roads, PageReplyWalkTest, ::testing::ValuesIn(kRoads),
                         [](const ::testing::TestParamInfo<PageRoad>& road) {
                             return std::string(road.param.name);
                         });

}  // namespace
