/*
 * Keeps a row of labels in panes_, in the order of the widths given; setPanes rebuilds them all,
 * so earlier texts are lost.
 */
#include "ui/status_bar.h"

#include <QLabel>

namespace ui {

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) {}

void StatusBar::setPanes(const std::vector<int>& widths) {
    for (QLabel* pane : panes_) {
        removeWidget(pane);
        delete pane;
    }
    panes_.clear();
    for (int width : widths) {
        auto* pane = new QLabel(this);
        pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        if (width > 0) pane->setFixedWidth(width);
        // Widths {100, 0} give a first pane fixed at 100 pixels and a second that stretches over
        // the remaining space.
        addPermanentWidget(pane, width > 0 ? 0 : 1);
        panes_.push_back(pane);
    }
}

bool StatusBar::setPaneText(int index, const QString& text) {
    if (index < 0 || index >= paneCount()) return false;
    panes_[static_cast<size_t>(index)]->setText(text);
    return true;
}

QString StatusBar::paneText(int index) const {
    if (index < 0 || index >= paneCount()) return {};
    return panes_[static_cast<size_t>(index)]->text();
}

}  // namespace ui
