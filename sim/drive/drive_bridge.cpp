// What stands between the host and a simulated drive's SATA port: the
// fixture's board, the Genesys bridge and the LED board answer their own
// INQUIRY and vendor commands, switch the port's power, and keep commands
// from the drive of an empty or unpowered port.
#include <algorithm>
#include <cstring>

#include "sim/drive/drive.h"
#include "sim/drive/drive_internal.h"

namespace sim {

using platform::storage::ScsiReply;
using platform::storage::ScsiRequest;

namespace {

// A fixture port's drive whose firmware takes no power events: the board's
// power only decides what reaches it.
class ControllerSeat final : public TesterSeat {
  public:
    explicit ControllerSeat(const Controller& controller) : controller_(controller) {}
    void PowerOff() override {}
    void PowerOn() override {}
    bool Gone() const override { return controller_.Gone(); }
    bool PollPretest() override { return true; }

  private:
    const Controller& controller_;
};

}  // namespace

bool Drive::BridgeCommand(const ScsiRequest& request, ScsiReply& reply) {
    const BridgeConfig& bridge = config_.bridge;
    if (bridge.kind == BridgeKind::kPlain) return false;
    const uint8_t* cdb = request.cdb;
    uint8_t data[kSectorSize] = {};
    if (cdb[0] == 0x12) {
        if (request.cdbLength < 6 || (cdb[1] & 0x01)) return false;
        uint32_t allocation = static_cast<uint32_t>(cdb[3] << 8 | cdb[4]);
        data[2] = 0x05;
        data[4] = 91;
        if (bridge.kind == BridgeKind::kLedBoard) {
            std::memcpy(data + 5, "vrx", 3);
            std::memcpy(data + 8, "VRX RD3 LED BOARD", 17);  // R D 3 at 12-14, LED at 16
        } else if (fixture_) {
            std::memcpy(data + 5, "vrx", 3);
            PutPadded(data + 8, "VRX", 8);
            PutPadded(data + 16, "MP FIXTURE", 16);
        } else {
            PutPadded(data + 8, "Genesys", 8);
            PutPadded(data + 16, "USB3.0 SATA", 16);
            data[32] = 'P';  // the firmware revision letter of the SATA bridges
        }
        DataIn(request, reply, data, std::min<uint32_t>(allocation, 96));
        return true;
    }
    // The fixture's board is the one the VX7081 stands behind.
    if (fixture_) {
        ControllerSeat seat(*controller_);
        return fixture_->Command(seat, request, reply);
    }
    switch (cdb[0]) {
        case 0x00:  // TEST UNIT READY: an unpowered port holds no ready drive
            if (!bridgePowered_) CheckCondition(request, reply, 0x02, 0x04, 0x02);
            return !bridgePowered_;
        case 0x1B: {  // START STOP UNIT switches the port's power
            uint8_t x = request.cdbLength > 4 ? cdb[4] : 0;
            bridgePowered_ = x == 1;
            return true;
        }
        case 0xF0:  // the drive's own vendor commands
            return false;
        case 0xF8:
            if (bridge.kind != BridgeKind::kGenesys || request.cdbLength != 16 || cdb[1] != 0xFF ||
                cdb[11] != 1) {
                return false;
            }
            data[0] = bridge.port;
            data[8] = bridgePowered_ ? 1 : 0;
            data[36] = bridge.card ? 0 : 1;
            std::memcpy(data + 128, "VRX", 3);
            Reply512(request, reply, data);
            return true;
        default:
            // Nothing reaches the drive of an empty or unpowered port.
            if (bridge.card && bridgePowered_) return false;
            CheckCondition(request, reply, 0x02, 0x3A, 0x00);
            return true;
    }
}

}  // namespace sim
