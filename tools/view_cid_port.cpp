// The debug dialog's port, its hex view and "Read Flash ID".
#include <QLineEdit>
#include <algorithm>

#include "controls/hex_edit.h"
#include "devio/drive_scan.h"
#include "devio/port_claim.h"
#include "devio/vendor_wrappers.h"
#include "tools/view_cid_dlg.h"
#include "ui/prompter.h"

// ---- the port ----

bool CViewCidDlg::PortFound(int port) {
    return port >= 1 && port <= kMaxPorts && PortFoundFlags[port] != 0;
}

bool CViewCidDlg::PortHasDrive(int port) {
    // Found by the last scan with a drive that answered it.
    return PortFound(port) && PortCardFlags[port] != 0 && PortDriveTable[port] != kNoDriveId;
}

bool CViewCidDlg::DriveAnswersNow(int port) {
    // The drive is the dialog's from the tool's first command (this inquiry)
    // to its last: a run started meanwhile leaves it alone.
    return PortFound(port) && drive_.AnswersKnock(port);
}

int CViewCidDlg::OpenPortDevice() {
    ClosePortDevice();
    // A chosen port with a drive is the only one a tool may touch: a drive
    // that is silent there, or that did not answer the scan and still does
    // not, is refused, never replaced by another port's. Only with no port
    // chosen (or no drive found behind the choice) does the first port the
    // scan readied stand in.
    // A drive other work holds is that work's alone, chosen or not.
    if (PortFound(portIndex_) && !drive_.Claim(portIndex_)) {
        ui::MessageBox(drive_.RefusalText(), "WARNING", ui::MB_OK);
        lastOpen_ = 0;
        return 0;
    }
    bool usable = false;
    if (PortFound(portIndex_)) {
        usable = DriveAnswersNow(portIndex_);
    } else {
        for (int port = 1; port <= kMaxPorts && !usable; ++port) {
            if (!PortHasDrive(port) || !DriveAnswersNow(port)) {
                drive_.Close();
                continue;
            }
            usable = true;
            portIndex_ = port;
            portEdit_->setText(QString::asprintf("%d", port));
        }
    }
    if (!usable) {
        drive_.Close();
        ui::MessageBox("Test fail, device exist?", "WARNING", ui::MB_OK);
        lastOpen_ = 0;
        return 0;
    }
    lastOpen_ = drive_.Open(portIndex_) ? 1 : 0;
    if (!lastOpen_) {
        drive_.Close();
        handle_ = INVALID_HANDLE_VALUE;
        ui::MessageBox("Can't get disk handle", "ERROR", ui::MB_OK);
        return 0;
    }
    handle_ = drive_.handle();
    openedPort_ = portIndex_;
    transportMode_ = GetTransportMode(handle_);
    return 1;
}

int CViewCidDlg::ClosePortDevice() {
    drive_.Close();
    handle_ = INVALID_HANDLE_VALUE;
    openedPort_ = 0;
    return 1;
}

// ---- the hex view ----

void CViewCidDlg::ShowInHexView(const uint8_t* bytes, int length, int row) {
    hex_->SetOptions(true, true, true, true);
    hex_->SetData(bytes, length, row * 16);
    hex_->viewport()->update();
}

std::vector<uint8_t> CViewCidDlg::HexViewData() const {
    std::vector<uint8_t> bytes(static_cast<size_t>(hex_->GetDataLength()));
    if (!bytes.empty()) hex_->GetData(bytes.data(), static_cast<int>(bytes.size()));
    return bytes;
}

// ---- Read Flash ID ----

bool CViewCidDlg::ReadFlashIdOpen() {
    CmdStatus status{};
    std::fill(std::begin(flashId_), std::end(flashId_), 0);
    return ReadFlashID(&status, handle_, flashId_, sizeof flashId_, transportMode_) != 0;
}

bool CViewCidDlg::OnOK() {
    if (!OpenPortDevice()) return false;
    if (!ReadFlashIdOpen()) ui::MessageBox("Read Flash ID fail!", "ERROR", ui::MB_OK);
    ShowInHexView(flashId_, sizeof flashId_, 0);
    ClosePortDevice();
    return false;
}
