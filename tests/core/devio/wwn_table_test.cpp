/*
 * Checks that LoadWWNTable fills the global g_WwnTable from the WWN16 key of WWN.ini, or returns 0
 * and leaves it as it was. The fixture marks the table with 0xEE before each test. The tests then
 * write a file into the program folder, load it and look at the table.
 */
#include "devio/wwn_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "tests/support/program_folder.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ProgramFolderTest;

class LoadWWNTableTest : public ProgramFolderTest {
  protected:
    // The table is a global that outlives a test, so it is marked afresh here; 0xEE appears in
    // none of the files below.
    void SetUp() override {
        ProgramFolderTest::SetUp();
        for (int i = 0; i < 16; ++i) g_WwnTable[i] = 0xEE;
    }
    bool TableUnchanged() const {
        return std::all_of(g_WwnTable, g_WwnTable + 16, [](uint8_t b) { return b == 0xEE; });
    }
};

TEST_F(LoadWWNTableTest, FillsTheTableFromSixteenPairs) {
    const uint8_t expected[16] = {0x50, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD,
                                  0xEF, 0x7F, 0xa0, 0x00, 0xFF, 0x10, 0x20, 0x30};
    for (const char* value : {"50,01,23,45,67,89,AB,CD,EF,7F,A0,00,FF,10,20,30",
                              "50,01,23,45,67,89,ab,cd,ef,7f,a0,00,ff,10,20,30"}) {
        dir_.write("WWN.ini", std::string("[WWN]\r\nWWN16=") + value + "\r\n");
        EXPECT_EQ(LoadWWNTable(), 1) << value;
        EXPECT_EQ(std::memcmp(g_WwnTable, expected, 16), 0) << value;
    }
}

TEST_F(LoadWWNTableTest, RefusesAnythingElseAndKeepsTheTable) {
    // Sixteen pairs and fifteen commas make 47 characters. "500,1,23" keeps that length but puts a
    // comma in the wrong place.
    const char* files[] = {
        "[WWN]\r\nWWN16=50,01,23,45,67,89,AB,CD,EF,7F,A0,00,FF,10,20,3\r\n",  // 46 characters
        "[WWN]\r\nWWN16=50,01,23,45,67,89,AB,CD,EF,7F,A0,00,FF,10,20,3G\r\n",
        "[WWN]\r\nWWN16=50;01;23;45;67;89;AB;CD;EF;7F;A0;00;FF;10;20;30\r\n",
        "[WWN]\r\nWWN16=50,01,23,45,67,89,AB,CD,EF,7F,A0,00,FF,10,20,30,40\r\n",
        "[WWN]\r\nWWN16=500,1,23,45,67,89,AB,CD,EF,7F,A0,00,FF,10,20,30\r\n",
        "[WWN]\r\nWWN16= 0,01,23,45,67,89,AB,CD,EF,7F,A0,00,FF,10,20,30,\r\n",
        "[WWN]\r\nWWN16=\r\n",
        "[WWN]\r\nWWN8=50,01,23,45,67,89,AB,CD\r\n",
        "[OTHER]\r\nWWN16=50,01,23,45,67,89,AB,CD,EF,7F,A0,00,FF,10,20,30\r\n",
    };
    // The table is not marked again between files, so a byte written by one refused file would
    // also show up in the later checks.
    for (const char* file : files) {
        dir_.write("WWN.ini", file);
        EXPECT_EQ(LoadWWNTable(), 0) << file;
        EXPECT_TRUE(TableUnchanged()) << file;
    }
    std::filesystem::remove(dir_ / "WWN.ini");
    EXPECT_EQ(LoadWWNTable(), 0);
}

}  // namespace
