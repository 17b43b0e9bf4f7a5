/*
 * Builds the QC Setting page in code, fills its combos and keeps dependent controls in step with
 * each other. The constructor creates and registers the controls and then binds the handlers;
 * OnInitDialog later works out the paths, fills the lists, selects the current configuration and
 * leaves the page in its starting state. Three things act on a control independently: the flags
 * decide whether it is visible, editMode_ and the related check boxes decide whether it is
 * enabled, and the handlers clear values that no longer apply. Controls are reached by id through
 * small helpers, so an id has to be registered in BuildControls before anything else uses it.
 */
#include "pages/qc_setting_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>

#include "devio/config_list.h"
#include "devio/diagnostics.h"
#include "devio/number_text.h"
#include "pages/qc_setting_keys.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/side_file.h"
#include "settings/parameter_page.h"
#include "state/run_state.h"
#include "ui/prompter.h"

// Points at the page constructed last, or is null when that page is gone. It does not own the
// page.
CQCSettingPage* g_pQCSettingPage = nullptr;

namespace {

using R = SettingFlagsRecord;

constexpr const char* kAppCaption = "Mastrel";

}  // namespace

CQCSettingPage::CQCSettingPage(QWidget* parent, const SettingFlagsRecord& flags)
    : ui::Dialog(parent), flags_(flags) {
    setObjectName("CQCSettingPage");
    setPage(true);
    // The options get their reset values before any control or handler exists, so nothing can see
    // them unset.
    ResetConfigOptions(options_);
    BuildControls();
    // Has to come after BuildControls, because the handlers are attached to controls looked up by
    // id.
    BindHandlers();
    ReleaseWhenWorked(*this, KeyControls(), kept_);
    g_pQCSettingPage = this;
}

CQCSettingPage::~CQCSettingPage() {
    // Only the page that is still registered clears the pointer. If a second page was created
    // before this one is destroyed, the pointer already refers to the second and must stay.
    if (g_pQCSettingPage == this) g_pQCSettingPage = nullptr;
}

// --- Controls -------------------------------------------------------------------------

void CQCSettingPage::BuildControls() {
    // Given the page as parent, the layout installs itself on the page. Layouts and widgets made
    // below belong to Qt's parent tree, so there is nothing to delete by hand.
    auto* columns = new QHBoxLayout(this);
    auto column = [&] {
        auto* v = new QVBoxLayout;
        columns->addLayout(v);
        return v;
    };
    // An id of 0 means the box is not registered and cannot be reached later; only boxes shown or
    // hidden as a whole need one. Widgets added to the returned grid become children of the box,
    // so hiding the box hides its contents too.
    auto group = [&](QVBoxLayout* col, const char* title, int id = 0) {
        auto* box = new QGroupBox(QString::fromUtf8(title), this);
        if (id) addControl(id, box);
        auto* grid = new QGridLayout(box);
        col->addWidget(box);
        return grid;
    };
    // Labels get an id only when later code hides, disables or rewrites them. The others are fixed
    // text.
    auto label = [&](QGridLayout* g, int row, int col, const char* text, int id = 0) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        if (id) addControl(id, l);
        g->addWidget(l, row, col);
        return l;
    };
    auto check = [&](QGridLayout* g, int row, int col, int id, const char* text) {
        auto* c = new QCheckBox(QString::fromUtf8(text), this);
        addControl(id, c);
        g->addWidget(c, row, col);
    };
    auto combo = [&](QGridLayout* g, int row, int col, int id) {
        auto* c = new QComboBox(this);
        addControl(id, c);
        g->addWidget(c, row, col);
    };
    auto edit = [&](QGridLayout* g, int row, int col, int id) {
        auto* e = new QLineEdit(this);
        addControl(id, e);
        g->addWidget(e, row, col);
    };
    auto button = [&](QGridLayout* g, int row, int col, int id, const char* text) {
        auto* b = new QPushButton(QString::fromUtf8(text), this);
        addControl(id, b);
        g->addWidget(b, row, col);
    };

    QVBoxLayout* c1 = column();
    // The same variable is reused for each group, so the calls that follow always fill the group
    // opened last.
    QGridLayout* g = group(c1, "Configuration");
    label(g, 0, 0, "List No.");
    combo(g, 0, 1, IDC_LIST_NO);
    button(g, 1, 0, IDC_EDIT_CONFIG, "Edit Config");
    button(g, 1, 1, IDC_SAVE_CONFIG, "Save Config");
    button(g, 2, 1, IDC_SAVE_CONFIG_AS, "Save Config As");
    button(g, 2, 0, IDC_REREVUV_OPTION, "Rerevuv Option");
    g = group(c1, "Identify");
    label(g, 0, 0, "Model Name");
    edit(g, 0, 1, IDC_MODEL_NAME);
    label(g, 1, 0, "Vendor Specific");
    edit(g, 1, 1, IDC_VENDOR_SPECIFIC);
    label(g, 2, 0, "Identify FW Version");
    edit(g, 2, 1, IDC_FW_VERSION);
    label(g, 3, 0, "ISP FW Version");
    edit(g, 3, 1, IDC_ISP_VERSION);
    label(g, 4, 0, "Disk Type");
    combo(g, 4, 1, IDC_DISK_TYPE);
    label(g, 5, 0, "Capacity");
    combo(g, 5, 1, IDC_CAPACITY);
    label(g, 6, 0, "Disk Size");
    combo(g, 6, 1, IDC_DISK_SIZE);
    label(g, 7, 0, "sectors");
    edit(g, 7, 1, IDC_MANUAL_CAP);
    label(g, 8, 0, "SN Length");
    combo(g, 8, 1, IDC_SN_LENGTH);
    g = group(c1, "DRAM");
    label(g, 0, 0, "DRAM type");
    combo(g, 0, 1, IDC_DRAM_TYPE);
    label(g, 1, 0, "DRAM size");
    combo(g, 1, 1, IDC_DRAM_SIZE);
    label(g, 2, 0, "DRAM vendor");
    combo(g, 2, 1, IDC_DRAM_VENDOR);
    label(g, 3, 0, "DRAM clock");
    combo(g, 3, 1, IDC_DRAM_CLOCK);
    check(g, 4, 0, IDC_DUAL_DRAM, "Dual DRAM");
    check(g, 4, 1, IDC_ENABLE_DRAM_ECC, "Enable Dram ECC");
    check(g, 5, 0, IDC_FORCE_DRAM_ECC, "Force Dram ECC");
    c1->addStretch();

    QVBoxLayout* c2 = column();
    g = group(c2, "CID setting");
    label(g, 0, 0, "Setting");
    combo(g, 0, 1, IDC_CID_SETTING);
    label(g, 1, 0, "Form Factor");
    combo(g, 1, 1, IDC_FORM_FACTOR);
    check(g, 2, 0, IDC_MANUAL_DRIVING, "Manual Driving");
    combo(g, 2, 1, IDC_MANUAL_DRIVING_VALUE);
    label(g, 3, 0, "Extend Erase Interval");
    combo(g, 3, 1, IDC_EXTEND_ERASE);
    check(g, 4, 0, IDC_IGNORE_ERASE_FAIL, "Ignore Erase Fail Status");
    check(g, 5, 0, IDC_EARLY_MOVE_RETIRE, "Enable Early Move and Retire");
    label(g, 6, 0, "Early Move Threshold");
    combo(g, 6, 1, IDC_EARLY_MOVE_TH);
    label(g, 7, 0, "Early Retire Threshold");
    combo(g, 7, 1, IDC_EARLY_RETIRE_TH);
    label(g, 8, 0, "Early Retire PE");
    edit(g, 8, 1, IDC_EARLY_RETIRE_PE);
    label(g, 9, 0, "Max SATA Speed");
    combo(g, 9, 1, IDC_MAX_SATA_SPEED);
    label(g, 10, 0, "Flash Interface Speed");
    combo(g, 10, 1, IDC_FLASH_SPEED);
    label(g, 11, 0, "SSC Range", IDC_SSC_RANGE_LABEL);
    combo(g, 11, 1, IDC_SSC_RANGE);
    label(g, 12, 0, "Output Drive Strength", IDC_OUTPUT_STRENGTH_LABEL);
    combo(g, 12, 1, IDC_OUTPUT_STRENGTH);
    label(g, 13, 0, "Read retry iteration");
    edit(g, 13, 1, IDC_READ_RETRY);
    label(g, 14, 0, "SMART Vendor ID");
    edit(g, 14, 1, IDC_SMART_VENDOR_ID);
    g = group(c2, "SATA Signal Adjustment", IDC_SATA_GROUP);
    label(g, 0, 1, "Gen1");
    label(g, 0, 2, "Gen2");
    label(g, 0, 3, "Gen3");
    label(g, 1, 0, "Tx Pre-emphasis");
    edit(g, 1, 1, IDC_PRE_EMPHASIS_GEN1);
    edit(g, 1, 2, IDC_PRE_EMPHASIS_GEN2);
    edit(g, 1, 3, IDC_PRE_EMPHASIS_GEN3);
    label(g, 1, 4, "(<80)");
    label(g, 2, 0, "Tx Amplitude");
    edit(g, 2, 1, IDC_AMPLITUDE_GEN1);
    edit(g, 2, 2, IDC_AMPLITUDE_GEN2);
    edit(g, 2, 3, IDC_AMPLITUDE_GEN3);
    label(g, 2, 4, "(<128)");
    label(g, 3, 0, "Rx Equalizer");
    combo(g, 3, 1, IDC_RX_EQUALIZER);
    c2->addStretch();

    QVBoxLayout* c3 = column();
    g = group(c3, "Features");
    // The order here only sets the place on the grid, since each box is reached by its id. Flags
    // may hide some of the last entries, which leaves their cells empty without moving the others.
    const std::pair<int, const char*> features[] = {
        {IDC_NCQ, "NCQ"},
        {IDC_PROGRAM_FAIL, "Program Fail Handle"},
        {IDC_RETURN_UNC, "Return UNC"},
        {IDC_PARTIAL_SLUMBER, "Partial to Slumber"},
        {IDC_STANDBY, "Standby Mode"},
        {IDC_HIPM, "HIPM"},
        {IDC_DIPM, "DIPM"},
        {IDC_OUTPUT_UART, "Output UART"},
        {IDC_WRITE_CACHE, "ATA Write Cache"},
        {IDC_ENABLE_SMART, "Enable SMART"},
        {IDC_HW_WRITE_PROTECT, "HW Write Protect"},
        {IDC_SCT, "SCT"},
        {IDC_PHY_EVENT, "PHYEvent"},
        {IDC_DEVSLP, "Support DEVSLP"},
        {IDC_DISABLE_SMART_TEMP, "Disable SMART Temperature"},
        {IDC_TOGGLE_DASP, "Toggle DASP"},
        {IDC_DISABLE_SSC, "Disable SSC"},
        {IDC_FLUSH_DRAM, "Flush Dram as SPOR"},
        {IDC_DEVSLP_NO_SLUMBER, "DEVSLP without Slumber"},
        {IDC_ODT_DIFF_CLOCK, "Enable ODT and Diff. Clock"},
        {IDC_LED_LOW_ACTIVE, "Enable LED Low Active"},
        {IDC_FORCE_IM_SET_FEATURE, "Force IM Set Feature"},
        {IDC_DISABLE_L06B, "Disable L06B Direct Write"},
        {IDC_ATA_SECURITY, "Darararez ATA Security"},
        {IDC_DISABLE_SMART_C7, "Disable Smart C7"},
        {IDC_SMART_C7_BE0, "Smart C7 be 0"},
    };
    int row = 0;
    for (const auto& [id, text] : features) {
        // Two boxes to a row: entry 4, "Standby Mode", goes to row 2, column 0, and entry 5,
        // "HIPM", beside it in column 1.
        check(g, row / 2, row % 2, id, text);
        ++row;
    }
    g = group(c3, "Temperature");
    check(g, 0, 0, IDC_FIX_TEMPERATURE, "Fix Device Temperature");
    check(g, 0, 1, IDC_PEAK_TEMPERATURE, "Set Peak Temperature");
    label(g, 1, 0, "Adjust Temperature", IDC_TEMPERATURE_LABEL);
    edit(g, 1, 1, IDC_ADJUST_TEMPERATURE);
    check(g, 2, 0, IDC_THERMAL_THROTTLING, "Enable Thermal Throttling");
    // These four arrays run in parallel: index i must name the label, edit, range text and caption
    // of the same stage. Index 1, for example, puts Stage2 on grid row 4.
    const int stageLabels[] = {IDC_STAGE1_LABEL, IDC_STAGE2_LABEL, IDC_STAGE3_LABEL};
    const int stages[] = {IDC_STAGE1, IDC_STAGE2, IDC_STAGE3};
    const int ranges[] = {IDC_STAGE1_RANGE, IDC_STAGE2_RANGE, IDC_STAGE3_RANGE};
    const char* stageNames[] = {"Stage1", "Stage2", "Stage3"};
    for (int i = 0; i < 3; ++i) {
        label(g, 3 + i, 0, stageNames[i], stageLabels[i]);
        edit(g, 3 + i, 1, stages[i]);
        label(g, 3 + i, 2, "(20 ~ 100 )", ranges[i]);
    }
    c3->addStretch();

    QVBoxLayout* c4 = column();
    g = group(c4, "Security function", IDC_SECURITY_GROUP);
    check(g, 0, 0, IDC_AES, "AES");
    check(g, 0, 1, IDC_OPAL, "Opal");
    check(g, 1, 0, IDC_EDRIVE, "eDrive");
    check(g, 1, 1, IDC_OPALITE, "Opalite");
    check(g, 2, 0, IDC_PYRITE, "Pyrite");
    label(g, 3, 0, "PSID :");
    edit(g, 3, 1, IDC_PSID);
    // This 32 and the 16 beside MSID are shown to the operator as lengths. They repeat the limits
    // set in FillOptionLists, so change both places together.
    label(g, 3, 2, "32");
    label(g, 4, 0, "MSID:");
    edit(g, 4, 1, IDC_MSID);
    label(g, 4, 2, "16");
    g = group(c4, "WWN");
    check(g, 0, 0, IDC_WWN, "WWN");
    check(g, 0, 1, IDC_WWN16, "WWN 16byte");
    // Made by hand rather than with the edit helper, because it spans both columns and the helper
    // places a widget in a single cell.
    auto* wwn = new QLineEdit(this);
    addControl(IDC_WWN_STR, wwn);
    g->addWidget(wwn, 1, 0, 1, 2);
    c4->addStretch();
    // Room for what the long edits hold.
    for (const auto& [id, width] : {std::pair{IDC_MODEL_NAME, 240},
                                    {IDC_VENDOR_SPECIFIC, 240},
                                    {IDC_PSID, 250},
                                    {IDC_MSID, 140},
                                    {IDC_WWN_STR, 150}}) {
        // The control is used without a null check, so every id in this list must have been
        // registered above.
        control(id)->setMinimumWidth(width);
    }
}

// Binds each button, check box and list to its handler. Several of these handlers recompute
// dependent controls from the present state of the boxes rather than toggling them, so calling one
// again without a change does no harm.
void CQCSettingPage::BindHandlers() {
    onSelChange(IDC_LIST_NO, [this] { OnSelchangeConfigList(); });
    onClicked(IDC_EDIT_CONFIG, [this] { OnButtonEditConfig(); });
    onClicked(IDC_SAVE_CONFIG, [this] { OnButtonSaveConfig(); });
    onClicked(IDC_SAVE_CONFIG_AS, [this] { OnButtonSaveConfigAs(); });
    onClicked(IDC_REREVUV_OPTION, [this] { OnButtonRerevuvOption(); });
    onClicked(IDC_WWN, [this] { OnButtonWWN(); });
    onClicked(IDC_WWN16, [this] { OnButtonWWN16byte(); });
    onClicked(IDC_THERMAL_THROTTLING, [this] { OnButtonEnableThermalThrottling(); });
    onClicked(IDC_FIX_TEMPERATURE, [this] { OnButtonFixDeviceTemperature(); });
    onClicked(IDC_PEAK_TEMPERATURE, [this] { OnButtonSetPeakTemperature(); });
    onClicked(IDC_AES, [this] { OnCheckAES(); });
    onClicked(IDC_OPAL, [this] { OnCheckOpal(); });
    onClicked(IDC_EARLY_MOVE_RETIRE, [this] { OnCheckEarlyMoveRetire(); });
    // Only the operator's choice refills the size list; a load sets both.
    connect(Combo(IDC_CAPACITY), &QComboBox::activated, this, [this] { OnSelchangeCapacity(); });
}

bool CQCSettingPage::IsChecked(int id) const {
    // An id that has no check box reads as unchecked. The setters below likewise do nothing when
    // the control is absent.
    auto* c = control<QCheckBox>(id);
    return c && c->isChecked();
}
void CQCSettingPage::SetCheck(int id, bool on) {
    if (auto* c = control<QCheckBox>(id)) c->setChecked(on);
}
void CQCSettingPage::Enable(int id, bool on) {
    if (QWidget* w = control(id)) w->setEnabled(on);
}
void CQCSettingPage::Show(int id, bool on) {
    if (QWidget* w = control(id)) w->setVisible(on);
}
std::string CQCSettingPage::Text(int id) const {
    // Text leaves the page in the system's local 8-bit encoding and SetText reads it back the same
    // way. Characters outside that encoding do not survive the trip.
    if (auto* e = control<QLineEdit>(id)) return e->text().toLocal8Bit().toStdString();
    return {};
}
void CQCSettingPage::SetText(int id, const std::string& text) {
    // One call serves edits and labels: only the lookup that matches the control's real type gives
    // a pointer. SetTemperatureLabel relies on the label branch.
    if (auto* e = control<QLineEdit>(id)) e->setText(QString::fromLocal8Bit(text));
    if (auto* l = control<QLabel>(id)) l->setText(QString::fromLocal8Bit(text));
}
QComboBox* CQCSettingPage::Combo(int id) const {
    // Null when the id is not a combo box. The code that fills the lists uses the result
    // unchecked, so it may only be given combos created in BuildControls.
    return control<QComboBox>(id);
}

// --- Initialisation ---------------------------------------------------------------------

bool CQCSettingPage::OnInitDialog() {
    // Comes first because the program folder it finds is the base of the configuration path and of
    // the WWN.ini path used later.
    BuildPaths();
    // The combos need their entries before a configuration is selected, since a position cannot be
    // set in an empty list.
    FillOptionLists();
    // ApplyVisibility does not touch the security controls, so they are shown here whatever the
    // flags say.
    for (int id : {IDC_SECURITY_GROUP, IDC_AES, IDC_OPAL, IDC_EDRIVE, IDC_OPALITE, IDC_PYRITE,
                   IDC_PSID, IDC_MSID}) {
        Show(id, true);
    }
    FillConfigList();
    SelectListNo(g_ConfigIndex);
    OnSelchangeConfigList();
    // Stays last, so that the state it sets is not overridden by handlers running during the
    // selection above.
    EnableEditControls(0);
    return true;
}

void CQCSettingPage::BuildPaths() {
    programFolder_ = platform::fs::ProgramFolder();
    settingFile_ = programFolder_ + "\\VUV_IR\\Setting.set";
    // The entry is used only if the index is in range, the pointer is set and the name is short
    // enough. With three configurations, index 3 is refused because the valid ones are 0 to 2.
    // g_ConfigName then keeps its former value, and the path below is built from that.
    if (g_ConfigIndex >= 0 && g_ConfigIndex < g_ConfigCount && g_ConfigList[g_ConfigIndex] &&
        std::strlen(g_ConfigList[g_ConfigIndex]) <= kConfigNameMax) {
        std::snprintf(g_ConfigName, sizeof g_ConfigName, "%s", g_ConfigList[g_ConfigIndex]);
    }
    configPath_ = programFolder_ + "\\Config\\" + g_ConfigName + ".ini";
}

void CQCSettingPage::FillOptionLists() {
    // Limits are in characters. Qt applies them to text set by code as well as to typing, so a
    // longer value loaded into one of these edits is cut: a 45-character model name would show
    // only its first 40. Widen the limit before allowing longer values.
    const std::pair<int, int> limits[] = {
        {IDC_MODEL_NAME, 40},
        {IDC_VENDOR_SPECIFIC, 62},
        {IDC_FW_VERSION, 8},
        {IDC_ISP_VERSION, 8},
        {IDC_MANUAL_CAP, 10},
        {IDC_EARLY_RETIRE_PE, 5},
        {IDC_READ_RETRY, 3},
        {IDC_SMART_VENDOR_ID, 3},
        {IDC_PSID, 32},
        {IDC_WWN_STR, 16},
        {IDC_ADJUST_TEMPERATURE, 3},
        {IDC_MSID, 16},
        {IDC_PRE_EMPHASIS_GEN1, 2},
        {IDC_PRE_EMPHASIS_GEN2, 2},
        {IDC_PRE_EMPHASIS_GEN3, 2},
        {IDC_AMPLITUDE_GEN1, 3},
        {IDC_AMPLITUDE_GEN2, 3},
        {IDC_AMPLITUDE_GEN3, 3},
        {IDC_STAGE1, 3},
        {IDC_STAGE2, 3},
        {IDC_STAGE3, 3},
    };
    for (const auto& [id, limit] : limits) {
        if (auto* e = control<QLineEdit>(id)) e->setMaxLength(limit);
    }
    // Clears before adding, so filling again does not double the entries. The items carry no code
    // of their own; code that works by position, such as the test for "Manual" in
    // OnSelchangeCapacity, depends on the order given here.
    auto fill = [this](int id, std::initializer_list<const char*> items) {
        QComboBox* c = Combo(id);
        c->clear();
        for (const char* item : items) c->addItem(QString::fromUtf8(item));
    };
    fill(IDC_DISK_TYPE, {"SSD", "HDD", "Removable"});
    fill(IDC_CAPACITY, {"Default", "IDEMA", "Manual"});
    Combo(IDC_SN_LENGTH)->clear();
    // Eleven entries, where position p shows length p + 10: position 0 is 10 and position 10 is
    // 20.
    for (int n = 10; n <= 20; ++n) Combo(IDC_SN_LENGTH)->addItem(QString::number(n));
    fill(IDC_CID_SETTING, {"0. Reference Original Bad", "1. Don't Reference Original Bad",
                           "2. Reference Runtime Bad", "3. Don't Reference and Skip Original Bad"});
    fill(IDC_FORM_FACTOR, {"EV Board", "2.5 inch", "M.2", "mSATA", "MO-297"});
    fill(IDC_MANUAL_DRIVING_VALUE, {"66", "77", "88", "99", "AA", "BB", "CC", "DD", "EE", "FF"});
    Combo(IDC_EXTEND_ERASE)->clear();
    Combo(IDC_EXTEND_ERASE)->addItem("Default");
    // "Default" takes position 0, so the position equals the multiplier: position 5 reads
    // "5*100us".
    for (int n = 1; n <= 50; ++n) Combo(IDC_EXTEND_ERASE)->addItem(QString("%1*100us").arg(n));
    fill(IDC_DRAM_TYPE, {"DDR2", "DDR3"});
    fill(IDC_DRAM_SIZE, {"16MB", "32MB", "64MB", "128MB", "256MB", "512MB", "1-GB", "2-GB"});
    fill(IDC_DRAM_VENDOR,
         {"Nanya", "Winbond", "Samsung", "Hynix", "Elpida", "Kingston", "Micron", "Mira"});
    fill(IDC_DRAM_CLOCK, {"400MHz", "525MHz"});
    for (int id : {IDC_EARLY_MOVE_TH, IDC_EARLY_RETIRE_TH}) {
        fill(id, {"Auto", "Disable"});
        // The two words come first, so number n stands at position n + 1: "01" is at 2 and "66" at
        // 67. Numbers are padded to two digits.
        for (int n = 1; n <= 66; ++n) Combo(id)->addItem(QString::asprintf("%02d", n));
    }
    fill(IDC_MAX_SATA_SPEED, {"Gen1 (1.5Gb)", "Gen2 (3Gb)", "Gen3 (6Gb)"});
    fill(IDC_SSC_RANGE, {"Default", "-4980 ppm", "-4492 ppm", "-4003 ppm", "-2000 ppm", "4980 ppm",
                         "4492 ppm", "4003 ppm", "2000 ppm"});
    fill(IDC_OUTPUT_STRENGTH,
         {"Not support", "25 Ohms(Over)", "35 Ohms(Default)", "50 Ohms(Under)"});
    fill(IDC_RX_EQUALIZER, {"0", "1", "2", "3", "4", "5", "6", "7"});
    QComboBox* speed = Combo(IDC_FLASH_SPEED);
    speed->clear();
    // Each entry carries its speed code as item data, because the flags change the positions.
    // DDR-450 has code 7 in both lists but stands at position 3 in the short one and 7 in the long
    // one.
    for (const QCListEntry& e : QCFlashSpeeds(flags_)) speed->addItem(e.text, e.code);
    ApplyVisibility();
}

// Only hides or shows; hidden controls still exist and can be read and set. For some of them the
// same flag also gates the key in the QC table, as with ShowOutputDriveStrength. The keys
// ForceDramECC, SSCRange and ManualFlashDriving have no such gate, so they are loaded and saved
// even while their controls are hidden.
void CQCSettingPage::ApplyVisibility() {
    const R& f = flags_;
    auto show = [this](std::initializer_list<int> ids, bool on) {
        for (int id : ids) Show(id, on);
    };
    show({IDC_PEAK_TEMPERATURE}, f.ShowSetPeakTemp != 0);
    show({IDC_DISABLE_SMART_C7}, f.ShowDisableSmartC7Option != 0);
    show({IDC_SMART_C7_BE0}, f.ShowSmartC7Always0Option != 0);
    // Both flags are needed: the option stays hidden if either one is off.
    show({IDC_DISABLE_L06B}, f.IntelL06B != 0 && f.ShowL06BDirectWrite != 0);
    show({IDC_FORCE_DRAM_ECC}, f.ShowForceDramECC != 0);
    show({IDC_SSC_RANGE_LABEL, IDC_SSC_RANGE}, f.ShowSSCRange != 0);
    show({IDC_MANUAL_DRIVING, IDC_MANUAL_DRIVING_VALUE}, f.ShowManualFlashDriving != 0);
    show({IDC_OUTPUT_STRENGTH_LABEL, IDC_OUTPUT_STRENGTH}, f.ShowOutputDriveStrength != 0);
    // Hiding the group is enough; its edits, labels and combo go with it.
    show({IDC_SATA_GROUP}, f.ShowSataSignalAdjustment != 0);
    show({IDC_ATA_SECURITY}, f.ShowDarararezATASecurity != 0);
    show({IDC_REREVUV_OPTION}, f.RerevuvLog != 0);
    show({IDC_IGNORE_ERASE_FAIL}, f.ShowIgnoreEraseFailStatus != 0);
    // The thermal controls stand hidden until a flag shows some of them.
    const bool stages = f.ShowThermalStage != 0;
    // Either flag brings up the throttling box and stage 1, but stages 2 and 3 need
    // ShowThermalStage. With only the basic flag set, the operator sees the check box and a single
    // stage.
    const bool basic = f.EnableBasicThermalThrottle != 0;
    show({IDC_THERMAL_THROTTLING}, stages || basic);
    show({IDC_STAGE1_LABEL, IDC_STAGE1, IDC_STAGE1_RANGE}, stages || basic);
    show({IDC_STAGE2_LABEL, IDC_STAGE2, IDC_STAGE2_RANGE, IDC_STAGE3_LABEL, IDC_STAGE3,
          IDC_STAGE3_RANGE},
         stages);
}

// --- Dependent controls -----------------------------------------------------------------

void CQCSettingPage::OnCheckEarlyMoveRetire() {
    // Outside edit mode the three stay disabled even when the box is ticked. Their values are kept
    // either way, so unticking and ticking again loses nothing.
    const bool on = editMode_ && IsChecked(IDC_EARLY_MOVE_RETIRE);
    for (int id : {IDC_EARLY_MOVE_TH, IDC_EARLY_RETIRE_TH, IDC_EARLY_RETIRE_PE}) Enable(id, on);
}

// Switching AES off also drops eDrive and Opalite. PSID and MSID survive as long as Opal is still
// on. OnCheckOpal then runs in every case, so the enabled state of the dependent controls is
// worked out in one place.
void CQCSettingPage::OnCheckAES() {
    if (!IsChecked(IDC_AES)) {
        SetCheck(IDC_EDRIVE, false);
        SetCheck(IDC_OPALITE, false);
        if (!IsChecked(IDC_OPAL)) {
            SetText(IDC_PSID, "");
            SetText(IDC_MSID, "");
        }
    }
    OnCheckOpal();
}

void CQCSettingPage::OnCheckOpal() {
    const bool opal = IsChecked(IDC_OPAL);
    // The dependent controls need both edit mode and Opal, so loading a configuration with Opal on
    // does not open them for editing.
    for (int id : {IDC_EDRIVE, IDC_PSID, IDC_MSID, IDC_OPALITE, IDC_PYRITE}) {
        Enable(id, editMode_ && opal);
    }
    // With Opal off nothing that depends on it may keep a value. The texts are erased, not merely
    // disabled, so ticking Opal again starts with empty PSID and MSID edits.
    if (!opal) {
        SetCheck(IDC_EDRIVE, false);
        SetCheck(IDC_OPALITE, false);
        SetCheck(IDC_PYRITE, false);
        SetText(IDC_PSID, "");
        SetText(IDC_MSID, "");
    }
}

void CQCSettingPage::OnButtonWWN() {
    // The two WWN boxes exclude each other. Ticking this one unticks the 16-byte one and forgets
    // its stored text; unticking it only disables the edit, and the text typed there remains.
    if (IsChecked(IDC_WWN)) {
        Enable(IDC_WWN_STR, true);
        SetCheck(IDC_WWN16, false);
        wwn16Backup_.clear();
    } else {
        Enable(IDC_WWN_STR, false);
    }
}

void CQCSettingPage::OnButtonWWN16byte() {
    // The result can be ignored here, because on failure LoadWWN16 has already unticked the box
    // and told the operator.
    LoadWWN16();
}

int CQCSettingPage::LoadWWN16() {
    // Unticked counts as success: there is nothing to load, and the text of an earlier load is
    // dropped. The return value is 0 only when the box was ticked and the file did not supply
    // sixteen usable bytes.
    if (!IsChecked(IDC_WWN16)) {
        wwn16Backup_.clear();
        return 1;
    }
    // Done before the file is read, so after a failure both WWN boxes end up unticked.
    SetCheck(IDC_WWN, false);
    Enable(IDC_WWN_STR, false);
    // Room for 64 characters and the terminator. Sixteen pairs joined by commas take 47, and with
    // a space after each comma 62, so both forms fit.
    char value[65] = {};
    const std::string wwnFile = programFolder_ + "\\WWN.ini";
    platform::ini::SideFileReader(platform::ini::SideFile::kWwnTable, wwnFile)
        .String("WWN", "WWN16", "", value, sizeof value);
    // Sixteen comma-separated hexadecimal pairs, or nothing is taken.
    std::vector<std::string> fields;
    std::string field;
    // The terminator closes a field just as a comma does, so the last pair is not lost. Spaces are
    // dropped wherever they stand. An empty value gives one empty field, and a comma after the
    // sixteenth pair gives a seventeenth; the count below refuses both.
    for (const char* p = value;; ++p) {
        if (*p == ',' || *p == '\0') {
            fields.push_back(field);
            field.clear();
            if (*p == '\0') break;
        } else if (*p != ' ') {
            field += *p;
        }
    }
    bool good = fields.size() == 16;
    for (const std::string& f : fields) {
        // The length is tested first so that both characters exist before they are looked at. The
        // casts are needed because std::isxdigit is undefined for negative char values.
        good = good && f.size() >= 2 && std::isxdigit(static_cast<unsigned char>(f[0])) &&
               std::isxdigit(static_cast<unsigned char>(f[1]));
    }
    if (!good) {
        // Not checked without the sixteen bytes it stands for.
        SetCheck(IDC_WWN16, false);
        // The box is unticked before the message opens, so the page already shows the true state
        // while the operator reads it.
        ui::MessageBox("Please Check the WWN.ini file!\n", kAppCaption);
        return 0;
    }
    std::string joined;
    // Reached only when all the fields have passed, so a bad file never leaves wwn16_ half filled.
    // The bytes and the 32-character text are built from the same pairs: fields "50" and "01"
    // start the text with "5001".
    for (size_t i = 0; i < 16; ++i) {
        wwn16_[i] = HexPairToByte(fields[i].c_str());
        joined += fields[i].substr(0, 2);
    }
    wwn16Backup_ = joined;
    return 1;
}

// Follows the same rule as the early move controls: enabled only in edit mode with the box ticked,
// values kept otherwise. It covers all three stages whatever the flags are, since enabling a
// hidden control does not show it.
void CQCSettingPage::OnButtonEnableThermalThrottling() {
    const bool on = editMode_ && IsChecked(IDC_THERMAL_THROTTLING);
    for (int id : {IDC_STAGE1_LABEL, IDC_STAGE2_LABEL, IDC_STAGE3_LABEL, IDC_STAGE1, IDC_STAGE2,
                   IDC_STAGE3, IDC_STAGE1_RANGE, IDC_STAGE2_RANGE, IDC_STAGE3_RANGE}) {
        Enable(id, on);
    }
}

void CQCSettingPage::SetTemperatureLabel() {
    // One edit serves three purposes, and this label tells the operator which applies. Fix is
    // tested before Peak, so it would win if both were ticked.
    const char* text = IsChecked(IDC_FIX_TEMPERATURE)    ? "Fix Temperature"
                       : IsChecked(IDC_PEAK_TEMPERATURE) ? "Peak Temperature"
                                                         : "Adjust Temperature";
    SetText(IDC_TEMPERATURE_LABEL, text);
}

void CQCSettingPage::OnButtonFixDeviceTemperature() {
    // Ticking Fix takes Peak off, since both use the same temperature edit. Unticking it leaves
    // Peak alone. The label is set last because it depends on both boxes.
    if (IsChecked(IDC_FIX_TEMPERATURE)) SetCheck(IDC_PEAK_TEMPERATURE, false);
    SetTemperatureLabel();
}

void CQCSettingPage::OnButtonSetPeakTemperature() {
    // The mirror of the Fix handler: whichever box was ticked last stays on.
    if (IsChecked(IDC_PEAK_TEMPERATURE)) SetCheck(IDC_FIX_TEMPERATURE, false);
    SetTemperatureLabel();
}

void CQCSettingPage::OnSelchangeCapacity() {
    // The size list follows the capacity mode at once, so a size is never
    // saved as a position of the other list.
    FillDiskSizeList();
    // The mark was about what the size combo held before the refill, so it must not carry over to
    // the new entries.
    unlisted_[IDC_DISK_SIZE] = false;
    if (editMode_) {
        // Position 2 is "Manual" in the list filled by FillOptionLists, after "Default" and
        // "IDEMA"; reordering that list breaks this test. Manual capacity is typed as sectors, the
        // other two are picked from the size list, so exactly one of the two controls is enabled.
        const bool manual = Combo(IDC_CAPACITY)->currentIndex() == 2;
        Enable(IDC_MANUAL_CAP, manual);
        Enable(IDC_DISK_SIZE, !manual);
    }
}
