/*
 * Builds the copy-compare dialog, fills it from the caller's values and the configuration file,
 * and hands the result back on OK. The constructor only creates controls, and Open stores the
 * pointers and runs OnInitDialog, which must come before the controls mean anything. The order
 * list is the working copy of the pattern order: the buttons change its rows, and RowPatterns
 * reads the pattern numbers back from them. The three file names take another path, from the edits
 * through Writes and the kept values into the configuration, and that write must succeed before
 * the caller's values change.
 */
#include "settings/copy_compare_dlg.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cstdio>
#include <optional>

#include "platform/error.h"
#include "platform/ini.h"
#include "settings/config_file.h"
#include "settings/config_writes.h"
#include "state/key_fields.h"
#include "ui/prompter.h"

namespace {

constexpr const char* kSection = "CopyCmpPattern";
constexpr const char* kCaption = "Set Copy Compare";
constexpr int kFirstCustomizedPattern = 9;  // patterns 9, 10 and 11 have files
// Where the row's pattern is kept, so that OK writes the digit the row was
// made from whatever the buttons' captions are.
constexpr int kPatternRole = Qt::UserRole + 1;

}  // namespace

CCopyCompareDlg::CCopyCompareDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle(kCaption);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout();

    auto* patterns = new QGroupBox("Pattern", this);
    auto* patternLayout = new QVBoxLayout(patterns);
    auto* patternGroup = new QButtonGroup(this);
    for (int k = 0; k < kCopyPatternButtons; ++k) {
        // Only pattern 0 has a fixed caption; the others stay blank until OnInitDialog reads
        // theirs from the configuration.
        auto* radio = new QRadioButton(k == 0 ? "0 - 255" : "", patterns);
        patternGroup->addButton(radio);
        patternLayout->addWidget(radio);
        // The ids run on without gaps, so a pattern number gives its button directly: pattern 9 is
        // 4000 + 9 = 4009.
        addControl(IDC_PATTERN_FIRST + k, radio);
    }
    patternLayout->addStretch(1);
    top->addWidget(patterns);

    auto* middle = new QVBoxLayout();
    middle->addStretch(1);
    for (auto [id, caption] : {std::pair{IDC_ADD, "Add -->"}, std::pair{IDC_REMOVE, "Remove"},
                               std::pair{IDC_CLEAR_ALL, "Clear all"}}) {
        auto* button = new QPushButton(caption, this);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
        // press this one instead of OK.
        button->setAutoDefault(false);
        middle->addWidget(button);
        addControl(id, button);
    }
    middle->addStretch(1);
    top->addLayout(middle);

    auto* list = new QTableWidget(0, 2, this);
    list->setHorizontalHeaderLabels({"Index", "Pattern"});
    list->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    list->setColumnWidth(0, 40);
    list->setColumnWidth(1, 140);
    list->verticalHeader()->hide();
    list->setShowGrid(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Cells cannot be typed into, so the caption shown and the pattern number stored with it
    // cannot drift apart.
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setMinimumWidth(200);
    top->addWidget(list, 1);
    addControl(IDC_ORDER_LIST, list);
    layout->addLayout(top);

    auto* mode = new QGroupBox("Compare Mode", this);
    auto* modeLayout = new QVBoxLayout(mode);
    auto* modeGroup = new QButtonGroup(this);
    for (auto [id, caption] :
         {std::pair{IDC_MODE_ONE_BYTE, "1 Byte"}, std::pair{IDC_MODE_N_BYTES, "N Bytes"},
          std::pair{IDC_MODE_N_BYTES_STOP,
                    "N Bytes (If the current pattern comparison can pass"}}) {
        auto* radio = new QRadioButton(caption, mode);
        modeGroup->addButton(radio);
        modeLayout->addWidget(radio);
        addControl(id, radio);
    }
    // A radio button's caption does not wrap, so this label carries the rest of the last button's
    // sentence, indented to line up under it.
    modeLayout->addWidget(new QLabel("     then the tester will stop comparing)", mode));
    auto* method = new QGroupBox("Method", this);
    auto* methodLayout = new QVBoxLayout(method);
    auto* methodGroup = new QButtonGroup(this);
    for (auto [id, caption] :
         {std::pair{IDC_METHOD_SEQUENTIAL, "Sequential"}, std::pair{IDC_METHOD_RANDOM, "Random"}}) {
        auto* radio = new QRadioButton(caption, method);
        methodGroup->addButton(radio);
        methodLayout->addWidget(radio);
        addControl(id, radio);
    }
    methodLayout->addStretch(1);
    auto* modeRow = new QHBoxLayout();
    modeRow->addWidget(mode, 1);
    modeRow->addWidget(method);
    layout->addLayout(modeRow);

    auto* files = new QGroupBox("Customize Pattern", this);
    auto* fileLayout = new QGridLayout(files);
    for (int i = 0; i < 3; ++i) {
        auto* edit = new QLineEdit(files);
        edit->setMaxLength(static_cast<int>(kConfigPathChars));
        auto* browse = new QPushButton("...", files);
        browse->setAutoDefault(false);
        fileLayout->addWidget(edit, i, 0);
        fileLayout->addWidget(browse, i, 1);
        addControl(IDC_CUSTOMIZE_FIRST + i, edit);
        addControl(IDC_BROWSE_FIRST + i, browse);
        // The index is captured by value because the loop variable is gone by the time the button
        // is clicked.
        onClicked(IDC_BROWSE_FIRST + i, [this, i] { OnButtonBrowse(i); });
    }
    layout->addWidget(files);

    auto* lba = new QGroupBox("LBA Count", this);
    auto* lbaLayout = new QHBoxLayout(lba);
    auto* slider = new QSlider(Qt::Horizontal, lba);
    slider->setRange(kMinLbaCount, kMaxLbaCount);
    auto* value = new QLabel(lba);
    value->setMinimumWidth(70);
    lbaLayout->addWidget(slider, 1);
    lbaLayout->addWidget(value);
    addControl(IDC_LBA_SLIDER, slider);
    addControl(IDC_LBA_TEXT, value);
    connect(slider, &QSlider::valueChanged, this, [this] { OnCustomDrawSlider(); });
    layout->addWidget(lba);

    addOkCancelButtons(layout);
    // This follows the creation of the edits, because the ids in KeyControls have to name controls
    // that already exist.
    ReleaseWhenWorked(*this, KeyControls(), kept_);
    onClicked(IDC_ADD, [this] { OnButtonAdd(); });
    onClicked(IDC_REMOVE, [this] { OnButtonRemove(); });
    onClicked(IDC_CLEAR_ALL, [this] { OnButtonClearAll(); });
}

CCopyCompareDlg::~CCopyCompareDlg() = default;

QTableWidget* CCopyCompareDlg::List() const {
    return control<QTableWidget>(IDC_ORDER_LIST);
}

void CCopyCompareDlg::Open(std::string* patternOrder, int32_t* mode, int32_t* method,
                           int32_t* lbaCount, const std::string& configPath) {
    // The pointers are kept rather than the values, so what they point to must outlive the
    // dialog's use: OnOK writes through them.
    patternOrder_ = patternOrder;
    mode_ = mode;
    method_ = method;
    lbaCount_ = lbaCount;
    configPath_ = configPath;
    OnInitDialog();
}

int CCopyCompareDlg::ShowWithSettings(std::string* patternOrder, int32_t* mode, int32_t* method,
                                      int32_t* lbaCount, const std::string& configPath) {
    // Checked before Open, so a call with a missing pointer neither stores anything nor reads the
    // file.
    if (!patternOrder || !mode || !method || !lbaCount) return ui::IDCANCEL;
    Open(patternOrder, mode, method, lbaCount, configPath);
    return exec() == QDialog::Accepted ? ui::IDOK : ui::IDCANCEL;
}

void CCopyCompareDlg::OnInitDialog() {
    // Modes 0 and 1 pick their own button and every other number picks the third. A stored 7
    // therefore shows as the stop mode, and OK would write it back as 2.
    const int32_t mode = mode_ ? *mode_ : 0;
    control<QRadioButton>(mode == 0   ? IDC_MODE_ONE_BYTE
                          : mode == 1 ? IDC_MODE_N_BYTES
                                      : IDC_MODE_N_BYTES_STOP)
        ->setChecked(true);
    control<QRadioButton>(method_ && *method_ != 0 ? IDC_METHOD_RANDOM : IDC_METHOD_SEQUENTIAL)
        ->setChecked(true);

    const CopyComparePatterns offered = ReadCopyComparePatterns(configPath_);
    // Starts at 1 because pattern 0 needs no caption from the file. An empty caption marks a
    // pattern that is not on offer, and its button is hidden.
    for (int k = 1; k < kCopyPatternButtons; ++k) {
        const std::string& caption = offered.captions[static_cast<size_t>(k)];
        auto* radio = control<QRadioButton>(IDC_PATTERN_FIRST + k);
        radio->setText(QString::fromStdString(caption));
        radio->setVisible(!caption.empty());
        // Patterns 9 to 11 also show or hide their file edit and browse button. Pattern 10 gives i
        // = 1, which is edit 1315 and button 1318.
        if (k >= kFirstCustomizedPattern && k < kFirstCustomizedPattern + 3) {
            const int i = k - kFirstCustomizedPattern;
            control(IDC_CUSTOMIZE_FIRST + i)->setVisible(!caption.empty());
            control(IDC_BROWSE_FIRST + i)->setVisible(!caption.empty());
        }
    }

    // Emptied first, because Open may run again on the same dialog and the rows would otherwise be
    // added to the old ones.
    List()->setRowCount(0);
    const ParsedPatternOrder parsed = ParsePatternOrder(patternOrder_ ? *patternOrder_ : "",
                                                        [&](int k) { return offered.offered(k); });
    // AddRow copies the caption from the pattern's radio button, so this has to come after the
    // loop that sets the captions.
    for (int k : parsed.patterns) AddRow(k);

    const keys::ConfigReading file(configPath_);
    std::vector<std::string> unusable;
    for (const KeyControl& c : KeyControls()) {
        const std::string name = file.Text(*c.field).substr(0, kConfigPathChars);
        control<QLineEdit>(c.id)->setText(QString::fromStdString(name));
        // A key without a raw value raises no complaint. Refusal gives an empty text for a value
        // that fits, so only a real reason is collected.
        if (const auto raw = file.Raw(*c.field); raw) {
            if (const std::string why = c.field->Refusal(*raw); !why.empty()) {
                unusable.push_back(std::string("[") + kSection + "] " + c.field->key + ": " + why +
                                   "; it stays in the file unless you choose another");
            }
        }
    }
    // Taken only once the edits are filled, since Writes reads them: this is the starting state
    // that OnOK's filter works from.
    kept_.Open(file, Writes());

    const int32_t lba = lbaCount_ ? *lbaCount_ : kMaxLbaCount;
    auto* slider = control<QSlider>(IDC_LBA_SLIDER);
    // A count outside 1 to 128 falls back to the maximum rather than the nearest end, so both 0
    // and 500 show as 128.
    slider->setValue(lba >= kMinLbaCount && lba <= kMaxLbaCount ? lba : kMaxLbaCount);
    // Called directly because valueChanged fires only on a change: a slider already standing at
    // the wanted value would leave the label without its text.
    OnCustomDrawSlider();

    // Values a hand-edited file holds that name no pattern are never used
    // to pick one; the operator is told which were left out.
    std::vector<std::string> refused = offered.refused;
    refused.insert(refused.end(), parsed.refused.begin(), parsed.refused.end());
    refused.insert(refused.end(), unusable.begin(), unusable.end());
    if (!refused.empty()) {
        std::string text = "Some copy-compare values of " + configPath_ + " are not used:";
        for (const std::string& line : refused) text += "\r\n" + line;
        ui::MessageBox(text, kCaption, ui::MB_OK | ui::MB_ICONWARNING);
    }
}

void CCopyCompareDlg::AddRow(int pattern) {
    QTableWidget* list = List();
    const int row = list->rowCount();
    list->insertRow(row);
    auto item = [](const QString& text) {
        auto* it = new QTableWidgetItem(text);
        it->setTextAlignment(Qt::AlignCenter);
        it->setForeground(QColor(0, 0, 255));
        return it;
    };
    // The index column counts from 0 and always equals the row's position; Renumber restores this
    // after a removal.
    list->setItem(row, 0, item(QString::number(row)));
    QTableWidgetItem* text = item(control<QRadioButton>(IDC_PATTERN_FIRST + pattern)->text());
    text->setData(kPatternRole, pattern);
    list->setItem(row, 1, text);
}

void CCopyCompareDlg::Renumber(int from) {
    QTableWidget* list = List();
    // Rows above the removed one keep their numbers. After row 2 of five is removed, only the new
    // rows 2 and 3 are rewritten.
    for (int row = from; row < list->rowCount(); ++row) {
        list->item(row, 0)->setText(QString::number(row));
    }
}

void CCopyCompareDlg::OnButtonAdd() {
    // The buttons exclude one another, so the first checked one is the choice; with none checked
    // nothing is added.
    for (int k = 0; k < kCopyPatternButtons; ++k) {
        if (!control<QRadioButton>(IDC_PATTERN_FIRST + k)->isChecked()) continue;
        // Every reader of the order keeps this many characters; a longer
        // order would lose its last patterns on the way to the run.
        if (List()->rowCount() >= static_cast<int>(kPatternOrderMaxChars)) {
            ui::MessageBox("The pattern order holds at most " +
                               std::to_string(kPatternOrderMaxChars) + " patterns.",
                           kCaption, ui::MB_OK | ui::MB_ICONWARNING);
            return;
        }
        // Duplicates are allowed: the same pattern may stand in the order several times.
        AddRow(k);
        return;
    }
}

void CCopyCompareDlg::OnButtonRemove() {
    QTableWidget* list = List();
    const QList<QTableWidgetItem*> selected = list->selectedItems();
    // A selected row yields one item per cell, so the same row turns up twice. Taking the lowest
    // row number removes it once, and -1 means nothing is selected.
    int first = -1;
    for (const QTableWidgetItem* item : selected) {
        if (first < 0 || item->row() < first) first = item->row();
    }
    if (first < 0) return;
    list->removeRow(first);
    Renumber(first);
}

void CCopyCompareDlg::OnButtonClearAll() {
    List()->setRowCount(0);
}

void CCopyCompareDlg::OnButtonBrowse(int index) {
    const std::optional<std::string> chosen = ui::AskOpenFile("Open", "", "All Files (*)");
    // No value means that no file was chosen, and the edit keeps its text.
    if (!chosen) return;
    // A path that is too long is turned down rather than cut, because a shortened path would name
    // a different file.
    if (chosen->size() > kConfigPathChars) {
        ui::MessageBox("The path of the pattern file is longer than " +
                           std::to_string(kConfigPathChars) + " characters:\r\n" + *chosen,
                       kCaption, ui::MB_OK | ui::MB_ICONWARNING);
        return;
    }
    control<QLineEdit>(IDC_CUSTOMIZE_FIRST + index)->setText(QString::fromStdString(*chosen));
}

void CCopyCompareDlg::OnCustomDrawSlider() {
    // The slider counts sectors, so its ends show as 0.5 KB for 1 and 64.0 KB for 128.
    const int position = control<QSlider>(IDC_LBA_SLIDER)->value();
    // A sector is half a kilobyte.
    control<QLabel>(IDC_LBA_TEXT)->setText(QString::asprintf("%.1f KB", position / 2.0));
}

std::vector<int> CCopyCompareDlg::RowPatterns() const {
    std::vector<int> patterns;
    const QTableWidget* list = List();
    for (int row = 0; row < list->rowCount(); ++row) {
        // Reads the number AddRow stored with the cell, not its text, because captions come from
        // the configuration. Each row is made by AddRow, so the item is there.
        patterns.push_back(list->item(row, 1)->data(kPatternRole).toInt());
    }
    return patterns;
}

// Pairs each file edit with its configuration key. Loading, complaints and writing all loop over
// this one list, so a further edit added here is covered by all of them.
const std::vector<KeyControl>& CCopyCompareDlg::KeyControls() {
    static const std::vector<KeyControl> controls = {
        {IDC_CUSTOMIZE_FIRST, keys::Cfg::CopyCmpPattern_Customize1},
        {IDC_CUSTOMIZE_FIRST + 1, keys::Cfg::CopyCmpPattern_Customize2},
        {IDC_CUSTOMIZE_FIRST + 2, keys::Cfg::CopyCmpPattern_Customize3},
    };
    return controls;
}

std::vector<keys::KeyWrite> CCopyCompareDlg::Writes() const {
    std::vector<keys::KeyWrite> writes;
    for (const KeyControl& c : KeyControls()) {
        // Takes every edit, changed or not; choosing what really goes to the file is left to the
        // kept values' filter.
        writes.emplace_back(*c.field, control<QLineEdit>(c.id)->text().toStdString());
    }
    return writes;
}

bool CCopyCompareDlg::OnOK() {
    // The three names go in one replacement of the file, each checked as the
    // next load reads it; when that is refused or fails the dialog stays open
    // and neither the file nor the caller's values change.
    if (WriteConfigKeysOrSay(configPath_, kept_.Filter(Writes())) != 1) return false;
    // The rows' order from top to bottom becomes the run order. The pointers are tested one by one
    // because Open, unlike ShowWithSettings, accepts null ones.
    if (patternOrder_) *patternOrder_ = PatternOrderText(RowPatterns());
    // The numbers do not follow the order of the ids: the stop button is 1355 but stands for mode
    // 2, while 1352 is mode 1 and serves as the remaining case.
    if (mode_) {
        *mode_ = control<QRadioButton>(IDC_MODE_ONE_BYTE)->isChecked()       ? 0
                 : control<QRadioButton>(IDC_MODE_N_BYTES_STOP)->isChecked() ? 2
                                                                             : 1;
    }
    if (lbaCount_) *lbaCount_ = control<QSlider>(IDC_LBA_SLIDER)->value();
    if (method_) *method_ = control<QRadioButton>(IDC_METHOD_SEQUENTIAL)->isChecked() ? 0 : 1;
    return true;
}
