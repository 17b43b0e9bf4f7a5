// "Display All Flash ID" (`CDisplayAllFlashIDDlg`): the flash ID of every CE
// of channels 0-3 of one drive, from a flash-ID reply the opener read, one
// multi-line edit per channel. The SSD information dialog opens it from its
// "Display All" button; ShowAllFlashIDsOfPort reads a port's drive first.
#pragma once

#include <QString>
#include <cstdint>

#include "devio/vendor.h"
#include "ui/dialog.h"

class QPlainTextEdit;

class CDisplayAllFlashIDDlg : public ui::Dialog {
  public:
    enum : int {
        IDC_CHANNEL0 = 1767,  // ... to 1770 for channel 3
    };
    static constexpr int kChannels = 4;

    explicit CDisplayAllFlashIDDlg(QWidget* parent = nullptr);

    // Copies the 1024-byte reply (fewer bytes: the rest reads 0) and shows
    // the dialog modally.
    void ShowWithData(const uint8_t* reply, uint32_t length = kFlashIdReplySize);
    // Takes the reply without showing the dialog (tests, the screenshot).
    void SetData(const uint8_t* reply, uint32_t length = kFlashIdReplySize);
    bool OnInitDialog();
    void ShowFlashIDs();

    // The eight lines of one channel: the first six ID bytes of CE 0 to 7.
    static QString ChannelText(const uint8_t* reply, int channel);
    QPlainTextEdit* ChannelEdit(int channel) const;

  private:
    uint8_t reply_[kFlashIdReplySize] = {};
};

// Opens the drive of a port (1-16) found by the scan, reads its flash ID and
// shows every flash ID in the dialog; a port without a drive or a read that
// fails is said in a message box instead. 1 when the dialog was shown.
int ShowAllFlashIDsOfPort(int port, QWidget* parent = nullptr);
// The reading part of it: 1 with the reply, or 0 after its message box.
int ReadFlashIDOfPort(int port, uint8_t* reply1024);
