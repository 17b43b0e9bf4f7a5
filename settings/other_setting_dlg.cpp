/*
 * Builds a settings dialog and moves its values between the controls and a configuration file. The
 * constructor creates the full set of controls; ShowWithConfig stores the path, lets OnInitDialog
 * hide, fill and link them, then runs the dialog modally. GatesOf turns the setting flags into
 * switches that opening, checking and writing share, so a part switched off is neither read,
 * checked nor written. On saving, OnOK checks the input and passes what Writes() collects through
 * kept_, which was opened with the result of that same function right after loading. Table order,
 * control ids and stored list indexes depend on each other.
 */
#include "settings/other_setting_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cctype>
#include <cstdio>
#include <vector>

#include "devio/device_info.h"
#include "platform/fs.h"
#include "settings/config_writes.h"
#include "settings/option_dialog_keys.h"
#include "settings/parameter_page.h"
#include "state/key_fields.h"
#include "state/scan_state.h"
#include "ui/prompter.h"

namespace {

using D = COtherSettingDlg;

// Boxes whose caption is not named take the application's.
constexpr const char* kAppCaption = "Mastrel";

// The [RDT] fields of the Vavira group.
enum class RdtKind { kHex4, kHex8, kEcc, kBad, kMode };
// The kind decides both the control and the stored form: kHex4 and kHex8 are edits whose text is
// stored, the other kinds are lists whose selected index is stored.
struct RdtField {
    const char* key;
    const char* label;
    RdtKind kind;
};
// The position in this table is part of the control's id, IDC_RDT_FIRST + i, so the 24 rows take
// ids 1110 to 1133. The first eight rows go to the second column of the group and the rest to the
// third; a row inserted among the first eight pushes the eighth across unless the constructor's
// split moves too.
const RdtField kRdtFields[] = {
    {"TLCFullDieCycle", "TLC Full Die Cycle", RdtKind::kHex4},
    {"TLCFullDieLogInterval", "TLC Full Die Log Interval", RdtKind::kHex4},
    {"TLCFullDieECCTH", "TLC Full Die ECC TH", RdtKind::kEcc},
    {"TLCFullDieBadTH", "TLC Full Die Bad TH", RdtKind::kBad},
    {"SLCFullDieCycle", "SLC Full Die Cycle", RdtKind::kHex4},
    {"SLCFullDieLogInterval", "SLC Full Die Log Interval", RdtKind::kHex4},
    {"SLCFullDieECCTH", "SLC Full Die ECC TH", RdtKind::kEcc},
    {"SLCFullDieBadTH", "SLC Full Die Bad TH", RdtKind::kBad},
    {"TLCSamplingCycle", "TLC Sampling Cycle", RdtKind::kHex4},
    {"TLCSamplingLogInterval", "TLC Sampling Log Interval", RdtKind::kHex4},
    {"TLCSamplingBlockQuantity", "TLC Sampling Block Quantity", RdtKind::kHex4},
    {"TLCSamplingStartBlock", "TLC Sampling Start Block", RdtKind::kHex4},
    {"TLCSamplingEndBlock", "TLC Sampling End Block", RdtKind::kHex4},
    {"TLCSamplingDWellTime", "TLC Sampling DWell Time", RdtKind::kHex8},
    {"TLCSamplingECCTH", "TLC Sampling ECC TH", RdtKind::kEcc},
    {"TLCSamplingTestMode", "TLC Sampling Test Mode", RdtKind::kMode},
    {"SLCSamplingCycle", "SLC Sampling Cycle", RdtKind::kHex4},
    {"SLCSamplingLogInterval", "SLC Sampling Log Interval", RdtKind::kHex4},
    {"SLCSamplingBlockQuantity", "SLC Sampling Block Quantity", RdtKind::kHex4},
    {"SLCSamplingStartBlock", "SLC Sampling Start Block", RdtKind::kHex4},
    {"SLCSamplingEndBlock", "SLC Sampling End Block", RdtKind::kHex4},
    {"SLCSamplingDWellTime", "SLC Sampling DWell Time", RdtKind::kHex8},
    {"SLCSamplingECCTH", "SLC Sampling ECC TH", RdtKind::kEcc},
    {"SLCSamplingTestMode", "SLC Sampling Test Mode", RdtKind::kMode},
};

// A list whose key holds the selection's index.
struct IndexList {
    // What is stored is the position in the list, not the text shown. The order and the first
    // entry of each list are therefore part of the file format: changing them gives stored numbers
    // a new meaning.
    int id;
    const char* section;
    const char* key;
};
const IndexList kVaviraLists[] = {
    {D::IDC_PUBLIC_KEY, "Others", "PublicKey"},
    {D::IDC_PHY_LOSS, "TEST", "PhyLossLevel"},
    {D::IDC_PHY_ADJUST, "TEST", "PhyAdjustLevel"},
    {D::IDC_SATA_IPM, "TEST", "SataIPM"},
};
// These lists are filled by Numbers() from 0, so here the stored index equals the number shown.
const IndexList kThermalLists[] = {
    {D::IDC_TT_DELTA_T, "CID", "TTDeltaT"},
    {D::IDC_TT_DELTA_T2, "CID", "TTDeltaT2"},
    {D::IDC_TT_DELTA_T3, "CID", "TTDeltaT3"},
    {D::IDC_IDLE_STANDBY, "CID", "IdleTBeforeStandbyFlow"},
};
// Here index and text differ. LBAReadTH stores 2 for "1 TB", and ThermalTH, whose list starts at
// 60, stores 15 for a shown 75.
const IndexList kAbsLists[] = {
    {D::IDC_LBA_READ_TH, "CID", "LBAReadTH"},
    {D::IDC_REMAINING_LIFE_TH, "CID", "RemainingLifeTH"},
    {D::IDC_THERMAL_TH, "CID", "ThermalTH"},
};
struct Check {
    int id;
    const char* key;
};
// Some keys differ from the captions on the boxes: Opal is stored under TCG and eDrive under
// IEEE1667.
const Check kSecurityChecks[] = {{D::IDC_AES, "AES"},
                                 {D::IDC_OPAL, "TCG"},
                                 {D::IDC_EDRIVE, "IEEE1667"},
                                 {D::IDC_PYRITE, "Pyrite"},
                                 {D::IDC_OPALITE, "Opalite"}};
// The limit is passed to the reader when the text is loaded; it has to agree with the maximum
// length the constructor gives the same edit.
struct Edit {
    int id;
    const char* key;
    int limit;
};
const Edit kReadCountEdits[] = {{D::IDC_CLOSE_SLC_TH, "CloseSLCBlockEarlyMoveTH", 5},
                                {D::IDC_OPEN_SLC_TH, "OpenSLCBlockForceEarlyMoveTH", 5},
                                {D::IDC_TLC_TH, "TLCBlockEarlyMoveTH", 5}};

// Both ends are included, so Numbers(0, 255) gives 256 entries and entry i shows from + i. The
// format must contain %1, which the number replaces.
QStringList Numbers(int from, int to, const char* format = "%1") {
    QStringList items;
    for (int i = from; i <= to; ++i) items << QString(format).arg(i);
    return items;
}

// A whole decimal number of at most 9 digits with an optional sign.
bool WholeNumber(const std::string& text, int32_t& value) {
    // Skips one leading sign. A text that is empty or only a sign then has no digits left and is
    // refused on the next line.
    size_t i = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    // Nine digits reach at most 999999999, which fits int32_t, so std::stol below cannot throw for
    // range and the cast loses nothing. On a refusal the caller's value is left untouched.
    if (i == text.size() || text.size() - i > 9) return false;
    for (size_t k = i; k < text.size(); ++k) {
        // The cast is needed because std::isdigit is undefined for negative char values, which
        // bytes of non-ASCII text can be.
        if (!std::isdigit(static_cast<unsigned char>(text[k]))) return false;
    }
    value = static_cast<int32_t>(std::stol(text));
    return true;
}

}  // namespace

// --- Construction --------------------------------------------------------------

COtherSettingDlg::COtherSettingDlg(QWidget* parent, const SettingFlagsRecord& flags)
    : ui::Dialog(parent), flags_(flags), page_(g_pParameterPage) {
    setWindowTitle("Other Setting");
    auto* top = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout();
    auto* left = new QVBoxLayout();
    auto* right = new QVBoxLayout();
    columns->addLayout(left);
    columns->addLayout(right);
    top->addLayout(columns);

    // Each field sits in a row of its own so that a hidden field hides its label too.
    auto row = [this](QWidget* owner, QFormLayout* form, const char* label, int id, QWidget* w) {
        // The holder stands between the control and its group box. OnInitDialog counts on this
        // depth: one parent up is the row, two parents up is the group. Another widget in between
        // would make it hide the wrong thing.
        auto* holder = new QWidget(owner);
        auto* h = new QHBoxLayout(holder);
        h->setContentsMargins(0, 0, 0, 0);
        if (label != nullptr) h->addWidget(new QLabel(label, holder));
        w->setParent(holder);
        h->addWidget(w, 1);
        form->addRow(holder);
        addControl(id, w);
        return holder;
    };
    auto edit = [](int limit) {
        auto* e = new QLineEdit();
        e->setMaxLength(limit);
        return e;
    };
    auto list = [](const QStringList& items) {
        auto* c = new QComboBox();
        c->addItems(items);
        c->setMaxVisibleItems(16);
        return c;
    };
    // An id is registered for the group only when one is given; groups without one are reached
    // through the parents of a control inside them.
    auto group = [this](QVBoxLayout* column, const char* title, int id = 0) {
        auto* g = new QGroupBox(title, this);
        auto* form = new QFormLayout(g);
        column->addWidget(g);
        if (id != 0) addControl(id, g);
        return std::pair<QGroupBox*, QFormLayout*>(g, form);
    };

    auto [general, generalForm] = group(left, "Options");
    row(general, generalForm, nullptr, IDC_SHALLOW_ERASE, new QCheckBox("Enable Shallow Erase"));
    row(general, generalForm, "Dynamic SLC Cache Size (x4GB)", IDC_DYNAMIC_SLC, edit(3));
    row(general, generalForm, "Thermal Throttling Policy", IDC_TT_POLICY, edit(3));
    row(general, generalForm, "GUID", IDC_GUID, edit(32));
    row(general, generalForm, "Support SCP", IDC_SUPPORT_SCP, list({"Use GPIO 10", "Use GPIO 15"}));
    row(general, generalForm, nullptr, IDC_ENABLE_CACHE_READ, new QCheckBox("Enable Cache Read"));

    auto [security, securityForm] = group(left, "Security Function");
    {
        // The five boxes share a single holder, so hiding the parent of one of them, as is done
        // for ordinary rows, would hide them all.
        auto* holder = new QWidget(security);
        auto* h = new QHBoxLayout(holder);
        h->setContentsMargins(0, 0, 0, 0);
        const std::pair<int, const char*> boxes[] = {{IDC_AES, "AES"},
                                                     {IDC_OPAL, "Opal"},
                                                     {IDC_EDRIVE, "eDrive"},
                                                     {IDC_PYRITE, "Pyrite"},
                                                     {IDC_OPALITE, "Opalite"}};
        for (const auto& [id, caption] : boxes) {
            auto* b = new QCheckBox(caption, holder);
            h->addWidget(b);
            addControl(id, b);
        }
        securityForm->addRow(holder);
    }
    row(security, securityForm, nullptr, IDC_LOAD_PSID, new QCheckBox("Load PSID From File"));
    row(security, securityForm, "PSID", IDC_PSID, edit(32));
    row(security, securityForm, "MSID", IDC_MSID, edit(16));

    auto [readCount, readCountForm] = group(left, "Read Count Threshold (1K)");
    row(readCount, readCountForm, "Close SLC Block Early Move TH", IDC_CLOSE_SLC_TH, edit(5));
    row(readCount, readCountForm, "Open SLC Block Force Early Move TH", IDC_OPEN_SLC_TH, edit(5));
    row(readCount, readCountForm, "TLC Block Early Move TH", IDC_TLC_TH, edit(5));

    auto [wwn, wwnForm] = group(left, "WWN");
    row(wwn, wwnForm, nullptr, IDC_DAZOD_WWN, new QCheckBox("Dazod WWN"));
    row(wwn, wwnForm, nullptr, IDC_VARAVU_WWN, new QCheckBox("Varavu WWN"));

    QStringList pll;
    // The lists are filled in table order, so list index i stands for kFlashPllEntries[i]; loading
    // and saving both translate through that index.
    for (const PllEntry& e : kFlashPllEntries) pll << e.text;
    auto [thermal, thermalForm] = group(right, "Thermal Throttling");
    row(thermal, thermalForm, "LTT Flash PLL", IDC_LTT_PLL, list(pll));
    row(thermal, thermalForm, "HTT Flash PLL", IDC_HTT_PLL, list(pll));
    row(thermal, thermalForm, "TT Delta T", IDC_TT_DELTA_T, list(Numbers(0, 20)));
    row(thermal, thermalForm, "TT Delta T2", IDC_TT_DELTA_T2, list(Numbers(0, 20)));
    row(thermal, thermalForm, "TT Delta T3", IDC_TT_DELTA_T3, list(Numbers(0, 20)));
    row(thermal, thermalForm, "Idle Time Before Standby", IDC_IDLE_STANDBY, list(Numbers(0, 255)));

    auto [abs, absForm] = group(right, "Endurance");
    row(abs, absForm, "LBA Read TH", IDC_LBA_READ_TH,
        list({"256GB", "512GB", "1 TB", "2 TB", "4 TB", "8 TB", "16TB"}));
    row(abs, absForm, "Remaining Life TH", IDC_REMAINING_LIFE_TH, list(Numbers(0, 99)));
    row(abs, absForm, "Thermal TH", IDC_THERMAL_TH, list(Numbers(60, 120)));
    row(abs, absForm, "POH TH A", IDC_POH_TH_A, edit(5));
    row(abs, absForm, "POH TH W", IDC_POH_TH_W, edit(5));
    right->addStretch();
    left->addStretch();

    // The Vavira group spans the width below the others; without Vavira it
    // is hidden and the window shrinks to what is left.
    auto* vavira = new QGroupBox("Vavira", this);
    // The frame is registered under its own id and is shown or hidden directly, without going
    // through the parent of one of its controls.
    addControl(IDC_VAVIRA_FRAME, vavira);
    top->addWidget(vavira);
    auto* vaviraGrid = new QHBoxLayout(vavira);
    QFormLayout* vaviraForms[3];
    // Iterating by reference stores the new layouts in the array, which the rows below then use as
    // the three columns.
    for (QFormLayout*& f : vaviraForms) {
        f = new QFormLayout();
        vaviraGrid->addLayout(f);
    }
    row(vavira, vaviraForms[0], "IC Public Key", IDC_PUBLIC_KEY, list({"Key A", "Key B", "Key C"}));
    row(vavira, vaviraForms[0], "Rollback Epoch 0x", IDC_ROLLBACK_EPOCH, edit(4));
    row(vavira, vaviraForms[0], "PHY Loss Level", IDC_PHY_LOSS, list(Numbers(0, 255)));
    row(vavira, vaviraForms[0], "PHY Adjust Level", IDC_PHY_ADJUST, list(Numbers(0, 255)));
    row(vavira, vaviraForms[0], "SATA IPM", IDC_SATA_IPM,
        list({"IPM Normal", "IPM Disable Partial", "IPM Disable Slumber",
              "IPM Disable Partial Slumber"}));
    row(vavira, vaviraForms[0], nullptr, IDC_EN_SAMPLING, new QCheckBox("Enable Sampling Test"));
    row(vavira, vaviraForms[0], nullptr, IDC_EN_FULL_DIE, new QCheckBox("Full Die Test"));
    // The ECC list starts at 1, so its stored index is one less than the number shown: "8 bits" is
    // stored as 7.
    const QStringList ecc = Numbers(1, 255, "%1 bits");
    QStringList bad = Numbers(1, 255);
    // The extra first entry shifts the list so that index and number agree: "Don't care" is stored
    // as 0 and 8 as 8.
    bad.prepend("Don't care");
    for (size_t i = 0; i < std::size(kRdtFields); ++i) {
        const RdtField& f = kRdtFields[i];
        QFormLayout* form = vaviraForms[i < 8 ? 1 : 2];
        // OnInitDialog, KeyControls, OnOK and Writes compute the same id from the same table
        // position, so the formula has to stay alike in all of them.
        const int id = IDC_RDT_FIRST + static_cast<int>(i);
        switch (f.kind) {
            case RdtKind::kHex4:
                row(vavira, form, f.label, id, edit(4));
                break;
            case RdtKind::kHex8:
                row(vavira, form, f.label, id, edit(8));
                break;
            case RdtKind::kEcc:
                row(vavira, form, f.label, id, list(ecc));
                break;
            case RdtKind::kBad:
                row(vavira, form, f.label, id, list(bad));
                break;
            case RdtKind::kMode:
                row(vavira, form, f.label, id, list({"Address", "Random"}));
                break;
        }
    }

    auto* buttons = new QHBoxLayout();
    auto* save = new QPushButton("Save", this);
    auto* cancel = new QPushButton("Cancel", this);
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    top->addLayout(buttons);
    addControl(ui::IDOK, save);
    addControl(ui::IDCANCEL, cancel);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Each handler sees the box in the state the click has left it in, and may then change other
    // boxes or put its own back.
    onClicked(IDC_AES, [this] { SecurityRule(); });
    onClicked(IDC_OPAL, [this] { OpalRule(); });
    onClicked(IDC_LOAD_PSID, [this] { LoadPsidRule(); });
    onClicked(IDC_EDRIVE, [this] { OnEDrive(); });
    onClicked(IDC_PYRITE, [this] { OnPyrite(); });
    onClicked(IDC_OPALITE, [this] { OnOpalite(); });
    onClicked(IDC_DAZOD_WWN, [this] { OnDazodWwn(); });
    onClicked(IDC_VARAVU_WWN, [this] { OnVaravuWwn(); });
    onClicked(IDC_ENABLE_CACHE_READ, [this] { OnEnableCacheRead(); });
    // Comes after all the addControl calls, because KeyControls() names controls by id and they
    // have to exist by then. It ties work on a control to kept_, which holds back stored values
    // the dialog could not show.
    ReleaseWhenWorked(*this, KeyControls(), kept_);
}

namespace {
// KeyControls() and Writes() both look their fields up here, so a control and the value written
// for it refer to the same declared key.
const keys::Field& ConfigField(const char* section, const char* key) {
    return keys::Declared(keys::FileKind::kConfig, section, key);
}
}  // namespace

const std::vector<KeyControl>& COtherSettingDlg::KeyControls() {
    // Built on the first call and shared by every dialog after that; C++ makes the initialization
    // of a local static thread-safe. The list does not depend on the flags, so it also names
    // controls that a given dialog hides. The cache-read box is left out since it has no key here.
    static const std::vector<KeyControl> controls = [] {
        std::vector<KeyControl> out;
        auto add = [&out](int id, const char* section, const char* key) {
            out.emplace_back(id, ConfigField(section, key));
        };
        for (const IndexList& l : kVaviraLists) add(l.id, l.section, l.key);
        add(IDC_ROLLBACK_EPOCH, "CID", "RollbackEpoch");
        add(IDC_EN_SAMPLING, "RDT", "EnSampling");
        add(IDC_EN_FULL_DIE, "RDT", "EnFullDieTest");
        for (size_t i = 0; i < std::size(kRdtFields); ++i) {
            add(IDC_RDT_FIRST + static_cast<int>(i), "RDT", kRdtFields[i].key);
        }
        add(IDC_SHALLOW_ERASE, "CID", "EnShadowErase");
        add(IDC_DYNAMIC_SLC, "CID", "DynamicSLCSize");
        add(IDC_TT_POLICY, "CID", "ThermalThrottlingPolicy");
        add(IDC_GUID, "CID", "GUIDSTR");
        add(IDC_SUPPORT_SCP, "CID", "SupportSCP");
        for (const Check& c : kSecurityChecks) add(c.id, "CID", c.key);
        add(IDC_PSID, "CID", "PSID");
        add(IDC_MSID, "CID", "MSID");
        add(IDC_LOAD_PSID, "CID", "EnLoadPSIDFile");
        for (const Edit& e : kReadCountEdits) add(e.id, "CID", e.key);
        add(IDC_DAZOD_WWN, "CID", "EnCISCOWWN");
        add(IDC_VARAVU_WWN, "CID", "EnVARAVUWWN");
        add(IDC_LTT_PLL, "CID", "LTTFlashPLL");
        add(IDC_HTT_PLL, "CID", "HTTFlashPLL");
        for (const IndexList& l : kThermalLists) add(l.id, l.section, l.key);
        for (const IndexList& l : kAbsLists) add(l.id, l.section, l.key);
        add(IDC_POH_TH_A, "CID", "POHTHA");
        add(IDC_POH_TH_W, "CID", "POHTHW");
        return out;
    }();
    return controls;
}

// --- Opening ---------------------------------------------------------------------

namespace {
// One switch for each optional part of the dialog. The security boxes with PSID and MSID have
// none: they are shown, read and written whatever the flags say.
struct Gates {
    bool shallow, slc, policy, guid, scp, loadPsid, readCount, wwn, varizi, abs, vavira;
};
// The values are matched to the members of Gates by position, and all are bool, so a swapped pair
// would still compile and would show the wrong part. Four of them need B16 as well as their own
// flag: with B16 at 0, ShowGUID alone shows nothing.
Gates GatesOf(const SettingFlagsRecord& f) {
    const bool b16 = f.B16 != 0;
    return {f.ShowEnableShallowErase != 0,
            b16 && f.ShowDynamicSLCSize != 0,
            b16 && f.ShowThermalThrottlingPolicy != 0,
            b16 && f.ShowGUID != 0,
            b16 && f.ShowSupportSCP != 0,
            f.EnableLoadPSID != 0,
            f.ShowReadCountSetting != 0,
            f.ENABLEVARAVUWWN != 0,
            f.ShowVARIZIzozavuCustomization != 0,
            f.EnableABS != 0,
            f.Vavira != 0};
}
}  // namespace

int COtherSettingDlg::ShowWithConfig(const std::string& configPath) {
    // The path must be set before OnInitDialog, which reads the file through m_ConfigPath; OnOK
    // later writes to the same path.
    m_ConfigPath = configPath;
    OnInitDialog();
    return exec();
}

bool COtherSettingDlg::Shown(int id) const {
    const QWidget* w = control(id);
    return w != nullptr && w->isVisibleTo(this);
}

// Answers from one of two sources. If the file sets TEST_AdjustChannelCE, the four channel masks
// stored there decide; otherwise the flash ids of the last scan do, with two counted CEs being
// enough. The file is read anew on every call, so edits not yet saved in the dialog play no part.
bool COtherSettingDlg::MultiWayDrive() const {
    const keys::ConfigReading file(m_ConfigPath);
    if (file.Int(keys::Cfg::TEST_AdjustChannelCE) != 0) {
        uint8_t masks[4];
        for (int ch = 0; ch < 4; ++ch) {
            masks[ch] = static_cast<uint8_t>(file.Int(keys::Cfg::CID_RestrictCHNCE, ch));
        }
        return CheckChannelCECount(masks) != 0;
    }
    return CountKnownMakerCEs(g_ScanFlashIdReply) >= 2;
}

// Works in a fixed order: visibility, loading, the snapshot in kept_, the check-box rules, then
// the report of problems. The rules need the loaded boxes, and the snapshot has to be taken before
// they alter anything.
void COtherSettingDlg::OnInitDialog() {
    const Gates g = GatesOf(flags_);
    m_OpalDependent = 1;
    // Hides the holder and not just the control, which takes the label along.
    auto showRow = [this](int id, bool on) { control(id)->parentWidget()->setVisible(on); };
    auto showGroup = [this](int id, bool on) {
        control(id)->parentWidget()->parentWidget()->setVisible(on);
    };
    showRow(IDC_SHALLOW_ERASE, g.shallow);
    showRow(IDC_DYNAMIC_SLC, g.slc);
    showRow(IDC_TT_POLICY, g.policy);
    showRow(IDC_GUID, g.guid);
    showRow(IDC_SUPPORT_SCP, g.scp);
    showRow(IDC_ENABLE_CACHE_READ, false);  // no setting shows it
    // The group goes only when none of its gated rows is left; otherwise an empty frame would
    // remain. The cache-read row does not count, being hidden in any case.
    showGroup(IDC_SHALLOW_ERASE, g.shallow || g.slc || g.policy || g.guid || g.scp);
    showRow(IDC_LOAD_PSID, g.loadPsid);
    // Any control of the group would do as the handle; the first one is used to climb to the group
    // box.
    showGroup(IDC_CLOSE_SLC_TH, g.readCount);
    showGroup(IDC_DAZOD_WWN, g.wwn);
    showGroup(IDC_LTT_PLL, g.varizi);
    showGroup(IDC_LBA_READ_TH, g.abs);
    control(IDC_VAVIRA_FRAME)->setVisible(g.vavira);

    option_dialog::KeyReader r(m_ConfigPath);
    auto check = [this](int id, bool on) { control<QCheckBox>(id)->setChecked(on); };
    auto text = [this](int id, const std::string& t) {
        control<QLineEdit>(id)->setText(QString::fromStdString(t));
    };
    auto select = [this](int id, int index) { control<QComboBox>(id)->setCurrentIndex(index); };
    auto count = [this](int id) { return control<QComboBox>(id)->count(); };

    // Only parts that are switched on are read. Controls of the others keep their initial state,
    // which does no harm to the file because Writes() leaves the same keys out.
    if (g.vavira) {
        for (const IndexList& l : kVaviraLists)
            select(l.id, r.Index(l.section, l.key, count(l.id)));
        text(IDC_ROLLBACK_EPOCH, r.HexText("CID", "RollbackEpoch", 4));
        check(IDC_EN_SAMPLING, r.Check("RDT", "EnSampling"));
        check(IDC_EN_FULL_DIE, r.Check("RDT", "EnFullDieTest"));
        for (size_t i = 0; i < std::size(kRdtFields); ++i) {
            const RdtField& f = kRdtFields[i];
            const int id = IDC_RDT_FIRST + static_cast<int>(i);
            if (f.kind == RdtKind::kHex4 || f.kind == RdtKind::kHex8) {
                // The widths 4 and 8 match the maximum lengths the constructor gave these edits.
                text(id, r.HexText("RDT", f.key, f.kind == RdtKind::kHex4 ? 4 : 8));
            } else {
                select(id, r.Index("RDT", f.key, count(id)));
            }
        }
    }
    if (g.shallow) check(IDC_SHALLOW_ERASE, r.Check("CID", "EnShadowErase"));
    if (g.slc) text(IDC_DYNAMIC_SLC, r.Text("CID", "DynamicSLCSize", 3));
    if (g.policy) text(IDC_TT_POLICY, r.Text("CID", "ThermalThrottlingPolicy", 3));
    if (g.guid) text(IDC_GUID, r.Text("CID", "GUIDSTR", 32));
    if (g.scp) select(IDC_SUPPORT_SCP, r.Index("CID", "SupportSCP", count(IDC_SUPPORT_SCP)));
    for (const Check& c : kSecurityChecks) check(c.id, r.Check("CID", c.key));
    text(IDC_PSID, r.Text("CID", "PSID", 32));
    text(IDC_MSID, r.Text("CID", "MSID", 16));
    if (g.loadPsid) check(IDC_LOAD_PSID, r.Check("CID", "EnLoadPSIDFile"));
    if (g.readCount) {
        for (const Edit& e : kReadCountEdits) text(e.id, r.Text("CID", e.key, e.limit));
    }
    if (g.wwn) {
        check(IDC_DAZOD_WWN, r.Check("CID", "EnCISCOWWN"));
        check(IDC_VARAVU_WWN, r.Check("CID", "EnVARAVUWWN"));
    }
    if (g.varizi) {
        for (const auto& [id, key] :
             {std::pair{IDC_LTT_PLL, "LTTFlashPLL"}, std::pair{IDC_HTT_PLL, "HTTFlashPLL"}}) {
            // A refused value reads as the default, 0, which no entry stands for.
            const int32_t value = r.Int("CID", key, "nothing is selected");
            // The file holds the PLL value, not the list index, and the values are not in
            // ascending order, so the table is searched: 160 selects index 4, "50MHz", and 18
            // selects index 5. With no match the index stays -1, which clears the selection.
            int index = -1;
            for (size_t i = 0; i < std::size(kFlashPllEntries); ++i) {
                if (kFlashPllEntries[i].value == value) {
                    index = static_cast<int>(i);
                    break;
                }
            }
            // A value equal to the table's default is passed over silently, since a refused key
            // reads as that too. A stored 150 matches no entry and is reported here.
            if (index < 0 && value != option_dialog::TableIntDefault("CID", key, 0)) {
                r.Problem(
                    "CID", key,
                    std::to_string(value) + " is no PLL value of the list; nothing is selected");
            }
            select(id, index);
        }
        for (const IndexList& l : kThermalLists)
            select(l.id, r.Index(l.section, l.key, count(l.id)));
    }
    if (g.abs) {
        for (const IndexList& l : kAbsLists) select(l.id, r.Index(l.section, l.key, count(l.id)));
        text(IDC_POH_TH_A, r.Text("CID", "POHTHA", 5));
        text(IDC_POH_TH_W, r.Text("CID", "POHTHW", 5));
    }
    // What the controls could not show as read stays in the file; what the
    // opening's rules then change is written as they say.
    kept_.Open(r.Reading(), Writes());
    // Brings loaded boxes that contradict each other into line. With AES=0 and TCG=1 in the file,
    // Opal is cleared, and with it the boxes and texts that depend on it.
    SecurityRule();

    if (flags_.B16 && flags_.ChannelCacheRead && g_ScanDeviceCount.load() > 0 && MultiWayDrive()) {
        check(IDC_SHALLOW_ERASE, false);
    }
    // Without a parameter page the edit is disabled as well; the null test also guards the call.
    control(IDC_TT_POLICY)->setEnabled(page_ != nullptr && page_->ThermalThrottlingShown() != 0);
    // Has to follow the visibility changes, so that the window takes the size of what is still
    // shown.
    adjustSize();
    r.ShowProblems();
}

// --- Check-box rules ---------------------------------------------------------------

void COtherSettingDlg::SecurityRule() {
    // Without AES nothing that builds on it may stay on. Pyrite is missing from this list because
    // OpalRule, called below with Opal now off, clears it.
    if (!control<QCheckBox>(IDC_AES)->isChecked()) {
        for (int id : {IDC_EDRIVE, IDC_OPAL, IDC_OPALITE, IDC_LOAD_PSID})
            control<QCheckBox>(id)->setChecked(false);
        control<QLineEdit>(IDC_PSID)->clear();
        control<QLineEdit>(IDC_MSID)->clear();
    }
    OpalRule();
    // Must run after OpalRule, which enables the PSID edit whenever Opal is on. This call disables
    // it again if the PSID comes from the file.
    if (flags_.EnableLoadPSID) LoadPsidRule();
}

// Opal is the master of six controls: off, it disables and empties them; on, it enables them and
// switches AES on too. Turning Opal off leaves AES as it is. Together with SecurityRule this keeps
// Opal from being on without AES.
void COtherSettingDlg::OpalRule() {
    const bool opal = control<QCheckBox>(IDC_OPAL)->isChecked();
    for (int id : {IDC_EDRIVE, IDC_PSID, IDC_MSID, IDC_OPALITE, IDC_PYRITE, IDC_LOAD_PSID})
        control(id)->setEnabled(opal);
    if (!opal) {
        for (int id : {IDC_EDRIVE, IDC_OPALITE, IDC_PYRITE, IDC_LOAD_PSID})
            control<QCheckBox>(id)->setChecked(false);
        control<QLineEdit>(IDC_PSID)->clear();
        control<QLineEdit>(IDC_MSID)->clear();
    } else {
        control<QCheckBox>(IDC_AES)->setChecked(true);
    }
}

// Choosing the file discards a typed PSID, and going back to typing starts from an empty edit
// since the old text is not kept.
void COtherSettingDlg::LoadPsidRule() {
    const bool fromFile = control<QCheckBox>(IDC_LOAD_PSID)->isChecked();
    if (fromFile) control<QLineEdit>(IDC_PSID)->clear();
    // The PSID is typed only while Opal is on and it does not come from the file.
    control(IDC_PSID)->setEnabled(!fromFile && control<QCheckBox>(IDC_OPAL)->isChecked());
}

// eDrive, Pyrite and Opalite exclude each other, and this handler and the next two enforce it.
// Only switching a box on has an effect; switching it off returns early, so all three may be off.
void COtherSettingDlg::OnEDrive() {
    if (!control<QCheckBox>(IDC_EDRIVE)->isChecked()) return;
    control<QCheckBox>(IDC_AES)->setChecked(true);
    control<QCheckBox>(IDC_OPALITE)->setChecked(false);
    control<QCheckBox>(IDC_PYRITE)->setChecked(false);
}

// Unlike the other two, this one does not set AES: the box is enabled only while Opal is on, and
// OpalRule has set AES by then.
void COtherSettingDlg::OnPyrite() {
    if (!control<QCheckBox>(IDC_PYRITE)->isChecked()) return;
    control<QCheckBox>(IDC_OPALITE)->setChecked(false);
    control<QCheckBox>(IDC_EDRIVE)->setChecked(false);
}

void COtherSettingDlg::OnOpalite() {
    if (!control<QCheckBox>(IDC_OPALITE)->isChecked()) return;
    control<QCheckBox>(IDC_AES)->setChecked(true);
    control<QCheckBox>(IDC_PYRITE)->setChecked(false);
    control<QCheckBox>(IDC_EDRIVE)->setChecked(false);
}

// The two WWN boxes act like radio buttons. Clicking the one that is already on would clear it, so
// it is set again; after a click exactly one is on. Both are off only if the file was loaded that
// way.
void COtherSettingDlg::OnDazodWwn() {
    control<QCheckBox>(IDC_DAZOD_WWN)->setChecked(true);
    control<QCheckBox>(IDC_VARAVU_WWN)->setChecked(false);
}

void COtherSettingDlg::OnVaravuWwn() {
    control<QCheckBox>(IDC_VARAVU_WWN)->setChecked(true);
    control<QCheckBox>(IDC_DAZOD_WWN)->setChecked(false);
}

void COtherSettingDlg::OnEnableCacheRead() {
    auto* box = control<QCheckBox>(IDC_ENABLE_CACHE_READ);
    if (page_ != nullptr) page_->SetNoRaidISP(box->isChecked() ? 1 : 0);
    // The check on the drive applies only when both flags are set; otherwise the click stands as
    // made.
    if (!flags_.B16 || !flags_.ChannelCacheRead) return;
    // Without a scanned device there may be no flash ids for MultiWayDrive to judge by, so this
    // test comes first.
    if (g_ScanDeviceCount.load() <= 0) {
        box->setChecked(false);
        ui::MessageBox("There is no device, please scan device at first! ", "Error");
    } else if (MultiWayDrive()) {
        box->setChecked(false);
        ui::MessageBox("Only 1 way device can select! ", "Error");
    }
}

// --- Saving ----------------------------------------------------------------------

bool COtherSettingDlg::OnOK() {
    const Gates g = GatesOf(flags_);
    auto checked = [this](int id) { return control<QCheckBox>(id)->isChecked(); };
    auto textOf = [this](int id) { return control<QLineEdit>(id)->text().toStdString(); };
    // Returns false so that a check can report and leave OnOK in one statement.
    auto refuse = [](const std::string& message, const char* caption = "ERROR") {
        ui::MessageBox(message, caption);
        return false;
    };

    const bool opal = checked(IDC_OPAL);
    const std::string psid = textOf(IDC_PSID), msid = textOf(IDC_MSID);
    if (opal) {
        // Any of three settings lifts the demand for a PSID: the pair EnInitCardWithSNChanger and
        // ENPSIDChange together, SkipFillPSID, or ShowBarcodePSIDMSID being exactly 1. The MSID
        // length is still checked in each of these cases.
        const bool skip = (flags_.EnInitCardWithSNChanger && flags_.ENPSIDChange) ||
                          flags_.SkipFillPSID || flags_.ShowBarcodePSIDMSID == 1;
        if (!skip) {
            if (g.loadPsid && checked(IDC_LOAD_PSID)) {
                // Only its presence is checked: read-only, so a read-only
                // medium or a running reader does not make it fail.
                const std::string path = platform::fs::ProgramFolder() + "\\psid.txt";
                FILE* file = platform::fs::OpenFile(path, "r");
                if (file == nullptr) {
                    return refuse("Can't find psid file - " + platform::fs::MapPath(path) + "\n");
                }
                // The handle has served its purpose once the file opened; the content is not read
                // here.
                std::fclose(file);
            } else if (psid.size() != 32) {
                return refuse("Please check PSID length whether is 32!!\n");
            }
        }
        if (msid.size() != 16) return refuse("Please check MSID length whether is 16!!\n");
    }
    // Stands outside the Opal block because it must also catch the case where Opal is off.
    if (flags_.ShowBarcodePSIDMSID == 1) {
        if (!checked(IDC_AES))
            return refuse("Please check AES because you turn on ShowBarcodePSIDMSID!", kAppCaption);
        if (!opal)
            return refuse("Please check Opal because you turn on ShowBarcodePSIDMSID!",
                          kAppCaption);
    }
    if (g.vavira) {
        if (!option_dialog::AllHex(textOf(IDC_ROLLBACK_EPOCH)))
            return refuse("Please Check Rollback Epoch format!");
        for (size_t i = 0; i < std::size(kRdtFields); ++i) {
            const RdtField& f = kRdtFields[i];
            // Lists offer fixed entries only, so just the hex edits can hold text that needs a
            // format check.
            if (f.kind != RdtKind::kHex4 && f.kind != RdtKind::kHex8) continue;
            if (!option_dialog::AllHex(textOf(IDC_RDT_FIRST + static_cast<int>(i))))
                return refuse(std::string("Please Check ") + f.label + " format!");
        }
    }
    int32_t number = 0;
    // The edit takes three characters, so 256 to 999 and -1 to -99 can be typed and need the range
    // test. The order matters: number is compared only after WholeNumber has set it, and "12a" is
    // refused before that.
    if (g.slc && (!WholeNumber(textOf(IDC_DYNAMIC_SLC), number) || number < 0 || number > 255))
        return refuse("Dynamic SLC Cache Size > 255 or < 0!", kAppCaption);
    if (g.policy && (!WholeNumber(textOf(IDC_TT_POLICY), number) || number < 0 || number > 255))
        return refuse("Thermal Throttling Policy > 255 or < 0!", kAppCaption);
    if (g.guid) {
        const std::string guid = textOf(IDC_GUID);
        // Both tests are needed: the edit limits the text to 32 characters but does not stop a
        // shorter one.
        if (guid.size() != 32 || !option_dialog::AllHex(guid))
            return refuse("Please Check GUID format!", kAppCaption);
    }
    if (g.abs) {
        for (const auto& [id, name] :
             {std::pair{IDC_POH_TH_A, "POH TH A"}, std::pair{IDC_POH_TH_W, "POH TH W"}}) {
            // No upper limit is tested; the five characters the edit takes keep the number at
            // 99999 or below.
            if (!WholeNumber(textOf(id), number) || number < 0)
                return refuse(std::string("Please Check ") + name + " value!", kAppCaption);
        }
    }

    // Every check passed: the keys, in one write; a value shown as the
    // default of one the file held refused stays as it was.
    return WriteConfigKeysOrSay(m_ConfigPath, kept_.Filter(Writes()), flags_) == 1;
}

// Called twice with different aims: after loading, to show kept_ what the controls would write
// untouched, and on saving, for the actual values. It goes by the same gates as OnInitDialog, so
// the keys of a hidden part are absent from the result and are not overwritten with the initial
// state of controls that were never filled.
std::vector<keys::KeyWrite> COtherSettingDlg::Writes() const {
    const Gates g = GatesOf(flags_);
    auto checked = [this](int id) { return control<QCheckBox>(id)->isChecked(); };
    auto textOf = [this](int id) { return control<QLineEdit>(id)->text().toStdString(); };
    auto selection = [this](int id) { return control<QComboBox>(id)->currentIndex(); };
    std::vector<keys::KeyWrite> w;
    auto write = [&w](const char* section, const char* key, std::string value) {
        w.emplace_back(ConfigField(section, key), std::move(value));
    };
    // A list without a selection keeps what the file holds.
    auto writeIndex = [&](const char* section, const char* key, int id) {
        // A list without a selection has index -1, which must not reach the file as a number.
        if (selection(id) >= 0) write(section, key, std::to_string(selection(id)));
    };
    // An unticked box is written as an explicit 0, so clearing it replaces an earlier 1.
    auto writeCheck = [&](const char* section, const char* key, int id) {
        write(section, key, checked(id) ? "1" : "0");
    };
    if (g.vavira) {
        for (const IndexList& l : kVaviraLists) writeIndex(l.section, l.key, l.id);
        write("CID", "RollbackEpoch", textOf(IDC_ROLLBACK_EPOCH));
        writeCheck("RDT", "EnSampling", IDC_EN_SAMPLING);
        writeCheck("RDT", "EnFullDieTest", IDC_EN_FULL_DIE);
        for (size_t i = 0; i < std::size(kRdtFields); ++i) {
            const RdtField& f = kRdtFields[i];
            const int id = IDC_RDT_FIRST + static_cast<int>(i);
            if (f.kind == RdtKind::kHex4 || f.kind == RdtKind::kHex8) {
                // The hex text goes out as typed, without a 0x prefix or padding.
                write("RDT", f.key, textOf(id));
            } else {
                writeIndex("RDT", f.key, id);
            }
        }
    }
    if (g.shallow) writeCheck("CID", "EnShadowErase", IDC_SHALLOW_ERASE);
    if (g.slc) write("CID", "DynamicSLCSize", textOf(IDC_DYNAMIC_SLC));
    if (g.policy) write("CID", "ThermalThrottlingPolicy", textOf(IDC_TT_POLICY));
    if (g.guid) write("CID", "GUIDSTR", textOf(IDC_GUID));
    if (g.scp) writeIndex("CID", "SupportSCP", IDC_SUPPORT_SCP);
    // Written in every case, like PSID and MSID below, because the security group has no gate.
    // Boxes cleared by the rules are therefore stored as 0.
    for (const Check& c : kSecurityChecks) writeCheck("CID", c.key, c.id);
    write("CID", "PSID", textOf(IDC_PSID));
    write("CID", "MSID", textOf(IDC_MSID));
    if (g.loadPsid) writeCheck("CID", "EnLoadPSIDFile", IDC_LOAD_PSID);
    if (g.readCount) {
        for (const Edit& e : kReadCountEdits) write("CID", e.key, textOf(e.id));
    }
    if (g.wwn) {
        writeCheck("CID", "EnCISCOWWN", IDC_DAZOD_WWN);
        writeCheck("CID", "EnVARAVUWWN", IDC_VARAVU_WWN);
    }
    if (g.varizi) {
        for (const auto& [id, key] :
             {std::pair{IDC_LTT_PLL, "LTTFlashPLL"}, std::pair{IDC_HTT_PLL, "HTTFlashPLL"}}) {
            // Reverses the search made on opening: index 4 is written as 160, not as 4. The bounds
            // keep -1 from indexing the table, and the key is then left out.
            const int index = selection(id);
            if (index >= 0 && index < static_cast<int>(std::size(kFlashPllEntries)))
                write("CID", key, std::to_string(kFlashPllEntries[index].value));
        }
        for (const IndexList& l : kThermalLists) writeIndex(l.section, l.key, l.id);
    }
    if (g.abs) {
        for (const IndexList& l : kAbsLists) writeIndex(l.section, l.key, l.id);
        // The text is written as typed, so an entry of "+12", which OnOK accepts, keeps its sign.
        write("CID", "POHTHA", textOf(IDC_POH_TH_A));
        write("CID", "POHTHW", textOf(IDC_POH_TH_W));
    }
    return w;
}
