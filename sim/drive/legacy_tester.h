// The board a drive sits in, in front of its SATA port: a test fixture or a
// USB bridge of the maker's that answers the raw tester CDBs itself and
// checks every sector transfer before it reaches the drive. A VX7081 stands
// behind it, and so does a VX7093/VX7092 on a multi-port fixture
// (Bridge=Fixture).
//
// The fixture (bridge type 0) answers, as 16-byte CDBs:
//   00 ...            TEST UNIT READY: NOT READY while the port has no power
//                     or no drive, else the drive's own answer
//   1B .. .. .. x     START STOP UNIT: x = 2 cuts the port's power, any other
//                     x gives power (the drive boots); behind the Genesys
//                     bridge x = 1 gives power and any other x cuts it
//   F0 83 (b6, b15)   status request, 512 bytes: b12 bit 0 a drive sits in
//                     the port, b26 powered, b29 the port, b30-31 = 55 AA
//   F0 83 (b6, b7, b15) power request, 512 bytes: b11 = 1 when the drive is
//                     powered and answers again, b30-31 = AA 55
//   F0 02             configuration sector, 512 bytes (b497, b511)
//   F8 00             drive status: "VRX" at 0-2, b7 bit 0 the drive answers
//                     (up to 512 bytes; a shorter buffer takes the front)
//   F1 81 01 03 01    fixture command; F1 81 01 04 s0 s1 s2 the result lamps;
//   F1 81 01 05 sw vH vL the watchdog (sw 1 on for v seconds, 0 off);
//   F1 81 01 06       power off; the fixture powers the port again by itself
//                     at the power request that follows powerOnPolls others
//   F0 89 00 / 01     pretest polling off / poll: the poll fails while the
//                     drive's pretest runs
//   F0 84             end of pretest polling
// The bridge (bridge type 1) is the same but refuses F0 83.
//
// Both keep their own firmware in an EEPROM the host rewrites (F1 0E with
// b11 sectors out, F0 0E with b11 sectors back); the configuration sector
// carries the board's settings text (byte 162 its length + 2, the characters
// at 164, 166, ...) that an update must carry over. The fixture also has an
// SD card image of two 64 KiB halves (F1 81 00 .. b10 half b11 128 out, F0 80
// b10 half b11 128 in); F0 80 without data is the drive's.
//
// The Genesys bridge (tester kind 2) keeps its firmware in a serial flash of
// 57344 bytes reached through 6-byte CDBs: E4 00 AH AL len 00 reads len
// bytes at AH AL, E5 the same writes them (only in programming mode, and a
// write clears bits only: an unerased flash keeps its zeros). F3 06 enters
// programming mode and F3 00 leaves it (the bridge restarts from its flash);
// F3 02 sends a flash command (the first data byte: 90, 9F and AB give the
// flash's IDs), F3 04 moves its data (in: the command's reply), F3 08 sets
// the flash's timing, F3 01 enables a write, F3 09 C7 erases the chip (only
// after F3 01) and F3 05 reads the status (4 bytes, 0 ready).
//
// A drive in the port may doze off (asleep): the board still answers its own
// CDBs and still reports the card, but every command meant for the drive,
// TEST UNIT READY included, ends NOT READY until the port's power has been
// cut and given back (START STOP UNIT 2, then 0; 0, then 1 behind the
// Genesys bridge) as often as the drive needs.
//
// Sector transfers (READ(10), WRITE(10)) whose data length is not exactly
// the CDB's sector count times 512 are refused (CHECK CONDITION, invalid
// field in CDB), as are tester commands of the wrong data phase.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/storage.h"

namespace sim {

// The drive's side of the port: what the board's power and polls do to it.
class TesterSeat {
  public:
    virtual ~TesterSeat() = default;
    virtual void PowerOff() = 0;
    virtual void PowerOn() = 0;
    virtual bool Gone() const = 0;
    // One tester poll of a running pretest: true when it has finished.
    virtual bool PollPretest() = 0;
};

enum class LegacyTesterKind : uint8_t {
    kNone,     // a plain board: it only checks sector transfers
    kFixture,  // answers F0 83 with the 55 AA signature: bridge type 0
    kBridge,   // answers F8 00 only: bridge type 1
    kGenesys,  // the Genesys bridge: only its serial-flash commands
};

// The size of the Genesys bridge's serial flash and where its own 64-byte
// descriptor sits in it.
inline constexpr uint32_t kTesterSpiBytes = 57344;
inline constexpr uint32_t kTesterSpiDescriptor = 57088;
inline constexpr uint32_t kTesterEepromBytes = 8192;
inline constexpr uint32_t kTesterSdBytes = 131072;

struct LegacyTesterConfig {
    LegacyTesterKind kind = LegacyTesterKind::kFixture;
    uint8_t port = 1;
    bool card = true;
    bool powered = true;
    uint8_t config497 = 0;
    uint8_t config511 = 0;
    // Power requests a power-off leaves unanswered (b11 = 0) before the
    // fixture has the drive powered and answering again.
    uint32_t powerOnPolls = 1;
    // The drive falls asleep at its Nth command (counted by the drive, from
    // 1) and sleeps until woken; 0 never.
    uint64_t asleepFromCommand = 0;
    // Power cycles it takes to wake a sleeping drive; 0: it never wakes.
    uint32_t wakeCycles = 1;
    // The settings text of the configuration sector (at most 174 characters).
    std::string settingsText;
    // The Nth firmware write the board takes (an EEPROM write, an SD half, a
    // serial-flash block; from 1) fails and stores nothing; 0 never.
    uint32_t failFirmwareWrite = 0;
    // A byte of the firmware store that always reads back 0 (a worn cell); -1
    // none.
    int64_t stuckFirmwareByte = -1;
};

class LegacyTester {
  public:
    explicit LegacyTester(LegacyTesterConfig config);

    // A command the board answers itself: true when it did (reply set).
    bool Command(TesterSeat& seat, const platform::storage::ScsiRequest& request,
                 platform::storage::ScsiReply& reply);
    // The drive counted its Nth command: it falls asleep when that is the
    // configured one.
    void CountCommand(uint64_t n) {
        if (config_.asleepFromCommand != 0 && n == config_.asleepFromCommand) Doze();
    }
    void Doze() {
        asleep_ = true;
        cyclesToWake_ = config_.wakeCycles;
    }
    bool asleep() const { return asleep_; }
    uint32_t powerCycles() const { return powerCycles_; }

    const LegacyTesterConfig& config() const { return config_; }
    // Whether anything reaches the drive: a drive in a powered port.
    bool DriveReachable() const {
        return config_.kind == LegacyTesterKind::kNone || (config_.card && powered_ && !asleep_);
    }
    bool powered() const { return powered_; }
    // The watchdog's last setting and the result lamps (s0 s1 s2).
    uint8_t watchdogSwitch() const { return watchdogSwitch_; }
    uint16_t watchdogSeconds() const { return watchdogSeconds_; }
    const uint8_t* lamps() const { return lamps_; }
    bool polling() const { return polling_; }

    // The board's firmware stores as they hold now (empty where the board
    // has none), and how often the Genesys bridge restarted from its flash.
    const std::vector<uint8_t>& eeprom() const { return eeprom_; }
    const std::vector<uint8_t>& sd() const { return sd_; }
    const std::vector<uint8_t>& spi() const { return spi_; }
    uint32_t bridgeRestarts() const { return restarts_; }
    // The firmware a board comes with: a recognisable pattern, the bridge's
    // descriptor in its place.
    static std::vector<uint8_t> FactoryFirmware(uint32_t size, uint8_t seed);

  private:
    // The commands that read or rewrite the board's own firmware; false when
    // the command is not one of them.
    bool Firmware(const platform::storage::ScsiRequest& request,
                  platform::storage::ScsiReply& reply);
    bool SerialFlash(const platform::storage::ScsiRequest& request,
                     platform::storage::ScsiReply& reply);
    // Counts a firmware write; false when it is the one set to fail.
    bool TakeFirmwareWrite();
    // Copies a stored range out, the worn cell reading 0.
    void ReadStore(const std::vector<uint8_t>& store, uint32_t offset, uint32_t length,
                   uint8_t* out) const;

    bool Vendor(TesterSeat& seat, const platform::storage::ScsiRequest& request,
                platform::storage::ScsiReply& reply);
    void SetPower(TesterSeat& seat, bool on);
    // Whether START STOP UNIT with this byte 4 leaves the port powered.
    bool StartStopPowers(uint8_t action) const;

    LegacyTesterConfig config_;
    bool powered_;
    bool repowering_ = false;  // a power-off the fixture undoes by itself
    uint32_t powerPollsLeft_ = 0;
    uint8_t watchdogSwitch_ = 0;
    uint16_t watchdogSeconds_ = 0;
    uint8_t lamps_[3] = {};
    bool polling_ = true;
    bool asleep_ = false;
    uint32_t cyclesToWake_ = 0;
    uint32_t powerCycles_ = 0;  // the port's power given back after a cut

    std::vector<uint8_t> eeprom_;
    std::vector<uint8_t> sd_;
    std::vector<uint8_t> spi_;
    uint32_t firmwareWrites_ = 0;
    bool programming_ = false;         // the bridge's programming mode
    bool writeEnabled_ = false;        // F3 01 since the last erase
    std::vector<uint8_t> flashReply_;  // what F3 04 hands back
    uint32_t restarts_ = 0;
};

}  // namespace sim
