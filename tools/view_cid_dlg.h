// "View CID" (`CViewCidDlg`): the engineers' debug dialog on one port of the
// Test page, opened by its Debug button once the password has been given.
// The frame: the port choice kept in "\VUV_IR\Arg.set", the port opened
// for each tool and closed after it, and the hex view of what a tool read.
// "Read Flash ID" is its first tool; Exit closes it.
#pragma once

#include <cstdint>
#include <string>

#include "devio/vendor.h"
#include "ui/dialog.h"

namespace controls {
class CHexEdit;
}
class QLineEdit;

class CViewCidDlg : public ui::Dialog {
  public:
    enum : int {
        IDC_PORT_EDIT = 1001,
        IDC_HEX_VIEW = 1002,
    };

    explicit CViewCidDlg(QWidget* parent = nullptr);
    ~CViewCidDlg() override;

    int DoModal();
    bool OnInitDialog();
    // "Read Flash ID": the dialog stays open.
    bool OnOK() override;

    // Opens the chosen port's drive (or the first one that answers when
    // none is chosen); 1, or 0 after its message.
    int OpenPortDevice();
    int ClosePortDevice();

    int PortIndex() const { return portIndex_; }
    const uint8_t* FlashIdBuffer() const { return flashId_; }
    controls::CHexEdit* HexView() const { return hex_; }

  private:
    bool PortAnswers(int port) const;

    std::string argFile_;
    int portIndex_ = 0;
    DriveHandle handle_ = INVALID_HANDLE_VALUE;
    TransportMode transportMode_ = kTransportScsi;
    int lastOpen_ = 0;
    uint8_t flashId_[1024] = {};
    controls::CHexEdit* hex_ = nullptr;
    QLineEdit* portEdit_ = nullptr;
};
