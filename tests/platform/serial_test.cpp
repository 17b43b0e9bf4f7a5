/*
 * Exercises the COM-port calls over a pseudo-terminal, so no serial hardware is needed. The
 * fixture opens the pty and names its near end in MASTREL_COM7. A test then opens COM7 through the
 * platform calls and plays the device at the far end through pty_. The SerialNames tests use no
 * pty and check how port names become numbers and device paths. Environment variables belong to
 * the whole process, so a mapping set for one test is removed before the next.
 */
#include "platform/serial.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "platform/error.h"

namespace serial = platform::serial;

namespace {

class SerialTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a pty that
        // did not open.
        ASSERT_TRUE(pty_.Open());
        ::setenv("MASTREL_COM7", pty_.NearPath().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("MASTREL_COM7"); }

    // A port on the pty whose reads wait 40 ms plus 1 ms a byte asked.
    serial::ComHandle OpenQuick() {
        serial::ComHandle port = serial::OpenCom("\\\\.\\COM7");
        EXPECT_TRUE(port);
        if (port) {
            // With nothing arriving, a 64-byte read thus ends after 64 * 1 + 40 = 104 ms.
            EXPECT_TRUE(serial::SetCommTimeouts(port, {65535, 1, 40, 20, 10}));
        }
        return port;
    }
    // Gathers pieces until `want` bytes are in, or gives up when a read brings nothing. The result
    // can be shorter or longer than `want`, so callers compare the whole string.
    std::string FarRead(size_t want) {
        std::string out;
        char buffer[256];
        while (out.size() < want) {
            const int n = pty_.Read(buffer, sizeof buffer, 2000);
            if (n <= 0) break;
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }

    serial::PseudoTerminal pty_;
};

TEST(SerialNames, ComNumbersOfWindowsNames) {
    // Zero means no COM port. The prefix is optional and case is ignored, but a trailing space or
    // a number outside 1 to 255 is refused.
    const std::pair<const char*, int> cases[] = {
        {"\\\\.\\COM1", 1}, {"COM12", 12},   {"com3", 3},
        {"\\\\.\\COM0", 0}, {"COM", 0},      {"COMX", 0},
        {"LPT1", 0},        {"COM1 ", 0},    {"", 0},
        {"COM256", 0},      {"COM255", 255}, {"\\\\.\\PhysicalDrive0", 0},
    };
    for (const auto& [name, number] : cases) EXPECT_EQ(serial::ComNumber(name), number) << name;
}

TEST(SerialNames, DevicePathsFollowTheMapElseTtyS) {
    ::unsetenv("MASTREL_COM4");
    EXPECT_EQ(serial::ComDevicePath(1), "/dev/ttyS0");
    // COM numbers start at 1 and ttyS numbers at 0, hence COM4 is ttyS3.
    EXPECT_EQ(serial::ComDevicePath(4), "/dev/ttyS3");
    EXPECT_EQ(serial::ComDevicePath(0), "");
    ::setenv("MASTREL_COM4", "/dev/ttyUSB0", 1);
    EXPECT_EQ(serial::ComDevicePath(4), "/dev/ttyUSB0");
    ::unsetenv("MASTREL_COM4");
}

TEST(SerialNames, WhatIsNoSerialLineDoesNotOpen) {
    ::setenv("MASTREL_COM9", "/nonexistent/tty", 1);
    EXPECT_FALSE(serial::OpenCom("\\\\.\\COM9"));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
    const std::string file = ::testing::TempDir() + "/not_a_tty";
    std::ofstream(file) << "x";
    ::setenv("MASTREL_COM9", file.c_str(), 1);
    EXPECT_FALSE(serial::OpenCom("COM9")) << "a plain file is not a COM port";
    EXPECT_FALSE(serial::OpenCom("LPT1"));
    ::unsetenv("MASTREL_COM9");
}

TEST_F(SerialTest, LineSettingsRoundTrip) {
    serial::ComHandle port = OpenQuick();
    serial::LineSettings line;
    ASSERT_TRUE(serial::GetCommState(port, line));
    line.baud = 9600;
    line.dataBits = 8;
    line.parity = 0;
    line.stopBits = 0;
    ASSERT_TRUE(serial::SetCommState(port, line));
    serial::LineSettings back;
    ASSERT_TRUE(serial::GetCommState(port, back));
    EXPECT_EQ(back.baud, 9600u);
    EXPECT_EQ(back.dataBits, 8);
    EXPECT_EQ(back.parity, 0);
    EXPECT_EQ(back.stopBits, 0);
    // 12345 is not a rate termios has a constant for, so the call must refuse it.
    line.baud = 12345;
    EXPECT_FALSE(serial::SetCommState(port, line));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidParameter);
}

TEST_F(SerialTest, BytesPassUnchangedBothWaysAndNothingEchoes) {
    serial::ComHandle port = OpenQuick();
    // Line ends, an interrupt character and a delete would be changed or
    // swallowed by a terminal's line discipline.
    const std::string bytes("A\r\nB\x03\x7f\x00Z", 8);
    uint32_t written = 0;
    ASSERT_TRUE(serial::WriteCom(port, bytes.data(), uint32_t(bytes.size()), &written));
    // The NUL counts too: the string was built with an explicit length of 8.
    EXPECT_EQ(written, bytes.size());
    EXPECT_EQ(FarRead(bytes.size()), bytes);

    ASSERT_TRUE(pty_.Write(bytes));
    char in[64] = {};
    uint32_t got = 0;
    ASSERT_TRUE(serial::ReadCom(port, in, sizeof in, &got));
    EXPECT_EQ(std::string(in, got), bytes);
    char echo[16];
    EXPECT_EQ(pty_.Read(echo, sizeof echo, 50), 0) << "the far end hears no echo";
}

TEST_F(SerialTest, AReadEndsFullOrAtItsTimeOut) {
    serial::ComHandle port = OpenQuick();
    char in[64];
    // Starts at 99 so that the 0 below proves ReadCom wrote the count.
    uint32_t got = 99;
    ASSERT_TRUE(serial::ReadCom(port, in, sizeof in, &got));
    EXPECT_EQ(got, 0u) << "nothing came: a time-out, not a failure";

    // 100 bytes against a 64-byte buffer: one full read, then 100 - 64 = 36.
    ASSERT_TRUE(pty_.Write(std::string(100, 'x')));
    ASSERT_TRUE(serial::ReadCom(port, in, sizeof in, &got));
    EXPECT_EQ(got, 64u) << "a full buffer ends the read";
    ASSERT_TRUE(serial::ReadCom(port, in, sizeof in, &got));
    EXPECT_EQ(got, 36u) << "the rest, at the time-out";
}

TEST_F(SerialTest, CancelWakesAWaitingReadAndCloseEndsTheHandle) {
    serial::ComHandle port = serial::OpenCom("COM7");
    ASSERT_TRUE(port);
    // The constant of 3600000 ms is an hour, so a prompt end can come only from the cancel.
    ASSERT_TRUE(serial::SetCommTimeouts(port, {0, 0, 3600000, 0, 0}));
    auto read = std::async(std::launch::async, [&] {
        char in[64];
        uint32_t got = 0;
        serial::ReadCom(port, in, sizeof in, &got);
        return got;
    });
    // Nothing waits for the read to begin, so the cancel may come first; the read must end early
    // in that order as well.
    serial::CancelRead(port);
    // The result is collected before the close because the thread uses `port` by reference.
    EXPECT_EQ(read.get(), 0u);

    serial::CloseCom(port);
    char in[8];
    uint32_t got = 0;
    EXPECT_FALSE(serial::ReadCom(port, in, sizeof in, &got));
    EXPECT_FALSE(serial::WriteCom(port, "x", 1, &got));
    EXPECT_EQ(platform::GetLastError(), platform::kErrorInvalidHandle);
}

}  // namespace
