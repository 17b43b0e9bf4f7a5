// The QC Tool page on drives that a production run in this process has just
// made: a QC file that states what the configuration ordered passes every
// drive the run passed, read through the older vendor transport.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <filesystem>
#include <string>

#include "controls/report_list.h"
#include "pages/qc_settings_file.h"
#include "pages/qc_tool_page.h"
#include "tests/core/app/run_fixture.h"
#include "tests/support/raw_reads.h"

namespace {

using runtest::RunTest;

TEST_F(RunTest, TheQcToolPassesTheDrivesARunMade) {
    sim::VxProfile profile = Healthy();
    profile.parameterFlag = true;  // the ISP reports its parameter block
    AddDrive(1, profile);
    AddDrive(2, profile);
    Init();
    SetConfig("SERIALBEGIN", "VX2612000700");
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    for (int port : {1, 2}) {
        ASSERT_EQ(PortStepCodes[port - 1].load(), 255u)
            << "port " << port << " error " << PortErrorCodes[port - 1].load();
    }

    // What the configuration ordered, as a QC Tool file.
    qcfile::QcSettings s;
    s.Dialect = qcfile::QcDialect::kTool;
    for (int i = 0; i < qcfile::kToolItemCount; ++i) s.Items.Item[i] = 1;
    qcfile::SetModelName(s.Config, ConfigValue("MODELSTRING"));
    qcfile::SetSerialNumber(s.Config, "VX2612######");
    s.Items.Item[2] = 0;  // the firmware version is the image's, not the configuration's
    s.Config.BadBlockLimit = 999;
    s.Config.SataSpeed =
        testsupport::GetPrivateProfileInt("CID", "MaxSATAspeed", -1, ConfigFile().c_str());
    s.Config.Ncq = testsupport::GetPrivateProfileInt("CID", "ENNCQ", -1, ConfigFile().c_str());
    s.Config.DramSize = std::stoi(ConfigValue("DRAMSize"));
    s.FlashMode = 1;
    // The capacity the configuration orders, as the IDEMA list's entry.
    const uint64_t sectors = std::stoull(ConfigValue("MANUALCAP"));
    int index = -1;
    for (int i = 0; i < qcfile::kToolSizeListLength; ++i) {
        if (qctool::IdemaListSectors(i) == sectors) index = i;
    }
    ASSERT_GE(index, 0) << sectors;
    s.Config.DiskSizeType = 1;
    s.Config.Capacity = static_cast<uint32_t>(index);
    std::filesystem::create_directories(dir_ / "QC");
    std::string failure;
    ASSERT_EQ(qcfile::SaveQcSettings(dir_ / "QC/AfterRun.ini", s, &failure), 1) << failure;

    CQCToolPage qc;
    qc.OnInitDialog();
    const int entry = qc.FileCombo()->findText("AfterRun");
    ASSERT_GE(entry, 0);
    qc.FileCombo()->setCurrentIndex(entry);
    qc.control<QPushButton>(CQCToolPage::IDC_SCAN_DRIVE)->click();
    auto* start = qc.control<QPushButton>(CQCToolPage::IDC_QC_START);
    ASSERT_TRUE(start->isEnabled());
    start->click();
    for (int port : {1, 2}) {
        std::string row;
        for (int c = 1; c < qctool::kColumnCount; ++c) row += "|" + qc.List()->GetItemText(port, c);
        EXPECT_EQ(qc.List()->GetItemText(port, 1), "QC Pass") << row;
    }
    EXPECT_EQ(qc.List()->GetItemText(1, 3), "VX2612000700        ");
}

}  // namespace
