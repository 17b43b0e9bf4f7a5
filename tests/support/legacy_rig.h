// What the older generation's transport and command-layer tests share: one
// simulated drive with its bulk-only bridge, the vendor waits recorded instead
// of slept, and the debugger output kept for the tests to read.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devio/legacy_transport.h"
#include "devio/vendor.h"
#include "platform/debug.h"
#include "platform/storage.h"
#include "sim/drive/bulk_bridge.h"
#include "sim/drive/rig.h"
#include "state/legacy_state.h"
#include "state/setting_flags.h"
#include "tests/support/sim_rig.h"

namespace legacytest {

using Bytes = std::vector<uint8_t>;

inline std::vector<uint32_t> g_sleeps;
inline void RecordSleep(uint32_t milliseconds) {
    g_sleeps.push_back(milliseconds);
}

inline Bytes Pattern(size_t size, uint8_t seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 9));
    return bytes;
}

inline Bytes CdbOf(const sim::CommandRecord& record) {
    return Bytes(record.cdb, record.cdb + record.cdbLength);
}

// The 16-byte READ(10)/WRITE(10) that carries the mailbox transfers.
inline Bytes MailboxCdb(uint8_t op, uint32_t lba, uint16_t count) {
    Bytes cdb(16, 0);
    cdb[0] = op;
    cdb[2] = static_cast<uint8_t>(lba >> 24);
    cdb[3] = static_cast<uint8_t>(lba >> 16);
    cdb[4] = static_cast<uint8_t>(lba >> 8);
    cdb[5] = static_cast<uint8_t>(lba);
    cdb[7] = static_cast<uint8_t>(count >> 8);
    cdb[8] = static_cast<uint8_t>(count);
    return cdb;
}

// One bulk pipe of a simulated bridge: what went out on it is kept.
class BridgePipe : public BulkPipes {
  public:
    explicit BridgePipe(sim::BulkOnlyBridge& bridge) : bridge_(bridge) {}
    int Write(const uint8_t* bytes, uint32_t length, uint32_t* moved,
              uint32_t* systemError) override {
        written.emplace_back(bytes, bytes + length);
        return bridge_.WritePipe(bytes, length, moved, systemError);
    }
    int Read(uint8_t* bytes, uint32_t length, uint32_t* moved, uint32_t* systemError) override {
        ++reads;
        return bridge_.ReadPipe(bytes, length, moved, systemError);
    }
    std::vector<Bytes> written;
    int reads = 0;

  private:
    sim::BulkOnlyBridge& bridge_;
};

class LegacyRigTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_sleeps.clear();
        SetVendorSleep(RecordSleep);
        platform::debug::SetSink([this](std::string_view line) { debug_.emplace_back(line); });
    }
    void TearDown() override {
        CloseRig();
        platform::storage::SetBackend(nullptr);
        SetVendorSleep(nullptr);
        platform::debug::SetSink(nullptr);
        SettingFlags.ENABLEPATAPASSTHROUGHUDMA = 0;
        SettingFlags.TIMEOUT = 600;
        ResetLegacyState();
    }
    // Builds the rig (its drive 0's time-outs end at once) and opens that
    // drive. The key goes under the drive's own header: appended at the end
    // it would land in whatever section came last (a USB host).
    void OpenRig(const std::string& rigText) {
        CloseRig();
        std::string text = rigText;
        const std::string header = "[Drive0]\n";
        const size_t at = text.find(header);
        ASSERT_NE(at, std::string::npos) << "the rig has no [Drive0]:\n" << rigText;
        text.insert(at + header.size(), "TimeoutMicrosPerSecond=0\n");
        ASSERT_NO_FATAL_FAILURE(testsupport::InstallRig(text, rig_));
        handle_ = platform::storage::OpenDrive("\\\\.\\PhysicalDrive0");
        ASSERT_NE(handle_, platform::storage::kInvalidDriveHandle);
    }
    void CloseRig() {
        if (handle_ != platform::storage::kInvalidDriveHandle) {
            platform::storage::CloseDrive(handle_);
        }
        handle_ = platform::storage::kInvalidDriveHandle;
    }
    sim::Drive& drive() { return *rig_->drive(0); }
    std::vector<sim::CommandRecord> Log() {
        std::vector<sim::CommandRecord> log = drive().CommandLog();
        drive().SetCommandLog(true);
        return log;
    }
    Bytes Stored(uint32_t lba, uint32_t count = 1) {
        Bytes bytes(count * 512);
        drive().ReadStore(lba, count, bytes.data());
        return bytes;
    }
    // A plain disk whose mailbox sector happens to name a model: the knock
    // reads it back as any other data.
    void NameMailbox(const char* model) {
        Bytes sector(512, 0x11);
        std::memcpy(sector.data() + 46, model, std::strlen(model));
        drive().WriteStore(kLegacyMailboxLba, 1, sector.data());
    }
    bool Said(const std::string& text) const {
        return std::any_of(debug_.begin(), debug_.end(), [&](const std::string& line) {
            return line.find(text) != std::string::npos;
        });
    }

    std::shared_ptr<sim::Rig> rig_;
    DriveHandle handle_ = platform::storage::kInvalidDriveHandle;
    std::vector<std::string> debug_;
};

}  // namespace legacytest
