// Serial ports by their Windows names ("\\.\COM%d", "COM%d"), on termios.
//
// A COM number maps to a device path: MASTREL_COM<N> names it (a fixture
// double's pseudo-terminal, a USB adapter), else /dev/ttyS<N-1>. The port is
// raw (no echo, no line editing), as a Windows COM port is.
//
// Reads and writes keep the Windows time-out rules: a read returns when the
// buffer is full, or when the total time-out (multiplier x bytes asked +
// constant) or the gap between two bytes (the interval) runs out; a write
// writes everything or fails after its total time-out. Errors are Windows
// numbers (platform/error.h) through GetLastError().
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform::serial {

struct CommTimeouts {
    uint32_t readInterval = 0;  // ms between two bytes; 0 none
    uint32_t readTotalMultiplier = 0;
    uint32_t readTotalConstant = 0;
    uint32_t writeTotalMultiplier = 0;
    uint32_t writeTotalConstant = 0;
};

struct LineSettings {
    uint32_t baud = 9600;
    uint8_t dataBits = 8;  // 5..8
    uint8_t parity = 0;    // 0 none, 1 odd, 2 even
    uint8_t stopBits = 0;  // 0 one, 2 two (Windows numbering)
};

class ComPort;
using ComHandle = std::shared_ptr<ComPort>;

// The COM number of "\\.\COM7", "COM7" (any case); 0 when the name is none.
int ComNumber(std::string_view name);
// The device path of a COM number (see above); "" for numbers below 1.
std::string ComDevicePath(int number);

// Opens an existing port for reading and writing; null when it fails.
ComHandle OpenCom(std::string_view name);

// Current line settings; false when the handle is not a serial line.
bool GetCommState(const ComHandle& port, LineSettings& settings);
bool SetCommState(const ComHandle& port, const LineSettings& settings);
bool SetCommTimeouts(const ComHandle& port, const CommTimeouts& timeouts);

// Reads up to size bytes by the time-out rules; *got holds the count (0 on a
// time-out). False on a failed device (a hung-up line, a closed handle).
bool ReadCom(const ComHandle& port, void* buffer, uint32_t size, uint32_t* got);
// Writes all of size bytes; false (kErrorSemTimeout) when the line does not
// take them within the write time-out.
bool WriteCom(const ComHandle& port, const void* data, uint32_t size, uint32_t* written);
// Makes a read in progress on another thread return now (with what it has),
// like CancelIoEx; later reads are not affected.
void CancelRead(const ComHandle& port);
// Closes the device; reads and writes on the handle fail from then on.
void CloseCom(const ComHandle& port);

// A pseudo-terminal pair: the far end for a fixture double, the near end's
// path for the program (its COM map entry). The near end is opened raw once
// and held, so bytes written before the program opens it are kept and the
// far end never sees a hang-up between two opens.
class PseudoTerminal {
  public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // False (GetLastError says why) when no pair can be made.
    bool Open();
    void Close();
    bool IsOpen() const { return master_ >= 0; }
    const std::string& NearPath() const { return nearPath_; }

    // The far end: write all bytes; read what arrives within timeoutMs
    // (0 bytes on a time-out, -1 on a failure).
    bool Write(std::string_view bytes);
    int Read(void* buffer, uint32_t size, int timeoutMs);

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string nearPath_;
};

}  // namespace platform::serial
