/*
 * Builds the port panels in a grid and later fills them by control id. BuildPortPanels creates
 * each port's status line and detail box as children of the page and registers them with
 * addControl. ShowPortStatus and ShowPortDetail look them up there, so the panels must be built
 * first and the same ids passed.
 */
#include "pages/port_panels.h"

#include <QLabel>
#include <QPlainTextEdit>

QGridLayout* BuildPortPanels(ui::Dialog& page, int ports, int (*statusId)(int),
                             int (*detailId)(int)) {
    auto* grid = new QGridLayout;
    QFont font("MS Sans Serif");
    font.setPixelSize(16);
    font.setWeight(QFont::Black);
    for (int port = 1; port <= ports; ++port) {
        // Each band of four ports takes three grid rows: caption, status, detail. Port 6 gives
        // column 1 and row 3, so its status is in row 4 and its detail box in row 5.
        const int column = (port - 1) % 4, row = (port - 1) / 4 * 3;
        grid->addWidget(new QLabel(QString("Port %1").arg(port), &page), row, column);
        auto* status = new QLabel(&page);
        status->setFont(font);
        page.addControl(statusId(port), status);
        grid->addWidget(status, row + 1, column);
        auto* detail = new QPlainTextEdit(&page);
        detail->setReadOnly(true);
        page.addControl(detailId(port), detail);
        grid->addWidget(detail, row + 2, column);
    }
    return grid;
}

void ShowPortStatus(ui::Dialog& page, int statusId, PortTone tone, const std::string& text) {
    auto* line = page.control<QLabel>(statusId);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, tone == PortTone::kPassed  ? QColor(0, 200, 0)
                                           : tone == PortTone::kReady ? QColor(0, 0, 200)
                                                                      : QColor(200, 0, 0));
    line->setPalette(palette);
    line->setText(QString::fromStdString(text));
}

void ShowPortDetail(ui::Dialog& page, int detailId, const std::string& text) {
    QString shown = QString::fromStdString(text);
    shown.remove('\r');
    page.control<QPlainTextEdit>(detailId)->setPlainText(shown);
}
