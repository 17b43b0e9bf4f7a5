/*
 * Edits the reliability-test keys of one configuration, driven by two tables, one of drop-down
 * lists and one of check boxes, whose row numbers also give the control ids. The constructor
 * builds the widgets with empty lists; opening then fills the lists, reads the file into values_,
 * corrects the words and sets the controls, and the rules for hiding and enabling run last. A list
 * is stored as the index of its entry, not as the text shown. Saving turns the controls back into
 * key writes and passes them through kept_, which was opened on the state the controls had after
 * loading.
 */
#include "settings/rdt_setting_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstdio>
#include <string_view>

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "settings/config_writes.h"
#include "settings/option_dialog_keys.h"
#include "state/key_fields.h"
#include "ui/prompter.h"

namespace {

constexpr const char* kSection = "CID";
// One key behind two radio buttons. It is in neither table, so each walk over the keys has to add
// it by name.
constexpr const char* kAccessMethod = "RDTAccessMethod";

// Which entries a list holds.
enum class Entries {
    kDisableCount,
    kBits,
    kDontCareCounts,
    kTemp,
    kValue,
    kSeconds,
    kFiveSeconds,
    kFlashClock,
    kClock
};

// The row's position in ListLayouts is its number throughout: list id 1000 + i, label id 1300 + i,
// and place i among the words read. Up to 100 rows fit before the list ids run into the check box
// ids at 1100.
struct ListLayout {
    CRDTSettingDlg::ListRow row;
    Entries entries;
    int frame;  // 0 main, 1 fail threshold, 2 thermal, 3 delays and bypass, 4 clocks
};

const std::vector<ListLayout>& ListLayouts() {
    static const std::vector<ListLayout> layouts = {
        {{"RDT Hours", "RDTHours", false, false}, Entries::kDisableCount, 0},
        {{"RDT SLC Loop Cnt", "RDTSLCLoops", false, false}, Entries::kDisableCount, 0},
        {{"RDT TLC Loop Cnt", "RDTLoops", false, false}, Entries::kDisableCount, 0},
        {{"RDT TLC ECC TH", "RDTErrCntTH", false, false}, Entries::kBits, 0},
        {{"RDT SLC ECC TH", "RDTSLCErrBitsTH", false, false}, Entries::kBits, 0},
        {{"ECC", "RDTECCFailTH", false, false}, Entries::kDontCareCounts, 1},
        {{"Erase", "RDTEraseFailTH", false, false}, Entries::kDontCareCounts, 1},
        {{"Program", "RDTProgramFailTH", false, false}, Entries::kDontCareCounts, 1},
        {{"Temp.", "RDTTempFailTH", false, false}, Entries::kTemp, 1},
        {{"Total Fail", "RDTTotalFailTH", false, false}, Entries::kDontCareCounts, 1},
        {{"Compare Fail", "RDTCompareFailCNTTH", true, true}, Entries::kDontCareCounts, 1},
        {{"MT1 In", "RDTMT1IN", true, false}, Entries::kValue, 2},
        {{"MT1 Delta", "RDTMT1DELTA", true, true}, Entries::kValue, 2},
        {{"Test Delay Time", "RDTTestDelayTime", true, false}, Entries::kSeconds, 3},
        {{"Start Delay Time", "RDTStartDelayTime", true, false}, Entries::kFiveSeconds, 3},
        {{"SLC Bypass Cnt", "RDTSLCByPassCnt", true, false}, Entries::kValue, 3},
        {{"TLC Bypass Cnt", "RDTTLCByPassCnt", true, false}, Entries::kValue, 3},
        {{"MT1 Flash Clock", "RDTMT1FlashClock", true, true}, Entries::kFlashClock, 4},
        {{"MT1 System Clock", "RDTMT1SystemClock", true, true}, Entries::kClock, 4},
        {{"MT1 LDPC Clock", "RDTMT1LDPCClock", true, true}, Entries::kClock, 4},
    };
    return layouts;
}

// Builds the texts of one kind of list in index order. Only some kinds have the index equal to the
// number shown, so the text must not be taken for the stored value.
QStringList EntriesOf(Entries entries) {
    QStringList items;
    switch (entries) {
        case Entries::kDisableCount:
            items << "Disable";
            for (int i = 1; i <= 255; ++i) items << QString::number(i);
            break;
        case Entries::kBits:
            // Starts at 1 with no entry in front, so index 0 reads "1 bits" and a stored 7 shows
            // "8 bits".
            for (int i = 1; i <= 255; ++i) items << QString("%1 bits").arg(i);
            break;
        case Entries::kDontCareCounts:
            items << "Don't care";
            for (int i = 1; i <= 255; ++i) items << QString("%1 counts").arg(i);
            break;
        case Entries::kTemp:
            items << "Don't care";
            // Index 0 is "Don't care" and index 1 is 20'C, so the temperature is the index plus
            // 19: a stored 31 shows 50'C, and the last index, 81, shows 100'C.
            for (int t = 20; t <= 100; ++t) items << QString("%1'C").arg(t);
            break;
        case Entries::kValue:
            for (int i = 0; i <= 255; ++i) items << QString::number(i);
            break;
        case Entries::kSeconds:
            for (int i = 0; i <= 255; ++i) items << QString("%1s").arg(i);
            break;
        case Entries::kFiveSeconds:
            // The index counts steps of five seconds: a stored 3 shows "15s", and 255 shows
            // "1275s".
            for (int i = 0; i <= 255; ++i) items << QString("%1s").arg(5 * i);
            break;
        case Entries::kFlashClock:
            // With a single entry, 0 is the only stored value that this list can show.
            items << "387.5MHz";
            break;
        case Entries::kClock:
            for (const std::string& c : CRDTSettingDlg::ClockList())
                items << QString::fromStdString(c);
            break;
    }
    return items;
}

// The option word of a [CID] key, from the configuration's key table, so
// the dialog and the loader cannot disagree on a key or its default.
const ConfigKey& KeyRow(std::string_view key) {
    // Compares the section as well as the key, so a key of the same name in another section does
    // not match.
    for (const ConfigKey& row : ConfigKeyTable()) {
        if (std::string_view(row.section) == kSection && key == row.key) return row;
    }
    // A key that the dialog uses but the table lacks is a programming error with no row to return,
    // so the process ends here. The precision argument is needed because a string_view need not
    // end in a null.
    std::fprintf(stderr, "[CRDTSettingDlg] [CID] %.*s is not in the key table\n",
                 static_cast<int>(key.size()), key.data());
    std::abort();
}

// Rows of RdtChecks(), not control ids; CheckId turns 9 into 1109. Inserting or moving a check box
// row means changing these numbers too, or the enable rules act on the wrong boxes.
enum : int {
    kIdMode1 = 9,
    kIdScanSlc = 2,
    kIdExtraReadVerify = 14,
    kIdCacheProgramSlc = 0,
    kIdCacheReadSlc = 4,
    kIdOnePlane = 15
};

int ListId(size_t row) {
    return CRDTSettingDlg::IDC_LIST_FIRST + static_cast<int>(row);
}
int CheckId(int row) {
    return CRDTSettingDlg::IDC_CHECK_FIRST + row;
}
int ListRowOf(std::string_view key) {
    const auto& layouts = ListLayouts();
    for (size_t i = 0; i < layouts.size(); ++i) {
        if (key == layouts[i].row.key) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace

const std::vector<CRDTSettingDlg::ListRow>& CRDTSettingDlg::RdtLists() {
    // Copied from ListLayouts in the same order, so an index into one is valid for the other.
    static const std::vector<ListRow> rows = [] {
        std::vector<ListRow> out;
        for (const ListLayout& s : ListLayouts()) out.push_back(s.row);
        return out;
    }();
    return rows;
}

// The order fixes the control ids, the kId numbers above and the order of the boxes on screen. The
// single-plane row has to stay last, because its caption continues in the label that BuildControls
// puts under the boxes.
const std::vector<CRDTSettingDlg::CheckRow>& CRDTSettingDlg::RdtChecks() {
    static const std::vector<CheckRow> rows = {
        {"Cache Program SLC", "RDTCacheProgramSLC"},
        {"Cache Program TLC", "RDTCacheProgramTLC"},
        {"Scan SLC Mode", "RDTScanSLCMode"},
        {"Only TLC Region", "RDTOnlyTLCRegion"},
        {"Cache Read SLC", "RDTCacheReadSLC"},
        {"Cache Read TLC", "RDTCacheReadTLC"},
        {"RDT Thermal Throttling", "RDTThermalThrottling"},
        {"Force Scan All Blocks", "RDTForceScanAllBlocks"},
        {"IO Bus Test", "RDTIOBusTest"},
        {"Mode 1 (By Block Cycling)", "RDTMode1"},
        {"Mode 2 (All Blocks Cycling)", "RDTMode2"},
        {"Mode 3 (Descending Read then Erase)", "RDTMode3"},
        {"Mode 4 (Ascending Read then Erase)", "RDTMode4"},
        {"Enable RDT Retry", "EnableRDTRetry"},
        {"Extra Read Verify", "RDTExtraReadVerify"},
        {"Enable single plane cycling  for", "RDTSinglePCycleFor1PFail"},
    };
    return rows;
}

// Looks in the lists first, then in the boxes: "RDTTestDelayTime" is list row 13 and gives 1013,
// "RDTMode1" is box row 9 and gives 1109. The access method gives -1, since no single control
// stands for it.
int CRDTSettingDlg::IdOfKey(std::string_view key) {
    if (const int row = ListRowOf(key); row >= 0) return ListId(static_cast<size_t>(row));
    const auto& checks = RdtChecks();
    for (size_t i = 0; i < checks.size(); ++i) {
        if (key == checks[i].key) return CheckId(static_cast<int>(i));
    }
    return -1;
}

const std::vector<KeyControl>& CRDTSettingDlg::KeyControls() {
    static const std::vector<KeyControl> controls = [] {
        std::vector<KeyControl> out;
        auto field = [](const char* key) -> const keys::Field& {
            return keys::Declared(keys::FileKind::kConfig, kSection, key);
        };
        for (size_t i = 0; i < ListLayouts().size(); ++i) {
            out.emplace_back(ListId(i), field(ListLayouts()[i].row.key));
        }
        // Both radio buttons carry the same key, so a loop over this table meets that key twice.
        out.emplace_back(IDC_ONE_BLOCK_WRITE_READ, field(kAccessMethod));
        out.emplace_back(IDC_WRITE_ALL_THEN_READ, field(kAccessMethod));
        for (size_t i = 0; i < RdtChecks().size(); ++i) {
            out.emplace_back(CheckId(static_cast<int>(i)), field(RdtChecks()[i].key));
        }
        return out;
    }();
    return controls;
}

// Follows the order of Writes(): lists, access method, boxes. Writes() may return fewer, as it
// leaves out a list with no choice.
std::vector<const char*> CRDTSettingDlg::SavedKeys() {
    std::vector<const char*> keys;
    for (const ListRow& row : RdtLists()) keys.push_back(row.key);
    keys.push_back(kAccessMethod);
    for (const CheckRow& row : RdtChecks()) keys.push_back(row.key);
    return keys;
}

const std::vector<std::string>& CRDTSettingDlg::ClockList() {
    // The stored value is the position here: 0 is 28.125MHz, 4 is 50MHz and 35 is 550MHz. Both
    // clock lists share this order.
    static const std::vector<std::string> clocks = {
        "28.125MHz", "31.25MHz", "37.5MHz", "43.75MHz", "50MHz",  "56.25MHz", "62.5MHz", "68.75MHz",
        "75MHz",     "81.25MHz", "87.5MHz", "93.75MHz", "100MHz", "112.5MHz", "125MHz",  "137.5MHz",
        "150MHz",    "162.5MHz", "175MHz",  "187.5MHz", "200MHz", "212.5MHz", "225MHz",  "250MHz",
        "275MHz",    "300MHz",   "325MHz",  "350MHz",   "375MHz", "400MHz",   "425MHz",  "450MHz",
        "475MHz",    "500MHz",   "525MHz",  "550MHz"};
    return clocks;
}

// flags_ is a copy, so a later change to the caller's record does not reach this dialog. The lists
// stay empty until OnInitDialog runs.
CRDTSettingDlg::CRDTSettingDlg(QWidget* parent, const SettingFlagsRecord& flags)
    : ui::Dialog(parent), flags_(flags) {
    setWindowTitle("RDT Setting");
    QFont font("Arial");
    font.setPointSize(9);
    setFont(font);
    BuildControls();
}

void CRDTSettingDlg::BuildControls() {
    auto* outer = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    outer->addLayout(columns);

    // The frames, in the order of ListLayout::frame.
    auto* mainFrame = new QGroupBox(this);
    auto* failFrame = new QGroupBox("RDT Fail Threshold", this);
    auto* thermalFrame = new QGroupBox("RDT Thermal", this);
    auto* delayFrame = new QGroupBox(this);
    auto* clockFrame = new QGroupBox(this);
    auto* optionsFrame = new QGroupBox("RDT Options", this);
    addControl(IDC_GROUP_THERMAL, thermalFrame);
    addControl(IDC_GROUP_DELAYS, delayFrame);
    addControl(IDC_GROUP_CLOCKS, clockFrame);
    addControl(IDC_GROUP_OPTIONS, optionsFrame);
    // Indexed by ListLayout::frame, so a new frame number needs an entry here and room in grids.
    QGroupBox* frames[] = {mainFrame, failFrame, thermalFrame, delayFrame, clockFrame};
    QGridLayout* grids[5];
    for (int i = 0; i < 5; ++i) grids[i] = new QGridLayout(frames[i]);

    auto* left = new QVBoxLayout;
    left->addWidget(mainFrame);
    left->addWidget(failFrame);
    left->addStretch(1);
    auto* middle = new QVBoxLayout;
    middle->addWidget(thermalFrame);
    middle->addWidget(delayFrame);
    middle->addWidget(clockFrame);
    middle->addStretch(1);
    columns->addLayout(left);
    columns->addLayout(middle);
    columns->addWidget(optionsFrame, 0, Qt::AlignTop);

    const auto& layouts = ListLayouts();
    for (size_t i = 0; i < layouts.size(); ++i) {
        QGridLayout* grid = grids[layouts[i].frame];
        // Taken once, before the label goes in. Adding the label makes the grid grow, and a second
        // call would put the list one row below its label.
        const int row = grid->rowCount();
        auto* label = new QLabel(layouts[i].row.label, frames[layouts[i].frame]);
        auto* combo = new QComboBox(frames[layouts[i].frame]);
        combo->setMaxVisibleItems(20);
        grid->addWidget(label, row, 0);
        grid->addWidget(combo, row, 1);
        addControl(IDC_LABEL_FIRST + static_cast<int>(i), label);
        addControl(ListId(i), combo);
    }
    // The access method: one choice of two, for the older reliability test.
    auto* oneBlock = new QRadioButton("RDT One Block Write/Read", mainFrame);
    auto* writeAll = new QRadioButton("RDT Write All then Read", mainFrame);
    for (QRadioButton* r : {oneBlock, writeAll}) {
        // Without auto-exclusion, a click on the button that is already set would clear it, which
        // is why each handler sets its own button again.
        r->setAutoExclusive(false);  // the handlers keep exactly one set
        grids[0]->addWidget(r, grids[0]->rowCount(), 0, 1, 2);
    }
    addControl(IDC_ONE_BLOCK_WRITE_READ, oneBlock);
    addControl(IDC_WRITE_ALL_THEN_READ, writeAll);

    auto* options = new QVBoxLayout(optionsFrame);
    const auto& checks = RdtChecks();
    for (size_t i = 0; i < checks.size(); ++i) {
        // The string_view makes this a comparison of the text, not of two pointers. The thermal
        // box is the one box placed outside the options frame, under the lists of grid 2.
        QGroupBox* parentFrame =
            checks[i].key == std::string_view("RDTThermalThrottling") ? thermalFrame : optionsFrame;
        auto* box = new QCheckBox(checks[i].caption, parentFrame);
        if (parentFrame == thermalFrame) {
            grids[2]->addWidget(box, grids[2]->rowCount(), 0, 1, 2);
        } else {
            options->addWidget(box);
        }
        addControl(CheckId(static_cast<int>(i)), box);
    }
    auto* onePlane = new QLabel("one-plane fail in multiple-plane mode", optionsFrame);
    onePlane->setIndent(20);
    options->addWidget(onePlane);
    options->addStretch(1);
    addControl(IDC_ONE_PLANE_LABEL, onePlane);

    auto* buttons = new QDialogButtonBox(this);
    // The accept role is what makes this custom button raise the accepted signal connected below.
    auto* save = buttons->addButton("Save", QDialogButtonBox::AcceptRole);
    auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    outer->addWidget(buttons);
    addControl(ui::IDOK, save);
    addControl(ui::IDCANCEL, cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    onClicked(CheckId(kIdMode1), [this] { OnMode1(); });
    onClicked(CheckId(kIdScanSlc), [this] { OnScanSLCMode(); });
    onClicked(IDC_ONE_BLOCK_WRITE_READ, [this] { OnOneBlockWriteRead(); });
    onClicked(IDC_WRITE_ALL_THEN_READ, [this] { OnWriteAllThenRead(); });
    // KeyControls() names the controls by id, and by this point each of those ids has been
    // registered with addControl.
    ReleaseWhenWorked(*this, KeyControls(), kept_);
}

int CRDTSettingDlg::ShowWithConfig(const std::string& configPath) {
    // The path has to be set first, because loading reads it from the member. Lists, values and
    // problems are rebuilt on each call, so the object can be shown again for another
    // configuration.
    configPath_ = configPath;
    if (!OnInitDialog()) return ui::IDCANCEL;
    return exec() == QDialog::Accepted ? ui::IDOK : ui::IDCANCEL;
}

// The order matters: LoadSettings checks values against the filled lists, and ShowOptionControls
// can clear boxes that LoadSettings has just set. Unusable values are reported but do not stop the
// dialog from opening.
bool CRDTSettingDlg::OnInitDialog() {
    FillLists();
    LoadSettings();
    ShowOptionControls();
    // What the controls could not show as read stays in the file, except
    // the values the options force, which Save writes as they are shown.
    const keys::ConfigReading file(configPath_);
    // Writes() is called here to record what the controls show now, so it has to follow everything
    // above that changes a control.
    kept_.Open(file, Writes());
    // values_ already holds corrected words, so the file is read again to find which ones the
    // corrections changed.
    ConfigOptions asRead;
    ResetConfigOptions(asRead);
    for (const KeyControl& c : KeyControls()) {
        const ConfigKey& row = KeyRow(c.field->key);
        asRead.*row.intWord =
            option_dialog::ReadInt(file, kSection, c.field->key, row.intDefault).value;
    }
    ConfigOptions forced = asRead;
    ApplyRdtCorrections(forced, flags_);
    for (const KeyControl& c : KeyControls()) {
        const ConfigKey& row = KeyRow(c.field->key);
        // If the file holds 0 and the corrections make it 1, the two words differ and the key is
        // released, so the shown 1 is what gets written.
        if (forced.*row.intWord != asRead.*row.intWord) kept_.Release(*c.field);
    }
    if (!problems_.empty()) {
        ui::MessageBox(option_dialog::ProblemsText(configPath_, problems_), "WARNING",
                       ui::MB_ICONWARNING);
    }
    return true;
}

void CRDTSettingDlg::FillLists() {
    const auto& layouts = ListLayouts();
    for (size_t i = 0; i < layouts.size(); ++i) {
        auto* combo = control<QComboBox>(ListId(i));
        // Adding entries to the emptied list selects entry 0, so each list shows its first entry
        // until LoadSettings picks one. An empty list would have a count of 0, and LoadSettings
        // would then refuse each uncorrected value.
        combo->clear();
        combo->addItems(EntriesOf(layouts[i].entries));
    }
}

void CRDTSettingDlg::LoadSettings() {
    problems_.clear();
    // Read only: opening must leave the file as it is.
    const keys::ConfigReading file(configPath_);
    ResetConfigOptions(values_);
    std::vector<option_dialog::StoredInt> stored;
    // Keeps each reading twice: the number goes into values_ for the corrections, and the whole
    // result into stored for the error texts.
    auto read = [&](const char* key) {
        const ConfigKey& row = KeyRow(key);
        stored.push_back(option_dialog::ReadInt(file, kSection, key, row.intDefault));
        values_.*row.intWord = stored.back().value;
    };
    // The loops below find readings by position: list i at stored[i], then the boxes, then the
    // access method. Changing this order without changing theirs would pair keys with the wrong
    // readings.
    for (const ListRow& row : RdtLists()) read(row.key);
    for (const CheckRow& row : RdtChecks()) read(row.key);
    read(kAccessMethod);
    // Copied before the corrections, so that a difference from values_ marks a word they changed.
    const ConfigOptions asRead = values_;
    ApplyRdtCorrections(values_, flags_);

    const auto& layouts = ListLayouts();
    for (size_t i = 0; i < layouts.size(); ++i) {
        const ConfigKey& row = KeyRow(layouts[i].row.key);
        auto* combo = control<QComboBox>(ListId(i));
        const int32_t value = values_.*row.intWord;
        // A value the corrections set is one of ours; any other must be a
        // plain number naming an entry of the list.
        const bool forced = value != asRead.*row.intWord;
        // The limit is the number of entries, not the numbers shown: the temperature list has 82,
        // so a stored 81 fits and a stored 100 does not, although 100'C is an entry.
        const bool fits = value >= 0 && value < combo->count();
        if (forced || (stored[i].usable && fits)) {
            combo->setCurrentIndex(value);
            continue;
        }
        // No choice is shown instead of a plausible wrong one, and Writes() then skips the list. A
        // stored 300 in "RDT Hours" is reported as not an entry, with the range 0 to 255.
        combo->setCurrentIndex(-1);
        problems_.push_back({kSection, layouts[i].row.key,
                             "\"" + stored[i].text + "\" is not an entry of " +
                                 layouts[i].row.label + " (0 to " +
                                 std::to_string(combo->count() - 1) + ")"});
    }
    for (size_t i = 0; i < layouts.size(); ++i) {
        // Lists for engineers are greyed, not hidden, and their values are still collected on
        // Save.
        if (layouts[i].row.engineerOnly) EnableControl(ListId(i), flags_.ENGINEERMODE != 0);
    }
    // The boxes after the lists, in the order they were read: a value their
    // field refuses shows the default and is told.
    std::vector<const char*> boxKeys;
    for (const CheckRow& row : RdtChecks()) boxKeys.push_back(row.key);
    boxKeys.push_back(kAccessMethod);
    for (size_t i = 0; i < boxKeys.size(); ++i) {
        const option_dialog::StoredInt& s = stored[RdtLists().size() + i];
        const ConfigKey& row = KeyRow(boxKeys[i]);
        // A bad value that the corrections replaced is not reported, since the control shows the
        // corrected one.
        if (s.usable || values_.*row.intWord != asRead.*row.intWord) continue;
        problems_.push_back({kSection, boxKeys[i], row.field->Refusal(s.text)});
    }
    // Any value other than 0 counts as write all, so exactly one of the two buttons ends up set.
    const bool writeAll = values_.RDTAccessMethod != 0;
    SetChecked(IDC_WRITE_ALL_THEN_READ, writeAll);
    SetChecked(IDC_ONE_BLOCK_WRITE_READ, !writeAll);
    const auto& checks = RdtChecks();
    for (size_t i = 0; i < checks.size(); ++i) {
        SetChecked(CheckId(static_cast<int>(i)), values_.*KeyRow(checks[i].key).intWord != 0);
    }
}

// Reads the controls and not values_, and includes hidden and disabled ones. It serves both as the
// record taken at opening and as the source of the save.
std::vector<keys::KeyWrite> CRDTSettingDlg::Writes() const {
    std::vector<keys::KeyWrite> writes;
    const auto& layouts = ListLayouts();
    for (size_t i = 0; i < layouts.size(); ++i) {
        const int index = control<QComboBox>(ListId(i))->currentIndex();
        // A list left without a choice keeps what the file holds.
        if (index < 0) continue;
        writes.emplace_back(*KeyRow(layouts[i].row.key).field, std::to_string(index));
    }
    writes.emplace_back(*KeyRow(kAccessMethod).field, Checked(IDC_WRITE_ALL_THEN_READ) ? "1" : "0");
    const auto& checks = RdtChecks();
    for (size_t i = 0; i < checks.size(); ++i) {
        writes.emplace_back(*KeyRow(checks[i].key).field,
                            Checked(CheckId(static_cast<int>(i))) ? "1" : "0");
    }
    return writes;
}

// Without B27RDT, list rows 0 to 9 and the two access buttons remain; with it, all lists and boxes
// appear and the access buttons go.
void CRDTSettingDlg::ShowOptionControls() {
    const bool b27 = flags_.B27RDT != 0;
    const auto& layouts = ListLayouts();
    for (size_t i = 0; i < layouts.size(); ++i) {
        const bool shown = !layouts[i].row.b27Only || b27;
        ShowControl(ListId(i), shown);
        ShowControl(IDC_LABEL_FIRST + static_cast<int>(i), shown);
    }
    for (int id : {IDC_GROUP_THERMAL, IDC_GROUP_OPTIONS, IDC_GROUP_DELAYS, IDC_GROUP_CLOCKS,
                   IDC_ONE_PLANE_LABEL}) {
        ShowControl(id, b27);
    }
    for (size_t i = 0; i < RdtChecks().size(); ++i) ShowControl(CheckId(static_cast<int>(i)), b27);
    ShowControl(IDC_ONE_BLOCK_WRITE_READ, !b27);
    ShowControl(IDC_WRITE_ALL_THEN_READ, !b27);
    // Setting a box from code raises no clicked signal, so the rules that depend on Mode 1 are
    // applied here by hand. They run without B27RDT too, on boxes that are then hidden.
    OnMode1();
}

// Scan SLC, Extra Read Verify and the test delay depend on Mode 1. Switching it off clears both
// boxes and sets the delay to entry 0, "0s", even if that list had no choice. Switching it on
// again only enables them; the earlier settings do not come back.
void CRDTSettingDlg::OnMode1() {
    const bool mode1 = Checked(CheckId(kIdMode1));
    const int delay = IdOfKey("RDTTestDelayTime");
    // Labels are numbered in parallel with the lists: the delay list is 1013, so its label is 1300
    // + 13 = 1313.
    const int delayLabel = IDC_LABEL_FIRST + (delay - IDC_LIST_FIRST);
    for (int id : {CheckId(kIdScanSlc), CheckId(kIdExtraReadVerify), delay, delayLabel}) {
        EnableControl(id, mode1);
    }
    if (!mode1) {
        SetChecked(CheckId(kIdScanSlc), false);
        SetChecked(CheckId(kIdExtraReadVerify), false);
        control<QComboBox>(delay)->setCurrentIndex(0);
    }
    // Has to come after the clearing above: with Mode 1 off, Scan SLC is now unchecked, and this
    // call passes that on to the two SLC cache boxes.
    OnScanSLCMode();
}

// The SLC cache boxes for program and read can be set only while Scan SLC is; otherwise they are
// disabled and cleared, so no leftover 1 is collected on Save.
void CRDTSettingDlg::OnScanSLCMode() {
    const bool scan = Checked(CheckId(kIdScanSlc));
    for (int id : {CheckId(kIdCacheProgramSlc), CheckId(kIdCacheReadSlc)}) {
        EnableControl(id, scan);
        if (!scan) SetChecked(id, false);
    }
}

void CRDTSettingDlg::OnOneBlockWriteRead() {
    SetChecked(IDC_ONE_BLOCK_WRITE_READ, true);
    SetChecked(IDC_WRITE_ALL_THEN_READ, false);
}

void CRDTSettingDlg::OnWriteAllThenRead() {
    SetChecked(IDC_WRITE_ALL_THEN_READ, true);
    SetChecked(IDC_ONE_BLOCK_WRITE_READ, false);
}

// Only a result of 1 counts as saved. The filter is applied here and not inside Writes(), which
// also has to supply the unfiltered state at opening.
bool CRDTSettingDlg::OnOK() {
    // One write of all keys: a refusal or a failure leaves the file as it was.
    return WriteConfigKeysOrSay(configPath_, kept_.Filter(Writes()), flags_) == 1;
}

void CRDTSettingDlg::SetChecked(int id, bool on) {
    if (auto* b = control<QAbstractButton>(id)) b->setChecked(on);
}

// A missing control counts as not checked, so Writes() would give "0" for it.
bool CRDTSettingDlg::Checked(int id) const {
    const auto* b = control<QAbstractButton>(id);
    return b != nullptr && b->isChecked();
}

void CRDTSettingDlg::EnableControl(int id, bool on) {
    if (QWidget* w = control(id)) w->setEnabled(on);
}

void CRDTSettingDlg::ShowControl(int id, bool on) {
    // Sets the widget's own hidden flag, which also works before the dialog is on screen; a widget
    // inside a hidden frame stays out of sight either way.
    if (QWidget* w = control(id)) w->setHidden(!on);
}
