// "SSD Information" (`CSSDInformationDlg`): an engineer's look at one port's
// drive, opened from the Test page's port tile while no run goes on. It
// reads the drive once when it opens and fills a fixed form (identity,
// versions, capacity, flash, bad and spare blocks, SATA speeds); "CardMode"
// writes the controller's card-mode report, "CID Setting" the decoded CID
// settings (unlocking a TCG drive first), "Display All" hands a fresh
// flash-ID reply to the all-flash-ID view. The drive is open only while a
// handler runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "devio/port_claim.h"
#include "devio/vendor.h"
#include "ui/dialog.h"

class QComboBox;

class CSSDInformationDlg : public ui::Dialog {
  public:
    enum : int {
        IDC_CURRENT_SATA = 1075,
        IDC_CID_SATA = 1074,
        IDC_TOTAL_BAD = 1103,
        IDC_TESTER_VERSION = 1107,
        IDC_CARD_MODE = 1195,
        IDC_CARD_MODE_TEXT = 1197,
        IDC_CID_SETTING = 1215,
        IDC_DISPLAY_ALL = 1216,
        IDC_SAVE_INFO = 1217,
        IDC_CELL_TYPE = 1279,
        IDC_FLASH_NAME = 1280,
        IDC_TOTAL_LBA = 1326,
        IDC_MODEL = 1355,
        IDC_TOTAL_DIES = 1424,
        IDC_ISP_VERSION = 1441,
        IDC_PURE_SPARE = 1456,
        IDC_SELECT_CE = 1467,
        IDC_FLASH_ID_FIRST = 1468,  // 24 edits: channel 0 bytes 0-5, channel 1 ...
        IDC_RUNNING_SPARE = 1516,
        IDC_RUN_TIME_BAD = 1775,
        IDC_ORIGINAL_BAD = 2073,
        IDC_SERIAL = 2074,
        IDC_FIRMWARE = 2075,
        IDC_CID_TEXT = 2083,
        IDC_PRETEST_BAD = 2181,
    };

    explicit CSSDInformationDlg(QWidget* parent = nullptr);
    ~CSSDInformationDlg() override;

    // Set by the opener before the dialog runs.
    void SetPort(int port) { port_ = port; }
    int Port() const { return port_; }

    // Reads the drive into the form, then runs the dialog modally.
    int DoModal();
    bool OnInitDialog();

    void ShowDiskInformation();
    void OnSelchangeSelectCE();
    void OnButtonCardMode();
    void OnButtonCIDSetting();
    void OnButtonDisplayAll();

    // The RSA unlock handshake on the open drive: 1 unlocked, 0 failed.
    int RSAUnlockHandshake(DriveHandle handle, TransportMode transportMode);

    // The all-flash-ID view, given the 1024-byte flash-ID reply: the
    // "Display All Flash ID" dialog unless replaced.
    std::function<void(const uint8_t* flashIdReply)> showAllFlashIds;

    // A control's text (edits, labels, the two report boxes).
    std::string Text(int id) const;
    // The reports as built, with their "\r\n" line ends.
    const std::string& CardModeReport() const { return cardModeText_; }
    const std::string& CidReport() const { return cidText_; }
    bool IspMode() const { return ispMode_ != 0; }
    bool CidBlockKnown() const { return cidKnown_ != 0; }
    bool IspBlockKnown() const { return ispKnown_ != 0; }
    uint16_t CidBlock() const { return cidBlock_; }
    uint16_t IspBlock() const { return ispBlock_; }
    const uint8_t* UnlockBlock() const { return unlockBlock_; }

  private:
    int OpenPort();
    void ClosePort();
    void ShowTesterVersion();
    void SetText(int id, const std::string& text);
    void SetCardModeText(const std::string& text);
    void SetCidText(const std::string& text);
    void DisableButtons();
    void ShowFlashIds(int ce);
    void BuildForm();

    // The open drive's handle, from OpenPort to ClosePort.
    DriveHandle handle_ = INVALID_HANDLE_VALUE;
    PortDrive drive_{"SSD Information"};
    int port_ = 0;
    uint8_t flashIds_[8][8][6] = {};
    uint8_t unlockBlock_[512] = {};
    uint16_t cidBlock_ = 0;
    uint16_t ispBlock_ = 0;
    int ispMode_ = 1;
    int ispKnown_ = 1;
    int cidKnown_ = 1;
    TransportMode transportMode_ = kTransportScsi;
    // The flash name of the last CID page read; the CID decode needs it.
    std::string flashName_;
    std::string cardModeText_;
    std::string cidText_;
    QComboBox* selectCe_ = nullptr;
};
