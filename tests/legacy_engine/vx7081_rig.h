// One simulated VX7081 in a fixture port with a job on it: the fixture the
// tests of the legacy steps build on. The drive runs its ROM code (fresh
// from assembly) unless its rig keys say otherwise.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "legacy_engine/legacy_job.h"
#include "sim/drive/vx7081_controller.h"
#include "tests/support/legacy_rig.h"

namespace legacytest {

class Vx7081RigTest : public LegacyRigTest {
  protected:
    // The drive with these sectors and extra rig keys, opened, and a fresh
    // job on it.
    void InstallVx7081(const std::string& keys, const std::string& sectors = "0x400000") {
        OpenRig("[Drive0]\nSectors=" + sectors + "\nController=VX7081\n" + keys);
        if (HasFatalFailure()) return;
        job_ = VRXTest7081{};
        job_.DriveHandle = handle_;
    }
    sim::Vx7081Controller& vx() {
        return dynamic_cast<sim::Vx7081Controller&>(drive().controller());
    }
    // The mailbox transfers (LBA 0x55AA) the drive took at another time-out
    // than a vendor command's usual 60 s, in order: (CDB opcode, seconds).
    std::vector<std::pair<uint8_t, uint32_t>> LongMailboxTransfers() {
        std::vector<std::pair<uint8_t, uint32_t>> out;
        for (const sim::CommandRecord& r : drive().CommandLog()) {
            const bool mailbox = !r.ata && (r.cdb[0] == 0x28 || r.cdb[0] == 0x2A) &&
                                 r.cdb[2] == 0 && r.cdb[3] == 0 && r.cdb[4] == 0x55 &&
                                 r.cdb[5] == 0xAA;
            if (mailbox && r.timeoutSeconds != 60) out.emplace_back(r.cdb[0], r.timeoutSeconds);
        }
        return out;
    }

    // Only the F1 `opcode` command carried the long time-out `seconds`: its
    // command sector, its data and its status read; every other command the
    // vendor command's usual 60 s.
    void ExpectLongTimeoutOnlyOn(uint8_t opcode, uint32_t seconds) {
        for (const auto& r : vx().received()) {
            const bool lengthy = r.sector[0] == 0xF1 && r.sector[1] == opcode;
            EXPECT_EQ(r.timeoutSeconds, lengthy ? seconds : 60u)
                << std::hex << int(r.sector[0]) << " " << int(r.sector[1]);
        }
        EXPECT_EQ(LongMailboxTransfers(), (std::vector<std::pair<uint8_t, uint32_t>>{
                                              {0x2A, seconds}, {0x2A, seconds}, {0x28, seconds}}))
            << "the command sector, its data and its status read";
        EXPECT_EQ(job_.LongCommandFlag, 0u);
    }

    VRXTest7081 job_;
};

}  // namespace legacytest
