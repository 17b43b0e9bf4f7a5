/*
 * Loads the global tester port map from a written settings file, then from a missing one, and
 * checks the switch and entries after each load.
 */
#include "state/tester_port_mapping.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

TEST(TesterPortMappingTest, ReadsTheSwitchAndSixteenPorts) {
    testsupport::TempDir dir;
    std::string file = dir.write("Setting.set",
                                 "[TESTER_PORT_MAPPING]\r\nENABLE_PORT_MAPPING=1\r\nPORT1=4\r\n"
                                 "PORT16=2\r\nPORT17=9\r\nPORT0=7\r\n");
    // A stale value, so the 0 expected below must come from the load itself.
    TesterPortMap[5] = 99;
    LoadTesterPortMapping(file.c_str());
    EXPECT_EQ(TesterPortMapOn.load(), 1);
    EXPECT_EQ(TesterPortMap[1], 4);
    EXPECT_EQ(TesterPortMap[16], 2);
    EXPECT_EQ(TesterPortMap[5], 0) << "a missing key is 0";
    EXPECT_EQ(TesterPortMap[0], 0) << "entry 0 is no fixture port";

    // The switch is 1 and entry 1 is 4 here, so the zeros below show that a missing file clears
    // earlier values.
    LoadTesterPortMapping((dir / "missing.set").c_str());
    EXPECT_EQ(TesterPortMapOn.load(), 0);
    EXPECT_EQ(TesterPortMap[1], 0);
}

}  // namespace
