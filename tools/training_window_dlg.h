// "Show Training Window Value" (`CTrainingWindowDlg`): the flash-interface
// training window of every channel and CE of one drive, as the pretest
// stored them on the drive's ISP information page. The Test page opens it
// from "Show Training Windows".
#pragma once

#include <QString>
#include <cstdint>

#include "ui/dialog.h"

class QComboBox;
class QPlainTextEdit;

class CTrainingWindowDlg : public ui::Dialog {
  public:
    enum : int {
        IDC_DISK = 1182,
        IDC_RESULT = 2142,
        IDC_READ_TRAINING_WINDOW = 2143,
    };
    // The table on the information page: channel-major, 8 CEs per channel.
    static constexpr uint32_t kTableOffset = 2304;
    static constexpr uint32_t kTableBytes = 32;
    static constexpr uint32_t kInfoPage = 2;
    static constexpr uint8_t kInfoReadType = 0x11;
    static constexpr uint32_t kPageReadBytes = 32768;

    explicit CTrainingWindowDlg(QWidget* parent = nullptr);

    int DoModal();
    bool OnInitDialog();
    // Ports 1-16 that the scan found with a drive, "Port %d", item data the port.
    void FillDiskCombo();
    // Chooses the port in the combo; false when the scan found no drive there.
    bool SelectPort(int port);
    void OnButtonReadTrainingWindow();
    void PrintTrainingWindow(const uint8_t* table32);
    // The text of a 32-byte table.
    static QString TrainingWindowText(const uint8_t* table32);
    // Enter does not close the dialog.
    bool OnOK() override { return false; }

    QComboBox* DiskCombo() const;
    QPlainTextEdit* ResultEdit() const;
};

// Opens the dialog on one port (1-16): the port chosen and its training
// windows read, as if the user had picked it and pressed the button.
void ShowTrainingWindowOfPort(int port, QWidget* parent = nullptr);
