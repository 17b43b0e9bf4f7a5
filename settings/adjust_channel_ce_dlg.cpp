/*
 * Shows a grid of channels and CEs and stores the choice as one CE mask per channel in the
 * configuration file. SetInputs has to run before OnInitDialog, an order ShowWithConfig keeps: the
 * flash ID reply decides which positions exist, then the stored masks are laid over them. From
 * then on the check boxes themselves hold the selection; ChannelMask and RowMask read it by column
 * and by row. OnOK checks both views before it writes the masks.
 */
#include "settings/adjust_channel_ce_dlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "devio/device_info.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "settings/config_writes.h"
#include "settings/option_dialog_keys.h"
#include "state/key_fields.h"
#include "state/option_dialog_state.h"
#include "state/scan_state.h"
#include "ui/prompter.h"

namespace {

constexpr const char* kSection = "CID";
// The position in this array is the channel number, as in the masks read by InitChecks.
constexpr const char* kMaskKeys[4] = {"RestrictCH0CE", "RestrictCH1CE", "RestrictCH2CE",
                                      "RestrictCH3CE"};
constexpr size_t kFlashIdTable = 48;  // 8 CE rows of 4 channels x 8 ID bytes
constexpr const char* kSelectionIssue = "Flash CE selection has issue";
constexpr const char* kRuleText =
    "Flash CE selection is illeagal, please select again!\r\nMay violate the beleow rules!\r\n"
    "(1)CE0 of CHx not checked, but CE1-7 of CHx checked\r\n(2)CEx checked need to be "
    "sequential\r\n(3)CE0 of CH0 must be checked\r\n";
constexpr const char* kL06BText =
    "Flash CE selection is illeagal, please select again!\r\nL06B doesn't support 1 CH or 3 CH "
    "and doesn't support unbalance case\r\n";

}  // namespace

// Grid column 0 holds the CE labels, column 1 the row toggles and columns 2 onwards the channels;
// row 1 holds the channel toggles and the CEs start at row 2. The handlers capture the loop index
// by value because they run long after the loop has ended.
CAdjustChannelCEDlg::CAdjustChannelCEDlg(QWidget* parent, const SettingFlagsRecord& flags)
    : ui::Dialog(parent), flags_(flags) {
    setWindowTitle("Adjust which Channel and CE Enable");
    auto* outer = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    outer->addLayout(grid);
    for (int c = 0; c < kChannels; ++c) {
        grid->addWidget(new QLabel(QString("Channel %1").arg(c), this), 0, 2 + c, Qt::AlignCenter);
        auto* toggle = new QCheckBox(this);
        grid->addWidget(toggle, 1, 2 + c, Qt::AlignCenter);
        addControl(IDC_CHANNEL_TOGGLE_FIRST + c, toggle);
        onClicked(IDC_CHANNEL_TOGGLE_FIRST + c, [this, c] { OnChannelToggle(c); });
    }
    for (int e = 0; e < kCes; ++e) {
        grid->addWidget(new QLabel(QString("CE %1").arg(e), this), 2 + e, 0);
        auto* toggle = new QCheckBox(this);
        grid->addWidget(toggle, 2 + e, 1);
        addControl(IDC_CE_TOGGLE_FIRST + e, toggle);
        onClicked(IDC_CE_TOGGLE_FIRST + e, [this, e] { OnCeToggle(e); });
        for (int c = 0; c < kChannels; ++c) {
            auto* box = new QCheckBox(this);
            grid->addWidget(box, 2 + e, 2 + c, Qt::AlignCenter);
            addControl(GridId(c, e), box);
        }
    }
    auto* noRestriction = new QCheckBox("No Restriction", this);
    // Stays hidden until OnInitDialog finds both flags that call for it.
    noRestriction->hide();
    outer->addWidget(noRestriction);
    addControl(IDC_NO_RESTRICTION, noRestriction);
    onClicked(IDC_NO_RESTRICTION, [this] { OnNoRestriction(); });

    auto* buttons = new QDialogButtonBox(this);
    auto* save = buttons->addButton("Save", QDialogButtonBox::AcceptRole);
    auto* restore = buttons->addButton("Restore Orig.", QDialogButtonBox::ResetRole);
    auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    outer->addWidget(buttons);
    addControl(ui::IDOK, save);
    addControl(IDC_RESTORE_ORIG, restore);
    addControl(ui::IDCANCEL, cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    onClicked(IDC_RESTORE_ORIG, [this] { OnRestoreOrig(); });
    ReleaseWhenWorked(*this, KeyControls(), kept_);
}

// A null reply leaves the table all zero, which RestoreOriginal reads as no flash at any position.
// A non-null one must supply as many bytes as reply_ holds.
void CAdjustChannelCEDlg::SetInputs(const uint8_t* flashIdReply, const std::string& configPath) {
    std::memset(reply_, 0, sizeof reply_);
    std::memset(available_, 0, sizeof available_);
    if (flashIdReply != nullptr) std::memcpy(reply_, flashIdReply, sizeof reply_);
    configPath_ = configPath;
}

int CAdjustChannelCEDlg::ShowWithConfig(const uint8_t* flashIdReply,
                                        const std::string& configPath) {
    SetInputs(flashIdReply, configPath);
    if (!OnInitDialog()) return ui::IDCANCEL;
    return exec() == QDialog::Accepted ? ui::IDOK : ui::IDCANCEL;
}

// Built once, on first use. Each id is paired with the mask key of every channel, even a grid box
// that changes just one channel, so the masks are tied to the controls as one set.
const std::vector<KeyControl>& CAdjustChannelCEDlg::KeyControls() {
    static const std::vector<KeyControl> controls = [] {
        std::vector<int> ids = {IDC_RESTORE_ORIG};
        for (int c = 0; c < kChannels; ++c) {
            ids.push_back(IDC_CHANNEL_TOGGLE_FIRST + c);
            for (int e = 0; e < kCes; ++e) ids.push_back(GridId(c, e));
        }
        for (int e = 0; e < kCes; ++e) ids.push_back(IDC_CE_TOGGLE_FIRST + e);
        std::vector<KeyControl> out;
        for (int id : ids) {
            for (int c = 0; c < kChannels; ++c) {
                out.emplace_back(id, keys::Cfg::CID_RestrictCHNCE, c);
            }
        }
        return out;
    }();
    return controls;
}

// Masks are written as decimal text: CE 0 and CE 1 checked on a channel give "3".
std::vector<keys::KeyWrite> CAdjustChannelCEDlg::Writes() const {
    std::vector<keys::KeyWrite> writes;
    for (int c = 0; c < kChannels; ++c) {
        writes.emplace_back(keys::Cfg::CID_RestrictCHNCE, std::to_string(ChannelMask(c)), c);
    }
    return writes;
}

bool CAdjustChannelCEDlg::OnInitDialog() {
    InitChecks();
    // Must follow InitChecks, because Writes() reads the masks from the check boxes.
    kept_.Open(keys::ConfigReading(configPath_), Writes());
    control(IDC_NO_RESTRICTION)
        ->setHidden(!(flags_.ShowNoRestriction != 0 && flags_.IntelL06B != 0));
    // The choice lives in a program-wide variable, not in the configuration file, so it carries
    // over from one opening of the dialog to the next.
    SetChecked(IDC_NO_RESTRICTION, g_NoRestriction != 0);
    if (!problems_.empty()) {
        ui::MessageBox(option_dialog::ProblemsText(configPath_, problems_), "WARNING",
                       ui::MB_ICONWARNING);
    }
    return true;
}

// Sets the grid to what the drive reported, ignoring the stored masks. It also refreshes
// driveKnown_ and available_, on which the toggles and InitChecks rely.
void CAdjustChannelCEDlg::RestoreOriginal() {
    driveKnown_ = g_ScanDeviceCount.load() != 0;
    for (int e = 0; e < kCes; ++e) {
        for (int c = 0; c < kChannels; ++c) {
            // CE 2 of channel 1 is found at 48 + 64 + 8 = 120.
            const uint8_t* id = reply_ + kFlashIdTable + 32 * e + 8 * c;
            // A first ID byte of 0 or a second one of 0xFF counts as an empty position.
            const bool present = driveKnown_ && id[0] != 0 && id[1] != 0xFF;
            available_[e * kChannels + c] = present ? 1 : 0;
            SetChecked(GridId(c, e), present);
            // With a drive known only populated positions can be changed; with none known every
            // box starts unchecked but can be edited.
            control(GridId(c, e))->setEnabled(present || !driveKnown_);
        }
    }
}

// Starts from the drive's layout and replaces it only when all the masks are readable and at least
// one is not zero.
void CAdjustChannelCEDlg::InitChecks() {
    problems_.clear();
    RestoreOriginal();
    // Read only: opening leaves the stored restriction as it is until Save.
    const keys::ConfigReading file(configPath_);
    uint32_t masks[kChannels] = {};
    for (int c = 0; c < kChannels; ++c) {
        const option_dialog::StoredInt m = option_dialog::ReadInt(file, kSection, kMaskKeys[c], 0);
        if (!m.usable || m.value < 0 || m.value > 0xFF) {
            problems_.push_back(
                {kSection, kMaskKeys[c], "\"" + m.text + "\" is not a CE mask (0 to 255)"});
            // Goes on to the next channel so that one message can list every bad mask.
            continue;
        }
        masks[c] = static_cast<uint32_t>(m.value);
    }
    // A file that names a mask we cannot read shows the drive's own layout.
    if (!problems_.empty()) return;
    // All masks at zero mean that no restriction is stored, so the drive's layout stays. A single
    // zero mask beside others that are set clears its whole channel.
    if ((masks[0] | masks[1] | masks[2] | masks[3]) == 0) return;
    for (int c = 0; c < kChannels; ++c) {
        for (int e = 0; e < kCes; ++e) {
            // Bit e stands for CE e: a mask of 5 checks CE 0 and CE 2.
            const bool bit = (masks[c] >> e) & 1u;
            // With no drive known nothing is known to be missing: the grid
            // shows the stored restriction as it stands.
            SetChecked(GridId(c, e), bit && (Available(c, e) || !driveKnown_));
        }
    }
}

void CAdjustChannelCEDlg::OnChannelToggle(int channel) {
    if (channel < 0 || channel >= kChannels) return;
    const bool on = Checked(IDC_CHANNEL_TOGGLE_FIRST + channel);
    for (int e = 0; e < kCes; ++e) {
        // Empty positions are skipped because ChannelMask does not ask whether a box is enabled; a
        // check set there would end up in the saved mask.
        if (Available(channel, e)) SetChecked(GridId(channel, e), on);
    }
}

void CAdjustChannelCEDlg::OnCeToggle(int ce) {
    if (ce < 0 || ce >= kCes) return;
    const bool on = Checked(IDC_CE_TOGGLE_FIRST + ce);
    for (int c = 0; c < kChannels; ++c) {
        if (Available(c, ce)) SetChecked(GridId(c, ce), on);
    }
}

// Takes effect at the click, not at Save, so Cancel does not undo it.
void CAdjustChannelCEDlg::OnNoRestriction() {
    g_NoRestriction = Checked(IDC_NO_RESTRICTION) ? 1 : 0;
}

uint32_t CAdjustChannelCEDlg::ChannelMask(int channel) const {
    uint32_t mask = 0;
    for (int e = 0; e < kCes; ++e) {
        if (Checked(GridId(channel, e))) mask |= 1u << e;
    }
    return mask;
}

// The same grid read across: bit c stands for channel c, so CE 0 checked on channels 0 and 1 gives
// 3. The rule checks in OnOK work on these rows, while the file stores the columns.
uint32_t CAdjustChannelCEDlg::RowMask(int ce) const {
    uint32_t mask = 0;
    for (int c = 0; c < kChannels; ++c) {
        if (Checked(GridId(c, ce))) mask |= 1u << c;
    }
    return mask;
}

// The checks run from the general to the specific and the first to fail shows its message; nothing
// is written unless all of them pass.
bool CAdjustChannelCEDlg::OnOK() {
    uint32_t channels[kChannels];
    uint32_t rows[kCes];
    for (int c = 0; c < kChannels; ++c) channels[c] = ChannelMask(c);
    for (int e = 0; e < kCes; ++e) rows[e] = RowMask(e);
    const auto refuse = [](const char* text, const char* caption) {
        ui::MessageBox(text, caption, ui::MB_OK | ui::MB_ICONWARNING);
        return false;
    };
    if ((channels[0] | channels[1] | channels[2] | channels[3]) == 0) {
        return refuse("No CE is checked, please select again! ", "No CE be checked");
    }
    // No Restriction lifts only this check; the row rules below still apply.
    if (flags_.IntelL06B != 0 && !Checked(IDC_NO_RESTRICTION) && !CheckChannelMaskSet(rows)) {
        return refuse(kL06BText, kSelectionIssue);
    }
    // An empty CE 0 row with CEs above it in use breaks rule (1) of the
    // message even where the row rule alone would let it pass.
    if (rows[0] == 0 || !CheckChannelCeMasks(rows)) return refuse(kRuleText, kSelectionIssue);

    // Only a result of 1 counts as saved. The masks pass through kept_, which was opened with the
    // selection shown at the start.
    return WriteConfigKeysOrSay(configPath_, kept_.Filter(Writes()), flags_) == 1;
}

// An id with no button behind it reads as unchecked, and SetChecked ignores it in the same way.
bool CAdjustChannelCEDlg::Checked(int id) const {
    const auto* b = control<QAbstractButton>(id);
    return b != nullptr && b->isChecked();
}

void CAdjustChannelCEDlg::SetChecked(int id, bool on) {
    if (auto* b = control<QAbstractButton>(id)) b->setChecked(on);
}
