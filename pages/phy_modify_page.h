// The "Phy Modify" tab page (`CPhyModifyPage`): reads and writes one 16-bit
// register of a drive's SATA PHY through the mailbox the controller firmware
// keeps in its memory map (memory read F0 2A, memory write F1 2B). Each
// button press opens the chosen port's drive, runs its mailbox commands,
// waiting for each to complete, and closes the drive.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "ui/dialog.h"

class QLineEdit;
class PortCombo;
class PortDrive;

class CPhyModifyPage : public ui::Dialog {
  public:
    enum : int {
        IDC_ADDRESS = 1656,
        IDC_DATA = 1657,
        IDC_READ = 1658,
        IDC_WRITE = 1659,
        IDC_DISK = 1660,
    };

    // The mailbox in controller memory.
    static constexpr uint32_t kMailboxBase = 0x50000000;
    static constexpr uint32_t kMailboxData = 0x50000068;     // address or value, little-endian
    static constexpr uint32_t kMailboxCommand = 0x5000006A;  // the command byte
    static constexpr uint8_t kTakeAddress = 0x18;
    static constexpr uint8_t kTakeData = 0x14;
    static constexpr uint8_t kReadRegister = 0x12;
    static constexpr uint8_t kWriteRegister = 0x11;
    // Reads of the mailbox that wait for a command to complete before the
    // page gives up on it.
    static constexpr int kCompletionPolls = 50;

    // One to four hexadecimal digits (either case), the value right-aligned
    // as a person reads it ("12" is 0x0012); nullopt for an empty text or
    // one with any other character.
    static std::optional<uint16_t> HexTextToInt(const QString& text);

    explicit CPhyModifyPage(QWidget* parent = nullptr);

    bool OnInitDialog();
    // The drop-down: the ports of the last scan.
    void OnDropdownDisk();
    void OnButtonRead();
    void OnButtonWrite();

    PortCombo* DiskCombo() const;
    QLineEdit* AddressEdit() const;
    QLineEdit* DataEdit() const;

  private:
    // 1 with the chosen port's drive open in `drive`; else 0, said in a box.
    int OpenPort(PortDrive& drive);
    // The value of a hex edit, or nullopt after saying what is wrong.
    std::optional<uint16_t> TakeHex(QLineEdit* edit, const char* emptyMessage,
                                    const char* badMessage);
};
