/*
 * Checks the text WriteRS232Log appends to the day's log, with the clock and time zone fixed so
 * that whole entries, stamps included, compare as strings. One test makes the log folder first;
 * the other leaves it out and expects none to appear.
 */
#include "devio/rs232_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/sysinfo.h"
#include "tests/support/program_folder.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::ProgramFolderTest;

class WriteRS232LogTest : public ProgramFolderTest {
  protected:
    void SetUp() override {
        ProgramFolderTest::SetUp();
        // An unset TZ is kept as an empty optional, so TearDown can remove the variable again
        // instead of leaving "UTC" to later tests.
        const char* tz = std::getenv("TZ");
        if (tz) savedTz_ = tz;
        setenv("TZ", "UTC", 1);
        tzset();
        platform::sysinfo::SetClockForTesting(1709647625);  // 2024-03-05 14:07:05 UTC
    }
    void TearDown() override {
        platform::sysinfo::SetClockForTesting(std::nullopt);
        if (savedTz_) {
            setenv("TZ", savedTz_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
        ProgramFolderTest::TearDown();
    }
    std::optional<std::string> savedTz_;
};

TEST_F(WriteRS232LogTest, AppendsBothDirectionsToTheDaysLog) {
    std::filesystem::create_directories(dir_ / "Log file");
    WriteRS232Log(1, 3, "@START+");
    // The first argument picks the direction, 1 for Receive and 0 for Send; the second is the
    // number before VEDido. This entry must follow the first, not replace it.
    WriteRS232Log(0, 4, "@PASS+");
    const std::string star52(52, '*');
    EXPECT_EQ(testsupport::TempDir::read(dir_ / "Log file/20240305_RS232.txt"),
              "************3 VEDido Receive 2024/03/05 14:07:05**********\r\n"
              "**Message: @START+\r\n" +
                  star52 +
                  "\r\n\r\n"
                  "************4 VEDido Send 2024/03/05 14:07:05**********\r\n"
                  "**Message: @PASS+\r\n" +
                  star52 + "\r\n\r\n");
}

TEST_F(WriteRS232LogTest, WithoutTheLogFolderNothingIsWritten) {
    WriteRS232Log(1, 1, "x");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Log file"));
}

}  // namespace
