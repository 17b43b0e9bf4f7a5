// The engineers' debug dialog: its frame and "Read Flash ID".
#include "tools/view_cid_dlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/hex_edit.h"
#include "devio/drive_scan.h"
#include "devio/vendor_wrappers.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "ui/prompter.h"

CViewCidDlg::CViewCidDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("View CID");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Port :", this));
    portEdit_ = new QLineEdit(this);
    portEdit_->setValidator(new QIntValidator(0, 16, portEdit_));
    portEdit_->setFixedWidth(50);
    addControl(IDC_PORT_EDIT, portEdit_);
    top->addWidget(portEdit_);
    auto* read = new QPushButton("Read Flash ID", this);
    addControl(ui::IDOK, read);
    top->addWidget(read);
    top->addStretch(1);
    auto* exit = new QPushButton("Exit", this);
    addControl(ui::IDCANCEL, exit);
    top->addWidget(exit);
    layout->addLayout(top);
    hex_ = new controls::CHexEdit(this);
    hex_->setMinimumSize(620, 360);
    addControl(IDC_HEX_VIEW, hex_);
    layout->addWidget(hex_);
    connect(read, &QPushButton::clicked, this, &ui::Dialog::accept);
    connect(exit, &QPushButton::clicked, this, &ui::Dialog::reject);
    connect(portEdit_, &QLineEdit::textChanged, this,
            [this](const QString& text) { portIndex_ = text.toInt(); });
}

CViewCidDlg::~CViewCidDlg() {
    ClosePortDevice();
    if (!argFile_.empty()) {
        platform::WritePrivateProfileString("ARG", "PORTIDX", std::to_string(portIndex_).c_str(),
                                            argFile_.c_str());
    }
}

bool CViewCidDlg::OnInitDialog() {
    argFile_ = platform::fs::ProgramFolder() + "\\VUV_IR\\Arg.set";
    int port = platform::GetPrivateProfileInt("ARG", "PORTIDX", 0, argFile_.c_str());
    if (port < 0 || port > kMaxPorts) port = 0;
    portIndex_ = port;
    portEdit_->setText(QString::number(port));
    return true;
}

int CViewCidDlg::DoModal() {
    OnInitDialog();
    return exec();
}

bool CViewCidDlg::PortAnswers(int port) const {
    return port >= 1 && port <= kMaxPorts && PortFoundFlags[port] != 0 &&
           PortDriveTable[port] != kNoDriveId && Send_Inquiry_XP(PortDriveTable[port]) != 0;
}

int CViewCidDlg::OpenPortDevice() {
    ClosePortDevice();
    if (!PortAnswers(portIndex_)) {
        int chosen = 0;
        for (int port = 1; port <= kMaxPorts && chosen == 0; ++port) {
            if (PortAnswers(port)) chosen = port;
        }
        if (chosen == 0) {
            ui::MessageBox("Test fail, device exist?", "WARNING", ui::MB_OK);
            lastOpen_ = 0;
            return 0;
        }
        portIndex_ = chosen;
        portEdit_->setText(QString::number(chosen));
    }
    lastOpen_ = OpenDriveHandle(portIndex_, &handle_, 1);
    if (!lastOpen_) {
        ui::MessageBox("Can't get disk handle", "ERROR", ui::MB_OK);
        return 0;
    }
    transportMode_ = GetTransportMode(handle_);
    return 1;
}

int CViewCidDlg::ClosePortDevice() {
    if (handle_ != INVALID_HANDLE_VALUE) {
        CloseDriveHandle(portIndex_, handle_, 1);
        handle_ = INVALID_HANDLE_VALUE;
    }
    return 1;
}

bool CViewCidDlg::OnOK() {
    if (!OpenPortDevice()) return false;
    CmdStatus status{};
    std::fill(std::begin(flashId_), std::end(flashId_), 0);
    if (!ReadFlashID(&status, handle_, flashId_, sizeof flashId_, transportMode_)) {
        ui::MessageBox("Read Flash ID fail!", "ERROR", ui::MB_OK);
    }
    hex_->SetOptions(true, true, true, true);
    hex_->SetData(flashId_, sizeof flashId_);
    hex_->ShowCaretAt(0);
    hex_->viewport()->update();
    ClosePortDevice();
    return false;
}
