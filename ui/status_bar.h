// The window's status bar: a row of text panes set by index.
#pragma once

#include <QStatusBar>
#include <QString>
#include <vector>

class QLabel;

namespace ui {

class StatusBar : public QStatusBar {
  public:
    explicit StatusBar(QWidget* parent = nullptr);

    // Replaces the panes with count panes; a width of 0 lets a pane stretch.
    void setPanes(const std::vector<int>& widths);
    int paneCount() const { return static_cast<int>(panes_.size()); }
    // False (and nothing changes) for a pane that does not exist.
    bool setPaneText(int index, const QString& text);
    QString paneText(int index) const;

  private:
    std::vector<QLabel*> panes_;
};

}  // namespace ui
