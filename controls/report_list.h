// The owner-drawn report list of the pages: columns sized in percent of the
// window, rows of texts, a text and a background colour per cell chosen from
// a fixed colour table, dotted vertical grid lines and one progress bar per
// row in the second column.
//
// Threads: rows and columns are added and removed on the user-interface
// thread only. Cell texts, cell colours and progress positions may be set
// from any thread (the port threads write their own row): the value is stored
// at once and the repaint reaches the user-interface thread through a posted
// message, coalesced so that the list repaints at most once per frame.
#pragma once

#include <QColor>
#include <QTableView>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace controls {

// Entries of the colour table.
inline constexpr int kReportColorCount = 26;
// The colour of index; indices 0-5 are system colours read at each call,
// indices outside the table give RGB(0, 128, 0).
QColor GetReportColor(int index);

// Item states of SetRowState and SelectRow.
enum : unsigned { LVIS_FOCUSED = 0x1, LVIS_SELECTED = 0x2, LVIS_DROPHILITED = 0x8 };
// Column formats of InsertColumnEx.
enum : int { LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2 };

// The process-wide headings by logical column that ShowColumn takes a
// heading from; the page that builds the list fills it.
inline constexpr int kColumnNameCount = 32;
extern std::string g_ColumnNameTable[kColumnNameCount];

class CReportListCtrl : public QTableView {
  public:
    explicit CReportListCtrl(int columnCount, QWidget* parent = nullptr);
    ~CReportListCtrl() override;
    CReportListCtrl(const CReportListCtrl&) = delete;
    CReportListCtrl& operator=(const CReportListCtrl&) = delete;

    int columnCountFixed() const { return columnCount_; }

    // 0 on success; 1 an array missing, 2 names count differs from the column
    // count, 3 percents count differs from names count, 4 percents do not add
    // up to 100.
    int SetColumns(const std::vector<std::string>* names, const std::vector<uint8_t>* percents);
    void SetListFont(int height);
    int rowHeight() const { return rowHeight_; }
    void SetRowFrame(bool on);
    void SetGridLines(bool on);
    void SetCellFrames(bool on);

    // Rows (user-interface thread).
    int InsertRow(const std::vector<std::string>* texts, int position);
    int DeleteRow(int index);
    int DeleteAllRows();
    int GetItemCount() const;
    int SetRowState(int row, unsigned state, unsigned mask);
    int SelectRow(int row, bool select);
    // The row under point (viewport coordinates), or -1; *subItem gets its column.
    int HitTest(const QPoint& point, int* subItem = nullptr) const;

    // Cells (any thread). Setters return 0 when the row or column does not exist.
    int SetCellBkColor(int colorIndex, int row, int subItem);
    int SetCellTextColor(int colorIndex, int row, int subItem);
    QColor GetCellBkColor(int row, int subItem) const;
    QColor GetCellTextColor(int row, int subItem) const;
    int SetItemText(int row, int subItem, std::string_view text);
    std::string GetItemText(int row, int subItem) const;
    uint32_t GetRowUserData(int row) const;
    int SetRowUserData(int row, uint32_t value);

    // Columns (user-interface thread).
    int InsertColumnEx(int column, std::string_view heading, int format, int width, int subItem);
    int DeleteColumnEx(int column);
    int GetColumnWidth(int column) const;
    int SetColumnWidth(int column, int width);
    int realColumnCount() const;
    int HideColumn(int logicalColumn, int* columnMap, int count);
    int ShowColumn(int logicalColumn, int* columnMap, int count);
    void AutoSizeColumn(int column);
    void AutoSizeColumns(const int* columns, int count);

    // Progress bars: created and removed on the user-interface thread; the
    // position may be set from any thread and is kept within 0-100.
    void CreateCellProgress(int row);
    void SetCellProgress(int row, int position);
    // The bar's position, or -1 when the row has no bar.
    int GetCellProgress(int row) const;
    int progressBarCount() const;
    void RepositionProgressBars();

    // How many coalesced repaint requests reached the view (one per frame at most).
    uint64_t flushCount() const;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    class Model;
    class Delegate;
    friend class Delegate;

    int setCellColor(bool background, int colorIndex, int row, int subItem);
    QColor cellColor(bool background, int row, int subItem) const;
    void redrawAll();
    void requestRowRepaint(int row);
    void scheduleFlush();
    void flush();

    const int columnCount_;
    bool gridLines_ = true;
    bool cellFrames_ = false;
    bool rowFrame_ = false;
    bool drawn_ = false;
    int rowHeight_ = 16;
    std::unique_ptr<Model> model_;
    std::unique_ptr<Delegate> delegate_;
    std::unique_ptr<class QTimer> frameTimer_;
    std::chrono::steady_clock::time_point lastFlush_{};
};

}  // namespace controls
