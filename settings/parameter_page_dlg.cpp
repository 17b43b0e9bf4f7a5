/*
 * Builds the Qt widgets of the Parameter page from a fixed layout table and keeps them in step
 * with the control records of page_. User events travel from a widget's signal through the
 * handlers made in Connect into page_; changes of a record come back through the page's observer
 * into SyncControl, which writes the record to its widget. syncing_ keeps the two directions
 * apart: while it is set, those handlers return without telling the page. The widgets are built
 * before the observer is attached, and OnInitDialog loads the page first and then writes the
 * records out.
 */
#include "settings/parameter_page_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>
#include <vector>

namespace {

using K = PageControl::Kind;

// One line of a frame: the controls from left to right (an edit or list
// brings its own label in front of it).
using Row = std::vector<int>;
// One titled box of the page. Its rows run from top to bottom, and the ids in them are looked up
// in page_ when the widgets are built.
struct Frame {
    const char* title;
    std::vector<Row> rows;
};

// The page's layout: four columns of frames.
const std::vector<std::vector<Frame>>& Layout() {
    using namespace pp;
    // Built once, on the first call, and then handed out by reference. An id may stand here only
    // once: captions_ and the lookup by id hold one widget each, so a second entry would take the
    // place of the first.
    static const std::vector<std::vector<Frame>> columns = {
        {
            {"Configuration",
             {{IDC_LIST_NO},
              {IDC_LOAD_CONFIG_FROM, IDC_BROWSE_CONFIG},
              {IDC_LOAD_CONFIG_PATH},
              {IDC_EDIT_CONFIG, IDC_SAVE_CONFIG, IDC_SAVE_CONFIG_AS},
              {IDC_CREATE_CSS}}},
            {"Flash",
             {{IDC_FLASH_NAME},
              {IDC_FLASH_LIST},
              {IDC_FLASH_MANUAL, IDC_FLASH_AUTO},
              {IDC_FLASH_SPEED},
              {IDC_ODT_DIFF_CLOCK},
              {IDC_OUTPUT_STRENGTH},
              {IDC_FLASH_ODT},
              {IDC_SSC_RANGE}}},
            {"Test Items",
             {{IDC_TIMEOUT},
              {IDC_PRETEST},
              {IDC_PRETEST_OPTION},
              {IDC_DOWNLOAD_ISP, IDC_NO_RAID_ISP},
              {IDC_ISP_TYPE},
              {IDC_DOWNLOAD_SPI},
              {IDC_CHECK_RDT},
              {IDC_DO_RDT, IDC_RDT_SET},
              {IDC_DO_LTS},
              {IDC_LTS_SETUP_LABEL, IDC_LTS_SETUP_TIME},
              {IDC_LTS_TEST_LABEL, IDC_LTS_TEST_TIME},
              {IDC_QC, IDC_QC_SETTING}}},
        },
        {
            {"Identity",
             {{IDC_MODEL},
              {IDC_VENDOR_SPECIFIC},
              {IDC_FW_VERSION},
              {IDC_DISK_TYPE},
              {IDC_CAPACITY},
              {IDC_DISK_SIZE},
              {IDC_MANUAL_CAP, IDC_MANUAL_CAP_UNIT},
              {IDC_WWN, IDC_WWN_TEXT},
              {IDC_WWN16}}},
            {"Serial Number",
             {{IDC_SN_RULE},
              {IDC_SN_LEN},
              {IDC_SERIAL_BEGIN, IDC_SERIAL_BEGIN_LABEL},
              {IDC_SERIAL_END, IDC_SERIAL_END_LABEL},
              {IDC_SERIAL_MASK, IDC_SERIAL_MASK_LABEL},
              {IDC_AUTO_DATE_MASK, IDC_AUTO_DATE_ADJUST},
              {IDC_HEX_CHAR},
              {IDC_MASK_START},
              {IDC_MASK_END}}},
            {"Copy Compare",
             {{IDC_COPY_TEST, IDC_COPY_SET},
              {IDC_COPY_TYPE0, IDC_COPY_PERCENT, IDC_COPY_PERCENT_TEXT},
              {IDC_COPY_TYPE1, IDC_COPY_SIZE, IDC_COPY_SIZE_TEXT}}},
        },
        {
            {"Pretest Options",
             {{IDC_STRONG_PAGE},
              {IDC_ADJ_FAIL_BYPASS},
              {IDC_ADJ_CHANNEL_CE, IDC_CHANNEL_CE_SET},
              {IDC_FORM_FACTOR},
              {IDC_MANUAL_DRIVING, IDC_MANUAL_DRIVING_LIST},
              {IDC_EXTEND_ERASE},
              {IDC_RUN_2_PLANE},
              {IDC_IGNORE_ERASE_FAIL},
              {IDC_TRAN_ADJ_MAX_ECC},
              {IDC_SHORT_STROKE},
              {IDC_SYNC_MODE, IDC_ASYNC_MODE},
              {IDC_PROGRAM_MTP, IDC_MTP_SET}}},
            {"DRAM",
             {{IDC_DRAM_SETTING},
              {IDC_DRAM_VENDOR},
              {IDC_DRAM_CLOCK},
              {IDC_DRAM_SIZE},
              {IDC_DRAM_LOOP},
              {IDC_DUAL_DRAM, IDC_DRAM_ECC},
              {IDC_FORCE_DRAM_ECC}}},
            {"Temperature",
             {{IDC_FIX_TEMPERATURE},
              {IDC_SET_PEAK_TEMP},
              {IDC_TEMPERATURE_LABEL, IDC_ADJUST_TEMPERATURE},
              {IDC_THERMAL_THROTTLING},
              {IDC_STAGE1, IDC_STAGE1_RANGE},
              {IDC_STAGE2, IDC_STAGE2_RANGE},
              {IDC_STAGE3, IDC_STAGE3_RANGE}}},
        },
        {
            {"Firmware Options",
             {{IDC_NCQ, IDC_PROGRAM_FAIL_HANDLE},
              {IDC_RETURN_UNC, IDC_STANDBY},
              {IDC_PARTIAL_SLUMBER, IDC_OUTPUT_UART},
              {IDC_HIPM, IDC_DIPM},
              {IDC_WRITE_CACHE, IDC_ENABLE_SMART},
              {IDC_HW_WRITE_PROTECT, IDC_SCT},
              {IDC_PHY_EVENT, IDC_DEVSLP},
              {IDC_DEVSLP_NO_SLUMBER, IDC_TOGGLE_DASP},
              {IDC_DISABLE_SMART_TEMP, IDC_DISABLE_SSC},
              {IDC_FLUSH_DRAM, IDC_LED_LOW_ACTIVE},
              {IDC_FORCE_IM_SET_FEATURE, IDC_SUPPORT_CFAST},
              {IDC_DISABLE_SMART_C7, IDC_SMART_C7_BE_0},
              {IDC_DARARAREZ_SECURITY, IDC_TMP102},
              {IDC_L06B_DIRECT_WRITE, IDC_POWER_ON_SWAP_ACT0},
              {IDC_EARLY_MOVE},
              {IDC_EARLY_MOVE_TH},
              {IDC_EARLY_RETIRE_TH},
              {IDC_EARLY_RETIRE_PE},
              {IDC_READ_RETRY},
              {IDC_SMART_VENDOR_ID},
              {IDC_MAX_SATA_SPEED},
              {IDC_DEVICE_CATEGORY},
              {IDC_NAND_PE_CYCLE, IDC_NAND_PE_RANGE},
              {IDC_VAULTING_ZONE},
              {IDC_THRML_CLBRT_A},
              {IDC_THRML_CLBRT_B},
              {IDC_FW_AUTHENTICATION, IDC_OTHER_SETTING},
              {IDC_REREVUV_OPTION}}},
            {"SATA Signal Adjustment",
             {{IDC_TX_PRE_GEN1, IDC_TX_PRE_RANGE},
              {IDC_TX_PRE_GEN2},
              {IDC_TX_PRE_GEN3},
              {IDC_TX_AMP_GEN1, IDC_TX_AMP_RANGE},
              {IDC_TX_AMP_GEN2},
              {IDC_TX_AMP_GEN3},
              {IDC_RX_EQUALIZER}}},
        },
    };
    return columns;
}

// Edits as wide as their longest text, so short fields neither stretch nor scroll.
int FieldWidth(const PageControl& c) {
    // 0 means no fixed width. Only edits with a limit of 1 to 20 characters get one: a limit of 2
    // gives 24 + 18 = 42 pixels, a limit of 20 gives 204. Longer or unlimited edits share the
    // width of their grid cells.
    if (c.kind != K::kEdit || c.limit <= 0 || c.limit > 20) return 0;
    return 24 + 9 * c.limit;
}

}  // namespace

CParameterPageDlg::CParameterPageDlg(QWidget* parent, const SettingFlagsRecord& flags)
    : ui::Dialog(parent), page_(true, flags) {
    setWindowTitle("Parameter");
    BuildWidgets();
    // Code outside the dialog reaches the page object through this pointer, so it is set only once
    // the widgets stand. A dialog created later replaces it with its own page.
    g_pParameterPage = &page_;
    // The callback captures this, so it must be removed before the dialog goes; the destructor
    // does so.
    page_.SetObserver([this](int id) { SyncControl(id); });
}

CParameterPageDlg::~CParameterPageDlg() {
    // page_ is the first member and so is destroyed last, after captions_ and dropDownsShown_.
    // With the observer gone, a late notice from the page cannot reach SyncControl and those dead
    // maps.
    page_.SetObserver(nullptr);
    // Another dialog may have put its own page there in the meantime; that pointer must stay.
    if (g_pParameterPage == &page_) g_pParameterPage = nullptr;
}

// Makes the widget for a record's kind and registers it under the id, which is how Connect and
// SyncControl find it later. Check boxes, radio buttons, push buttons and labels carry the caption
// themselves; edits and lists do not, so BuildWidgets puts a label in front of them.
QWidget* CParameterPageDlg::MakeWidget(int id, const PageControl& c, QWidget* parent) {
    const QString caption = QString::fromStdString(c.caption);
    QWidget* w = nullptr;
    switch (c.kind) {
        case K::kCheck:
            w = new QCheckBox(caption, parent);
            break;
        case K::kRadio: {
            auto* radio = new QRadioButton(caption, parent);
            // Qt would otherwise uncheck the neighbouring radio buttons under the same parent by
            // itself, and those widgets would then differ from their records.
            radio->setAutoExclusive(false);  // the page decides which one is set
            w = radio;
            break;
        }
        case K::kList: {
            auto* combo = new QComboBox(parent);
            // Entries arrive after the box is made, so its width has to follow the contents and
            // not stay at what the first showing needed.
            combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            w = combo;
            break;
        }
        case K::kEdit:
            w = new QLineEdit(parent);
            break;
        case K::kButton:
            w = new QPushButton(caption, parent);
            break;
        case K::kLabel:
            w = new QLabel(caption, parent);
            break;
        case K::kSlider: {
            auto* slider = new QSlider(Qt::Horizontal, parent);
            slider->setMinimumWidth(90);
            w = slider;
            break;
        }
    }
    if (const int width = FieldWidth(c); width > 0) w->setFixedWidth(width);
    addControl(id, w);
    return w;
}

void CParameterPageDlg::BuildWidgets() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Lets the body grow with the window; scroll bars appear only when the frames need more room
    // than there is.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* body = new QWidget(scroll);
    scroll->setWidget(body);
    auto* columns = new QHBoxLayout(body);
    columns->setContentsMargins(8, 8, 8, 8);
    columns->setSpacing(8);

    for (const std::vector<Frame>& column : Layout()) {
        auto* stack = new QVBoxLayout;
        stack->setSpacing(8);
        for (const Frame& frame : column) {
            auto* box = new QGroupBox(frame.title, body);
            auto* grid = new QGridLayout(box);
            grid->setHorizontalSpacing(6);
            grid->setVerticalSpacing(4);
            int row = 0;
            for (const Row& ids : frame.rows) {
                int col = 0;
                for (int id : ids) {
                    const PageControl* c = page_.FindControl(id);
                    // An id without a record gets no widget and uses up no column, so the next
                    // control in the row moves left.
                    if (!c) continue;
                    const bool labelled =
                        (c->kind == K::kEdit || c->kind == K::kList) && !c->caption.empty();
                    if (labelled) {
                        auto* label = new QLabel(QString::fromStdString(c->caption), box);
                        // Kept so that SyncControl can enable, disable, show and hide the label
                        // together with its field.
                        captions_[id] = label;
                        grid->addWidget(label, row, col++);
                    }
                    QWidget* w = MakeWidget(id, *c, box);
                    // A lone control spans the rest of the frame, so that a
                    // short field above does not narrow a long list below.
                    const int span = ids.size() == 1 ? (labelled ? 3 : 4) : 1;
                    // Fields with a short limit, and a button beside its
                    // check box, keep their own width.
                    const bool beside = c->kind == K::kButton && ids.size() > 1 &&
                                        page_.FindControl(ids[0])->kind == K::kCheck;
                    const Qt::Alignment align =
                        FieldWidth(*c) > 0 || beside ? Qt::AlignLeft : Qt::Alignment();
                    // The grid has four columns in use. A lone list with a label takes columns 1
                    // to 3 beside the label in column 0, and a lone check box takes columns 0 to
                    // 3. In a row of several controls each takes one cell, and col moves on by the
                    // span.
                    grid->addWidget(w, row, col, 1, span, align);
                    col += span;
                    // Must follow MakeWidget, since Connect looks the widget up by its id.
                    Connect(id, *c);
                }
                ++row;
            }
            // The last column takes the spare width, so the short controls before it stay together
            // at the left.
            grid->setColumnStretch(3, 1);
            stack->addWidget(box);
        }
        // Takes the spare height below the last frame, so that the frames of a shorter column are
        // not pulled apart.
        stack->addStretch(1);
        columns->addLayout(stack);
    }
    columns->addStretch(1);
}

// Ties the widget's signals to the page. Each handler checks syncing_ first, because Qt also sends
// change signals when the program sets a value, and these must not reach the page as the user's
// input.
void CParameterPageDlg::Connect(int id, const PageControl& c) {
    QWidget* w = control(id);
    switch (c.kind) {
        case K::kCheck:
        case K::kRadio:
            onClicked(id, [this, id] {
                if (syncing_) return;
                auto* button = control<QAbstractButton>(id);
                page_.SetCheckByUser(id, button->isChecked());
                // Writes the record back to the widget at once. If the page kept the old state,
                // the box that the user has just flipped returns to it.
                SyncControl(id);
            });
            break;
        case K::kButton:
            onClicked(id, [this, id] {
                if (!syncing_) page_.Click(id);
            });
            break;
        case K::kList:
            onSelChange(id, [this, id] {
                if (syncing_) return;
                page_.SelectItem(id, control<QComboBox>(id)->currentIndex());
                SyncControl(id);
            });
            break;
        case K::kEdit: {
            auto* edit = static_cast<QLineEdit*>(w);
            // textChanged is sent for each keystroke, but also for the setText in SyncControl;
            // without the check of syncing_ the page's own text would come back to it as typing.
            connect(edit, &QLineEdit::textChanged, this, [this, id](const QString& text) {
                if (!syncing_) page_.TypeText(id, text.toStdString());
            });
            // Qt sends this when the user presses Enter or the edit loses the focus, so the page
            // can treat a finished entry differently from a half-typed one.
            connect(edit, &QLineEdit::editingFinished, this, [this, id] {
                if (!syncing_) page_.LeaveField(id);
            });
            break;
        }
        case K::kSlider:
            connect(static_cast<QSlider*>(w), &QSlider::valueChanged, this, [this, id](int value) {
                if (!syncing_) page_.MoveSlider(id, value);
            });
            break;
        case K::kLabel:
            break;
    }
}

// Writes one record to its widget, and for most values only where the two differ. An id with a
// record but no place in the layout has no widget and is passed over.
void CParameterPageDlg::SyncControl(int id) {
    QWidget* w = control(id);
    const PageControl* c = page_.FindControl(id);
    if (!w || !c) return;
    // The old value is kept and put back at the end, not simply cleared: if a call made in here
    // leads to a nested SyncControl, the inner one must not lift the guard while the outer one is
    // still writing.
    const bool was = syncing_;
    syncing_ = true;
    const QString caption = QString::fromStdString(c->caption);
    switch (c->kind) {
        case K::kCheck:
        case K::kRadio:
        case K::kButton: {
            auto* button = static_cast<QAbstractButton*>(w);
            if (button->text() != caption) button->setText(caption);
            if (c->kind != K::kButton && button->isChecked() != c->checked) {
                button->setChecked(c->checked);
            }
            break;
        }
        case K::kList: {
            auto* combo = static_cast<QComboBox*>(w);
            const int shown = combo->count();
            const int wanted = static_cast<int>(c->items.size());
            auto item = [&](int i) {
                return QString::fromStdString(c->items[static_cast<size_t>(i)]);
            };
            // Lists are filled one entry at a time: append what is new rather
            // than refill the box at every entry (a flash list has hundreds).
            if (shown < wanted && (shown == 0 || combo->itemText(shown - 1) == item(shown - 1))) {
                // With 3 entries shown and 4 wanted, only item 3 is added, provided that entry 2
                // still matches. Just the last shown entry is compared, so this path relies on the
                // earlier ones being unchanged.
                for (int i = shown; i < wanted; ++i) combo->addItem(item(i));
            } else {
                // Reached when the list is equally long, shorter, or differs at the last shown
                // entry. The comparison stops at the first difference, and an unchanged list is
                // not rebuilt.
                bool same = shown == wanted;
                for (int i = 0; same && i < shown; ++i) same = combo->itemText(i) == item(i);
                if (!same) {
                    combo->clear();
                    for (int i = 0; i < wanted; ++i) combo->addItem(item(i));
                }
            }
            // Comes after the filling, because Qt selects entry 0 by itself when an empty box gets
            // its first item. A selection of -1 in the record clears the choice again.
            if (combo->currentIndex() != c->selection) combo->setCurrentIndex(c->selection);
            // Each request of the page drops the list down once.
            if (int& asked = dropDownsShown_[id]; asked != c->dropDowns) {
                // Noted before the popup opens, so a further sync with the same count does not
                // open it again. A request that arrives while the list is hidden, disabled or
                // empty is used up without a popup.
                asked = c->dropDowns;
                if (c->visible && c->enabled && wanted > 0) combo->showPopup();
            }
            break;
        }
        case K::kEdit: {
            auto* edit = static_cast<QLineEdit*>(w);
            const int limit = c->limit > 0 ? c->limit : 32767;
            // The limit goes first: Qt cuts a text to the limit in force, so a longer new text
            // would lose its end under the old, smaller one. 32767 is Qt's own default and stands
            // for no limit.
            if (edit->maxLength() != limit) edit->setMaxLength(limit);
            const QString text = QString::fromStdString(c->text);
            // setText moves the cursor to the end, so it is left out when the text is already
            // right; otherwise typing in the middle of a field would be disturbed.
            if (edit->text() != text) edit->setText(text);
            break;
        }
        case K::kLabel:
            static_cast<QLabel*>(w)->setText(caption);
            break;
        case K::kSlider: {
            auto* slider = static_cast<QSlider*>(w);
            // The range goes before the position, because Qt clamps a value to the range in force.
            // Narrowing the range can itself move the slider, and syncing_ keeps that from the
            // page.
            slider->setRange(0, c->rangeMax);
            if (slider->value() != c->position) slider->setValue(c->position);
            break;
        }
    }
    w->setEnabled(c->enabled);
    w->setVisible(c->visible);
    if (auto it = captions_.find(id); it != captions_.end()) {
        it->second->setEnabled(c->enabled);
        it->second->setVisible(c->visible);
    }
    syncing_ = was;
}

void CParameterPageDlg::SyncAll() {
    for (int id : page_.ControlOrder()) SyncControl(id);
}

// Exchanges the grid cells of two controls without making new widgets, so their ids and signal
// connections stay valid. Nothing happens if one is missing, both are the same, or one does not
// sit in a grid.
void CParameterPageDlg::SwapControlPositions(int first, int second) {
    QWidget* a = control(first);
    QWidget* b = control(second);
    if (a == nullptr || b == nullptr || a == b) return;
    auto gridOf = [](QWidget* w) {
        QWidget* frame = w->parentWidget();
        return frame ? qobject_cast<QGridLayout*>(frame->layout()) : nullptr;
    };
    QGridLayout* gridA = gridOf(a);
    QGridLayout* gridB = gridOf(b);
    if (gridA == nullptr || gridB == nullptr) return;
    struct Cell {
        int row = 0, column = 0, rows = 1, columns = 1;
        Qt::Alignment align;
    };
    auto cellOf = [](QGridLayout* grid, QWidget* w) {
        Cell cell;
        const int index = grid->indexOf(w);
        grid->getItemPosition(index, &cell.row, &cell.column, &cell.rows, &cell.columns);
        // The alignment is read with the cell and not kept with the widget: a control that moves
        // takes on the alignment of its new place.
        cell.align = grid->itemAt(index)->alignment();
        return cell;
    };
    // Both cells must be read before either widget is removed; afterwards the grid no longer knows
    // their positions.
    const Cell cellA = cellOf(gridA, a);
    const Cell cellB = cellOf(gridB, b);
    gridA->removeWidget(a);
    gridB->removeWidget(b);
    // Adding a widget to the other frame's grid also makes that frame its parent. If a was at row
    // 2, column 1 and b at row 5, column 0, a now stands at row 5, column 0 and b at row 2, column
    // 1.
    gridB->addWidget(a, cellB.row, cellB.column, cellB.rows, cellB.columns, cellB.align);
    gridA->addWidget(b, cellA.row, cellA.column, cellA.rows, cellA.columns, cellA.align);
    // A widget moved into another frame is shown or hidden as its record says.
    SyncControl(first);
    SyncControl(second);
    a->update();
    b->update();
}

void CParameterPageDlg::OnInitDialog() {
    page_.OnInitDialog();
    // Brings over all records after the load, including values that were set before the observer
    // was attached.
    SyncAll();
}
