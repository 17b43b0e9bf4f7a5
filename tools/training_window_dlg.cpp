// The flash-interface training windows of one drive.
#include "tools/training_window_dlg.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

#include "devio/byte_helpers.h"
#include "devio/drive_scan.h"
#include "devio/port_claim.h"
#include "devio/vendor_wrappers.h"
#include "state/run_state.h"
#include "ui/prompter.h"

namespace {

constexpr const char* kAppCaption = "Mastrel";
// Offsets in the flash-ID reply of the block numbers of the two ISP copies, two bytes each. The
// entries pair by index with the bits in kIspCopyValid.
constexpr uint32_t kIspCopyBlockAt[2] = {560, 562};
constexpr uint8_t kIspCopyValid[2] = {0x01, 0x02};
constexpr uint32_t kIspValidityByte = 9;

}  // namespace

CTrainingWindowDlg::CTrainingWindowDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("Show Training Window Value");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Disk", this));
    auto* disk = new QComboBox(this);
    disk->setMinimumWidth(140);
    addControl(IDC_DISK, disk);
    top->addWidget(disk);
    auto* read = new QPushButton("Read Training Window", this);
    addControl(IDC_READ_TRAINING_WINDOW, read);
    top->addWidget(read);
    top->addStretch(1);
    layout->addLayout(top);
    auto* result = new QPlainTextEdit(this);
    result->setReadOnly(true);
    // The fixed-width font and the lack of wrapping keep the table's columns under their channel
    // headings.
    result->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    result->setLineWrapMode(QPlainTextEdit::NoWrap);
    result->setMinimumSize(460, 260);
    addControl(IDC_RESULT, result);
    layout->addWidget(result);
    onClicked(IDC_READ_TRAINING_WINDOW, [this] { OnButtonReadTrainingWindow(); });
}

QComboBox* CTrainingWindowDlg::DiskCombo() const {
    return control<QComboBox>(IDC_DISK);
}

QPlainTextEdit* CTrainingWindowDlg::ResultEdit() const {
    return control<QPlainTextEdit>(IDC_RESULT);
}

// Refills the port list before every run, which puts the selection back on the first entry.
int CTrainingWindowDlg::DoModal() {
    OnInitDialog();
    return exec();
}

bool CTrainingWindowDlg::OnInitDialog() {
    FillDiskCombo();
    return true;
}

void CTrainingWindowDlg::FillDiskCombo() {
    QComboBox* disk = DiskCombo();
    disk->clear();
    for (int port = 1; port <= kMaxPorts; ++port) {
        // The port number travels as item data because the list position differs from it: with
        // only ports 2 and 5 flagged, they sit at positions 0 and 1. SelectPort and the read
        // handler both go by the data.
        if (PortCardFlags[port] == 1) disk->addItem(QString("Port %1").arg(port), port);
    }
    if (disk->count() > 0) disk->setCurrentIndex(0);
}

// Returns false and leaves the selection alone when the port is not in the list, so FillDiskCombo
// must have run first.
bool CTrainingWindowDlg::SelectPort(int port) {
    const int index = DiskCombo()->findData(port);
    if (index < 0) return false;
    DiskCombo()->setCurrentIndex(index);
    return true;
}

// Calls OnInitDialog and exec itself instead of DoModal, because DoModal would refill the list
// after the port is selected and after its result is shown. A port that is not listed still gets
// the dialog, but nothing is read until the user asks.
void ShowTrainingWindowOfPort(int port, QWidget* parent) {
    CTrainingWindowDlg dialog(parent);
    dialog.OnInitDialog();
    if (dialog.SelectPort(port)) {
        // Up first (modal, as exec keeps it), so that a failure's box
        // stands over the dialog.
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.show();
        dialog.OnButtonReadTrainingWindow();
    }
    dialog.exec();
}

// Holds the drive open only for the two reads: the flash-ID reply names the ISP block, then that
// block's information page supplies the table. Each failure after opening closes the drive before
// its message box, so the port is not held while the box waits for the user.
void CTrainingWindowDlg::OnButtonReadTrainingWindow() {
    QComboBox* disk = DiskCombo();
    // The index is -1 when the list is empty, and there is then no port number to read from it.
    if (disk->currentIndex() < 0) {
        ui::MessageBox("No device, please scan device first", kAppCaption, ui::MB_OK);
        return;
    }
    const int port = disk->currentData().toInt();
    PortDrive drive("Show Training Window Value");
    if (!drive.Open(port)) {
        ui::MessageBox(drive.NotOpenedText("Open device handle fail"), kAppCaption, ui::MB_OK);
        return;
    }
    const DriveHandle handle = drive.handle();
    const TransportMode mode = GetTransportMode(handle);
    CmdStatus status{};
    uint8_t reply[kFlashIdReplySize] = {};
    if (!ReadFlashID(&status, handle, reply, sizeof reply, mode)) {
        drive.Close();
        ui::MessageBox("Read disk information fail", "", ui::MB_OK);
        return;
    }
    // The windows live on the ISP's information page: read it from a copy
    // the controller says is valid, never from whatever block a drive
    // without ISP names.
    int copy = -1;
    // The first valid copy wins: validity bits 0x03 or 0x01 choose copy 0, 0x02 alone chooses copy
    // 1, and with neither bit set copy stays -1.
    for (int c = 0; c < 2 && copy < 0; ++c) {
        if (reply[kIspValidityByte] & kIspCopyValid[c]) copy = c;
    }
    if (copy < 0) {
        drive.Close();
        ui::MessageBox("No valid ISP block, the drive holds no training window information", "",
                       ui::MB_OK);
        return;
    }
    // The high byte comes first, so bytes 0x01 0x2C name block 300. This relies on copy being 0 or
    // 1, which the check above ensures.
    const uint16_t block = GetBigEndian16(reply + kIspCopyBlockAt[copy]);
    std::vector<uint8_t> page(kPageReadBytes);
    if (!ReadFlashRaw(&status, handle, block, kInfoPage, 0, 0, kInfoReadType, 0, 0, 0, 0, 0,
                      page.data(), kPageReadBytes, mode)) {
        drive.Close();
        ui::MessageBox("Read training window information fail", "", ui::MB_OK);
        return;
    }
    // The page must hold at least 32 bytes from kTableOffset on, since the formatter reads that
    // many without a length check.
    PrintTrainingWindow(page.data() + kTableOffset);
    drive.Close();
}

// The table stores eight CE bytes for each of four channels in turn, while the text prints one row
// per CE, so each row steps through the table by 8. CE2 on channel 3 is byte 8 * 3 + 2 = 26, and
// the last byte read is 31.
QString CTrainingWindowDlg::TrainingWindowText(const uint8_t* table32) {
    QString text = "--- Training Window Value For Each Channel and CE ---\r\n\r\n";
    text += "CH       0       1        2        3\r\n";
    for (int ce = 0; ce < 8; ++ce) {
        text += QString::asprintf("CE%d  0x%02X", ce, table32[ce]);
        for (int channel = 1; channel < 4; ++channel) {
            text += QString::asprintf("  0x%02X", table32[8 * channel + ce]);
        }
        text += "\r\n";
    }
    return text;
}

void CTrainingWindowDlg::PrintTrainingWindow(const uint8_t* table32) {
    ResultEdit()->clear();
    // The text is built with "\r\n" line ends; the edit gets plain "\n".
    ResultEdit()->setPlainText(TrainingWindowText(table32).replace("\r\n", "\n"));
}
