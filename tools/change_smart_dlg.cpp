// The SMART change: the typed ID and raw value go into one update block,
// checked as hex before the port is opened.
#include "tools/change_smart_dlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <string>

#include "tools/flash_access.h"
#include "tools/view_cid_dlg.h"
#include "ui/prompter.h"

namespace {

constexpr uint8_t kSmartOpcode = 0x3E;
constexpr uint8_t kUpdateOneAttribute = 0xFF;
constexpr int kRawDigits = 12;
constexpr uint32_t kTimeout = 30;

// Cuts blanks and tabs from both ends. Text made only of them comes back empty, which UpdateBlock
// turns down.
std::string Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

namespace smartchange {

std::optional<VendorCmdBlock> UpdateBlock(std::string_view idText, std::string_view valueText) {
    const auto id = flashaccess::ParseHex(idText, 2, 0xFF);
    const std::string value = Trimmed(valueText);
    // The length has to be checked before the padding: for a longer text, kRawDigits -
    // value.size() would wrap round to a huge count.
    if (!id || value.empty() || value.size() > kRawDigits) return std::nullopt;
    // Padding gives every byte its full pair of digits. "1F4" becomes "0000000001F4", so bytes 5
    // to 8 are 0, byte 9 is 0x01 and byte 10 is 0xF4.
    const std::string padded = std::string(kRawDigits - value.size(), '0') + value;
    VendorCmdBlock block{};
    block.bytes[0] = kVendorDataIn;
    block.bytes[1] = kSmartOpcode;
    block.bytes[3] = kUpdateOneAttribute;
    block.bytes[4] = static_cast<uint8_t>(*id);
    for (int i = 0; i < 6; ++i) {
        const auto pair = flashaccess::ParseHex(std::string_view(padded).substr(2 * i, 2), 2, 0xFF);
        // One pair that does not parse drops the whole block, so a half-filled command never
        // reaches the caller.
        if (!pair) return std::nullopt;
        block.bytes[5 + i] = static_cast<uint8_t>(*pair);
    }
    // chunkecc::StatusBlock puts the transfer length in sectors in this byte; 1 agrees with the
    // single kVendorSectorSize answer buffer in OnButtonRun.
    block.bytes[11] = 1;
    return block;
}

}  // namespace smartchange

CChangeSmartDataDlg::CChangeSmartDataDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("Change Smart Data");
    auto* grid = new QGridLayout(this);
    auto addEdit = [this, grid](int id, int row, const char* label, int maxLength) {
        grid->addWidget(new QLabel(label, this), row, 0);
        auto* edit = new QLineEdit(this);
        edit->setMaxLength(maxLength);
        // Hex reads the same in either case; the edit shows upper case.
        connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
            const int at = edit->cursorPosition();
            // setText does not emit textEdited, so this handler does not call itself. It does move
            // the cursor to the end, which is why the position is saved before and put back after;
            // otherwise typing in the middle of the text would jump.
            edit->setText(text.toUpper());
            edit->setCursorPosition(at);
        });
        addControl(id, edit);
        grid->addWidget(edit, row, 1);
    };
    addEdit(IDC_ID, 0, "ID Attribute(hex)", 2);
    // The value is shown: hidden, its default 0 would go over every
    // attribute chosen.
    addEdit(IDC_VALUE, 1, "Value(hex)", kRawDigits);
    grid->addWidget(new QLabel("12", this), 1, 2);
    auto* run = new QPushButton("Run", this);
    // Otherwise Enter in one of the edits could press Run and send the command.
    run->setAutoDefault(false);
    addControl(IDC_RUN, run);
    onClicked(IDC_RUN, [this] { OnButtonRun(); });
    auto* ok = new QPushButton("OK", this);
    addControl(ui::IDOK, ok);
    ok->hide();
    auto* cancel = new QPushButton("Cancel", this);
    cancel->setAutoDefault(false);
    addControl(ui::IDCANCEL, cancel);
    connect(cancel, &QPushButton::clicked, this, &ui::Dialog::reject);
    grid->addWidget(run, 2, 1);
    grid->addWidget(cancel, 2, 2);
}

bool CChangeSmartDataDlg::OnInitDialog() {
    control<QLineEdit>(IDC_ID)->setMaxLength(2);
    control<QLineEdit>(IDC_ID)->setText("0C");
    control<QLineEdit>(IDC_VALUE)->setMaxLength(kRawDigits);
    control<QLineEdit>(IDC_VALUE)->setText("0");
    return true;
}

// Fills the fields again before each showing, so what was typed last time is replaced by ID 0C and
// value 0.
int CChangeSmartDataDlg::DoModal() {
    OnInitDialog();
    return exec();
}

// The port stays the owner's and this dialog only borrows its handle. A return of 1 has to be
// paired with CloseDevice; after a 0 there is nothing to close.
int CChangeSmartDataDlg::OpenDevice() {
    if (owner == nullptr || !owner->OpenPortDevice()) return 0;
    handle_ = owner->Handle();
    return 1;
}

int CChangeSmartDataDlg::CloseDevice() {
    if (owner != nullptr) owner->ClosePortDevice();
    handle_ = INVALID_HANDLE_VALUE;
    return 1;
}

void CChangeSmartDataDlg::OnButtonRun() {
    const auto block =
        smartchange::UpdateBlock(control<QLineEdit>(IDC_ID)->text().toStdString(),
                                 control<QLineEdit>(IDC_VALUE)->text().toStdString());
    if (!block) {
        ui::MessageBox("ID Attribute must be 1 or 2 hex digits and Value 1 to 12 hex digits", "",
                       ui::MB_OK);
        return;
    }
    if (!OpenDevice()) return;
    uint8_t answer[kVendorSectorSize] = {};
    CmdStatus status{};
    // owner can be used without a check here, since OpenDevice returns 0 when it is null.
    const bool ok = VRX_VDR_CMD(&status, handle_, block->bytes, sizeof block->bytes, answer,
                                sizeof answer, kTimeout, kVendorReadData, owner->Transport()) != 0;
    // Closed before the message box, so the port is not held open while the user reads the result.
    CloseDevice();
    ui::MessageBox(ok ? "Update Smart Attribute Data success!"
                      : "Vendor Command =>Update Smart Attribute Data Fail!",
                   "", ui::MB_OK);
}
