// "ID Table": an engineer picks a port that holds a drive, reads the drive's
// IDENTIFY or SMART data through the vendor protocol, reads them decoded in
// the list, and saves them (the IDENTIFY data raw as ".bin", the decoded
// IDENTIFY rows and the SMART rows as ".txt"). Each button opens the drive,
// reads, and closes it again; no handle is kept between presses.
#pragma once

#include <cstdint>
#include <string>

#include "devio/vendor.h"
#include "ui/dialog.h"

class QComboBox;
class QLabel;
class QTableWidget;

namespace idtable {
enum : int {
    IDC_DISK = 1025,
    IDC_LIST = 1354,
    IDC_LIST_CAPTION = 1884,
    IDC_READ_ID_TABLE = 2201,
    IDC_SAVE_ID_BINARY = 1403,
    IDC_READ_SMART = 1883,
    IDC_SAVE_ID_TEXT = 1404,
    IDC_SAVE_SMART_TEXT = 1405,
};
// The name a text save writes: ".txt" is added unless the name already ends
// in it (any case).
std::string TextFileName(const std::string& chosen);
// The name a binary save writes, the same rule with ".bin".
std::string BinaryFileName(const std::string& chosen);
}  // namespace idtable

class CIDTablePage : public ui::Dialog {
  public:
    explicit CIDTablePage(QWidget* parent = nullptr);

    void OnInitDialog();
    // The ports whose drive the scan found and that answered, as "Port %d";
    // the first is selected. The page host calls it on every click on the tab.
    void FillDiskCombo();
    // Enter does not close the page.
    bool OnOK() override { return false; }

    // A change of the disk choice: rows of another drive than the one chosen go.
    void OnSelchangeDisk();

    void OnButtonReadIDTable();
    void OnButtonSaveIDBinary();
    void OnButtonReadSMART();
    void OnButtonSaveIDTextFile();
    void OnButtonSaveSMARTTextFile();

    // Rebuilds the list as the IDENTIFY rows of data (512 bytes).
    void DecodeIdentifyData(const uint8_t* bytes);
    // Appends a row with an empty item and text, at row, and advances it.
    void AddDescriptionRow(const std::string& text, int& row);
    // Rebuilds the list as the SMART attribute rows of data (512 bytes).
    void ShowSmartData(const uint8_t* bytes);
    // Write the list as it stands into a file the user names; false when
    // nothing was written (cancelled or failed, the failure said).
    bool SaveIDTextFile();
    bool SaveSMARTTextFile();

    QTableWidget* List() const { return list_; }
    QComboBox* DiskCombo() const { return disk_; }
    QLabel* ListCaption() const { return caption_; }
    ::TransportMode transportMode() const { return TransportMode; }

  private:
    enum class Data { kIdentify, kSmart };
    // Opens the selected port's drive, reads one 512-byte page and closes the
    // drive. False after showing why, with failureTail added to the message.
    bool ReadDriveData(Data what, uint8_t* buffer, const char* failureTail);
    int ChosenPort() const;
    // Empties the list of its rows, keeping the columns of the last read.
    void ClearRows();
    bool WriteListFile(const char* defaultName, const char* what, bool smart);

    QComboBox* disk_ = nullptr;
    QTableWidget* list_ = nullptr;
    QLabel* caption_ = nullptr;
    // The transport mode of the drive last opened; the read is sent with it.
    ::TransportMode TransportMode = kTransportScsi;
    // The port whose drive the rows are from; 0 when the list holds no drive's rows.
    int shownPort_ = 0;
};
