/*
 * Shows a table whose cell texts, colours and progress values are kept in a mutex-guarded model
 * and drawn by a custom delegate. A cell setter changes the model under the lock, widens a range
 * of dirty rows and posts one request to the user-interface thread. That request flushes at once
 * or waits on a timer for the rest of the frame, and the flush announces the whole range in a
 * single dataChanged. The delegate then reads the current values back through the model's roles,
 * and paintEvent adds row frames and grid lines on top. Column maps held by the caller translate
 * logical columns to the real ones when columns are hidden and shown.
 */
#include "controls/report_list.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
#include <map>
#include <mutex>

#include "controls/gdi_font.h"
#include "ui/ui_thread.h"

namespace controls {

// ShowColumn takes the heading of a restored column from here, indexed by logical column.
std::string g_ColumnNameTable[kColumnNameCount];

namespace {

// At most one repaint per frame; a little under 1/60 s, so that an update
// never waits longer than a frame for its paint.
constexpr std::chrono::milliseconds kFrame{15};

// Custom data roles the delegate reads.
enum Role : int { BkIndexRole = Qt::UserRole + 1, TextIndexRole, ProgressRole, Mode4TextRole };

// The input is taken as UTF-8 and need not end in a zero, because the length is passed along.
QString ToQ(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

// Indices 0 to 5 are looked up in the application palette on each call, so they follow a palette
// change; from 6 on the colours are fixed, for example 10 is pure red.
QColor GetReportColor(int index) {
    static const QRgb kFixed[kReportColorCount] = {
        0,
        0,
        0,
        0,
        0,
        0,  // system colours, read below
        qRgb(0, 0, 0),
        qRgb(0, 0, 255),
        qRgb(0, 255, 0),
        qRgb(0, 255, 255),
        qRgb(255, 0, 0),
        qRgb(255, 0, 255),
        qRgb(255, 255, 0),
        qRgb(255, 255, 255),
        qRgb(0, 0, 128),
        qRgb(0, 128, 0),
        qRgb(0, 128, 128),
        qRgb(128, 0, 0),
        qRgb(128, 0, 128),
        qRgb(128, 128, 0),
        qRgb(128, 128, 128),
        qRgb(192, 192, 192),
        qRgb(166, 202, 240),
        qRgb(255, 251, 240),
        qRgb(160, 160, 164),
        qRgb(243, 235, 182),
    };
    // An index outside the table is not an error: it gives dark green. The cell setters store
    // indices unchecked and rely on this.
    if (index < 0 || index >= kReportColorCount) return QColor(0, 128, 0);
    if (index >= 6) return QColor(kFixed[index]);
    const QPalette palette = QApplication::palette();
    switch (index) {
        case 0:
            return palette.color(QPalette::Active, QPalette::Base);
        case 1:
            return palette.color(QPalette::Active, QPalette::Text);
        case 2:
            return palette.color(QPalette::Active, QPalette::Highlight);
        case 3:
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        case 4:
            return palette.color(QPalette::Active, QPalette::Midlight);
        default:
            return palette.color(QPalette::Active, QPalette::Mid);
    }
}

// The list's rows and columns. Structure changes only on the user-interface
// thread; cell values are read and written under the mutex from any thread.
class CReportListCtrl::Model : public QAbstractTableModel {
  public:
    struct Column {
        QString heading;
        int format = LVCFMT_CENTER;
    };
    // texts grows and shrinks with the real columns, while bk and fg keep the length given at
    // construction. The two therefore need different bounds checks.
    struct Row {
        std::vector<QString> texts;  // by real column
        std::vector<int> bk, fg;     // by sub-item, fixed column count
        uint32_t user = 0;
    };

    explicit Model(int fixedColumns) : fixed_(fixedColumns) {}

    // Takes the mutex, which is not recursive, so code already holding it must look at rows.size()
    // instead of calling this; the same goes for columnCount and data.
    int rowCount(const QModelIndex& parent = {}) const override {
        if (parent.isValid()) return 0;
        std::lock_guard lock(mutex);
        return static_cast<int>(rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        if (parent.isValid()) return 0;
        std::lock_guard lock(mutex);
        return static_cast<int>(columns.size());
    }

    // Returns copies made under the lock, so the caller holds nothing that another thread could
    // change afterwards.
    QVariant data(const QModelIndex& index, int role) const override {
        std::lock_guard lock(mutex);
        const Row* row = rowAt(index.row());
        const int c = index.column();
        if (!row || c < 0) return {};
        switch (role) {
            case Qt::DisplayRole:
                return c < static_cast<int>(row->texts.size()) ? row->texts[static_cast<size_t>(c)]
                                                               : QString();
            // A column beyond the fixed count (inserted later) draws in the defaults.
            case BkIndexRole:
                return c < fixed_ ? row->bk[static_cast<size_t>(c)] : 0;
            case TextIndexRole:
                return c < fixed_ ? row->fg[static_cast<size_t>(c)] : 1;
            case Mode4TextRole:
                // A selected row in a list without the focus draws all its cells in the text
                // colour of sub-item 5. Lists with fewer than six fixed columns fall back to index
                // 1, the palette's text colour.
                return fixed_ > 5 ? row->fg[5] : 1;
            case ProgressRole: {
                // Bars are keyed by row number and belong to real column 1; an invalid variant
                // tells the delegate that there is no bar to paint.
                auto it = progress.find(index.row());
                if (c != 1 || it == progress.end()) return {};
                return it->second;
            }
            default:
                return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal) return {};
        std::lock_guard lock(mutex);
        if (section < 0 || section >= static_cast<int>(columns.size())) return {};
        const Column& col = columns[static_cast<size_t>(section)];
        if (role == Qt::DisplayRole) return col.heading;
        if (role == Qt::TextAlignmentRole) {
            int align = col.format == LVCFMT_RIGHT    ? Qt::AlignRight
                        : col.format == LVCFMT_CENTER ? Qt::AlignHCenter
                                                      : Qt::AlignLeft;
            return QVariant::fromValue(align | Qt::AlignVCenter);
        }
        return {};
    }

    // Structure (user-interface thread).
    void insertColumn(int at, QString heading, int format) {
        // The begin and end calls stay outside the lock because they signal the attached view,
        // which may call back into rowCount, columnCount or data and would deadlock on the mutex.
        beginInsertColumns({}, at, at);
        {
            std::lock_guard lock(mutex);
            columns.insert(columns.begin() + at, Column{std::move(heading), format});
            // Each row gets an empty text at the same place, which keeps texts as long as columns.
            // Colours are not moved.
            for (Row& r : rows) r.texts.insert(r.texts.begin() + at, QString());
        }
        endInsertColumns();
    }
    void removeColumn(int at) {
        beginRemoveColumns({}, at, at);
        {
            std::lock_guard lock(mutex);
            columns.erase(columns.begin() + at);
            for (Row& r : rows) r.texts.erase(r.texts.begin() + at);
        }
        endRemoveColumns();
    }
    void insertRow(int at, Row row) {
        beginInsertRows({}, at, at);
        {
            std::lock_guard lock(mutex);
            rows.insert(rows.begin() + at, std::move(row));
        }
        endInsertRows();
    }
    void removeRow(int at) {
        beginRemoveRows({}, at, at);
        {
            std::lock_guard lock(mutex);
            rows.erase(rows.begin() + at);
        }
        endRemoveRows();
    }
    // Must be called without the mutex, since columnCount locks it and the signal can lead to
    // data. An empty range, left when rows were deleted before the flush, is dropped here.
    void changed(int firstRow, int lastRow) {
        int cols = columnCount();
        if (cols == 0 || firstRow > lastRow) return;
        emit dataChanged(index(firstRow, 0), index(lastRow, cols - 1));
    }

    // The caller must hold the mutex, and the pointer is good only while it does: an insertion or
    // removal can move the rows.
    Row* rowAt(int r) {
        return r >= 0 && r < static_cast<int>(rows.size()) ? &rows[static_cast<size_t>(r)]
                                                           : nullptr;
    }
    const Row* rowAt(int r) const {
        return r >= 0 && r < static_cast<int>(rows.size()) ? &rows[static_cast<size_t>(r)]
                                                           : nullptr;
    }

    // Guards columns, rows, progress and the repaint bookkeeping below. It is mutable so that the
    // const readers can lock it.
    mutable std::mutex mutex;
    std::vector<Column> columns;
    std::vector<Row> rows;
    std::map<int, int> progress;  // row -> position
    // Rows waiting for their repaint, and whether a flush is on its way.
    int dirtyFirst = -1, dirtyLast = -1;
    // Stays set from the first request until flush runs, so further updates in between only widen
    // the dirty range.
    bool flushQueued = false;
    uint64_t flushes = 0;

  private:
    // The number of colour entries per row; sub-items from here on have no colours of their own.
    const int fixed_;
};

// Paints a cell as the list's owner draw does: colours by index, the row's
// selection and focus look, and the row's progress bar over its second column.
class CReportListCtrl::Delegate : public QStyledItemDelegate {
  public:
    explicit Delegate(CReportListCtrl* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // From the first painted cell on, redrawAll has an effect.
        list_->drawn_ = true;
        const QRect cell = option.rect;
        const bool focused = list_->hasFocus();
        const bool selected = (option.state & QStyle::State_Selected) != 0;
        const bool rowFocused = focused && list_->currentIndex().row() == index.row();
        // Mode 1 is the current row of a focused list, 2 another selected row of it, 3 a plain row
        // and 4 a selected row while the list lacks the focus. The current row gets mode 1 even
        // when it is not selected.
        int mode = 3;
        if (focused) {
            mode = rowFocused ? 1 : (selected ? 2 : 3);
        } else if (selected) {
            mode = 4;
        }

        p->save();
        p->setFont(list_->font());
        QColor fill, text;
        switch (mode) {
            case 1:
            case 2:
                fill = GetReportColor(2);
                text = GetReportColor(3);
                break;
            case 4:
                fill = GetReportColor(4);
                text = GetReportColor(index.data(Mode4TextRole).toInt());
                break;
            default:
                fill = GetReportColor(index.data(BkIndexRole).toInt());
                text = GetReportColor(index.data(TextIndexRole).toInt());
                break;
        }
        p->fillRect(cell, fill);
        // Frames are limited to plain cells, so highlighted rows stay one unbroken band.
        if (mode == 3 && list_->cellFrames_) {
            p->setPen(QPen(Qt::black, 0));
            p->setBrush(Qt::NoBrush);
            p->drawRect(cell.adjusted(0, 0, -1, -1));
        }
        p->setPen(text);
        p->drawText(cell.adjusted(1, 1, -1, -1),
                    Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    index.data(Qt::DisplayRole).toString());

        QVariant progress = index.data(ProgressRole);
        // Painted after the text and over the full cell, so a bar hides the text beneath it.
        if (progress.isValid()) paintProgress(p, cell, progress.toInt());
        p->restore();
    }

    // The width comes from the style and feeds the column auto-sizing; the height is replaced
    // because rowHeight_ may be negative after SetListFont.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(std::abs(list_->rowHeight_));
        return s;
    }

  private:
    // A smooth bar: a sunken frame, the filled part in the highlight colour.
    static void paintProgress(QPainter* p, const QRect& cell, int position) {
        const QPalette palette = QApplication::palette();
        p->fillRect(cell, palette.color(QPalette::Active, QPalette::Button));
        p->setPen(QPen(palette.color(QPalette::Active, QPalette::Mid), 0));
        p->setBrush(Qt::NoBrush);
        p->drawRect(cell.adjusted(0, 0, -1, -1));
        const QRect inner = cell.adjusted(1, 1, -1, -1);
        // Integer arithmetic rounds down: a 100 pixel cell has 98 inside the frame, and position
        // 50 fills 49 of them.
        const int filled = inner.width() * std::clamp(position, 0, 100) / 100;
        if (filled > 0) {
            p->fillRect(QRect(inner.left(), inner.top(), filled, inner.height()),
                        palette.color(QPalette::Active, QPalette::Highlight));
        }
    }

    CReportListCtrl* list_;
};

// A negative column count is treated as zero. The same corrected count goes to the model, so the
// colour bounds checks here and there agree.
CReportListCtrl::CReportListCtrl(int columnCount, QWidget* parent)
    : QTableView(parent),
      columnCount_(std::max(0, columnCount)),
      model_(std::make_unique<Model>(columnCount_)),
      delegate_(std::make_unique<Delegate>(this)),
      frameTimer_(std::make_unique<QTimer>()) {
    setModel(model_.get());
    setItemDelegate(delegate_.get());
    setShowGrid(false);
    setWordWrap(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Without this the style's minimum section size could override a small row height.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(rowHeight_);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    frameTimer_->setSingleShot(true);
    frameTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(frameTimer_.get(), &QTimer::timeout, this, [this] { flush(); });
}

CReportListCtrl::~CReportListCtrl() {
    // The timer, delegate and model are members and are destroyed before the QTableView base. They
    // are stopped and detached first, so the base is not left pointing at deleted objects.
    frameTimer_->stop();
    setItemDelegate(nullptr);
    setModel(nullptr);
}

// Returns 0 on success, 1 for a null argument, 2 when the names do not match the fixed column
// count, 3 when the percents do not match the names, and 4 when the percents do not add up to 100.
// All checks precede the first insertion, so a failed call adds no column.
int CReportListCtrl::SetColumns(const std::vector<std::string>* names,
                                const std::vector<uint8_t>* percents) {
    // This runs before the argument checks, so even a failing call resets a height outside 0 to
    // 28. A height set by SetListFont survives only within that range or when set afterwards.
    if (rowHeight_ < 0 || rowHeight_ >= 29) {
        rowHeight_ = 16;
        verticalHeader()->setDefaultSectionSize(rowHeight_);
    }
    if (!names || !percents) return 1;
    if (static_cast<int>(names->size()) != columnCount_) return 2;
    if (percents->size() != names->size()) return 3;
    int sum = 0;
    for (uint8_t p : *percents) sum += p;
    if (sum != 100) return 4;
    // Twenty pixels are held back from the widths. At a widget width of 420, a column of 25
    // percent gets 25 * 400 / 100 = 100 pixels.
    const int usable = width() - 20;
    for (int i = 0; i < columnCount_; ++i) {
        model_->insertColumn(i, ToQ((*names)[static_cast<size_t>(i)]), LVCFMT_CENTER);
        horizontalHeader()->resizeSection(i, (*percents)[static_cast<size_t>(i)] * usable / 100);
    }
    return 0;
}

void CReportListCtrl::SetListFont(int height) {
    setFont(MakeFont({"MS Sans Serif", "Microsoft Sans Serif"}, height, 400));
    // The sign is kept here and removed where a size is needed: a height of -12 gives rows 12
    // pixels high, and 0 gives rows of 1.
    rowHeight_ = height;
    verticalHeader()->setDefaultSectionSize(std::max(1, std::abs(height)));
}

void CReportListCtrl::SetRowFrame(bool on) {
    rowFrame_ = on;
    redrawAll();
}
void CReportListCtrl::SetGridLines(bool on) {
    gridLines_ = on;
    redrawAll();
}
void CReportListCtrl::SetCellFrames(bool on) {
    cellFrames_ = on;
    redrawAll();
}

void CReportListCtrl::redrawAll() {
    // Before the first cell has been painted there is nothing on screen to refresh, so setup calls
    // cost no repaint.
    if (drawn_) viewport()->update();
}

// The number of texts must equal the fixed column count, even while columns are hidden; otherwise
// -1 is returned. The position is clamped: -5 inserts at the top and a huge value appends. The
// result is the index actually used.
int CReportListCtrl::InsertRow(const std::vector<std::string>* texts, int position) {
    if (!texts || static_cast<int>(texts->size()) != columnCount_) return -1;
    const int count = GetItemCount();
    const int at = std::clamp(position, 0, count);
    Model::Row row;
    const int realColumns = realColumnCount();
    row.texts.resize(static_cast<size_t>(realColumns));
    for (int i = 0; i < std::min(realColumns, columnCount_); ++i) {
        row.texts[static_cast<size_t>(i)] = ToQ((*texts)[static_cast<size_t>(i)]);
    }
    // A new row starts with the palette's base colour behind its cells and the palette's text
    // colour in front.
    row.bk.assign(static_cast<size_t>(columnCount_), 0);
    row.fg.assign(static_cast<size_t>(columnCount_), 1);
    model_->insertRow(at, std::move(row));
    return at;
}

int CReportListCtrl::DeleteRow(int index) {
    if (index < 0 || index >= GetItemCount()) return 0;
    model_->removeRow(index);
    return 1;
}

int CReportListCtrl::DeleteAllRows() {
    {
        // The lock ends with this block because GetItemCount and removeRow below take the mutex
        // themselves. Bars go first, so none remains for a row number that is about to vanish.
        std::lock_guard lock(model_->mutex);
        model_->progress.clear();
    }
    while (GetItemCount() > 0) DeleteRow(0);
    return 1;
}

int CReportListCtrl::GetItemCount() const {
    return model_->rowCount();
}

// As with a Win32 list view, mask selects which state bits to apply. Focus can be given to a row
// but not taken away: LVIS_FOCUSED in the mask without the state bit has no effect.
int CReportListCtrl::SetRowState(int row, unsigned state, unsigned mask) {
    if (row < 0 || row >= GetItemCount()) return 0;
    if (mask & LVIS_SELECTED) {
        selectionModel()->select(model_->index(row, 0),
                                 ((state & LVIS_SELECTED) ? QItemSelectionModel::Select
                                                          : QItemSelectionModel::Deselect) |
                                     QItemSelectionModel::Rows);
    }
    if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED)) {
        // NoUpdate moves the current row without touching the selection.
        selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
    }
    // The row frame spans all columns, so the area from the first cell to the last is refreshed.
    viewport()->update(
        visualRect(model_->index(row, 0))
            .united(visualRect(model_->index(row, std::max(0, realColumnCount() - 1)))));
    return 1;
}

int CReportListCtrl::SelectRow(int row, bool select) {
    return SetRowState(row, select ? unsigned{LVIS_SELECTED} : 0u, LVIS_SELECTED);
}

int CReportListCtrl::HitTest(const QPoint& point, int* subItem) const {
    QModelIndex index = indexAt(point);
    if (subItem) *subItem = index.isValid() ? index.column() : -1;
    return index.isValid() ? index.row() : -1;
}

int CReportListCtrl::SetCellBkColor(int colorIndex, int row, int subItem) {
    return setCellColor(true, colorIndex, row, subItem);
}

int CReportListCtrl::SetCellTextColor(int colorIndex, int row, int subItem) {
    return setCellColor(false, colorIndex, row, subItem);
}

// Returns 0 for a missing row or a sub-item outside the fixed count. The lock must be released
// before the repaint request, which locks again.
int CReportListCtrl::setCellColor(bool background, int colorIndex, int row, int subItem) {
    {
        std::lock_guard lock(model_->mutex);
        Model::Row* r = model_->rowAt(row);
        if (!r || subItem < 0 || subItem >= columnCount_) return 0;
        (background ? r->bk : r->fg)[static_cast<size_t>(subItem)] = colorIndex;
    }
    requestRowRepaint(row);
    return 1;
}

QColor CReportListCtrl::GetCellBkColor(int row, int subItem) const {
    return cellColor(true, row, subItem);
}

QColor CReportListCtrl::GetCellTextColor(int row, int subItem) const {
    return cellColor(false, row, subItem);
}

QColor CReportListCtrl::cellColor(bool background, int row, int subItem) const {
    std::lock_guard lock(model_->mutex);
    const Model::Row* r = model_->rowAt(row);
    // A missing row reads as black, while a sub-item without its own colour reads as the same
    // defaults that the delegate uses.
    if (!r) return QColor(0, 0, 0);
    if (subItem < 0 || subItem >= columnCount_) return GetReportColor(background ? 0 : 1);
    return GetReportColor((background ? r->bk : r->fg)[static_cast<size_t>(subItem)]);
}

int CReportListCtrl::SetItemText(int row, int subItem, std::string_view text) {
    // Converted before locking, which keeps the time under the mutex short.
    QString value = ToQ(text);
    {
        std::lock_guard lock(model_->mutex);
        Model::Row* r = model_->rowAt(row);
        // Texts are bounded by the real columns, so an inserted column accepts text although it
        // has no colour entry.
        if (!r || subItem < 0 || subItem >= static_cast<int>(r->texts.size())) return 0;
        r->texts[static_cast<size_t>(subItem)] = std::move(value);
    }
    requestRowRepaint(row);
    return 1;
}

std::string CReportListCtrl::GetItemText(int row, int subItem) const {
    std::lock_guard lock(model_->mutex);
    const Model::Row* r = model_->rowAt(row);
    if (!r || subItem < 0 || subItem >= static_cast<int>(r->texts.size())) return {};
    return r->texts[static_cast<size_t>(subItem)].toStdString();
}

uint32_t CReportListCtrl::GetRowUserData(int row) const {
    std::lock_guard lock(model_->mutex);
    const Model::Row* r = model_->rowAt(row);
    return r ? r->user : 0;
}

int CReportListCtrl::SetRowUserData(int row, uint32_t value) {
    std::lock_guard lock(model_->mutex);
    Model::Row* r = model_->rowAt(row);
    if (!r) return 0;
    r->user = value;
    return 1;
}

int CReportListCtrl::InsertColumnEx(int column, std::string_view heading, int format, int width,
                                    int subItem) {
    (void)subItem;  // texts and colours follow the column's position
    if (column < 0) return -1;
    // A position past the end appends, and the returned index tells the caller where the column
    // really went.
    const int at = std::min(column, realColumnCount());
    model_->insertColumn(at, ToQ(heading), format);
    // A negative width asks for the heading's own width plus 12 pixels.
    if (width < 0) width = fontMetrics().horizontalAdvance(ToQ(heading)) + 12;
    horizontalHeader()->resizeSection(at, width);
    return at;
}

int CReportListCtrl::DeleteColumnEx(int column) {
    if (column < 0 || column >= realColumnCount()) return 0;
    model_->removeColumn(column);
    return 1;
}

int CReportListCtrl::GetColumnWidth(int column) const {
    if (column < 0 || column >= realColumnCount()) return 0;
    return horizontalHeader()->sectionSize(column);
}

int CReportListCtrl::SetColumnWidth(int column, int width) {
    if (column < 0 || column >= realColumnCount() || width < 0) return 0;
    horizontalHeader()->resizeSection(column, width);
    return 1;
}

int CReportListCtrl::realColumnCount() const {
    return model_->columnCount();
}

// columnMap holds the real index of each logical column, negative when hidden. Hiding logical
// column 1 turns {0, 1, 2, 3} into {0, -1, 1, 2}. A column that is already hidden gives 0, because
// DeleteColumnEx refuses its negative index.
int CReportListCtrl::HideColumn(int logicalColumn, int* columnMap, int count) {
    if (!columnMap || logicalColumn < 0 || logicalColumn >= count) return 0;
    if (logicalColumn == 1) {
        std::lock_guard lock(model_->mutex);
        model_->progress.clear();
    }
    if (!DeleteColumnEx(columnMap[logicalColumn])) return 0;
    columnMap[logicalColumn] = -1;
    // Entries already hidden sink further below zero, which still reads as hidden; test for a
    // negative value, not for -1.
    for (int i = logicalColumn + 1; i < count; ++i) columnMap[i] -= 1;
    return 1;
}

int CReportListCtrl::ShowColumn(int logicalColumn, int* columnMap, int count) {
    if (!columnMap || logicalColumn < 0 || logicalColumn >= count ||
        logicalColumn >= kColumnNameCount) {
        return 0;
    }
    // Showing a column that is already shown would duplicate it.
    if (columnMap[logicalColumn] >= 0) return 0;
    // Finds the nearest shown column to the left, so that the restored one goes right behind it.
    // With {0, -1, 1, 2}, showing logical column 1 finds real column 0, inserts at 1 and restores
    // {0, 1, 2, 3}.
    int before = 0;
    for (int i = logicalColumn - 1; i >= 0; --i) {
        if (columnMap[i] >= 0) {
            before = columnMap[i];
            break;
        }
    }
    // The cells come back empty, since hiding erased their texts; the caller has to fill them
    // again.
    int at = InsertColumnEx(before + 1, g_ColumnNameTable[logicalColumn], LVCFMT_CENTER, -1, -1);
    if (at < 0) return 0;
    columnMap[logicalColumn] = at;
    for (int i = logicalColumn + 1; i < count; ++i) {
        if (columnMap[i] > 0) columnMap[i] += 1;
    }
    return 1;
}

// Widens a column to fit its contents and heading but never narrows it. With a current width of
// 60, a contents hint of 70 and a heading 50 wide, the candidates are 60, 75 and 67, so it becomes
// 75.
void CReportListCtrl::AutoSizeColumn(int column) {
    if (column < 0 || column >= realColumnCount()) return;
    const int current = std::max(0, GetColumnWidth(column));
    const QString heading = model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const int contents = sizeHintForColumn(column) + 5;
    const int withHeader = std::max(contents, fontMetrics().horizontalAdvance(heading) + 12 + 5);
    horizontalHeader()->resizeSection(column, std::max({current, contents, withHeader}));
}

void CReportListCtrl::AutoSizeColumns(const int* columns, int count) {
    if (!columns) return;
    for (int i = 0; i < count; ++i) {
        const int column = columns[i];
        // Hidden entries are negative and skipped here, so a column map can be passed as it is.
        // Unlike AutoSizeColumn, this ignores the heading.
        if (column < 0 || column >= realColumnCount()) continue;
        const int current = std::max(0, GetColumnWidth(column));
        horizontalHeader()->resizeSection(column,
                                          std::max(current, sizeHintForColumn(column) + 10));
    }
}

void CReportListCtrl::CreateCellProgress(int row) {
    if (row < 0 || row >= GetItemCount()) return;
    {
        std::lock_guard lock(model_->mutex);
        // Calling this again for a row that has a bar sets it back to 0.
        model_->progress[row] = 0;
    }
    requestRowRepaint(row);
}

void CReportListCtrl::SetCellProgress(int row, int position) {
    {
        std::lock_guard lock(model_->mutex);
        auto it = model_->progress.find(row);
        // A bar must have been created first; for a row without one the call changes nothing and
        // requests no repaint.
        if (it == model_->progress.end()) return;
        it->second = std::clamp(position, 0, 100);
    }
    requestRowRepaint(row);
}

int CReportListCtrl::GetCellProgress(int row) const {
    std::lock_guard lock(model_->mutex);
    auto it = model_->progress.find(row);
    // -1 means that the row has no bar, which keeps it apart from a bar at 0.
    return it == model_->progress.end() ? -1 : it->second;
}

int CReportListCtrl::progressBarCount() const {
    std::lock_guard lock(model_->mutex);
    return static_cast<int>(model_->progress.size());
}

void CReportListCtrl::RepositionProgressBars() {
    // The bars are painted inside their cells, so they always sit where the
    // cell is; a whole redraw is all that is left to do.
    viewport()->update();
}

uint64_t CReportListCtrl::flushCount() const {
    std::lock_guard lock(model_->mutex);
    return model_->flushes;
}

void CReportListCtrl::requestRowRepaint(int row) {
    bool post = false;
    {
        std::lock_guard lock(model_->mutex);
        // The unset value -1 would win the minimum, so it is handled separately; for the maximum
        // it does no harm. Updates to rows 7 and 3 merge into the range 3 to 7, which also covers
        // the untouched rows between.
        model_->dirtyFirst = model_->dirtyFirst < 0 ? row : std::min(model_->dirtyFirst, row);
        model_->dirtyLast = std::max(model_->dirtyLast, row);
        if (!model_->flushQueued) post = model_->flushQueued = true;
    }
    // Posted after the lock is released, and only by the caller that set flushQueued, so a burst
    // of updates puts one event in the queue.
    if (post) ui::post(this, [this] { scheduleFlush(); });
}

void CReportListCtrl::scheduleFlush() {
    const auto since = std::chrono::steady_clock::now() - lastFlush_;
    if (since >= kFrame) {
        flush();
    } else if (!frameTimer_->isActive()) {
        // The cast cuts fractions off, and the extra millisecond makes up for that. If the last
        // flush was 4.5 ms ago, 10.5 ms remain, cut to 10, and the timer gets 11.
        frameTimer_->start(
            std::chrono::duration_cast<std::chrono::milliseconds>(kFrame - since).count() + 1);
    }
}

void CReportListCtrl::flush() {
    int first, last;
    {
        std::lock_guard lock(model_->mutex);
        first = model_->dirtyFirst;
        // Rows may have been deleted since the request, so the end is cut to the rows that still
        // exist.
        last = std::min(model_->dirtyLast, static_cast<int>(model_->rows.size()) - 1);
        // Range and flag are reset together under the lock before anything is announced. An update
        // arriving after this point queues a new flush and is not lost.
        model_->dirtyFirst = model_->dirtyLast = -1;
        model_->flushQueued = false;
        ++model_->flushes;
    }
    lastFlush_ = std::chrono::steady_clock::now();
    if (first >= 0) model_->changed(first, last);
}

void CReportListCtrl::paintEvent(QPaintEvent* e) {
    // The cells are painted first; frames and lines drawn before them would be covered by their
    // fills.
    QTableView::paintEvent(e);
    QPainter p(viewport());
    const int columns = realColumnCount();
    const int rows = GetItemCount();

    // The focused row's frame, or the dotted frame of a selected row of a list
    // without the focus.
    const int current = currentIndex().row();
    if (columns > 0 && current >= 0 && current < rows && hasFocus()) {
        QRect row = visualRect(model_->index(current, 0))
                        .united(visualRect(model_->index(current, columns - 1)));
        p.setBrush(Qt::NoBrush);
        // A width of 0 is a cosmetic pen, one pixel wide whatever the scaling. rowFrame_ switches
        // the line from dashed to dotted.
        p.setPen(QPen(GetReportColor(3), 0, rowFrame_ ? Qt::DotLine : Qt::DashLine));
        p.drawRect(row.adjusted(0, 0, -1, -1));
    }
    if (columns > 0 && !hasFocus() && !cellFrames_ && selectionModel()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(GetReportColor(4), 0, Qt::DotLine));
        for (const QModelIndex& index : selectionModel()->selectedRows()) {
            QRect row = visualRect(model_->index(index.row(), 0))
                            .united(visualRect(model_->index(index.row(), columns - 1)));
            p.drawRect(row.adjusted(0, 0, -1, -1));
        }
    }

    if (!gridLines_) return;
    p.setPen(QPen(GetReportColor(5), 0, Qt::DotLine));
    const int right = viewport()->rect().right();
    // x is the right edge of each column in viewport coordinates. Scrolled by 30, columns of 100
    // and 50 end at 70 and 120, and their lines are drawn at 69 and 119. The lines run the full
    // height, below the last row too.
    int x = -horizontalOffset();
    for (int c = 0; c < columns; ++c) {
        x += columnWidth(c);
        if (x >= right) break;
        p.drawLine(x - 1, 0, x - 1, viewport()->height() - 1);
    }
}

void CReportListCtrl::focusInEvent(QFocusEvent* e) {
    // Taking the focus gives no row the focus: a row is focused only when the
    // operator picks one, so the first port's row keeps its own colours.
    const bool hadCurrent = currentIndex().isValid();
    QTableView::focusInEvent(e);
    // Qt's item view makes an item current when it gains the focus without one; this undoes that,
    // and an index that was valid before is left alone.
    if (!hadCurrent && selectionModel()) selectionModel()->clearCurrentIndex();
}

void CReportListCtrl::resizeEvent(QResizeEvent* e) {
    QTableView::resizeEvent(e);
    // Frames and grid lines depend on the viewport's size, so the whole area is redrawn and not
    // just the part newly exposed.
    redrawAll();
}

}  // namespace controls
