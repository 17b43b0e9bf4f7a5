/*
 * Reads the self-test data a drive keeps, decodes it into fail records and shows them in a table,
 * a channel-by-CE count grid and a set of labels, and can save the same data to files. Build
 * creates the widgets and gives them ids; OnInitDialog sets the starting state, and the handlers
 * then find the widgets by id. A read goes from the selected port through PortDrive to raw pages,
 * which the rdt helpers decode into records_, the list that sorting later reorders. The table has
 * two layouts, RDT records and retry rows, and retryView_ tells which is up. ShowRDTResult pumps
 * messages while it works, so busy_ turns away handlers that arrive in the meantime.
 */
#include "pages/self_test_result_page.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "devio/drive_scan.h"
#include "devio/legacy_transport.h"
#include "devio/program_files.h"
#include "devio/system_helpers.h"
#include "devio/vendor_wrappers.h"
#include "pages/page_guard.h"
#include "pages/port_drive.h"
#include "platform/debug.h"
#include "platform/fs.h"
#include "state/run_state.h"
#include "state/setting_flags.h"
#include "ui/prompter.h"

using namespace selftest;

namespace selftest {
// Maps a grid cell to its control id: the CE picks the first id of its group and the channel is
// added, so CE 1, channel 2 gives 2197 + 2 = 2199. The groups are not evenly spaced, hence the
// table. Nothing checks the range: ce must be 0 to 7, and a channel of 4 would run into the next
// group (2197 + 4 = 2201, which is CE 2's first id).
int GridId(int channel, int ce) {
    static const int kFirstOfCe[8] = {2189, 2197, 2201, 2205, 2225, 2229, 2233, 2237};
    return kFirstOfCe[ce] + channel;
}
}  // namespace selftest

namespace {

// The attribute lets the compiler check the arguments against the format string; 1 and 2 are the
// positions of the format and of the first variable argument.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts the text at 255 characters plus the terminator, so long strings such as whole
    // folder paths are joined outside Format.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Returns void, so a void handler can report a failure and leave in one statement: return
// Box(...).
void Box(const std::string& text, const char* caption = "", unsigned type = ui::MB_OK) {
    ui::MessageBox(text, caption, type);
}

std::string ProgramFolder() {
    // Zero-filled, so the result is an empty string if nothing is written into it.
    char folder[520] = {};
    GetProgramFolder(folder, sizeof folder);
    return folder;
}

// The page's reads hold their port's drive against a production run.
constexpr const char* kPageOwner = "Self Test Result";

// Opens the port's drive for a handler (taking its claim first): false when
// other work holds it or it does not open.
bool OpenPortDrive(PortDrive& drive, int port) {
    return drive.OpenRetrying(port);
}

// The column order is shared by three places: these captions, the cells built in AddRecordRow and
// the case numbers in SortKey. A column moved in one must move in all. The last three are shown
// only when SettingFlags.B27RDT is set.
const char* const kRdtColumns[] = {"Item",       "Region", "Block",    "Page",    "Fail Reason",
                                   "Error Bits", "CH",     "CE",       "Lun",     "Plane",
                                   "Time Stamp", "Mode",   "SLC Loop", "TLC Loop"};
// Pixel widths, matched by index with kRdtColumns.
const int kRdtWidths[] = {120, 60, 95, 95, 85, 70, 40, 40, 40, 50, 85, 45, 70, 70};
// Six columns, the same number of cells that ReadRDTRetryInfo takes from a RetryRow and
// SaveRDTRetryInformation reads back from the table.
const char* const kRetryColumns[] = {"Total Retry Count", "Block", "CH", "CE", "Plane",
                                     "Retry Grade"};
const int kRetryWidths[] = {250, 250, 100, 100, 100, 100};

// 255 marks a loop count that does not apply; other values, 0 included, are shown as numbers.
std::string LoopText(uint8_t loop) {
    return loop == 255 ? "N/A" : std::to_string(loop);
}

// The sort key of a list column (1 region ... 13 TLC loop).
uint32_t SortKey(const rdt::FailRecord& r, int column) {
    switch (column) {
        case 1:
            return r.region;
        case 2:
            return r.block;
        case 3:
            return r.page;
        case 4:
            return r.reason;
        case 5:
            return r.eccBits;
        case 6:
            return r.channel;
        case 7:
            return r.ce;
        case 8:
            return r.lun;
        case 9:
            return r.plane;
        case 10:
            return r.seconds;
        case 11:
            return r.mode & 0xFF;
        case 12:
            return r.slcLoop;
        // Column 13 falls to the default. Column 0 would too, but OnColumnClickList turns it away
        // before any sort.
        default:
            return r.tlcLoop;
    }
}

// Passes over adjacent pairs until one swaps nothing; equal keys keep their order.
void BubbleSort(std::vector<rdt::FailRecord>& records, int column) {
    bool swapped = true;
    while (swapped) {
        swapped = false;
        // Starting at 1 and looking back keeps an empty or one-record list out of the loop, with
        // no size() - 1 that could wrap.
        for (size_t i = 1; i < records.size(); ++i) {
            // The strict comparison matters twice: equal keys are not swapped, so their order
            // survives, and the loop can end, since swapping equal neighbours would go on for
            // ever.
            if (SortKey(records[i], column) < SortKey(records[i - 1], column)) {
                std::swap(records[i], records[i - 1]);
                swapped = true;
            }
        }
    }
}

}  // namespace

CSelfTestResultPage::CSelfTestResultPage(QWidget* parent) : ui::Dialog(parent) {
    setObjectName("CSelfTestResultPage");
    Build();
}

CSelfTestResultPage::~CSelfTestResultPage() = default;

// Creates the widgets with the page as parent, so Qt deletes them with it. Widgets that later code
// looks up get an id through addControl; plain captions do not. No drive is touched here.
void CSelfTestResultPage::Build() {
    auto* top = new QHBoxLayout(this);
    list_ = new QTableWidget(this);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(true);
    list_->verticalHeader()->setVisible(false);
    addControl(IDC_LIST, list_);
    // sectionClicked passes the logical column index, which is the number OnColumnClickList and
    // SortKey work with.
    connect(list_->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this](int column) { OnColumnClickList(column); });
    top->addWidget(list_, 3);

    auto* side = new QVBoxLayout;
    top->addLayout(side, 2);
    auto* portRow = new QHBoxLayout;
    portRow->addWidget(new QLabel("Port :", this));
    port_ = new QComboBox(this);
    addControl(IDC_PORT, port_);
    portRow->addWidget(port_, 1);
    side->addLayout(portRow);

    auto button = [this](int id, const char* text) {
        auto* b = new QPushButton(text, this);
        addControl(id, b);
        return b;
    };
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(button(IDC_SHOW_RDT_RESULT, "Show RDT Result"));
    buttons->addWidget(button(IDC_SAVE_FILE, "Save File"));
    side->addLayout(buttons);
    auto* retryRow = new QHBoxLayout;
    retryRow->addWidget(button(IDC_SHOW_RETRY, "Show Retry Information"));
    auto* saveResult = new QRadioButton("Save RDT Result", this);
    auto* saveRetry = new QRadioButton("Save RDT Retry", this);
    // Radio buttons with one parent normally exclude each other. With that turned off, a click on
    // a checked button would clear it, so OnSaveRDTResult and OnSaveRDTRetry set both buttons on
    // each click and keep exactly one checked.
    saveResult->setAutoExclusive(false);
    saveRetry->setAutoExclusive(false);
    addControl(IDC_SAVE_RDT_RESULT, saveResult);
    addControl(IDC_SAVE_RDT_RETRY, saveRetry);
    retryRow->addWidget(saveResult);
    retryRow->addWidget(saveRetry);
    side->addLayout(retryRow);

    auto* fields = new QGridLayout;
    int row = 0;
    // Adds one caption and value pair. row is captured by reference and moves on only after the
    // value is placed, so both land on the same grid row and the next call takes the row below.
    auto field = [&](int id, const char* caption) {
        fields->addWidget(new QLabel(caption, this), row, 0);
        auto* value = new QLabel(this);
        value->setFrameShape(QFrame::StyledPanel);
        addControl(id, value);
        fields->addWidget(value, row++, 1);
    };
    field(IDC_TOTAL_RUN_TIME, "Total Run Time :");
    field(IDC_ECC_FAIL_COUNT, "ECC Fail Count :");
    field(IDC_PROGRAM_FAIL_COUNT, "Program Fail Count :");
    field(IDC_ERASE_FAIL_COUNT, "Erase Fail Count :");
    field(IDC_TOTAL_FAIL_COUNT, "Total Fail Count :");
    field(IDC_HIGHEST_TEMPERATURE, "Highest Temperature :");
    // Unlike the fixed captions above, this one has an id, because its text changes between MLC
    // and TLC with SettingFlags.IntelL06B.
    auto* startCaption = new QLabel(this);
    addControl(IDC_START_BLOCK_CAPTION, startCaption);
    fields->addWidget(startCaption, row, 0);
    auto* startValue = new QLabel(this);
    addControl(IDC_START_BLOCK, startValue);
    fields->addWidget(startValue, row++, 1);
    side->addLayout(fields);

    auto* thresholds = new QGridLayout;
    // The order here is the order on screen: two per row, so the fourth id (i = 3) goes to row 1,
    // column 1. The loop's 8 must match the number of ids.
    const int thresholdIds[] = {IDC_TLC_ECC_BITS_TH, IDC_SLC_ECC_BITS_TH, IDC_ECC_FAIL_TH,
                                IDC_PROGRAM_FAIL_TH, IDC_ERASE_FAIL_TH,   IDC_COMPARE_FAIL_TH,
                                IDC_TEMPERATURE_TH,  IDC_TOTAL_FAIL_TH};
    for (int i = 0; i < 8; ++i) {
        auto* label = new QLabel(this);
        addControl(thresholdIds[i], label);
        thresholds->addWidget(label, i / 2, i % 2);
    }
    side->addLayout(thresholds);

    auto* resultRow = new QHBoxLayout;
    resultRow->addWidget(new QLabel("RDT Result :", this));
    result_ = new QLabel(this);
    QFont font("MS Sans Serif");
    font.setPixelSize(16);
    font.setWeight(QFont::Black);
    result_->setFont(font);
    addControl(IDC_RESULT, result_);
    resultRow->addWidget(result_, 1);
    side->addLayout(resultRow);

    auto* grid = new QGridLayout;
    // Row 0 and column 0 hold the CE and CH captions, so cells are shifted by one: channel 2, CE 5
    // sits at row 3, column 6. GridId has first ids for eight CEs, which bounds kGridCes.
    for (int ce = 0; ce < rdt::kGridCes; ++ce) {
        grid->addWidget(new QLabel(QString("CE%1").arg(ce), this), 0, ce + 1, Qt::AlignCenter);
    }
    for (int ch = 0; ch < rdt::kGridChannels; ++ch) {
        grid->addWidget(new QLabel(QString("CH%1").arg(ch), this), ch + 1, 0);
        for (int ce = 0; ce < rdt::kGridCes; ++ce) {
            auto* cell = new QLabel(this);
            cell->setFrameShape(QFrame::StyledPanel);
            cell->setAlignment(Qt::AlignCenter);
            cell->setMinimumWidth(28);
            addControl(GridId(ch, ce), cell);
            grid->addWidget(cell, ch + 1, ce + 1);
        }
    }
    side->addLayout(grid);

    settings_ = new QPlainTextEdit(this);
    settings_->setReadOnly(true);
    addControl(IDC_SETTINGS, settings_);
    side->addWidget(settings_, 1);

    onClicked(IDC_SHOW_RDT_RESULT, [this] { OnShowRDTResult(); });
    onClicked(IDC_SAVE_FILE, [this] { OnSaveFile(); });
    onClicked(IDC_SHOW_RETRY, [this] { OnShowRetryInformation(); });
    onClicked(IDC_SAVE_RDT_RESULT, [this] { OnSaveRDTResult(); });
    onClicked(IDC_SAVE_RDT_RETRY, [this] { OnSaveRDTRetry(); });
    // Only a choice by the user reads a drive; filling the list does not.
    connect(port_, qOverload<int>(&QComboBox::activated), this, [this](int) { OnSelchangePort(); });
}

// Puts the page in its empty state without reading a drive. The flags are reset before ClearView,
// because it ends by colouring the result line from resultNotPass_.
void CSelfTestResultPage::OnInitDialog() {
    InitRdtList();
    records_.clear();
    std::fill(std::begin(counts_), std::end(counts_), 0u);
    infoPresent_ = passed_ = resultNotPass_ = false;
    control<QRadioButton>(IDC_SAVE_RDT_RESULT)->setChecked(true);
    control<QRadioButton>(IDC_SAVE_RDT_RETRY)->setChecked(false);
    ClearView();
}

// Switches the table to the fail-record layout, with 11 columns, or 14 when B27RDT is set. It
// leaves records_ alone; the rows are filled by ShowDecoded.
void CSelfTestResultPage::InitRdtList() {
    const int columns = SettingFlags.B27RDT ? 14 : 11;
    // clear() also removes the header items but keeps the table's dimensions, so the rows, columns
    // and captions are all set again below.
    list_->clear();
    list_->setRowCount(0);
    list_->setColumnCount(columns);
    for (int c = 0; c < columns; ++c) {
        list_->setHorizontalHeaderItem(c, new QTableWidgetItem(kRdtColumns[c]));
        list_->setColumnWidth(c, kRdtWidths[c]);
    }
    retryView_ = false;
}

void CSelfTestResultPage::InitRetryList() {
    list_->clear();
    list_->setRowCount(0);
    list_->setColumnCount(6);
    for (int c = 0; c < 6; ++c) {
        list_->setHorizontalHeaderItem(c, new QTableWidgetItem(kRetryColumns[c]));
        list_->setColumnWidth(c, kRetryWidths[c]);
    }
    // While this is set, header clicks do not sort, and ShowRDTResult knows it has to bring the
    // RDT columns back.
    retryView_ = true;
}

// Tries the id as a label first, then as the settings box; an id that is neither gives an empty
// string.
std::string CSelfTestResultPage::FieldText(int id) const {
    if (auto* label = control<QLabel>(id)) return label->text().toStdString();
    if (auto* edit = control<QPlainTextEdit>(id)) return edit->toPlainText().toStdString();
    return {};
}

// Does nothing for an id that is not a label. The settings box is therefore written directly
// through settings_.
void CSelfTestResultPage::SetField(int id, const std::string& text) {
    if (auto* label = control<QLabel>(id)) label->setText(QString::fromStdString(text));
}

// Red for a result that did not pass, blue otherwise. It reads resultNotPass_ at the time of the
// call, so the flag has to be set first.
void CSelfTestResultPage::ShowResultColour() {
    QPalette palette = result_->palette();
    palette.setColor(QPalette::WindowText, resultNotPass_ ? QColor(200, 0, 0) : QColor(0, 0, 200));
    result_->setPalette(palette);
}

// Empties the rows, values and grid, and puts the threshold labels back to captions without
// numbers. It leaves records_ and the flags to the caller, which resets them first so that the
// cleared result line is not coloured red.
void CSelfTestResultPage::ClearView() {
    const bool intel = SettingFlags.IntelL06B != 0;
    list_->setRowCount(0);
    for (int id :
         {IDC_TOTAL_RUN_TIME, IDC_ECC_FAIL_COUNT, IDC_PROGRAM_FAIL_COUNT, IDC_ERASE_FAIL_COUNT,
          IDC_HIGHEST_TEMPERATURE, IDC_TOTAL_FAIL_COUNT, IDC_START_BLOCK, IDC_RESULT}) {
        SetField(id, "");
    }
    SetField(IDC_TLC_ECC_BITS_TH, intel ? "MLC ECC Bit TH :" : "TLC ECC Bit TH :");
    SetField(IDC_SLC_ECC_BITS_TH, "SLC ECC Bit TH : ");
    SetField(IDC_ECC_FAIL_TH, "ECC Fail TH :");
    SetField(IDC_PROGRAM_FAIL_TH, "Prog. Fail TH : ");
    SetField(IDC_ERASE_FAIL_TH, "Erase Fail TH : ");
    SetField(IDC_COMPARE_FAIL_TH, "Comp. Fail TH : ");
    SetField(IDC_TEMPERATURE_TH, "Temperature TH : ");
    SetField(IDC_TOTAL_FAIL_TH, "Total Fail TH : ");
    SetField(IDC_START_BLOCK_CAPTION, intel ? "MLC Start Block : " : "TLC Start Block : ");
    for (int ch = 0; ch < rdt::kGridChannels; ++ch) {
        for (int ce = 0; ce < rdt::kGridCes; ++ce) SetField(GridId(ch, ce), "");
    }
    settings_->clear();
    ShowResultColour();
}

void CSelfTestResultPage::FillPortCombo() {
    // The port being read stays chosen until its handler has ended.
    if (busy_) return;
    port_->clear();
    for (int port = 0; port <= kMaxPorts; ++port) {
        // Skipped ports make the combo index differ from the port number, so the number is stored
        // as item data. With only ports 2 and 5 flagged, indexes 0 and 1 carry 2 and 5.
        if (PortCardFlags[port] != 1) continue;
        std::string text = Format("Port %d", port);
        const DriveId id = PortDriveTable[port];
        // The letter is added only from C upwards, as in "Port 3 ( E: )"; A, B and kNoDriveId
        // leave the plain port name.
        if (id > 'B' && id != kNoDriveId) text += Format(" ( %c: )", id);
        port_->addItem(QString::fromStdString(text), port);
    }
    if (port_->count() > 0) port_->setCurrentIndex(0);
}

// Returns the port number kept in the item data, not the list position; 0 when nothing is
// selected.
int CSelfTestResultPage::SelectedPort() const {
    if (port_->count() == 0 || port_->currentIndex() < 0) return 0;
    return port_->currentData().toInt();
}

void CSelfTestResultPage::OnSelchangePort() {
    const int port = SelectedPort();
    // SelectedPort gives 0 for an empty list, and that must not start a read.
    if (port >= 1 && port <= kMaxPorts) OnShowRDTResult();
}

void CSelfTestResultPage::OnSaveRDTResult() {
    control<QRadioButton>(IDC_SAVE_RDT_RESULT)->setChecked(true);
    control<QRadioButton>(IDC_SAVE_RDT_RETRY)->setChecked(false);
}

void CSelfTestResultPage::OnSaveRDTRetry() {
    control<QRadioButton>(IDC_SAVE_RDT_RETRY)->setChecked(true);
    control<QRadioButton>(IDC_SAVE_RDT_RESULT)->setChecked(false);
}

// The entry for the button and the port list. hold lives until ShowRDTResult has returned, so a
// second click delivered by its message pumping finds busy_ set and is dropped.
void CSelfTestResultPage::OnShowRDTResult() {
    if (busy_) return;
    PageBusy hold(*this, busy_);
    ShowRDTResult();
}

// Reads and shows the selected port's result. It does not test busy_ itself, because
// OnShowRetryInformation calls it with busy_ already held; going through OnShowRDTResult there
// would return at once.
void CSelfTestResultPage::ShowRDTResult() {
    // The old result goes before anything can fail, so an early return leaves a cleared page and
    // not the previous drive's data.
    infoPresent_ = passed_ = resultNotPass_ = false;
    std::fill(std::begin(counts_), std::end(counts_), 0u);
    records_.clear();
    // The retry view's columns do not fit the records: the RDT columns come back.
    if (retryView_) InitRdtList();
    ClearView();
    // The drive reads below block this thread; painting and pumping now makes the cleared page
    // visible before they start.
    repaint();
    PumpMessages();

    // A drive a production run holds is sent nothing; the result line says why.
    if (RunHoldsPort(SelectedPort())) {
        resultNotPass_ = true;
        SetField(IDC_RESULT, RunHoldsPortText(SelectedPort()));
        ShowResultColour();
        return;
    }
    PortDrive drive(kPageOwner);
    if (!OpenPortDrive(drive, SelectedPort())) return Box("Open Drive Fail !!");
    CmdStatus status{};
    uint8_t flashId[1024] = {};
    if (!ReadFlashID(&status, drive.handle(), flashId, sizeof flashId, drive.mode())) {
        return Box("Read Flash ID Fail !!");
    }
    if (!rdt::IspRunning(flashId)) return Box("It's not ISP mode !!");
    const uint32_t sectors = flashId[rdt::kSectorsPerPageAt];
    if (sectors == 0) return Box("Can't get SectorsPerPage information !!");
    // The page size is known in two ways and they must agree: with a page unit of 32 sectors and 2
    // planes, the sector byte must read 64. A mismatch stops here, since the buffer size and the
    // decoding below rest on this number.
    if (rdt::PageUnitFirstBit(flashId[rdt::kPageUnitAt]) * rdt::PlaneCount(flashId) != sectors) {
        return Box("Sector per page count fail !!");
    }
    const uint32_t startBlock = rdt::StartBlock(flashId);
    std::vector<uint8_t> cid(rdt::kCidPageBytes);
    if (!ReadSystemData(&status, drive.handle(), static_cast<uint16_t>(rdt::IspBlock(flashId)), 0,
                        0, rdt::kSystemDataType, cid.data(), rdt::kCidPageBytes, drive.mode())) {
        return Box("Read CID information from ISP block Fail !!");
    }
    // Bit 5 of this CID byte decides whether the retry button and both save choices are visible. A
    // read that fails before this point leaves them as they were.
    const bool retry = (cid[rdt::cid::kRetry] & 0x20) != 0;
    for (int id : {IDC_SHOW_RETRY, IDC_SAVE_RDT_RESULT, IDC_SAVE_RDT_RETRY}) {
        control(id)->setVisible(retry);
    }
    // Sectors are 512 bytes, so 64 sectors make a page of 32768 bytes.
    const uint32_t pageBytes = sectors * 512;
    std::vector<uint8_t> page(pageBytes);
    if (!ReadRDTResult(&status, drive.handle(), page.data(), pageBytes, drive.mode())) {
        return Box("Read RDT Info Fail !!");
    }
    const rdt::Header header = rdt::ReadHeader(page.data(), pageBytes);
    // A page without the signature is an answer, not a read error: it goes to the result line in
    // red instead of a box, and infoPresent_ stays false.
    if (!header.signature) {
        resultNotPass_ = true;
        SetField(IDC_RESULT, "RDT Info is not exist !");
        ShowResultColour();
        return;
    }
    infoPresent_ = true;
    ShowDecoded(page.data(), pageBytes, cid.data(), startBlock);
    PumpMessages();
}

// Fills the page from data already in memory. Limits come from the CID bytes, totals from the
// page's header, and rows and grid from the decoded records. records_ has to be assigned before
// the grid is counted, and resultNotPass_ settled before the colour is set.
void CSelfTestResultPage::ShowDecoded(const uint8_t* page, uint32_t pageBytes, const uint8_t* cid,
                                      uint32_t startBlock) {
    namespace c = rdt::cid;
    const bool intel = SettingFlags.IntelL06B != 0;
    // A limit of 0 means there is none: 0 gives "ECC Fail TH : Don't Care" and 5 gives "ECC Fail
    // TH : 5 counts". The temperature limit is handled apart because its value for no limit is
    // 255.
    auto counts = [](const char* caption, uint8_t value) {
        return value == 0 ? Format("%s : Don't Care", caption)
                          : Format("%s : %d counts", caption, value);
    };
    SetField(IDC_TLC_ECC_BITS_TH,
             Format("%s ECC Bit TH : %d bits", intel ? "MLC" : "TLC", cid[c::kTlcEccBits]));
    SetField(IDC_SLC_ECC_BITS_TH, Format("SLC ECC Bit TH : %d bits", cid[c::kSlcEccBits]));
    SetField(IDC_ECC_FAIL_TH, counts("ECC Fail TH", cid[c::kEccFail]));
    SetField(IDC_PROGRAM_FAIL_TH, counts("Prog. Fail TH", cid[c::kProgramFail]));
    SetField(IDC_ERASE_FAIL_TH, counts("Erase Fail TH", cid[c::kEraseFail]));
    SetField(IDC_COMPARE_FAIL_TH, counts("Comp. Fail TH", cid[c::kCompareFail]));
    SetField(IDC_TEMPERATURE_TH, cid[c::kTemperature] == 255
                                     ? std::string("Temperature TH : Don't Care")
                                     : Format("Temperature TH : %d'C", cid[c::kTemperature]));
    SetField(IDC_TOTAL_FAIL_TH, counts("Total Fail TH", cid[c::kTotalFail]));
    SetField(IDC_START_BLOCK_CAPTION, intel ? "MLC Start Block :" : "TLC Start Block :");
    // Shown in hex and decimal; block 26 reads "0x01A / 26".
    SetField(IDC_START_BLOCK, Format("0x%03X / %u", startBlock, startBlock));

    const rdt::Header h = rdt::ReadHeader(page, pageBytes);
    SetField(IDC_TOTAL_RUN_TIME, Format("%u Secs", h.seconds()));
    SetField(IDC_ECC_FAIL_COUNT, std::to_string(h.ecc));
    SetField(IDC_PROGRAM_FAIL_COUNT, std::to_string(h.program));
    SetField(IDC_ERASE_FAIL_COUNT, std::to_string(h.erase));
    SetField(IDC_TOTAL_FAIL_COUNT, std::to_string(h.total));
    SetField(IDC_HIGHEST_TEMPERATURE, Format("%d'C", h.temperature));

    // Only the records the page holds whole are listed, whatever the counts say.
    records_ = rdt::DecodeRecords(page, pageBytes, startBlock, cid, intel);
    for (const rdt::FailRecord& r : records_) {
        // Counts the listed records by category. These can be lower than the header's totals in
        // the labels above when the page does not hold every record whole.
        ++counts_[r.category];
        AddRecordRow(r, false);
    }

    // A pass needs both: no fail flag, and counts that fit the page. Clear flags alone do not
    // count when the counts cannot be right.
    passed_ = h.flags == 0 && !rdt::CountsBeyondPage(h, pageBytes);
    if (rdt::CountsBeyondPage(h, pageBytes)) {
        resultNotPass_ = true;
        SetField(IDC_RESULT, rdt::kDamagedResultLine);
    } else {
        // Sets resultNotPass_ through the pointer along with the text, so the line and its colour
        // come from the same decision.
        SetField(IDC_RESULT, rdt::ResultLineText(h.flags, cid[c::kTemperature], &resultNotPass_));
    }
    ShowResultColour();
    const rdt::Grid grid = rdt::CountGrid(records_);
    for (int ch = 0; ch < rdt::kGridChannels; ++ch) {
        for (int ce = 0; ce < rdt::kGridCes; ++ce) {
            SetField(GridId(ch, ce), std::to_string(grid[ch][ce]));
        }
    }
    settings_->setPlainText(QString::fromStdString(rdt::PageSettingsText(cid)));
}

// Appends one record as a table row, with cells in kRdtColumns order. rebuilt is false for a
// freshly decoded record and true when OnColumnClickList puts rows back after a sort; with B27RDT
// set, the two forms differ in the Lun, mode and loop cells. r.category indexes kItems, so it must
// be 0 (ECC), 1 (program) or 2 (erase).
void CSelfTestResultPage::AddRecordRow(const rdt::FailRecord& r, bool rebuilt) {
    static const char* const kItems[3] = {"ECC Fail ", "Program Fail ", "Erase Fail "};
    const bool b27 = SettingFlags.B27RDT != 0;
    std::vector<std::string> cells = {
        kItems[r.category] + std::to_string(r.numberInRun),
        rdt::RegionText(r.region),
        Format("0x%03X / %u", r.block, r.block),
        r.category == 2 ? std::string("NA") : Format("0x%03X / %u", r.page, r.page),
        rdt::FailReasonText(r.reason),
        std::to_string(r.eccBits),
        std::to_string(r.channel),
        std::to_string(r.ce),
        rebuilt && b27 ? std::string("N/A") : std::to_string(r.lun),
        std::to_string(r.plane),
        std::to_string(r.seconds),
    };
    if (b27) {
        if (rebuilt) {
            std::string modes;
            // Lists the set bits among the low four as digits 1 to 4: mode 5 (binary 0101) gives
            // "13", and mode 0 leaves the cell empty. The shift binds tighter than the &, so no
            // brackets are needed.
            for (int bit = 0; bit < 4; ++bit) {
                if (r.mode >> bit & 1) modes += static_cast<char>('1' + bit);
            }
            cells.push_back(modes);
            cells.push_back(std::to_string(r.slcLoop));
            cells.push_back(std::to_string(r.tlcLoop));
        } else {
            cells.push_back(r.mode >= 1 && r.mode <= 4 ? std::to_string(r.mode) : "N/A");
            cells.push_back(LoopText(r.slcLoop));
            cells.push_back(LoopText(r.tlcLoop));
        }
    }
    const int row = list_->rowCount();
    list_->insertRow(row);
    // Cells past the table's last column are dropped, which keeps setItem within the layout
    // InitRdtList made.
    for (size_t c = 0; c < cells.size() && static_cast<int>(c) < list_->columnCount(); ++c) {
        list_->setItem(row, static_cast<int>(c),
                       new QTableWidgetItem(QString::fromStdString(cells[c])));
    }
}

// Sorts inside each category, so ECC, program and erase fails stay in three blocks in that order
// whatever the column. Column 0 only names the category and running number and is not sortable.
// The retry layout is refused because SortKey's columns do not fit it.
void CSelfTestResultPage::OnColumnClickList(int column) {
    const int last = SettingFlags.B27RDT ? 13 : 10;
    if (retryView_ || column < 1 || column > last || list_->rowCount() == 0) return;
    std::vector<rdt::FailRecord> byCategory[3];
    for (const rdt::FailRecord& r : records_) byCategory[r.category].push_back(r);
    for (int category = 0; category < 3; ++category) {
        // Erase fails have no page: they keep their order for the page column.
        if (category == 2 && column == 3) continue;
        BubbleSort(byCategory[category], column);
    }
    // records_ is rebuilt in the order shown, so the next sort starts from it: after sorting by CE
    // and then by block, records of the same block are still in CE order.
    records_.clear();
    list_->setRowCount(0);
    for (const auto& run : byCategory) {
        for (const rdt::FailRecord& r : run) {
            records_.push_back(r);
            AddRecordRow(r, true);
        }
    }
}

// Shows the retry tables, or falls back to the RDT result when they cannot be read. InitRetryList
// has set retryView_ by then, so ShowRDTResult restores its own columns.
void CSelfTestResultPage::OnShowRetryInformation() {
    if (busy_) return;
    PageBusy hold(*this, busy_);
    InitRetryList();
    if (!ReadRDTRetryInfo()) ShowRDTResult();
}

// Reads one retry table per plane of each fitted CE, writes it to its own file and adds its rows
// to the table. Returns 1 when all were read and 0 after telling the user why not; rows and files
// from before the failure remain. The caller must have called InitRetryList, since the six columns
// are taken as present.
int CSelfTestResultPage::ReadRDTRetryInfo() {
    list_->setRowCount(0);
    const int port = SelectedPort();
    // serialOfPort may be unset, and port 0 means no selection; either way FileStem gets an empty
    // serial.
    const std::string stem =
        rdt::FileStem(serialOfPort && port >= 1 ? serialOfPort(port) : std::string());
    const std::string folder = ProgramFolder() + "\\RDT File\\RDTRetry";
    platform::fs::CreateDirectories(folder);

    if (RunHoldsPort(port)) {
        Box(RunHoldsPortText(port));
        return 0;
    }
    PortDrive drive(kPageOwner);
    if (!OpenPortDrive(drive, port)) {
        Box("Open Drive Fail !!");
        return 0;
    }
    CmdStatus status{};
    uint8_t flashId[512] = {};
    if (!ReadFlashID(&status, drive.handle(), flashId, sizeof flashId, drive.mode())) {
        Box("Read Flash ID Fail !!");
        return 0;
    }
    const int planes = static_cast<int>(rdt::PlaneCount(flashId));
    std::vector<uint8_t> table(rdt::kRetryTableBytes);
    // The flash ID holds 32 slots of 8 bytes, four channels to a CE. Slot 13 is CE 3, channel 1,
    // with its maker code 104 bytes after kMakerCodesAt. Slots without a known maker code are
    // passed over.
    for (int slot = 0; slot < 32; ++slot) {
        if (!rdt::IsRetryMaker(flashId[rdt::kMakerCodesAt + 8 * slot])) continue;
        const int ce = slot / 4, channel = slot % 4;
        for (int plane = 0; plane < planes; ++plane) {
            // One buffer serves all planes; clearing it keeps the last plane's bytes from passing
            // as this one's.
            std::fill(table.begin(), table.end(), 0);
            // The leading :: is needed: inside this method the plain name finds the member itself,
            // not the device call.
            if (!::ReadRDTRetryInfo(&status, drive.handle(), table.data(), rdt::kRetryTableBytes,
                                    static_cast<uint8_t>(channel), static_cast<uint8_t>(ce),
                                    static_cast<uint8_t>(plane), drive.mode())) {
                Box("Read RDT Retry Information Fail !!");
                return 0;
            }
            // Tested before the file is written, so a reply that is not a retry table leaves no
            // file. It ends the whole read, as the message concerns the drive's firmware and not
            // one plane.
            if (rdt::RetryReplyEchoes(table.data())) {
                Box("The device RDT FW doesn't support RDT retry function!\r\nPlease contact with "
                    "AE/FAE to update RDT FW and do RDT again!",
                    "Fail", ui::MB_ICONERROR);
                return 0;
            }
            const std::string path = folder + Format("\\%s_RDTRetryCH%dCE%dPlane%d.bin",
                                                     stem.c_str(), channel, ce, plane);
            // The string is built from iterators, so zero bytes in the binary table are kept and
            // the full length is written.
            if (!platform::fs::WriteFileAtomic(path, std::string(table.begin(), table.end()))) {
                // The list still shows the table; only its copy on disk is missing.
                platform::debug::OutputDebugStringF("[ReadRDTRetryInfo]: Can't create %s",
                                                    path.c_str());
            }
            for (const rdt::RetryRow& cells : rdt::RetryRows(table.data(), channel, ce, plane)) {
                const int row = list_->rowCount();
                list_->insertRow(row);
                for (int c = 0; c < 6; ++c) {
                    list_->setItem(row, c, new QTableWidgetItem(QString::fromStdString(cells[c])));
                }
            }
        }
    }
    return 1;
}

// Builds the text file from the table on screen, not from the drive, so it is meant to follow a
// successful ReadRDTRetryInfo. Returns 1 when the file was written and 0 when it was not.
int CSelfTestResultPage::SaveRDTRetryInformation() {
    std::vector<rdt::RetryRow> rows;
    for (int r = 0; r < list_->rowCount(); ++r) {
        rdt::RetryRow row;
        for (int c = 0; c < 6; ++c) {
            const QTableWidgetItem* item = list_->item(r, c);
            // A cell without an item is saved as empty text, so the row keeps its six fields.
            row[c] = item ? item->text().toStdString() : std::string();
        }
        rows.push_back(row);
    }
    const int port = SelectedPort();
    const std::string stem =
        rdt::FileStem(serialOfPort && port >= 1 ? serialOfPort(port) : std::string());
    const std::string path = ProgramFolder() + "\\RDT File\\" + stem + "_RDTRetryInformation.txt";
    if (!platform::fs::WriteFileAtomic(path, rdt::RetryInformationText(rows))) {
        Box("Save RDT Retry Information File Fail!!\n", "FAIL", ui::MB_ICONERROR);
        return 0;
    }
    Box("Save RDT Retry Information File completely!!\n");
    return 1;
}

// The two choices differ in reach: the RDT result is saved for all listed ports, the retry
// information only for the selected one.
void CSelfTestResultPage::OnSaveFile() {
    if (busy_) return;
    if (control<QRadioButton>(IDC_SAVE_RDT_RESULT)->isChecked()) {
        ReadPortRDTResult();
        return;
    }
    // The retry rows pass through the table on their way to the file, so its layout must be
    // switched before the read.
    InitRetryList();
    // A failed read leaves nothing to save: the old file stays as it was.
    if (ReadRDTRetryInfo()) SaveRDTRetryInformation();
}

// Saves a report for each port in the list. A drive that cannot be opened or read ends the whole
// run, and later ports are not tried. A port held by a production run, a page without the
// signature or a file that cannot be written affects that port only, and the loop goes on.
void CSelfTestResultPage::ReadPortRDTResult() {
    if (port_->count() == 0) return Box("NO Drive on Port!!");
    const std::string folder = ProgramFolder() + "\\RDT File";
    platform::fs::CreateDirectories(folder);
    bool allSaved = true;
    std::vector<uint8_t> eraseCounts(rdt::kEraseCountBytes);
    for (int item = 0; item < port_->count(); ++item) {
        const int port = port_->itemData(item).toInt();
        if (port < 1 || port > kMaxPorts) return Box("Invalid Port Index !!");
        // The run's drive is left alone; the other ports are saved all the same.
        if (RunHoldsPort(port)) {
            allSaved = false;
            Box(RunHoldsPortText(port));
            continue;
        }
        PortDrive drive(kPageOwner);
        if (!OpenPortDrive(drive, port))
            return Box(Format("Can't open Port-%d device handle.", port));
        CmdStatus status{};
        uint8_t flashId[1024] = {};
        if (!ReadFlashID(&status, drive.handle(), flashId, sizeof flashId, drive.mode())) {
            return Box(Format("Port-%d: Read Flash ID Fail", port));
        }
        const uint32_t sectors =
            rdt::PageUnitHighestBit(flashId[rdt::kPageUnitAt]) * rdt::PlaneCount(flashId);
        // Zero here, from either factor, would make an empty page buffer, so it is refused before
        // any sizes are derived.
        if (sectors == 0) {
            return Box(Format("Port-%d: Can't get SectorsPerPage information !! ", port));
        }
        if (!rdt::IspRunning(flashId)) return Box(Format("Port-%d: It's not ISP mode !! ", port));
        std::vector<uint8_t> cid(rdt::kCidReportBytes);
        if (!ReadSystemData(&status, drive.handle(), static_cast<uint16_t>(rdt::IspBlock(flashId)),
                            0, 0, rdt::kSystemDataType, cid.data(), rdt::kCidReportBytes,
                            drive.mode())) {
            return Box(Format("Port-%d: Read CID information from ISP block Fail !! ", port));
        }
        uint8_t parameter[512];
        if (!ReadParameter(&status, drive.handle(), parameter, drive.mode())) {
            return Box(Format("Port-%d: Read Parameter information Fail !! ", port));
        }
        // Each drive's page has its own size: the buffer is made for this one.
        const uint32_t pageBytes = sectors * 512;
        std::vector<uint8_t> page(pageBytes);
        if (!ReadRDTResult(&status, drive.handle(), page.data(), pageBytes, drive.mode())) {
            return Box(Format("Port-%d: Read RDT Result Fail !! ", port));
        }
        if (!rdt::ReadHeader(page.data(), pageBytes).signature) {
            // Closed before the box, so the drive is not kept open while the message waits for the
            // user.
            drive.Close();
            Box(Format("Port-%d: No RDT Info so it will not save file!! ", port));
            continue;
        }
        // This buffer is shared by all ports, so the previous drive's counts are cleared before
        // the read.
        std::fill(eraseCounts.begin(), eraseCounts.end(), 0);
        if (!ReadRDTInfo(&status, drive.handle(), eraseCounts.data(), rdt::kEraseCountBytes,
                         drive.mode())) {
            return Box(Format("Port-%d: Read Erase Counts Info Fail !! ", port));
        }
        // All data is in memory by now; the drive is let go before the files are written and any
        // box is shown.
        drive.Close();
        // Carries plain pointers into page, eraseCounts and cid, so it is valid only within this
        // pass of the loop, where the report is written.
        rdt::ReportInput in;
        in.page = page.data();
        in.pageBytes = pageBytes;
        in.eraseCounts = eraseCounts.data();
        in.cid = cid.data();
        in.blockCount = rdt::BlockCount(flashId);
        in.startBlock = rdt::StartBlock(flashId);
        in.intelL06B = SettingFlags.IntelL06B != 0;
        in.b27Rdt = SettingFlags.B27RDT != 0;
        const std::string stem = rdt::FileStem(serialOfPort ? serialOfPort(port) : std::string());
        // The report consists of several files; the result names the one that failed. A failure
        // clears allSaved and the next port still gets its turn.
        switch (rdt::SaveRDTReport(folder, stem, in)) {
            case rdt::SaveResult::kSaved:
                break;
            case rdt::SaveResult::kTextFailed:
                allSaved = false;
                Box("It can't create RDT file!!\n");
                break;
            case rdt::SaveResult::kBinFailed:
                allSaved = false;
                Box("It can't create RDT bin file!!\n");
                break;
            case rdt::SaveResult::kEraseCountFailed:
                allSaved = false;
                Box("It can't create RDT erase count file!!\n");
                break;
        }
    }
    // A port whose files could not be made has said so; no "completely" after it.
    if (allSaved) Box("Save RDT file completely!!\n");
}

// Reads one block's data for each plane and packs the planes one after another into out. Returns 1
// on success and 0 after a message; planes copied before a failed command stay in out. ispCid must
// hold at least 562 bytes, as bytes 560 and 561 go into the command.
int CSelfTestResultPage::ReadMarkBadInfo(DriveHandle handle, const uint8_t* flashId,
                                         const uint8_t* ispCid, uint16_t block, uint8_t* out,
                                         size_t outBytes) {
    const uint32_t unit = rdt::PageUnitFirstBit(flashId[rdt::kPageUnitAt]);
    // The plane goes in bits 6-7 of the mode byte: four at most.
    const uint32_t planes = std::min<uint32_t>(rdt::PlaneCount(flashId), 4);
    const size_t planeBytes = static_cast<size_t>(unit) * 512;
    // Every plane's data lands in out: a unit or plane count beyond it would
    // write past its end.
    if (unit == 0 || planeBytes * planes > outBytes) {
        Box("Can't allocate memory to read MarkBad information !!");
        return 0;
    }
    // The reply has one sector more than the plane's data, matching the unit + 1 sectors asked for
    // in cmd[11]. The nothrow form returns null when memory runs out, which the test below turns
    // into a message.
    std::unique_ptr<uint8_t[]> reply(new (std::nothrow) uint8_t[planeBytes + 512]);
    if (!reply) {
        Box("Can't allocate memory to read MarkBad information !!");
        return 0;
    }
    for (uint32_t plane = 0; plane < planes; ++plane) {
        uint8_t cmd[16] = {0xF0, 0x33, ispCid[560], ispCid[561]};
        // The shift comes before the |, so the plane lands above the fixed bits: plane 1 gives
        // 0x55 and plane 3 gives 0xD5.
        cmd[8] = static_cast<uint8_t>(0x15 | plane << 6);
        // The block number goes high byte first: 0x0123 is sent as 0x01, 0x23.
        cmd[9] = static_cast<uint8_t>(block >> 8);
        cmd[10] = static_cast<uint8_t>(block);
        cmd[11] = static_cast<uint8_t>(unit + 1);
        if (!VendorCmdRead7081(0, nullptr, nullptr, handle, reply.get(),
                               static_cast<uint32_t>(planeBytes + 512), cmd)) {
            Box("Read RunTime Bad information fail !!");
            return 0;
        }
        // Copies only the plane's own bytes and leaves out the extra last sector, so the planes
        // lie in out without gaps.
        std::memcpy(out + plane * planeBytes, reply.get(), planeBytes);
    }
    return 1;
}
