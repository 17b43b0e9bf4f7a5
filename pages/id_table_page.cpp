/*
 * Reads a drive's IDENTIFY or SMART page on a button press, shows it decoded in one shared table
 * and saves it to a file on request. The button handlers all go through ReadDriveData, which opens
 * the chosen port, reads into the caller's buffer and closes the drive before anything is decoded
 * or saved. The text saves refill the table and then write out what its cells hold, while the
 * binary save writes the raw bytes. shownPort_ ties the rows to the port they came from, so it is
 * set after each fill and reset whenever the rows are cleared.
 */
#include "pages/id_table_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "devio/drive_scan.h"
#include "devio/port_claim.h"
#include "devio/program_files.h"
#include "devio/vendor_wrappers.h"
#include "pages/identify_decode.h"
#include "platform/fs.h"
#include "state/limits.h"
#include "state/run_state.h"
#include "ui/prompter.h"

namespace idtable {

namespace {

// The length test comes first because text.size() - n would wrap around for a text shorter than
// the ending. The casts to unsigned char are needed since std::tolower is undefined for negative
// values, which a plain char can hold for the non-ASCII bytes of a path.
bool EndsWithNoCase(const std::string& text, const char* end) {
    const size_t n = std::strlen(end);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        const auto a = static_cast<unsigned char>(text[text.size() - n + i]);
        const auto b = static_cast<unsigned char>(end[i]);
        if (std::tolower(a) != std::tolower(b)) return false;
    }
    return true;
}

}  // namespace

std::string TextFileName(const std::string& chosen) {
    // "list.TXT" stays as it is, while "list.bin" becomes "list.bin.txt": another extension is
    // kept, not replaced.
    return EndsWithNoCase(chosen, ".txt") ? chosen : chosen + ".txt";
}

std::string BinaryFileName(const std::string& chosen) {
    return EndsWithNoCase(chosen, ".bin") ? chosen : chosen + ".bin";
}

}  // namespace idtable

using namespace idtable;

namespace {

constexpr const char* kTextFilter = "TXT Files (*.txt);;All Files(*.*) (*)";
constexpr const char* kBinaryFilter = "bin Files (*.bin);;All Files(*.*) (*)";
// The save handlers pass this as failureTail, so a failed read also tells the user that no file
// was made.
constexpr const char* kNothingSaved = "\r\nNothing was saved.";

// Returns an empty string when the folder can't be had; OnButtonSaveIDBinary tests for that before
// it creates anything.
std::string ProgramFolderPath() {
    char folder[1024];
    if (!GetProgramFolder(folder, sizeof folder)) return {};
    return folder;
}

// clear() drops the cells and header items but keeps the table's size, so the rows are removed
// separately. The labels must be set before the loop, because horizontalHeaderItem() returns null
// for a column that has no header item.
void SetHeaders(QTableWidget* list, const std::vector<std::pair<const char*, int>>& columns) {
    list->clear();
    list->setRowCount(0);
    list->setColumnCount(static_cast<int>(columns.size()));
    QStringList labels;
    for (const auto& column : columns) labels << column.first;
    list->setHorizontalHeaderLabels(labels);
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        list->setColumnWidth(i, columns[static_cast<size_t>(i)].second);
        list->horizontalHeaderItem(i)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
}

// The table takes ownership of the new item and deletes the one it replaces. The row must already
// exist, so callers grow the table first.
void SetCell(QTableWidget* list, int row, int column, const std::string& text) {
    list->setItem(row, column, new QTableWidgetItem(QString::fromStdString(text)));
}

std::string Cell(const QTableWidget* list, int row, int column) {
    // item() returns null for a cell that was never set; such a cell reads as empty text.
    const QTableWidgetItem* item = list->item(row, column);
    return item != nullptr ? item->text().toStdString() : std::string();
}

}  // namespace

CIDTablePage::CIDTablePage(QWidget* parent) : ui::Dialog(parent) {
    setObjectName("CIDTablePage");
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Disk", this));
    disk_ = new QComboBox(this);
    disk_->setMinimumWidth(120);
    addControl(IDC_DISK, disk_);
    top->addWidget(disk_);
    const std::pair<int, const char*> buttons[] = {
        {IDC_READ_ID_TABLE, "Read ID Table"},
        {IDC_SAVE_ID_BINARY, "Save ID Binary"},
        {IDC_READ_SMART, "Read SMART"},
        {IDC_SAVE_ID_TEXT, "Save ID Text File"},
        {IDC_SAVE_SMART_TEXT, "Save SMART Text File"},
    };
    for (const auto& [id, text] : buttons) {
        auto* button = new QPushButton(text, this);
        // An auto-default button in a dialog reacts to Enter, and here that would start a drive
        // read.
        button->setAutoDefault(false);
        addControl(id, button);
        top->addWidget(button);
    }
    top->addStretch(1);
    layout->addLayout(top);

    caption_ = new QLabel("ID Table", this);
    addControl(IDC_LIST_CAPTION, caption_);
    layout->addWidget(caption_);
    list_ = new QTableWidget(this);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(true);
    list_->verticalHeader()->setVisible(false);
    list_->verticalHeader()->setDefaultSectionSize(20);
    addControl(IDC_LIST, list_);
    layout->addWidget(list_, 1);

    onSelChange(IDC_DISK, [this] { OnSelchangeDisk(); });
    onClicked(IDC_READ_ID_TABLE, [this] { OnButtonReadIDTable(); });
    onClicked(IDC_SAVE_ID_BINARY, [this] { OnButtonSaveIDBinary(); });
    onClicked(IDC_READ_SMART, [this] { OnButtonReadSMART(); });
    onClicked(IDC_SAVE_ID_TEXT, [this] { OnButtonSaveIDTextFile(); });
    onClicked(IDC_SAVE_SMART_TEXT, [this] { OnButtonSaveSMARTTextFile(); });
}

void CIDTablePage::OnInitDialog() {
    SetHeaders(list_, {{"Item", 400}, {"Description", 380}});
    FillDiskCombo();
}

void CIDTablePage::FillDiskCombo() {
    {
        // The list is judged once, by the choice the refill ends with.
        const QSignalBlocker quiet(disk_);
        // With signals on, clear() would report an empty choice, and OnSelchangeDisk would drop
        // the rows even when the refill ends on the same port.
        disk_->clear();
        for (int port = 1; port <= kMaxPorts; ++port) {
            if (PortCardFlags[port] == 1) disk_->addItem(QString("Port %1").arg(port), port);
        }
        if (disk_->count() > 0) disk_->setCurrentIndex(0);
    }
    // The refill chooses the first port whatever was chosen before. With rows of port 2 shown and
    // port 1 now first, the rows go; with port 2 still first, they stay.
    OnSelchangeDisk();
}

// Returns 0 for no choice, which can't clash with a port because ports count from 1. An empty list
// has shownPort_ 0 as well, so the two compare equal.
int CIDTablePage::ChosenPort() const {
    const int index = disk_->currentIndex();
    return index >= 0 ? disk_->itemData(index).toInt() : 0;
}

void CIDTablePage::OnSelchangeDisk() {
    // Rows read from one port must never stand under another port's name.
    if (ChosenPort() != shownPort_) ClearRows();
}

void CIDTablePage::ClearRows() {
    list_->setRowCount(0);
    shownPort_ = 0;
}

// The buffer must have room for kIdentifyBytes even for a SMART read, since that many bytes are
// cleared. If opening fails, the list and shownPort_ stay as they were, still matching each other;
// if the read fails, both are reset.
bool CIDTablePage::ReadDriveData(Data what, uint8_t* buffer, const char* failureTail) {
    const std::string tail = failureTail != nullptr ? failureTail : "";
    const int port = ChosenPort();
    // A drive other work holds is sent nothing; the page holds it while it
    // reads.
    PortDrive drive("ID Table");
    if (!drive.Open(port)) {
        ui::MessageBox(drive.NotOpenedText("Open device handle fail" + tail), "");
        return false;
    }
    const DriveHandle handle = drive.handle();
    // Has to come after Open, as it asks through the handle, and before the read, which takes the
    // mode as an argument.
    TransportMode = GetTransportMode(handle);
    std::memset(buffer, 0, kIdentifyBytes);
    CmdStatus status{};
    const int read = what == Data::kIdentify
                         ? ReadIdentify(&status, handle, buffer, TransportMode)
                         : ReadSmartData(&status, handle, buffer, TransportMode);
    // Closed before the failure box below can appear, so the drive isn't held while the box waits
    // for the user.
    drive.Close();
    if (!read) {
        // The rows of the drive read before are not this drive's: they go.
        ClearRows();
        ui::MessageBox(std::string(what == Data::kIdentify ? "Read IDTable information fail"
                                                           : "Read SMART information fail") +
                           tail,
                       "");
        return false;
    }
    return true;
}

void CIDTablePage::OnButtonReadIDTable() {
    uint8_t bytes[kIdentifyBytes];
    if (!ReadDriveData(Data::kIdentify, bytes, nullptr)) return;
    DecodeIdentifyData(bytes);
    // Set once the rows are in the table; OnSelchangeDisk compares it with the combo to decide
    // whether they may stay.
    shownPort_ = ChosenPort();
}

void CIDTablePage::OnButtonReadSMART() {
    uint8_t bytes[kSmartBytes];
    if (!ReadDriveData(Data::kSmart, bytes, nullptr)) return;
    ShowSmartData(bytes);
    shownPort_ = ChosenPort();
}

void CIDTablePage::DecodeIdentifyData(const uint8_t* bytes) {
    SetHeaders(list_, {{"Item", 400}, {"Description", 380}});
    // A SMART read before left its own caption.
    caption_->setText("ID Table");
    const std::vector<IdRow> rows = DecodeIdentify(bytes);
    list_->setRowCount(0);
    int row = 0;
    for (const IdRow& r : rows) {
        // DecodeIdentify marks a detail row by an empty item. AddDescriptionRow takes row by
        // reference and advances it, so both branches leave it at the next free row.
        if (!r.item.empty()) {
            list_->insertRow(row);
            SetCell(list_, row, 0, r.item);
            SetCell(list_, row, 1, r.description);
            ++row;
        } else {
            AddDescriptionRow(r.description, row);
        }
    }
}

void CIDTablePage::AddDescriptionRow(const std::string& text, int& row) {
    list_->insertRow(row);
    SetCell(list_, row, 0, "");
    SetCell(list_, row, 1, text);
    ++row;
}

void CIDTablePage::ShowSmartData(const uint8_t* bytes) {
    // The data column is wider: it holds all six raw bytes and their decimal.
    SetHeaders(list_, {{"ID", 175}, {"Current", 175}, {"Worst", 175}, {"Data", 300}});
    caption_->setText("SMART Data");
    const std::vector<SmartRow> rows = DecodeSmart(bytes);
    // The rows are made at once because their number is known, and SetCell needs them to exist.
    list_->setRowCount(static_cast<int>(rows.size()));
    for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
        const SmartRow& r = rows[static_cast<size_t>(row)];
        SetCell(list_, row, 0, r.id);
        SetCell(list_, row, 1, r.current);
        SetCell(list_, row, 2, r.worst);
        SetCell(list_, row, 3, r.data);
    }
}

// Saves the bytes just read, not the table, whose rows a successful read leaves as they were.
void CIDTablePage::OnButtonSaveIDBinary() {
    uint8_t bytes[kIdentifyBytes];
    if (!ReadDriveData(Data::kIdentify, bytes, kNothingSaved)) return;
    const std::string program = ProgramFolderPath();
    const std::string folder = platform::fs::MapPath(program + "\\QC");
    // The || stops at an empty program path, so no folder is made from "\QC" alone.
    if (program.empty() || !platform::fs::CreateDirectories(folder)) {
        ui::MessageBox(
            "Can't create folder, please help to create it manually.\r\nPath = " + folder, "ERROR",
            ui::MB_ICONERROR);
        return;
    }
    const std::optional<std::string> chosen =
        ui::AskSaveFile("Save ID Binary", folder + "/", kBinaryFilter);
    if (!chosen || chosen->empty()) return;
    // Written where the user chose: a file quietly put elsewhere is a file lost.
    const std::string path = BinaryFileName(*chosen);
    FILE* file = platform::fs::OpenFile(path, "wb+");
    bool written = false;
    if (file != nullptr) {
        written = std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
        // fclose() stands first in the expression so that the file is closed even after a short
        // write. Its result counts too, because buffered bytes may be written out only then and
        // fail there.
        written = std::fclose(file) == 0 && written;
    }
    if (!written) {
        ui::MessageBox("Can't save IDTable to Path = " + path, "ERROR", ui::MB_ICONERROR);
    }
}

void CIDTablePage::OnButtonSaveIDTextFile() {
    uint8_t bytes[kIdentifyBytes];
    // Without a fresh read the list would be saved as this drive's when it is not.
    if (!ReadDriveData(Data::kIdentify, bytes, kNothingSaved)) return;
    DecodeIdentifyData(bytes);
    shownPort_ = ChosenPort();
    // The result can be dropped, since WriteListFile has already shown a failure and a cancel
    // needs no message.
    SaveIDTextFile();
}

void CIDTablePage::OnButtonSaveSMARTTextFile() {
    uint8_t bytes[kSmartBytes];
    if (!ReadDriveData(Data::kSmart, bytes, kNothingSaved)) return;
    ShowSmartData(bytes);
    shownPort_ = ChosenPort();
    SaveSMARTTextFile();
}

bool CIDTablePage::SaveIDTextFile() {
    return WriteListFile("IDTable_", "IDTable", false);
}

bool CIDTablePage::SaveSMARTTextFile() {
    return WriteListFile("Smart_", "SMART data", true);
}

// Writes the cells as they stand, so the save handlers refill the table from a fresh read first. A
// cancelled dialog or an empty name returns false without a message; a file that can't be opened
// or fully written returns false with one.
bool CIDTablePage::WriteListFile(const char* defaultName, const char* what, bool smart) {
    const std::string start = platform::fs::MapPath(ProgramFolderPath()) + "/" + defaultName;
    const std::optional<std::string> chosen = ui::AskSaveFile("Save As", start, kTextFilter);
    if (!chosen || chosen->empty()) return false;
    const std::string path = TextFileName(*chosen);
    std::string text;
    if (smart) text = "ID        Current           Worst             Data\r\n";
    for (int row = 0; row < list_->rowCount(); ++row) {
        if (smart) {
            // Eight spaces follow each cell, the last included, so the columns move with the
            // length of the values: "0x64 (100)" takes 18 places and "0x05 (5)" takes 16.
            for (int column = 0; column < 4; ++column)
                text += Cell(list_, row, column) + "        ";
        } else {
            std::string item = Cell(list_, row, 0);
            // Pads but doesn't cut: "Word 9: Retired" has 15 characters and gets 64 spaces. A
            // detail row's empty item becomes 79 spaces, which puts its text in the same column as
            // the other descriptions.
            if (item.size() < 79) item.resize(79, ' ');
            text += item + Cell(list_, row, 1);
        }
        text += "\r\n";
    }
    // Binary mode keeps the "\r\n" line ends exactly as they were built above.
    FILE* file = platform::fs::OpenFile(path, "w+b");
    bool written = false;
    if (file != nullptr) {
        written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        written = std::fclose(file) == 0 && written;
    }
    // Also true when the file couldn't be opened, as written then still has its first value.
    if (!written) {
        ui::MessageBox(std::string("Can't save ") + what + " to Path = " + path, "ERROR",
                       ui::MB_ICONERROR);
    }
    return written;
}
