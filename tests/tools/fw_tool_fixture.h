// One simulated VX drive behind the debug dialog's firmware tools: a program
// folder of its own holding the sample kit's firmware set ("\CSS\") and
// unsigned sources, the port opened and closed through the context as the
// dialog does it, the messages and the protocol's waits recorded, and the
// commands the controller took summed up for tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "devio/vendor.h"
#include "platform/fs.h"
#include "platform/storage.h"
#include "settings/quorix_binding.h"
#include "sim/drive/rig.h"
#include "sim/drive/vx_controller.h"
#include "state/setting_flags.h"
#include "tests/core/engine/engine_kit.h"
#include "tests/support/temp_dir.h"
#include "tools/fw_mode_switch.h"

namespace fwtest {

namespace ps = platform::storage;

// A static inside an inline function is one list for the whole program. It lives outside the
// fixture because RecordWait() is a plain function with no fixture to write to.
inline std::vector<uint32_t>& Waits() {
    static std::vector<uint32_t> waits;
    return waits;
}
// Returns at once, so a wait is recorded and not spent.
inline void RecordWait(uint32_t milliseconds) {
    Waits().push_back(milliseconds);
}

struct Shown {
    std::string text;
    std::string caption;
    unsigned flags;
};

// Order of use: set profile_, faults_ and the files, call Start(), press a button with Context(),
// then look at Commands(), Texts() and vx(). Start() may be called again for a new drive, but
// messages, counters and waits run on.
class FwToolTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(enginekit::SharedKit().ok()) << enginekit::SharedKit().failure;
    }

    void SetUp() override {
        const std::string kit = enginekit::SharedKit().folder;
        namespace fs = std::filesystem;
        // Tests damage and remove images, so each works on its own copy and leaves the shared kit
        // alone. The folders are made first because copying a directory does not create missing
        // parents.
        for (const char* folder : {"CSS", "Firmware/7093/OriginalFW"}) {
            fs::create_directories(dir_ / folder);
            fs::copy(kit + "/" + folder, dir_ / folder, fs::copy_options::recursive);
        }
        platform::fs::SetProgramFolderForTesting(dir_.path());
        Waits().clear();
        SetVendorSleep(RecordWait);
        // Assigning profile_ = {} in a test drops this id too, and nothing fills it in again
        // before the next SetUp().
        profile_.flashId = {enginekit::SharedKit().flashId[0],
                            enginekit::SharedKit().flashId[1],
                            enginekit::SharedKit().flashId[2],
                            enginekit::SharedKit().flashId[3],
                            enginekit::SharedKit().flashId[4],
                            enginekit::SharedKit().flashId[5],
                            0,
                            0};
    }
    // These settings hold for the whole process and would otherwise reach into the next test.
    void TearDown() override {
        ps::SetBackend(nullptr);
        SetVendorSleep(nullptr);
        SettingFlags.Vavira = 0;
        platform::fs::SetProgramFolderForTesting("");
    }

    // The drive with profile_ and faults_ on physical drive 0.
    void Start() {
        sim::DriveConfig config;
        config.sectors = 1 << 22;
        config.faults = faults_;
        config.timeoutMicrosPerSecond = 0;  // a time-out is seen at once
        auto model = std::make_unique<sim::VxController>(profile_);
        // Taken before the move, which empties `model`. The drive owns the controller; vx_ merely
        // points to it and is good until the next Start().
        vx_ = model.get();
        drive_ = std::make_shared<sim::Drive>(config, std::move(model));
        rig_ = std::make_shared<sim::Rig>();
        rig_->Add(0, drive_);
        ps::SetBackend(rig_->MakeBackend());
        vx_->SetReceivedLog(true);
    }

    // What the dialog hands the tools: its port and its message boxes.
    fwtools::FwToolContext Context(bool vavira = false) {
        // The option goes into the global flag as well as the context. The flag stays as it is
        // until the next Context() call or TearDown().
        SettingFlags.Vavira = vavira ? 1 : 0;
        fwtools::FwToolContext ctx;
        ctx.vavira = vavira;
        ctx.openPort = [this](DriveHandle* handle, TransportMode* mode) {
            ++openAttempts_;
            if (failOpen_) return 0;
            EXPECT_EQ(open_, ps::kInvalidDriveHandle) << "a port opened twice";
            open_ = ps::OpenDrive("\\\\.\\PhysicalDrive0");
            if (open_ == ps::kInvalidDriveHandle) return 0;
            ++opens_;
            *handle = open_;
            *mode = kTransportScsi;
            return 1;
        };
        ctx.closePort = [this] {
            if (open_ != ps::kInvalidDriveHandle) ps::CloseDrive(open_);
            open_ = ps::kInvalidDriveHandle;
            ++closes_;
        };
        ctx.message = [this](const std::string& text, const std::string& caption, unsigned flags) {
            shown_.push_back({text, caption, flags});
        };
        ctx.generateCssFiles = [this] {
            // No file is built: the images stay as the test has them, and buildResult_ = 0 plays a
            // failed build.
            ++builds_;
            return buildResult_;
        };
        return ctx;
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const Shown& s : shown_) texts.push_back(s.text);
        return texts;
    }

    // The commands the controller took, one line each; the pieces of one
    // download that follow each other in memory make one line with their
    // bytes ("27 @40017000 +164864").
    std::vector<std::string> Commands() const {
        std::vector<std::string> lines;
        uint64_t next = 0;
        uint64_t total = 0;
        uint32_t first = 0;
        auto flush = [&] {
            if (total == 0) return;
            char line[64];
            std::snprintf(line, sizeof line, "27 @%08X +%llu", first,
                          static_cast<unsigned long long>(total));
            lines.push_back(line);
            total = 0;
        };
        for (const auto& r : vx_->received()) {
            const uint8_t* s = r.sector.data();
            // Bytes 6 to 9, lowest first: 00 00 02 80 give 80020000. The top byte is made unsigned
            // before the shift, since 0x80 shifted by 24 does not fit an int.
            const uint32_t address = s[6] | s[7] << 8 | s[8] << 16 | uint32_t{s[9]} << 24;
            char line[64];
            if (s[1] == 0x27) {
                // A piece that does not start where the last one ended opens a new line. Pieces of
                // 65536 bytes at 40017000 and 40027000 join into "27 @40017000 +131072". `next`
                // has 64 bits so that a run up to the end of the address space does not wrap to 0.
                if (total != 0 && address != next) flush();
                if (total == 0) first = address;
                total += r.data.size();
                next = uint64_t{address} + r.data.size();
                continue;
            }
            // Another command ends the run, which keeps the lines in the order the drive took
            // them.
            flush();
            switch (s[1]) {
                case 0x28:
                case 0x60:
                case 0x66: {
                    bool key = false;
                    for (int i = 18; i < 512; ++i) key = key || s[i] != 0;
                    std::snprintf(line, sizeof line, "%02X @%08X%s", s[1], address,
                                  key ? " key" : "");
                    break;
                }
                case 0x2C:
                    std::snprintf(line, sizeof line, "2C %s", s[2] == 1 ? "rom" : "reset");
                    break;
                default:
                    std::snprintf(line, sizeof line, "%02X", s[1]);
            }
            lines.push_back(line);
        }
        // A log that ends in download pieces still has its last run pending.
        flush();
        return lines;
    }

    std::string Read(const std::string& name) const {
        return testsupport::TempDir::read(dir_ / name);
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(dir_ / name); }

    sim::VxController& vx() { return *vx_; }

    testsupport::TempDir dir_;
    sim::VxProfile profile_;
    sim::DriveFaults faults_;
    std::shared_ptr<sim::Drive> drive_;
    std::shared_ptr<sim::Rig> rig_;
    // Null until the first Start(), so vx() and Commands() must not be used before it.
    sim::VxController* vx_ = nullptr;
    DriveHandle open_ = ps::kInvalidDriveHandle;
    int openAttempts_ = 0;
    int opens_ = 0;
    int closes_ = 0;
    bool failOpen_ = false;
    int builds_ = 0;
    int buildResult_ = 1;
    std::vector<Shown> shown_;
};

}  // namespace fwtest
