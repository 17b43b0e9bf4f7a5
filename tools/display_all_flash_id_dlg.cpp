// The flash ID of every CE and channel of one drive.
#include "tools/display_all_flash_id_dlg.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <cstring>

#include "devio/drive_scan.h"
#include "devio/port_claim.h"
#include "devio/vendor_wrappers.h"
#include "state/run_state.h"
#include "ui/prompter.h"

// Lays out a grid of captions, edits and a Close button. The edits are registered under
// consecutive ids from IDC_CHANNEL0, which is how ChannelEdit finds them again, and they stay
// empty until ShowFlashIDs fills them.
CDisplayAllFlashIDDlg::CDisplayAllFlashIDDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("Display All Flash ID");
    auto* grid = new QGridLayout(this);
    // Row labels beside the first edit, one per line of text.
    auto* rows = new QLabel(this);
    QString labels;
    for (int ce = 0; ce < kFlashIdCeRows; ++ce) labels += QString("CE %1\n").arg(ce);
    rows->setText(labels.trimmed());
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The labels share the edits' fixed font, so that line heights match and each "CE n" stays
    // beside its ID line.
    rows->setFont(fixed);
    rows->setAlignment(Qt::AlignTop | Qt::AlignRight);
    rows->setContentsMargins(0, 6, 0, 0);
    grid->addWidget(rows, 1, 0);
    for (int channel = 0; channel < kChannels; ++channel) {
        grid->addWidget(new QLabel(QString("Channel %1").arg(channel), this), 0, channel + 1);
        auto* edit = new QPlainTextEdit(this);
        edit->setReadOnly(true);
        edit->setFont(fixed);
        // A wrapped ID would take two lines and push the lines below it out of step with the CE
        // labels.
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        edit->setMinimumSize(230, 170);
        addControl(IDC_CHANNEL0 + channel, edit);
        grid->addWidget(edit, 1, channel + 1);
    }
    auto* close = new QPushButton("Close", this);
    addControl(ui::IDCANCEL, close);
    grid->addWidget(close, 2, kChannels, Qt::AlignRight);
    connect(close, &QPushButton::clicked, this, &ui::Dialog::reject);
}

// Clears the member first, so that a short or null reply leaves zeros instead of bytes from an
// earlier call; a longer one is cut to the buffer. The bytes are copied, so the caller's buffer
// need not outlive the call.
void CDisplayAllFlashIDDlg::SetData(const uint8_t* reply, uint32_t length) {
    std::memset(reply_, 0, sizeof reply_);
    if (reply != nullptr) std::memcpy(reply_, reply, std::min<uint32_t>(length, sizeof reply_));
}

// The data must be in place before OnInitDialog puts it into the edits, and exec then blocks until
// the dialog closes.
void CDisplayAllFlashIDDlg::ShowWithData(const uint8_t* reply, uint32_t length) {
    SetData(reply, length);
    OnInitDialog();
    exec();
}

bool CDisplayAllFlashIDDlg::OnInitDialog() {
    ShowFlashIDs();
    return true;
}

// Hands FlashIdEntry the full reply size whatever was really read, so reply must point at
// kFlashIdReplySize bytes, as reply_ does. An entry that comes back null adds no line.
QString CDisplayAllFlashIDDlg::ChannelText(const uint8_t* reply, int channel) {
    QString text;
    for (int ce = 0; ce < kFlashIdCeRows; ++ce) {
        const uint8_t* id = FlashIdEntry(reply, kFlashIdReplySize, ce, channel);
        if (id == nullptr) continue;
        text += QString::asprintf("%.2X, %.2X, %.2X, %.2X, %.2X, %.2X \r\n", id[0], id[1], id[2],
                                  id[3], id[4], id[5]);
    }
    return text;
}

QPlainTextEdit* CDisplayAllFlashIDDlg::ChannelEdit(int channel) const {
    return control<QPlainTextEdit>(IDC_CHANNEL0 + channel);
}

void CDisplayAllFlashIDDlg::ShowFlashIDs() {
    for (int channel = 0; channel < kChannels; ++channel) {
        // The edit shows plain line ends; the text keeps the tool's own.
        ChannelEdit(channel)->setPlainText(ChannelText(reply_, channel).replace("\r\n", "\n"));
    }
}

// The range test comes first because it guards the index into PortCardFlags. When the port is
// refused or does not open, reply1024 is left untouched; after that point it is cleared, then
// filled by the read.
int ReadFlashIDOfPort(int port, uint8_t* reply1024) {
    if (port < 1 || port > kMaxPorts || PortCardFlags[port] != 1) {
        ui::MessageBox("No device, please scan device first", "", ui::MB_OK);
        return 0;
    }
    PortDrive drive("Display All Flash ID");
    if (!drive.Open(port)) {
        ui::MessageBox(drive.NotOpenedText("Open device handle fail"), "", ui::MB_OK);
        return 0;
    }
    CmdStatus status{};
    std::memset(reply1024, 0, kFlashIdReplySize);
    const int read = ReadFlashID(&status, drive.handle(), reply1024, kFlashIdReplySize,
                                 GetTransportMode(drive.handle()));
    // Closed before the result is looked at, so the drive is not held open while the message box
    // waits for an answer.
    drive.Close();
    if (!read) {
        ui::MessageBox("Read disk information fail", "", ui::MB_OK);
        return 0;
    }
    return 1;
}

// The local buffer starts uninitialised and is used only after a successful read. The 1 is
// returned once the user has closed the modal dialog.
int ShowAllFlashIDsOfPort(int port, QWidget* parent) {
    uint8_t reply[kFlashIdReplySize];
    if (!ReadFlashIDOfPort(port, reply)) return 0;
    CDisplayAllFlashIDDlg dialog(parent);
    dialog.ShowWithData(reply);
    return 1;
}
