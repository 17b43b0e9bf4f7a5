// The debug dialog's controls and where they stand.
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "controls/hex_edit.h"
#include "tools/view_cid_dlg.h"
#include "ui/prompter.h"

// Builds the debug dialog's widgets in code and ties them to the class by numeric control ids.
// BuildLayout makes most edits and buttons through AddEdit and AddButton, which register each one
// under its id with addControl; control(id) and onClicked(id) then work from the id alone, so
// registration has to come first. The left column stays visible, while the right column lives in
// one panel that starts hidden. AddEdit limits the text length only when maxLength is positive;
// otherwise Qt's own limit stays in force.
QLineEdit* CViewCidDlg::AddEdit(int id, int maxLength) {
    auto* edit = new QLineEdit(this);
    if (maxLength > 0) edit->setMaxLength(maxLength);
    addControl(id, edit);
    return edit;
}

// Registers the button before attaching the handler, because onClicked is given only the id. A
// null handler skips the hookup and leaves the click to the caller, as with Exit and the address
// steppers. Auto-default is switched off because push buttons in a QDialog have it on, and Enter
// in an edit field could then press one.
QPushButton* CViewCidDlg::AddButton(int id, const char* caption, void (CViewCidDlg::*handler)()) {
    auto* button = new QPushButton(caption, this);
    button->setAutoDefault(false);
    addControl(id, button);
    if (handler != nullptr) onClicked(id, [this, handler] { (this->*handler)(); });
    return button;
}

// Meant to run once per dialog: Qt refuses a second layout on a widget that already has one. Many
// widgets are created with the dialog as parent, but Qt reparents them to the widget that owns the
// layout they join, so controls placed in a group box are shown and hidden with it.
void CViewCidDlg::BuildLayout() {
    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    outer->addLayout(left, 1);

    // Port, Read Flash ID, buffer size, offset, extend, exit.
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("Port :", this));
    portEdit_ = AddEdit(IDC_PORT_EDIT);
    // The validator restrains typing only; setText from code bypasses it.
    portEdit_->setValidator(new QIntValidator(0, 16, portEdit_));
    portEdit_->setFixedWidth(40);
    // textChanged fires for typed and programmatic changes alike, so portIndex_ follows both.
    // toInt gives 0 for text it cannot parse, so an emptied field selects index 0.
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
    // Registered but put in no layout: the edit can be reached by id, yet takes no room in the
    // row.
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
    // One row per address field. A down id of 0 marks a field without stepper buttons, so 0 cannot
    // serve as a real stepper id here.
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
    // Each field spans two grid columns so that its two steppers fit side by side below it: Block
    // uses columns 0 and 1, Page 2 and 3, and Option, the seventh, 12 and 13.
    for (const auto& f : fields) {
        address->addWidget(new QLabel(f.label, addressBox), 0, column, 1, 2, Qt::AlignCenter);
        auto* edit = AddEdit(f.id, f.id == IDC_RETRY ? 2 : 10);
        edit->setFixedWidth(70);
        address->addWidget(edit, 1, column, 1, 2);
        if (f.down != 0) {
            auto* down = AddButton(f.down, "<", nullptr);
            // The up button's id is taken as the down id plus one. Each _UP constant must
            // therefore directly follow its _DOWN constant, or the hookups below would name a
            // button that was not created here.
            auto* up = AddButton(f.down + 1, ">", nullptr);
            down->setFixedWidth(34);
            up->setFixedWidth(34);
            address->addWidget(down, 2, column);
            address->addWidget(up, 2, column + 1);
        }
        column += 2;
    }
    // Creates a hidden edit for every id from IDC_BLOCK_HIGH up to, but not including, IDC_OPTION.
    // The range depends on how the constants are numbered: a new id placed inside it gets an edit
    // here as well, so it must not belong to another control.
    for (int id = IDC_BLOCK_HIGH; id < IDC_OPTION; ++id) AddEdit(id, 10)->hide();
    // The steppers were created with null handlers because each needs a direction argument, which
    // AddButton's parameterless handler cannot carry.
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
    // The order of the entries sets the position on screen, six to a row. Write Mem has index 8,
    // so it lands in row 8 / 6 = 1, column 8 % 6 = 2.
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
    // Captures the local options pointer by reference, which works because the lambda is called
    // only while BuildLayout runs. The signal handlers below outlive this function and so capture
    // just this.
    auto check = [&](int id, const char* caption) {
        auto* box = new QCheckBox(caption, this);
        addControl(id, box);
        options->addWidget(box);
        return box;
    };
    auto* dieBase = check(IDC_DIE_BASE, "Die-Base");
    auto* tlc = check(IDC_TLC, "TLC");
    // A hidden widget takes no space in a Qt layout, so the row closes up around it.
    check(IDC_CHECK2, "Check2")->hide();
    connect(dieBase, &QCheckBox::toggled, this,
            [this](bool on) { control(IDC_WRITE_FLASH)->setEnabled(!on); });
    // IDC_CMP_TLC is registered further down. The lookup happens when the box is toggled, not when
    // the signal is connected, so this order works.
    connect(tlc, &QCheckBox::toggled, this,
            [this](bool on) { control(IDC_CMP_TLC)->setEnabled(on); });
    // toggled also fires when code calls setChecked, so check2_ can switch between 16 and 17
    // although the user never sees the box.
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
    // setFixedWidth returns nothing, so the edit made in the line above is fetched again by its
    // id.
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
    // Position in the column follows call order: whatever this call appends to left stands between
    // the Flash box and the hex view.
    AddDumpControls(left);

    // The hidden controls of the template.
    for (int i = 0; i < 5; ++i) {
        static const char* captions[] = {"1K", "2K", "4K", "8K", "16K"};
        // Needs five consecutive ids starting at IDC_BUFFER_1K. The same index picks the caption
        // and is passed to OnBufferButton, so i = 3 means the 8K button. Qt does not make these
        // checkable buttons exclusive by itself.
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
    // The stretch factor of 1 gives the hex view the spare height when the dialog grows.
    left->addWidget(hex_, 1);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    addControl(IDC_PROGRESS, progress_);
    left->addWidget(progress_);

    // The extended window: typed command blocks, sectors, files, firmware.
    extendedPanel_ = new QWidget(this);
    // Everything added to this column becomes a child of extendedPanel_, so showing or hiding that
    // one widget switches the whole right side.
    auto* right = new QVBoxLayout(extendedPanel_);
    right->setContentsMargins(0, 0, 0, 0);
    auto* cmdBox = new QGroupBox("Command block (hex)", extendedPanel_);
    auto* cmdGrid = new QGridLayout(cmdBox);
    // Labels take the even rows and edits the odd ones, eight to a row: argument 10 has its label
    // in row 2 and its edit in row 3, both in column 2. The ids must run on consecutively from
    // IDC_CMD_ARG0.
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
        // Row 4 is free only while kCmdArgs is at most 16, since two rows of eight arguments fill
        // rows 0 to 3. Four buttons, two columns wide each, span the same eight columns.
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
    // n still holds the number of table entries, so this button takes the next free cell: after 12
    // entries, row 3, column 0. The TLC check box finds it through the id registered here.
    auto* cmpTlc = new QPushButton("Cmp TLC", fwBox);
    addControl(IDC_CMP_TLC, cmpTlc);
    fw->addWidget(cmpTlc, n / 4, n % 4);
    right->addWidget(fwBox);

    // The doubled ampersand shows as a single one; a lone & in a group box title would mark a
    // shortcut key.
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
    // Called before the tree is added, so anything it appends to right stands above the tree.
    BuildTestsPanel(right);

    tree_ = new QTreeWidget(extendedPanel_);
    tree_->setHeaderHidden(true);
    addControl(IDC_TREE, tree_);
    right->addWidget(tree_, 1);
    outer->addWidget(extendedPanel_);
    // The dialog opens without the right side. A hidden panel takes no width, so the left column
    // then fills the dialog.
    extendedPanel_->hide();
}
