// The SATA PHY behind a simulated VX controller and the mailbox in its
// memory map through which the firmware moves PHY registers (16 bits each).
//
// The mailbox window starts at 0x50000000: the host writes a register
// address or value into bytes 0x68-0x69 (little-endian) and a command into
// byte 0x6A (0x18 take the address, 0x14 take the value, 0x12 read the
// register into 0x68, 0x11 write the register). The firmware gets to a
// command only a few memory reads later: until then the command byte stays
// set, 0x68 holds what the host left there, and a second command written
// over a pending one is refused. The command byte reads 0 once it is done.
#pragma once

#include <cstdint>
#include <map>

namespace sim {

class VxPhy {
  public:
    static constexpr uint32_t kWindowBase = 0x50000000;
    static constexpr uint32_t kWindowBytes = 0x400;
    static constexpr uint32_t kDataOffset = 0x68;
    static constexpr uint32_t kCommandOffset = 0x6A;
    static constexpr uint8_t kTakeAddress = 0x18;
    static constexpr uint8_t kTakeData = 0x14;
    static constexpr uint8_t kReadRegister = 0x12;
    static constexpr uint8_t kWriteRegister = 0x11;

    // busyReads: memory reads of the window a command waits before the
    // firmware runs it (0: at once).
    explicit VxPhy(uint32_t busyReads = 2) : busyReads_(busyReads) {}

    // Whether [address, address + length) touches the window.
    static bool Touches(uint32_t address, uint64_t length);

    // A memory read that touches the window: the firmware's turn comes
    // first, then the window's bytes go to out (bytes outside it are left).
    void Read(uint32_t address, uint8_t* out, uint32_t length);
    // A memory write into the window; false (nothing stored) when it reaches
    // past the window or lands while a command is pending.
    bool Write(uint32_t address, const uint8_t* data, uint32_t length);

    // The register file; a register never written reads its reset value.
    uint16_t Register(uint16_t address) const;
    void SetRegister(uint16_t address, uint16_t value) { registers_[address] = value; }
    static uint16_t ResetValue(uint16_t address);
    bool Busy() const { return window_[kCommandOffset] != 0; }
    // Commands the firmware has run (tests see that a sequence reached it).
    uint32_t commandsRun() const { return commandsRun_; }

  private:
    void Run();

    uint32_t busyReads_;
    uint32_t waited_ = 0;
    uint8_t window_[kWindowBytes] = {};
    uint16_t address_ = 0;
    uint16_t data_ = 0;
    std::map<uint16_t, uint16_t> registers_;
    uint32_t commandsRun_ = 0;
};

}  // namespace sim
