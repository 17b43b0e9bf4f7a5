// The Phy Modify page.
#include "pages/phy_modify_page.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>
#include <initializer_list>

#include "devio/port_claim.h"
#include "devio/vendor.h"
#include "pages/port_combo.h"
#include "pages/port_drive.h"
#include "ui/prompter.h"

namespace {

// The size of each data phase in both directions. It goes into the command block as a count of
// 512-byte sectors, 1024 / 512 = 2.
constexpr uint32_t kMailboxBytes = 1024;
constexpr uint32_t kMemoryTimeoutSeconds = 10;
// With kCompletionPolls at 50 there are at most 49 of these waits for each command, about 98 ms
// plus the time of the reads themselves.
constexpr uint32_t kPollWaitMs = 2;
// Who holds the drive while a button's commands run.
constexpr const char* kPageOwner = "Phy Modify";

// Memory read: bytes 2-5 the address (big-endian), two sectors in.
int MemoryRead(DriveHandle handle, TransportMode mode, uint32_t address, uint8_t* data1024) {
    VendorCmdBlock block{};
    block.bytes[0] = kVendorDataIn;
    block.bytes[1] = 0x2A;
    // The shift runs 24, 16, 8, 0, so 0x50000068 goes out as 50 00 00 68.
    for (int i = 0; i < 4; ++i) block.bytes[2 + i] = static_cast<uint8_t>(address >> (24 - 8 * i));
    block.bytes[11] = kMailboxBytes / 512;
    CmdStatus status{};
    return VRX_VDR_CMD(&status, handle, block.bytes, sizeof block, data1024, kMailboxBytes,
                       kMemoryTimeoutSeconds, kVendorReadData, mode);
}

// Memory write of the first count bytes of a 1024-byte data phase: bytes
// 2-5 the address (big-endian), 6-7 count - 1 (big-endian).
int MemoryWrite(DriveHandle handle, TransportMode mode, uint32_t address, const uint8_t* bytes,
                uint16_t count) {
    VendorCmdBlock block{};
    block.bytes[0] = kVendorDataOut;
    block.bytes[1] = 0x2B;
    for (int i = 0; i < 4; ++i) block.bytes[2 + i] = static_cast<uint8_t>(address >> (24 - 8 * i));
    // count must be 1 to 1024: a count of 3 is sent as 00 02, while 0 would wrap to FF FF and more
    // than 1024 would overrun the buffer below.
    block.bytes[6] = static_cast<uint8_t>((count - 1) >> 8);
    block.bytes[7] = static_cast<uint8_t>(count - 1);
    block.bytes[11] = kMailboxBytes / 512;
    // The transfer is two full sectors even for a one-byte write, so the bytes go into a zeroed
    // buffer of that size and the rest of the data phase is zeros.
    uint8_t data[kMailboxBytes] = {};
    std::memcpy(data, bytes, count);
    CmdStatus status{};
    return VRX_VDR_CMD(&status, handle, block.bytes, sizeof block, data, kMailboxBytes,
                       kMemoryTimeoutSeconds, kVendorWriteData, mode);
}

// kFailed means a vendor command did not go through; kTimedOut means they all did, but the command
// byte never read 0.
enum class Outcome { kDone, kFailed, kTimedOut };

// Posts one mailbox command and reads the mailbox until the firmware has
// run it (the command byte reads 0): only then does the mailbox hold its
// result, and only then may the next command go in. window1024 receives
// the last read.
Outcome RunMailboxCommand(DriveHandle handle, TransportMode mode, const uint8_t* bytes,
                          uint16_t count, uint32_t address, uint8_t* window1024) {
    using P = CPhyModifyPage;
    if (!MemoryWrite(handle, mode, address, bytes, count)) return Outcome::kFailed;
    for (int poll = 0; poll < P::kCompletionPolls; ++poll) {
        // The first read follows the write at once, so a command that completes quickly costs no
        // wait.
        if (poll > 0) VendorWait(kPollWaitMs);
        // The read starts at the mailbox base whatever address was written, so the command byte is
        // at offset 0x6A of the window.
        if (!MemoryRead(handle, mode, P::kMailboxBase, window1024)) return Outcome::kFailed;
        if (window1024[P::kMailboxCommand - P::kMailboxBase] == 0) return Outcome::kDone;
    }
    return Outcome::kTimedOut;
}

// One write to the mailbox: the first count entries of bytes go to address at. A three-byte step
// at kMailboxData covers 0x50000068 to 0x5000006A, so its last byte lands on the command byte and
// the operand and its command arrive in a single write.
struct MailboxStep {
    uint8_t bytes[3];
    uint32_t count;
    uint32_t at;
};

// Reads the mailbox, then runs each command in order, each waited for.
Outcome RunMailboxSequence(DriveHandle handle, TransportMode mode,
                           std::initializer_list<MailboxStep> steps, uint8_t* window1024) {
    // A drive whose mailbox cannot be read fails here, before anything is written to it.
    if (!MemoryRead(handle, mode, CPhyModifyPage::kMailboxBase, window1024)) {
        return Outcome::kFailed;
    }
    for (const MailboxStep& step : steps) {
        const Outcome outcome =
            RunMailboxCommand(handle, mode, step.bytes, step.count, step.at, window1024);
        // Later steps rely on the address or value taken by earlier ones, so the first one that
        // does not complete ends the sequence.
        if (outcome != Outcome::kDone) return outcome;
    }
    return Outcome::kDone;
}

// Meant for outcomes other than kDone, which would also get the failure text; both callers test
// for kDone first.
const char* FailureText(Outcome outcome) {
    return outcome == Outcome::kTimedOut ? "PHY Command Timeout!" : "Access DRAM Fail!";
}

}  // namespace

std::optional<uint16_t> CPhyModifyPage::HexTextToInt(const QString& text) {
    // Four digits are the most that fit 16 bits, so the sum below cannot overflow.
    if (text.isEmpty() || text.size() > 4) return std::nullopt;
    uint16_t value = 0;
    for (QChar c : text) {
        // The position in the string is the digit's value, and -1 marks any other character. "1aF"
        // builds up as 1, 26, 431, which is 0x1AF.
        const int digit = QString("0123456789ABCDEF").indexOf(c.toUpper());
        if (digit < 0) return std::nullopt;
        value = static_cast<uint16_t>(value * 16 + digit);
    }
    return value;
}

CPhyModifyPage::CPhyModifyPage(QWidget* parent) : ui::Dialog(parent) {
    setObjectName("CPhyModifyPage");
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("DISK", this), 0, 0);
    auto* disk = new PortCombo(this);
    disk->setMinimumWidth(160);
    // Neither the constructor nor OnInitDialog fills the combo, so its ports first appear when the
    // list is opened.
    disk->onDropDown = [this] { OnDropdownDisk(); };
    addControl(IDC_DISK, disk);
    grid->addWidget(disk, 0, 1);
    const char* labels[2] = {"Address", "DATA"};
    const int ids[2] = {IDC_ADDRESS, IDC_DATA};
    for (int i = 0; i < 2; ++i) {
        grid->addWidget(new QLabel(labels[i], this), i + 1, 0);
        auto* edit = new QLineEdit(this);
        edit->setFixedWidth(80);
        addControl(ids[i], edit);
        grid->addWidget(edit, i + 1, 1, Qt::AlignLeft);
        grid->addWidget(new QLabel("( Hex ) / 2Bytes", this), i + 1, 2);
    }
    auto* read = new QPushButton("Read", this);
    auto* write = new QPushButton("Write", this);
    addControl(IDC_READ, read);
    addControl(IDC_WRITE, write);
    grid->addWidget(read, 1, 3);
    grid->addWidget(write, 2, 3);
    grid->setColumnStretch(4, 1);
    layout->addLayout(grid);
    layout->addStretch(1);
    onClicked(IDC_READ, [this] { OnButtonRead(); });
    onClicked(IDC_WRITE, [this] { OnButtonWrite(); });
}

PortCombo* CPhyModifyPage::DiskCombo() const {
    return control<PortCombo>(IDC_DISK);
}

QLineEdit* CPhyModifyPage::AddressEdit() const {
    return control<QLineEdit>(IDC_ADDRESS);
}

QLineEdit* CPhyModifyPage::DataEdit() const {
    return control<QLineEdit>(IDC_DATA);
}

bool CPhyModifyPage::OnInitDialog() {
    // Matches the four-digit limit of HexTextToInt.
    AddressEdit()->setMaxLength(4);
    DataEdit()->setMaxLength(4);
    return true;
}

void CPhyModifyPage::OnDropdownDisk() {
    FillPortCombo(DiskCombo());
}

int CPhyModifyPage::OpenPort(PortDrive& drive) {
    // A drive just reset may not be back yet: the open tries again. A drive
    // other work holds is sent nothing and the box says whose it is.
    return OpenPagePort(drive, ChosenPort(DiskCombo()), "Open Drive Fail !!", "",
                        PageOpen::kRetrying)
               ? 1
               : 0;
}

std::optional<uint16_t> CPhyModifyPage::TakeHex(QLineEdit* edit, const char* emptyMessage,
                                                const char* badMessage) {
    // Blanks around the digits are accepted, and a field of blanks alone counts as empty.
    const QString text = edit->text().trimmed();
    if (text.isEmpty()) {
        ui::MessageBox(emptyMessage, "", ui::MB_OK);
        return std::nullopt;
    }
    std::optional<uint16_t> value = HexTextToInt(text);
    if (!value) ui::MessageBox(badMessage, "", ui::MB_OK);
    return value;
}

void CPhyModifyPage::OnButtonRead() {
    // Cleared first, so a read that fails leaves the field blank instead of showing an earlier
    // value.
    DataEdit()->clear();
    const std::optional<uint16_t> address =
        TakeHex(AddressEdit(), "Please input Address!!", "Address must be 1 to 4 hex digits!!");
    if (!address) return;
    PortDrive drive(kPageOwner);
    if (!OpenPort(drive)) return;
    const DriveHandle handle = drive.handle();
    const TransportMode mode = drive.mode();
    uint8_t window[kMailboxBytes] = {};
    // Address 0x1234 goes out as 34 12 18 at kMailboxData; once that is taken, kReadRegister alone
    // is written to the command byte. The last poll leaves the result in window.
    const Outcome outcome = RunMailboxSequence(
        handle, mode,
        {{{static_cast<uint8_t>(*address), static_cast<uint8_t>(*address >> 8), kTakeAddress},
          3,
          kMailboxData},
         {{kReadRegister}, 1, kMailboxCommand}},
        window);
    // Closed before any result box opens, so the drive is not held while the user reads it.
    drive.Close();
    if (outcome != Outcome::kDone) {
        ui::MessageBox(FailureText(outcome), "", ui::MB_OK);
        return;
    }
    const uint32_t at = kMailboxData - kMailboxBase;
    // The result is little-endian at offset 0x68: bytes 34 12 give 0x1234.
    const unsigned value = window[at] | window[at + 1] << 8;
    // No leading zeros are shown: 0x0012 appears as "12", which TakeHex reads back as the same
    // value.
    DataEdit()->setText(QString::asprintf("%X", value));
    ui::MessageBox("Read DRAM Success!", "", ui::MB_OK);
}

void CPhyModifyPage::OnButtonWrite() {
    const std::optional<uint16_t> address =
        TakeHex(AddressEdit(), "Please input Address!!", "Address must be 1 to 4 hex digits!!");
    if (!address) return;
    // Both fields are checked before the drive is opened, so a bad entry sends it nothing.
    const std::optional<uint16_t> value =
        TakeHex(DataEdit(), "Please input Data!!", "Data must be 1 to 4 hex digits!!");
    if (!value) return;
    PortDrive drive(kPageOwner);
    if (!OpenPort(drive)) return;
    const DriveHandle handle = drive.handle();
    const TransportMode mode = drive.mode();
    uint8_t window[kMailboxBytes] = {};
    // Address and value pass through the same two mailbox bytes, told apart by the command byte.
    // The address must therefore be taken before the value overwrites it, and kWriteRegister comes
    // last, when both are in place.
    const Outcome outcome = RunMailboxSequence(
        handle, mode,
        {{{static_cast<uint8_t>(*address), static_cast<uint8_t>(*address >> 8), kTakeAddress},
          3,
          kMailboxData},
         {{static_cast<uint8_t>(*value), static_cast<uint8_t>(*value >> 8), kTakeData},
          3,
          kMailboxData},
         {{kWriteRegister}, 1, kMailboxCommand}},
        window);
    drive.Close();
    // Success means that all three commands completed; the register is not read back.
    ui::MessageBox(outcome == Outcome::kDone ? "Access DRAM Success!" : FailureText(outcome), "",
                   ui::MB_OK);
}
