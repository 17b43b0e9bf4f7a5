// The ID Table page on a drive that a production run in this process has
// just produced: the page shows the identity the run gave the drive (serial
// number, model name, world wide name) in a page whose checksum holds, and
// the drive's SMART counters as its resets left them.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTableWidget>
#include <string>

#include "pages/id_table_page.h"
#include "tests/core/app/run_fixture.h"
#include "tests/support/raw_reads.h"

namespace {

using runtest::RunTest;

std::string Value(const QTableWidget* list, const std::string& prefix) {
    for (int row = 0; row < list->rowCount(); ++row) {
        const std::string item = list->item(row, 0)->text().toStdString();
        if (!item.empty() && item.rfind(prefix, 0) == 0) {
            return list->item(row, 1)->text().toStdString();
        }
    }
    return "(no row " + prefix + ")";
}

bool HasDescription(const QTableWidget* list, const std::string& text) {
    for (int row = 0; row < list->rowCount(); ++row) {
        if (list->item(row, 0)->text().isEmpty() &&
            list->item(row, 1)->text().toStdString() == text)
            return true;
    }
    return false;
}

TEST_F(RunTest, TheIdTablePageShowsTheIdentityTheRunWrote) {
    AddDrive(2);
    Init();
    SetConfig("SERIALBEGIN", "VX2612000700");
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    ASSERT_EQ(PortStepCodes[1].load(), 255u) << "error " << PortErrorCodes[1].load();

    CIDTablePage idPage;
    idPage.OnInitDialog();
    ASSERT_EQ(idPage.DiskCombo()->count(), 1);
    EXPECT_EQ(idPage.DiskCombo()->itemData(0).toInt(), 2);
    idPage.control<QPushButton>(idtable::IDC_READ_ID_TABLE)->click();
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes());

    const QTableWidget* list = idPage.List();
    // ATA strings come padded with blanks, as the drive keeps them.
    EXPECT_EQ(Value(list, "Words (10:19)"), "VX2612000700        ");
    const std::string model = ConfigValue("MODELSTRING");
    EXPECT_EQ(Value(list, "Words (27:46)"), model + std::string(40 - model.size(), ' '));
    // The configuration's name, four words of four hexadecimal digits.
    char text[40] = {};
    testsupport::GetPrivateProfileString("CID", "WWNStr", "", text, sizeof text,
                                         ConfigFile().c_str());
    const std::string wwn = text;
    ASSERT_EQ(wwn.size(), 16u);
    EXPECT_EQ(Value(list, "Words (108:111)"), "0x" + wwn.substr(0, 4) + "-0x" + wwn.substr(4, 4) +
                                                  "-0x" + wwn.substr(8, 4) + "-0x" +
                                                  wwn.substr(12, 4));
    // The capacity the MP package set is inside the checksummed page.
    EXPECT_NE(Value(list, "Words (103:100)"), "0x0000000000000000");
    EXPECT_TRUE(HasDescription(list, " Checksum is valid"));

    // The run's resets counted as power cycles.
    idPage.control<QPushButton>(idtable::IDC_READ_SMART)->click();
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes());
    bool found = false;
    for (int row = 0; row < list->rowCount(); ++row) {
        if (list->item(row, 0)->text() != "0C") continue;
        found = true;
        char expected[64];
        const unsigned long long cycles = Vx(2).smartPowerCycles();
        std::snprintf(expected, sizeof expected, "0x%.12llX (%llu)", cycles, cycles);
        EXPECT_GT(cycles, 0u);
        EXPECT_EQ(list->item(row, 3)->text().toStdString(), expected);
    }
    EXPECT_TRUE(found);
}

}  // namespace
