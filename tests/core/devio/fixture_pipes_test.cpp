// The bulk road of the older generation's transport through the pipes of
// a bridge opened on its hub port: on the rig's bridges, whose pipes move
// data one way each, and refused where no such device is.
#include "devio/fixture_pipes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/bulk_pipe.h"
#include "platform/error.h"
#include "platform/usb.h"
#include "sim/drive/vx7081_controller.h"
#include "state/legacy_state.h"
#include "state/setting_flags.h"
#include "tests/support/legacy_rig.h"

namespace ps = platform::storage;

namespace {

using namespace legacytest;

constexpr const char* kHost = "\\\\.\\rig-Host0";

class FixturePipesTest : public LegacyRigTest {
  protected:
    void TearDown() override {
        CloseFixturePipe(pipe0_);
        CloseFixturePipe(pipe1_);
        platform::usb::SetBackend(nullptr);
        platform::bulk_pipe::SetBackend(nullptr);
        LegacyRigTest::TearDown();
    }
    // The drive's bridge on port 2 of a root hub of four.
    void Plug(const std::string& keys) {
        OpenRig("[UsbHost0]\nPorts=4\n[Drive0]\nSectors=0x100000\nUsbPort=Host0.2\n" + keys);
        if (HasFatalFailure()) return;
        platform::usb::SetBackend(rig_->MakeUsbBackend());
        platform::bulk_pipe::SetBackend(rig_->MakeBulkPipeBackend());
        drive().SetCommandLog(true);
    }

    UsbPipeHandle pipe0_ = nullptr;
    UsbPipeHandle pipe1_ = nullptr;
};

TEST_F(FixturePipesTest, VendorCommandsReachTheVx7081ThroughTheBridgesPipes) {
    using Open = int (*)(UsbPipeHandle*, UsbPipeHandle*, const char*, int);
    const std::pair<const char*, Open> forms[] = {{"plain", OpenFixturePipes},
                                                  {"overlapped", OpenFixturePipesOverlapped}};
    for (const auto& [name, open] : forms) {
        SCOPED_TRACE(name);
        Plug("Controller=VX7081\nFwState=2\nIspInstalled=1\n");
        auto& vx = dynamic_cast<sim::Vx7081Controller&>(drive().controller());
        vx.SetReceivedLog(true);
        ASSERT_EQ(open(&pipe0_, &pipe1_, kHost, 2), 1);
        ASSERT_NE(pipe0_, nullptr);
        ASSERT_NE(pipe1_, nullptr);
        // PIPE00 is the bridge's bulk-in pipe, PIPE01 its bulk-out pipe.
        EXPECT_EQ(VX708Start(1, pipe0_, pipe1_, ps::kInvalidDriveHandle), 1);
        const uint8_t flashId[16] = {0xF0, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
        Bytes reply(1024, 0);
        ASSERT_EQ(VendorCmdRead7081(1, pipe0_, pipe1_, ps::kInvalidDriveHandle, reply.data(), 1024,
                                    flashId),
                  1);
        EXPECT_EQ(reply[4], 2);
        ASSERT_EQ(vx.received().size(), 1u);
        EXPECT_EQ(Bytes(vx.received()[0].sector.begin(), vx.received()[0].sector.begin() + 16),
                  Bytes(flashId, flashId + 16));
        // The drive heard it all through the bridge: READ(10)/WRITE(10) at
        // the mailbox, as the bulk road sends them.
        std::vector<sim::CommandRecord> log = Log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(CdbOf(log.back()).at(0), 0x28);
        CloseFixturePipe(pipe0_);
        CloseFixturePipe(pipe1_);
        pipe0_ = pipe1_ = nullptr;
    }
}

// A pipe moves data its endpoint's way only: the pipes given the wrong way
// round carry nothing.
TEST_F(FixturePipesTest, PipesGivenTheWrongWayRoundCarryNothing) {
    Plug("Controller=VX7081\nFwState=2\nIspInstalled=1\n");
    ASSERT_EQ(OpenFixturePipes(&pipe0_, &pipe1_, kHost, 2), 1);
    Log();
    EXPECT_EQ(VX708Start(1, pipe1_, pipe0_, ps::kInvalidDriveHandle), 0);
    EXPECT_TRUE(Log().empty()) << "a command reached the drive";
    uint8_t byte = 0;
    uint32_t moved = 7, error = 0;
    EXPECT_EQ(pipe0_->Write(&byte, 1, &moved, &error), 0);
    EXPECT_EQ(error, platform::kErrorInvalidFunction);
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(pipe1_->Read(&byte, 1, &moved, &error), 0);
    EXPECT_EQ(error, platform::kErrorInvalidFunction);
}

TEST_F(FixturePipesTest, RefusedWhereNoSuchDeviceIs) {
    Plug("");
    struct Case {
        const char* what;
        const char* hub;
        int port;
        uint32_t error;
    };
    const Case cases[] = {
        {"an empty port", kHost, 1, platform::kErrorFileNotFound},
        {"no such port", kHost, 5, platform::kErrorFileNotFound},
        {"no such hub", "\\\\.\\rig-Host1", 2, platform::kErrorFileNotFound},
        {"no hub path", nullptr, 2, platform::kErrorInvalidParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pipe0_ = pipe1_ = reinterpret_cast<UsbPipeHandle>(0x10);
        EXPECT_EQ(OpenFixturePipes(&pipe0_, &pipe1_, c.hub, c.port), 0);
        EXPECT_EQ(platform::GetLastError(), c.error);
        EXPECT_EQ(pipe0_, nullptr);
        EXPECT_EQ(pipe1_, nullptr);
    }
    // The bridge left the bus.
    rig_->Unplug(0);
    EXPECT_EQ(OpenFixturePipesOverlapped(&pipe0_, &pipe1_, kHost, 2), 0);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
    EXPECT_EQ(pipe0_, nullptr);
    EXPECT_TRUE(Said("[OpenFixturePipes]"));
}

// Without the rig: the system's USB library, which finds no such bridge on
// this machine.
TEST_F(FixturePipesTest, TheSystemsUsbLibraryFindsNoBridgeHere) {
    Plug("");
    platform::bulk_pipe::SetBackend(nullptr);
    EXPECT_EQ(OpenFixturePipes(&pipe0_, &pipe1_, kHost, 2), 0);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorFileNotFound);
    EXPECT_EQ(pipe0_, nullptr);
    EXPECT_EQ(pipe1_, nullptr);
}

// Each transfer on the bulk road may take its command's time-out, as on the
// drive handle: the pipe holds it when the transfer runs.
class TimedPipe final : public BulkPipes {
  public:
    TimedPipe(UsbPipeHandle inner, std::vector<uint32_t>& timeouts)
        : inner_(inner), timeouts_(timeouts) {}
    int Write(const uint8_t* bytes, uint32_t length, uint32_t* moved,
              uint32_t* systemError) override {
        timeouts_.push_back(timeoutMs());
        return inner_->Write(bytes, length, moved, systemError);
    }
    int Read(uint8_t* bytes, uint32_t length, uint32_t* moved, uint32_t* systemError) override {
        timeouts_.push_back(timeoutMs());
        return inner_->Read(bytes, length, moved, systemError);
    }

  private:
    UsbPipeHandle inner_;
    std::vector<uint32_t>& timeouts_;  // both pipes', in the order they ran
};

TEST_F(FixturePipesTest, EachTransferCarriesItsCommandsTimeOut) {
    Plug("");
    ASSERT_EQ(OpenFixturePipes(&pipe0_, &pipe1_, kHost, 2), 1);
    std::vector<uint32_t> ran;
    TimedPipe in(pipe0_, ran), out(pipe1_, ran);
    auto all = [&] {
        std::vector<uint32_t> taken;
        taken.swap(ran);
        return taken;
    };
    // A plain disk stores the command and its data and reads its mailbox
    // back as the status sector.
    NameMailbox("VX7093");
    SettingFlags.TIMEOUT = 600;
    Bytes block(512, 0);
    block[0] = 0xF1;
    block[1] = 0x28;
    Bytes data = Pattern(1024, 5);
    // The knock runs at 60 s, then the command's own transfers at 3000 s.
    ASSERT_TRUE(VX708Start(1, &in, &out, ps::kInvalidDriveHandle));
    const std::vector<uint32_t> knock = all();
    ASSERT_FALSE(knock.empty());
    EXPECT_EQ(knock, std::vector<uint32_t>(knock.size(), 60000u));
    NameMailbox("VX7093");
    ASSERT_EQ(VendorCmdWrite7081(1, &in, &out, ps::kInvalidDriveHandle, data.data(), 1024,
                                 block.data(), true),
              1);
    std::vector<uint32_t> timeouts = all();
    ASSERT_GT(timeouts.size(), knock.size());
    std::vector<uint32_t> own(timeouts.begin() + static_cast<long>(knock.size()), timeouts.end());
    EXPECT_EQ(own, std::vector<uint32_t>(own.size(), 3000000u));
    // The next command is back at 60 s; the raw CDBs at their own.
    uint8_t read[16] = {0xF0, 0x04};
    Bytes reply(512);
    VendorCmdRead7081(1, &in, &out, ps::kInvalidDriveHandle, reply.data(), 512, read);
    timeouts = all();
    EXPECT_EQ(timeouts, std::vector<uint32_t>(timeouts.size(), 60000u));
    const uint8_t tur[16] = {};
    struct Cdb {
        int (*send)(uint32_t, UsbPipeHandle, UsbPipeHandle, DriveHandle, void*, uint32_t,
                    const uint8_t*);
        uint32_t timeoutMs;
    };
    const Cdb cdbs[] = {
        {SendCDBRead7081, 5000},
        {SendCDB16Read7081, 20000},
        {[](uint32_t usb, UsbPipeHandle r, UsbPipeHandle w, DriveHandle h, void* b, uint32_t n,
            const uint8_t* c) { return SendCDBWrite7081(usb, r, w, h, b, n, c); },
         300000},
    };
    for (const Cdb& c : cdbs) {
        c.send(1, &in, &out, ps::kInvalidDriveHandle, nullptr, 0, tur);
        timeouts = all();
        ASSERT_FALSE(timeouts.empty());
        EXPECT_EQ(timeouts, std::vector<uint32_t>(timeouts.size(), c.timeoutMs));
    }
}

}  // namespace
