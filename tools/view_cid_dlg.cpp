// The engineers' debug dialog: its frame (port, Arg.set, command files,
// buffer size, extended window, duplicate view) and "Read Flash ID".
#include "tools/view_cid_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMoveEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "controls/hex_edit.h"
#include "devio/drive_scan.h"
#include "devio/vendor_wrappers.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "state/run_state.h"
#include "state/setting_flags.h"
#include "ui/prompter.h"

namespace {

constexpr const char* kFlashSection = "ARGFlashRW";
constexpr const char* kCmdSection = "ARG";
constexpr int kFlashArgs = 10;
constexpr int kCmdArgs = 16;
// A docked view counts as docked from 19 pixels left of the dialog's right
// edge to 20 pixels right of it.
constexpr int kDockLeft = 19, kDockRight = 20;

QString Key(const char* prefix, int i) {
    return QString("%1%2").arg(prefix).arg(i);
}

}  // namespace

// ---- CDuplicateDataDlg ----

CDuplicateDataDlg::CDuplicateDataDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("Duplicate Data");
    auto* layout = new QVBoxLayout(this);
    hex_ = new controls::CHexEdit(this);
    hex_->setMinimumSize(560, 400);
    addControl(IDC_HEX, hex_);
    layout->addWidget(hex_);
}

CDuplicateDataDlg::~CDuplicateDataDlg() = default;

void CDuplicateDataDlg::ShowData(const uint8_t* buffer, int length, int row) {
    hex_->SetOptions(true, true, true, true);
    hex_->SetData(buffer, length, row * 16);
    hex_->viewport()->update();
}

void CDuplicateDataDlg::CancelDialog() {
    close();
}

// ---- CViewCidDlg: construction ----

CViewCidDlg::CViewCidDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("View CID");
    BuildLayout();
}

CViewCidDlg::~CViewCidDlg() {
    ClosePortDevice();
    if (duplicate_ != nullptr) {
        duplicate_->CancelDialog();
        delete duplicate_;
        duplicate_ = nullptr;
    }
    if (!argFile_.empty()) WriteArg(kCmdSection, "PORTIDX", QString::number(portIndex_));
}

QLineEdit* CViewCidDlg::AddEdit(int id, int maxLength) {
    auto* edit = new QLineEdit(this);
    if (maxLength > 0) edit->setMaxLength(maxLength);
    addControl(id, edit);
    return edit;
}

QPushButton* CViewCidDlg::AddButton(int id, const char* caption, void (CViewCidDlg::*handler)()) {
    auto* button = new QPushButton(caption, this);
    button->setAutoDefault(false);
    addControl(id, button);
    if (handler != nullptr) onClicked(id, [this, handler] { (this->*handler)(); });
    return button;
}

void CViewCidDlg::BuildLayout() {
    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    outer->addLayout(left, 1);

    // Port, Read Flash ID, buffer size, offset, extend, exit.
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Port :", this));
    portEdit_ = AddEdit(IDC_PORT_EDIT);
    portEdit_->setValidator(new QIntValidator(0, 16, portEdit_));
    portEdit_->setFixedWidth(40);
    connect(portEdit_, &QLineEdit::textChanged, this,
            [this](const QString& text) { portIndex_ = text.toInt(); });
    top->addWidget(portEdit_);
    auto* read = AddButton(ui::IDOK, "Read Flash ID", nullptr);
    connect(read, &QPushButton::clicked, this, &ui::Dialog::accept);
    top->addWidget(read);
    top->addWidget(new QLabel("Buffer", this));
    bufferSize_ = new QComboBox(this);
    addControl(IDC_BUFFER_SIZE, bufferSize_);
    top->addWidget(bufferSize_);
    top->addWidget(new QLabel("Offset", this));
    auto* offset = AddEdit(IDC_OFFSET);
    offset->setFixedWidth(60);
    top->addWidget(offset);
    auto* offset2 = AddEdit(IDC_OFFSET2);
    offset2->hide();
    top->addWidget(AddButton(IDC_DUPLICATE, "<<", &CViewCidDlg::OnButtonDuplicateData));
    top->addStretch(1);
    extend_ = AddButton(IDC_EXTEND, ">>", &CViewCidDlg::OnButtonExtend);
    top->addWidget(extend_);
    auto* exit = AddButton(ui::IDCANCEL, "Exit", nullptr);
    connect(exit, &QPushButton::clicked, this, &ui::Dialog::reject);
    top->addWidget(exit);
    left->addLayout(top);

    // The flash address row with its steppers.
    auto* addressBox = new QGroupBox("Flash address (hex)", this);
    auto* address = new QGridLayout(addressBox);
    const struct {
        int id;
        const char* label;
        int down;
    } fields[] = {{IDC_BLOCK, "Block", IDC_BLOCK_DOWN},
                  {IDC_PAGE, "Page", IDC_PAGE_DOWN},
                  {IDC_CHUNK, "Chunk", IDC_CHUNK_DOWN},
                  {IDC_RETRY, "Retry", IDC_RETRY_DOWN},
                  {IDC_INTLV, "Intlv", 0},
                  {IDC_GP, "G.P", IDC_GP_DOWN},
                  {IDC_OPTION, "Option", 0}};
    int column = 0;
    for (const auto& f : fields) {
        address->addWidget(new QLabel(f.label, addressBox), 0, column, 1, 2, Qt::AlignCenter);
        auto* edit = AddEdit(f.id, f.id == IDC_RETRY ? 2 : 10);
        edit->setFixedWidth(70);
        address->addWidget(edit, 1, column, 1, 2);
        if (f.down != 0) {
            auto* down = AddButton(f.down, "<", nullptr);
            auto* up = AddButton(f.down + 1, ">", nullptr);
            down->setFixedWidth(34);
            up->setFixedWidth(34);
            address->addWidget(down, 2, column);
            address->addWidget(up, 2, column + 1);
        }
        column += 2;
    }
    for (int id = IDC_BLOCK_HIGH; id < IDC_OPTION; ++id) AddEdit(id, 10)->hide();
    onClicked(IDC_BLOCK_DOWN, [this] { OnStepBlock(-1); });
    onClicked(IDC_BLOCK_UP, [this] { OnStepBlock(1); });
    onClicked(IDC_PAGE_DOWN, [this] { OnStepPage(-1); });
    onClicked(IDC_PAGE_UP, [this] { OnStepPage(1); });
    onClicked(IDC_CHUNK_DOWN, [this] { OnStepChunk(-1); });
    onClicked(IDC_CHUNK_UP, [this] { OnStepChunk(1); });
    onClicked(IDC_RETRY_DOWN, [this] { OnStepRetry(-1); });
    onClicked(IDC_RETRY_UP, [this] { OnStepRetry(1); });
    onClicked(IDC_GP_DOWN, [this] { OnStepGlobalPage(-1); });
    onClicked(IDC_GP_UP, [this] { OnStepGlobalPage(1); });
    left->addWidget(addressBox);

    // The flash tools.
    auto* tools = new QGridLayout;
    const struct {
        int id;
        const char* caption;
        void (CViewCidDlg::*handler)();
    } flashButtons[] = {
        {IDC_READ_FLASH, "Read Flash", &CViewCidDlg::OnButtonReadFlash},
        {IDC_WRITE_FLASH, "Write Flash", &CViewCidDlg::OnButtonWriteFlash},
        {IDC_ERASE_FLASH, "Erase Flash", &CViewCidDlg::OnButtonEraseFlash},
        {IDC_PAGE_TRANS, "Page Trans", &CViewCidDlg::OnButtonPageTrans},
        {IDC_WRITE_BLOCK, "Write Block", &CViewCidDlg::WriteBlockFromFile},
        {IDC_READ_PAR, "Read PAR", &CViewCidDlg::ReadInfoBlock},
        {IDC_ERASE_INFO, "Erase Info", &CViewCidDlg::EraseInfoBlock},
        {IDC_ERASE_ALL, "Erase All", &CViewCidDlg::EraseAllBlocks},
        {IDC_WRITE_MEM, "Write Mem", &CViewCidDlg::OnButtonWriteMem},
        {IDC_READ_SFR, "Read SFR", &CViewCidDlg::OnButtonReadSFR},
        {IDC_WRITE_WPRO, "Write WPRO", &CViewCidDlg::OnButtonWriteWPRO},
        {IDC_SET, "Set", &CViewCidDlg::OnButtonSet},
    };
    int n = 0;
    for (const auto& b : flashButtons) {
        tools->addWidget(AddButton(b.id, b.caption, b.handler), n / 6, n % 6);
        ++n;
    }
    auto* options = new QHBoxLayout;
    auto check = [&](int id, const char* caption) {
        auto* box = new QCheckBox(caption, this);
        addControl(id, box);
        options->addWidget(box);
        return box;
    };
    auto* dieBase = check(IDC_DIE_BASE, "Die-Base");
    auto* tlc = check(IDC_TLC, "TLC");
    check(IDC_CHECK2, "Check2")->hide();
    connect(dieBase, &QCheckBox::toggled, this,
            [this](bool on) { control(IDC_WRITE_FLASH)->setEnabled(!on); });
    connect(tlc, &QCheckBox::toggled, this,
            [this](bool on) { control(IDC_CMP_TLC)->setEnabled(on); });
    connect(control<QCheckBox>(IDC_CHECK2), &QCheckBox::toggled, this,
            [this](bool on) { check2_ = on ? 17 : 16; });
    options->addWidget(new QLabel("SoftMode", this));
    auto* softMode = new QComboBox(this);
    addControl(IDC_SOFT_MODE, softMode);
    options->addWidget(softMode);
    options->addWidget(new QLabel("StepSZ", this));
    auto* stepSz = new QComboBox(this);
    addControl(IDC_STEP_SZ, stepSz);
    options->addWidget(stepSz);
    options->addWidget(new QLabel("StPage", this));
    AddEdit(IDC_START_PAGE, 10)->setFixedWidth(60);
    options->addWidget(control(IDC_START_PAGE));
    options->addWidget(new QLabel("EndPg", this));
    AddEdit(IDC_END_PAGE, 10)->setFixedWidth(60);
    options->addWidget(control(IDC_END_PAGE));
    options->addStretch(1);
    auto* toolBox = new QGroupBox("Flash", this);
    auto* toolColumn = new QVBoxLayout(toolBox);
    toolColumn->addLayout(tools);
    toolColumn->addLayout(options);
    left->addWidget(toolBox);
    AddDumpControls(left);

    // The hidden controls of the template.
    for (int i = 0; i < 5; ++i) {
        static const char* captions[] = {"1K", "2K", "4K", "8K", "16K"};
        auto* button = AddButton(IDC_BUFFER_1K + i, captions[i], nullptr);
        button->setCheckable(true);
        button->hide();
        onClicked(IDC_BUFFER_1K + i, [this, i] { OnBufferButton(i); });
    }
    AddButton(IDC_CALCULATE, "Calculate Addr", &CViewCidDlg::OnButtonCalculateAddr)->hide();
    AddEdit(IDC_CALC_ADDR, 8)->hide();
    addControl(IDC_CALC_RESULT, new QLabel(this));
    control(IDC_CALC_RESULT)->hide();
    AddButton(IDC_FORMAT_NTFS, "Format NTFS", &CViewCidDlg::OnButtonFormatNTFS)->hide();

    hex_ = new controls::CHexEdit(this);
    hex_->setMinimumSize(620, 300);
    addControl(IDC_HEX_VIEW, hex_);
    left->addWidget(hex_, 1);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    addControl(IDC_PROGRESS, progress_);
    left->addWidget(progress_);

    // The extended window: typed command blocks, sectors, files, firmware.
    extendedPanel_ = new QWidget(this);
    auto* right = new QVBoxLayout(extendedPanel_);
    right->setContentsMargins(0, 0, 0, 0);
    auto* cmdBox = new QGroupBox("Command block (hex)", extendedPanel_);
    auto* cmdGrid = new QGridLayout(cmdBox);
    for (int i = 0; i < kCmdArgs; ++i) {
        cmdGrid->addWidget(new QLabel(QString::number(i), cmdBox), (i / 8) * 2, i % 8,
                           Qt::AlignCenter);
        auto* edit = AddEdit(IDC_CMD_ARG0 + i, 64);
        edit->setFixedWidth(44);
        cmdGrid->addWidget(edit, (i / 8) * 2 + 1, i % 8);
    }
    const struct {
        int id;
        const char* caption;
        void (CViewCidDlg::*handler)();
    } cmdButtons[] = {
        {IDC_SCSI_READ, "SCSI Read", &CViewCidDlg::OnButtonSCSIRead},
        {IDC_SCSI_WRITE, "SCSI Write", &CViewCidDlg::OnButtonSCSIWrite},
        {IDC_SAVE_CMD, "Save CMD", &CViewCidDlg::OnButtonSaveCmd},
        {IDC_LOAD_CMD, "Load CMD", &CViewCidDlg::OnButtonLoadCmd},
    };
    n = 0;
    for (const auto& b : cmdButtons) {
        cmdGrid->addWidget(AddButton(b.id, b.caption, b.handler), 4, n * 2, 1, 2);
        ++n;
    }
    right->addWidget(cmdBox);

    auto* sectorBox = new QGroupBox("Sectors", extendedPanel_);
    auto* sectors = new QGridLayout(sectorBox);
    sectors->addWidget(new QLabel("LBA", sectorBox), 0, 0);
    sectors->addWidget(AddEdit(IDC_LBA, 10), 0, 1);
    sectors->addWidget(new QLabel("Count", sectorBox), 0, 2);
    sectors->addWidget(AddEdit(IDC_COUNT, 10), 0, 3);
    sectors->addWidget(AddButton(IDC_L_WRITE, "L Write", &CViewCidDlg::OnButtonLWrite), 1, 0);
    sectors->addWidget(AddButton(IDC_L_READ, "L Read", &CViewCidDlg::OnButtonLRead), 1, 1);
    sectors->addWidget(AddButton(IDC_TRANS_LBA, "TransLBA", &CViewCidDlg::OnButtonTransLBA), 1, 2);
    auto* result = new QLabel(sectorBox);
    addControl(IDC_RESULT_TEXT, result);
    sectors->addWidget(result, 1, 3);
    right->addWidget(sectorBox);

    auto* dataBox = new QGroupBox("Data", extendedPanel_);
    auto* bytes = new QGridLayout(dataBox);
    bytes->addWidget(new QLabel("Fill", dataBox), 0, 0);
    bytes->addWidget(AddEdit(IDC_FILL, 4), 0, 1);
    bytes->addWidget(AddButton(IDC_FILL_DATA, "Fill Data", &CViewCidDlg::OnButtonFillData), 0, 2);
    bytes->addWidget(AddButton(IDC_CHECKSUM, "CheckSum", &CViewCidDlg::OnButtonCheckSum), 0, 3);
    bytes->addWidget(AddButton(IDC_OPEN_FILE, "Open File", &CViewCidDlg::OnButtonOpenFile), 1, 0);
    bytes->addWidget(AddButton(IDC_SAVE_FILE, "Save File", &CViewCidDlg::OnButtonSaveFile), 1, 1);
    bytes->addWidget(new QLabel("DRAM Addr", dataBox), 1, 2);
    bytes->addWidget(AddEdit(IDC_DRAM_ADDR, 8), 1, 3);
    right->addWidget(dataBox);

    auto* fwBox = new QGroupBox("Firmware", extendedPanel_);
    auto* fw = new QGridLayout(fwBox);
    const struct {
        int id;
        const char* caption;
        void (CViewCidDlg::*handler)();
    } fwButtons[] = {
        {IDC_JUMP_ROMCODE, "Jump Romcode", &CViewCidDlg::OnButtonJumpRomcode},
        {IDC_RESET_CPU, "Reset CPU", &CViewCidDlg::OnButtonResetCPU},
        {IDC_DL_SHIM, "DL Shim", &CViewCidDlg::OnButtonDLShim},
        {IDC_DL_MPISP, "DL MPISP", &CViewCidDlg::OnButtonDLMPISP},
        {IDC_DL_AE_MPISP, "DL AE MPISP", &CViewCidDlg::OnButtonDLAEMPISP},
        {IDC_DOWNLOAD_ISP, "Download ISP", &CViewCidDlg::OnButtonDownloadISP},
        {IDC_DL_DRAMSET, "DL DramSet", &CViewCidDlg::OnButtonDLDramSet},
        {IDC_DL_PRETEST, "DL Pretest", &CViewCidDlg::OnButtonDLPretest},
        {IDC_DUMP_ISP, "Dump ISP", &CViewCidDlg::OnButtonDumpISP},
        {IDC_CHUNK_ECC, "Chunk ECC", &CViewCidDlg::OnButtonChunkECC},
        {IDC_CHANGE_SMART, "Change Smart Data", &CViewCidDlg::OnButtonChangeSmartData},
        {IDC_PRETEST, "Pretest", nullptr},
    };
    n = 0;
    for (const auto& b : fwButtons) {
        fw->addWidget(AddButton(b.id, b.caption, b.handler), n / 4, n % 4);
        ++n;
    }
    auto* cmpTlc = new QPushButton("Cmp TLC", fwBox);
    addControl(IDC_CMP_TLC, cmpTlc);
    fw->addWidget(cmpTlc, n / 4, n % 4);
    right->addWidget(fwBox);

    auto* ccBox = new QGroupBox("Copy && Cmp", extendedPanel_);
    auto* cc = new QGridLayout(ccBox);
    const struct {
        int id;
        const char* label;
    } ccFields[] = {{IDC_START_BLOCK, "Start Block"},
                    {IDC_END_BLOCK, "End Block"},
                    {IDC_CC_START_PAGE, "Start Page"},
                    {IDC_CC_END_PAGE, "End Page"},
                    {IDC_TEST_LOOP, "Loop"}};
    n = 0;
    for (const auto& f : ccFields) {
        cc->addWidget(new QLabel(f.label, ccBox), 0, n);
        cc->addWidget(AddEdit(f.id, 10), 1, n);
        ++n;
    }
    right->addWidget(ccBox);
    BuildTestsPanel(right);

    tree_ = new QTreeWidget(extendedPanel_);
    tree_->setHeaderHidden(true);
    addControl(IDC_TREE, tree_);
    right->addWidget(tree_, 1);
    outer->addWidget(extendedPanel_);
    extendedPanel_->hide();
}

// ---- initialisation and the first paint ----

bool CViewCidDlg::OnInitDialog() {
    control<QLineEdit>(IDC_RETRY)->setMaxLength(2);
    control<QLineEdit>(IDC_FILL)->setMaxLength(4);
    control<QLineEdit>(IDC_DRAM_ADDR)->setMaxLength(8);
    transportMode_ = kTransportScsi;
    control(IDC_CMP_TLC)->setEnabled(control<QCheckBox>(IDC_TLC)->isChecked());
    auto* softMode = control<QComboBox>(IDC_SOFT_MODE);
    auto* stepSz = control<QComboBox>(IDC_STEP_SZ);
    softMode->clear();
    stepSz->clear();
    for (int i = 0; i <= 3; ++i) softMode->addItem(QString::asprintf("%d", i));
    for (int i = 0; i <= 8; ++i) stepSz->addItem(QString::asprintf("%d", i));
    softMode->setCurrentIndex(0);
    stepSz->setCurrentIndex(0);
    argFile_ = platform::fs::ProgramFolder() + "\\VUV_IR\\Arg.set";
    // The signed downloads need the signing library, bound only with Vavira.
    const bool vavira = SettingFlags.Vavira != 0;
    control(IDC_DL_DRAMSET)->setVisible(vavira);
    control(IDC_DL_PRETEST)->setVisible(vavira);
    return true;
}

int CViewCidDlg::DoModal() {
    OnInitDialog();
    // The first paint's work, done before the window shows, so that nothing
    // pressed early meets fields that are not loaded yet.
    FirstPaint();
    return exec();
}

void CViewCidDlg::paintEvent(QPaintEvent* e) {
    if (!painted_) FirstPaint();
    ui::Dialog::paintEvent(e);
}

QString CViewCidDlg::ReadArg(const char* section, const char* key, const char* fallback) const {
    char text[256] = {};
    platform::GetPrivateProfileString(section, key, fallback, text, sizeof text, argFile_.c_str());
    return QString::fromLatin1(text);
}

void CViewCidDlg::WriteArg(const char* section, const char* key, const QString& text) const {
    if (argFile_.empty()) return;
    platform::WritePrivateProfileString(section, key, text.toLatin1().constData(),
                                        argFile_.c_str());
}

void CViewCidDlg::FirstPaint() {
    if (painted_) return;
    painted_ = true;
    if (argFile_.empty()) argFile_ = platform::fs::ProgramFolder() + "\\VUV_IR\\Arg.set";
    // The fields as stored; each edit writes its key back when it changes.
    for (int i = 0; i < kFlashArgs; ++i) {
        SetEditText(IDC_FLASH_ARG0 + i,
                    ReadArg(kFlashSection, Key("ARG", i).toLatin1().constData(), "0"));
    }
    for (int i = 0; i < kCmdArgs; ++i) {
        SetEditText(IDC_CMD_ARG0 + i,
                    ReadArg(kCmdSection, Key("ARG", i).toLatin1().constData(), "0"));
    }
    const struct {
        int id;
        const char* section;
        const char* readKey;
        const char* writeKey;
        const char* fallback;
    } kept[] = {{IDC_START_BLOCK, "CopyCmpSetting", "STARTBLOCK", "STARTBLOCK", "0"},
                {IDC_END_BLOCK, "CopyCmpSetting", "ENDBLOCK", "ENDBLOCK", "0"},
                {IDC_CC_START_PAGE, "CopyCmpSetting", "STARTPAGE", "STARTPAGE", "0"},
                {IDC_CC_END_PAGE, "CopyCmpSetting", "ENDPAGE", "ENDPAGE", "0"},
                {IDC_TEST_LOOP, "CopyCmpSetting", "TESTLOOP", "TESTLOOP", "1"},
                {IDC_LBA, "LBAREADWRITE", "LBAAddress", "LBAADDRESS", ""},
                {IDC_COUNT, "LBAREADWRITE", "LBACOUNT", "LBACOUNT", ""}};
    for (const auto& k : kept) {
        SetEditText(k.id, ReadArg(k.section, k.readKey, k.fallback));
        auto* edit = control<QLineEdit>(k.id);
        const char* section = k.section;
        const char* key = k.writeKey;
        connect(edit, &QLineEdit::textEdited, this,
                [this, section, key](const QString& text) { WriteArg(section, key, text); });
    }
    SetEditText(IDC_OFFSET, ReadArg(kCmdSection, "OFFSET", "0"));
    int port = platform::GetPrivateProfileInt(kCmdSection, "PORTIDX", 0, argFile_.c_str());
    if (port < 0 || port > kMaxPorts) port = 0;
    portIndex_ = port;
    portEdit_->setText(QString::number(port));

    // The stored size: flip the stored flag, then toggle it back.
    const int stored =
        platform::GetPrivateProfileInt("UISETTING", "EXTENDWINDOW", 0, argFile_.c_str());
    extended_ = stored == 0;
    WriteArg("UISETTING", "EXTENDWINDOW", extended_ ? "1" : "0");
    OnButtonExtend();

    bufferSize_->blockSignals(true);
    bufferSize_->clear();
    for (int k : {1, 2, 4, 8, 16, 32}) bufferSize_->addItem(QString::asprintf("%dK", k));
    int choice = platform::GetPrivateProfileInt("UISETTING", "BUFFER1K2K", 0, argFile_.c_str());
    if (choice < 0 || choice > 5) choice = 0;
    bufferSize_->setCurrentIndex(choice);
    bufferSectors_ = kBufferSectors[choice];
    bufferSize_->blockSignals(false);
    onSelChange(IDC_BUFFER_SIZE, [this] { OnSelchangeBufferSize(); });

    handle_ = INVALID_HANDLE_VALUE;
    transportMode_ = kTransportScsi;
    lastOpen_ = -1;

    // The sample hierarchy the template's tree carries.
    tree_->clear();
    const struct {
        const char* state;
        std::vector<const char*> cities;
    } states[] = {{"Pennsylvania", {"Pittsburgh", "Harrisburg", "Altoona"}},
                  {"Washington", {"Seattle", "Kalaloch", "Yakima"}}};
    auto* country = new QTreeWidgetItem(tree_, QStringList{"United States"});
    for (const auto& s : states) {
        auto* state = new QTreeWidgetItem(country, QStringList{s.state});
        for (const char* city : s.cities) new QTreeWidgetItem(state, QStringList{city});
    }
    tree_->expandAll();
}

// ---- window size, buffer size ----

void CViewCidDlg::OnButtonExtend() {
    extended_ = !extended_;
    extendedPanel_->setVisible(extended_);
    extend_->setText(extended_ ? "<<" : ">>");
    WriteArg("UISETTING", "EXTENDWINDOW", extended_ ? "1" : "0");
    resize(extended_ ? kExtendedWidth : kNormalWidth, kHeight);
}

void CViewCidDlg::OnSelchangeBufferSize() {
    const int choice = bufferSize_->currentIndex();
    if (choice < 0 || choice > 5) return;
    bufferSectors_ = kBufferSectors[choice];
    // 32K is kept too, so that the size chosen is the size the dialog reopens with.
    WriteArg("UISETTING", "BUFFER1K2K", QString::number(choice));
}

void CViewCidDlg::OnBufferButton(int index) {
    bufferSectors_ = kBufferSectors[index];
    for (int i = 0; i < 5; ++i) {
        control<QPushButton>(IDC_BUFFER_1K + i)->setChecked(i == index);
    }
    WriteArg("UISETTING", "BUFFER1K2K", QString::number(index));
}

// ---- command files ----

void CViewCidDlg::OnButtonSaveCmd() {
    auto path =
        ui::AskSaveFile("Save CMD", platform::fs::ProgramFolder(), "CMD Files (*.CMD *.cmd)");
    if (!path || path->empty()) return;
    std::string file = *path;
    const std::string tail = file.size() >= 4 ? file.substr(file.size() - 4) : "";
    if (QString::fromStdString(tail).compare(".cmd", Qt::CaseInsensitive) != 0) file += ".CMD";
    for (int i = 0; i < kCmdArgs; ++i) {
        platform::WritePrivateProfileString("COMMAND",
                                            QString::asprintf("CMD%.2d", i).toLatin1().constData(),
                                            EditText(IDC_CMD_ARG0 + i).c_str(), file.c_str());
    }
}

void CViewCidDlg::OnButtonLoadCmd() {
    auto path =
        ui::AskOpenFile("Load CMD", platform::fs::ProgramFolder(), "CMD Files (*.CMD *.cmd)");
    if (!path || path->empty()) return;
    for (int i = 0; i < kCmdArgs; ++i) {
        char text[65] = {};
        platform::GetPrivateProfileString("COMMAND",
                                          QString::asprintf("CMD%.2d", i).toLatin1().constData(),
                                          "0", text, sizeof text, path->c_str());
        SetEditText(IDC_CMD_ARG0 + i, QString::fromLatin1(text));
    }
}

// ---- the duplicate view ----

void CViewCidDlg::OnButtonDuplicateData() {
    const std::vector<uint8_t> copy = HexViewData();
    const bool created = duplicate_ == nullptr;
    if (created) {
        duplicate_ = new CDuplicateDataDlg(nullptr);
        duplicate_->setModal(false);
    }
    duplicate_->show();
    if (created) DockDuplicateView();
    const auto row = flashaccess::ParseHex(EditText(IDC_OFFSET2), 8, 0x7FFFFFF);
    duplicate_->ShowData(copy.data(), static_cast<int>(copy.size()), row.value_or(0));
}

void CViewCidDlg::DockDuplicateView() {
    const QRect mine = frameGeometry();
    const QSize size = duplicate_->frameGeometry().size();
    int x = mine.right() + 1;
    // A view that would leave the screen pushes the dialog left, as far as
    // the screen's left edge.
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        const int over = x + size.width() - 1 - area.right();
        const int shift = std::min(over, mine.left() - area.left());
        if (shift > 0) {
            move(pos().x() - shift, pos().y());
            x -= shift;
        }
    }
    duplicate_->move(x, frameGeometry().top());
}

void CViewCidDlg::moveEvent(QMoveEvent* e) {
    ui::Dialog::moveEvent(e);
    if (duplicate_ == nullptr || !duplicate_->isVisible()) return;
    const int edge = frameGeometry().right() + 1;
    const int left = duplicate_->frameGeometry().left();
    if (left >= edge - kDockLeft && left <= edge + kDockRight) {
        duplicate_->move(edge, frameGeometry().top());
    }
}

// ---- the port ----

bool CViewCidDlg::PortHasDrive(int port) {
    // Found by the last scan with a drive that answered it.
    return port >= 1 && port <= kMaxPorts && PortFoundFlags[port] != 0 &&
           PortCardFlags[port] != 0 && PortDriveTable[port] != kNoDriveId;
}

bool CViewCidDlg::PortAnswers(int port) {
    return PortHasDrive(port) && Send_Inquiry_XP(PortDriveTable[port]) != 0;
}

bool CViewCidDlg::PortFree(int port) {
    return !RunHoldsPort(port);
}

int CViewCidDlg::OpenPortDevice() {
    ClosePortDevice();
    // A chosen port with a drive is the only one a tool may touch: a drive
    // that is silent there is refused, never replaced by another port's.
    // Only with no port chosen (or none behind the choice) does the first
    // answering port stand in.
    // A drive a production run holds is the run's alone, chosen or not.
    if (PortHasDrive(portIndex_) && !PortFree(portIndex_)) {
        ui::MessageBox(RunHoldsPortText(portIndex_), "WARNING", ui::MB_OK);
        lastOpen_ = 0;
        return 0;
    }
    bool usable = false;
    if (PortHasDrive(portIndex_)) {
        usable = PortAnswers(portIndex_);
    } else {
        for (int port = 1; port <= kMaxPorts && !usable; ++port) {
            if (!PortFree(port) || !PortAnswers(port)) continue;
            usable = true;
            portIndex_ = port;
            portEdit_->setText(QString::asprintf("%d", port));
        }
    }
    if (!usable) {
        ui::MessageBox("Test fail, device exist?", "WARNING", ui::MB_OK);
        lastOpen_ = 0;
        return 0;
    }
    lastOpen_ = OpenDriveHandle(portIndex_, &handle_, 1);
    if (!lastOpen_) {
        handle_ = INVALID_HANDLE_VALUE;
        ui::MessageBox("Can't get disk handle", "ERROR", ui::MB_OK);
        return 0;
    }
    openedPort_ = portIndex_;
    transportMode_ = GetTransportMode(handle_);
    return 1;
}

int CViewCidDlg::ClosePortDevice() {
    if (handle_ != INVALID_HANDLE_VALUE) {
        // The port the handle was opened on, whatever the field says now.
        CloseDriveHandle(openedPort_, handle_, 1);
        handle_ = INVALID_HANDLE_VALUE;
        openedPort_ = 0;
    }
    return 1;
}

// ---- the fields ----

std::string CViewCidDlg::EditText(int id) const {
    auto* edit = control<QLineEdit>(id);
    return edit ? edit->text().toStdString() : std::string();
}

void CViewCidDlg::SetEditText(int id, const QString& text) {
    if (auto* edit = control<QLineEdit>(id)) edit->setText(text);
}

int CViewCidDlg::OffsetRow() const {
    return flashaccess::ParseDecimal(EditText(IDC_OFFSET), 0x7FFFFFF).value_or(0);
}

std::optional<flashaccess::FlashFields> CViewCidDlg::GetFlashRWArgs() {
    for (int i = 0; i < kFlashArgs; ++i) {
        WriteArg(kFlashSection, Key("ARG", i).toLatin1().constData(),
                 QString::fromStdString(EditText(IDC_FLASH_ARG0 + i)));
    }
    const struct {
        int id;
        const char* name;
        uint32_t max;
    } fields[] = {{IDC_BLOCK, "Block", 0xFFFF}, {IDC_PAGE, "Page", 0xFFFF},
                  {IDC_CHUNK, "Chunk", 0xFF},   {IDC_RETRY, "Retry", 0xFF},
                  {IDC_INTLV, "Intlv", 0xFF},   {IDC_GP, "G.P", 0xFFFF},
                  {IDC_OPTION, "Option", 0xFF}};
    uint32_t values[7] = {};
    for (int i = 0; i < 7; ++i) {
        auto value = flashaccess::ParseHex(EditText(fields[i].id), 10, fields[i].max);
        if (!value) {
            ui::MessageBox(QString::asprintf("%s must be a hex number from 0 to %X", fields[i].name,
                                             fields[i].max)
                               .toStdString(),
                           "ERROR", ui::MB_OK);
            return std::nullopt;
        }
        values[i] = *value;
    }
    flashaccess::FlashFields f;
    f.block = static_cast<uint16_t>(values[0]);
    f.page = static_cast<uint16_t>(values[1]);
    f.chunk = static_cast<uint8_t>(values[2]);
    f.retry = static_cast<uint8_t>(values[3]);
    f.intlv = static_cast<uint8_t>(values[4]);
    f.gp = static_cast<uint16_t>(values[5]);
    f.option = static_cast<uint8_t>(values[6]);
    return f;
}

std::optional<VendorCmdBlock> CViewCidDlg::GetCommandBlockArgs() {
    VendorCmdBlock block{};
    for (int i = 0; i < kCmdArgs; ++i) {
        const std::string text = EditText(IDC_CMD_ARG0 + i);
        WriteArg(kCmdSection, Key("ARG", i).toLatin1().constData(), QString::fromStdString(text));
        auto value = flashaccess::ParseHex(text, 64, 0xFF);
        if (!value) {
            ui::MessageBox(
                QString::asprintf("Command byte %d must be a hex byte (0 to FF)", i).toStdString(),
                "ERROR", ui::MB_OK);
            return std::nullopt;
        }
        block.bytes[i] = static_cast<uint8_t>(*value);
    }
    return block;
}

void CViewCidDlg::WriteSectorCountArgs(uint32_t sectors) {
    SetEditText(IDC_CMD_ARG0 + 11, QString::asprintf("%X", sectors & 0xFF));
    SetEditText(IDC_CMD_ARG0 + 10, QString::asprintf("%X", (sectors >> 8) & 0xFF));
}

std::optional<uint32_t> CViewCidDlg::DecimalField(int id, const char* name) {
    auto value = flashaccess::ParseDecimal(EditText(id), 0xFFFFFFFFu);
    if (!value) {
        ui::MessageBox(QString::asprintf("%s must be a decimal number", name).toStdString(),
                       "ERROR", ui::MB_OK);
    }
    return value;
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
