// A window with the four custom controls as the pages use them: the port
// list with coloured cells and progress bars, port buttons, a hex view of a
// sector and the notice labels. scripts/screenshot-controls photographs it.
//   controls_example [--quit-after ms]
#include <QApplication>
#include <QGridLayout>
#include <QPainter>
#include <QTimer>
#include <cstring>
#include <string>
#include <vector>

#include "controls/color_label.h"
#include "controls/hex_edit.h"
#include "controls/hover_button.h"
#include "controls/report_list.h"
#include "ui/dialog.h"

namespace {

// Makes a plain button face with a darker frame. drawRect reaches one pixel beyond the width and
// height it is given, so 95 by 39 touches the last column and row of the 96 by 40 bitmap.
QPixmap PortBitmap(QColor face) {
    QPixmap bitmap(96, 40);
    bitmap.fill(face);
    QPainter p(&bitmap);
    p.setPen(face.darker(160));
    p.drawRect(0, 0, 95, 39);
    return bitmap;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle("Fusion");
    int quitAfter = 0;
    // Stopping one short of argc keeps argv[i + 1] valid, so a final --quit-after without a number
    // is ignored. Zero, which atoi also makes of a word, leaves the window open.
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after") == 0) quitAfter = std::atoi(argv[i + 1]);
    }

    // Lives on the stack and owns the widgets created below it, so none of them is deleted by
    // hand.
    ui::Dialog dlg;
    dlg.setWindowTitle("Mastrel controls");
    auto* grid = new QGridLayout(&dlg);

    auto* beta = new controls::CColorLabel(&dlg);
    beta->SetText("BETA")
        .SetFontName("Verdana", 0)
        .SetTextColor(QColor(255, 0, 0))
        .SetFontBold(true)
        .SetTransparent(true)
        .SetFontSize(24);
    beta->setMinimumHeight(44);
    auto* band = new controls::CColorLabel(&dlg);
    band->SetText("Log File is Modified")
        .SetBkColor(QColor(0, 0, 128), QColor(166, 202, 240), true)
        .SetTextColor(Qt::white)
        .SetFontBold(true)
        .SetFontSize(10);
    // With vertical centring the label paints its text as a single line.
    band->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    grid->addWidget(beta, 0, 0);
    grid->addWidget(band, 0, 1);

    auto* list = new controls::CReportListCtrl(5, &dlg);
    list->resize(640, 300);
    list->SetListFont(16);
    std::vector<std::string> names{"Port", "Progress", "Status", "Serial Number", "Time"};
    // One share per name, adding up to 100; both lists match the 5 given to the constructor.
    std::vector<uint8_t> percents{10, 25, 30, 25, 10};
    list->SetColumns(&names, &percents);
    list->SetRowFrame(false);
    const char* states[] = {"Ready", "Download ISP", "Pretest",
                            "PASS",  "Fail /(2C-2)", "No Card !"};
    for (int port = 0; port < 16; ++port) {
        // The cells follow the order of names; the time starts empty and is filled in below.
        std::vector<std::string> row{std::to_string(port + 1), "", states[port % 6],
                                     "SN" + std::to_string(2400100 + port), ""};
        list->InsertRow(&row, port);
        list->CreateCellProgress(port);
        // Dividing by the last port index makes the bars run from 0 in the first row, through 46
        // at index 7, to 100 in the last.
        list->SetCellProgress(port, port * 100 / 15);
        list->SetItemText(port, 4, std::to_string(30 + port * 7) + " s");
        // Cases 3, 4 and 5 are the positions of PASS, Fail and No Card in states, so reordering
        // that array means changing the cases too.
        switch (port % 6) {
            case 3:
                list->SetCellTextColor(7, port, 2);
                break;
            case 4:
                list->SetCellTextColor(10, port, 2);
                list->SetCellBkColor(25, port, 2);
                break;
            case 5:
                list->SetCellTextColor(20, port, 2);
                break;
            default:
                list->SetCellTextColor(6, port, 2);
                break;
        }
    }
    list->setMinimumSize(640, 300);
    grid->addWidget(list, 1, 0, 1, 2);

    auto* buttons = new QWidget(&dlg);
    auto* row = new QHBoxLayout(buttons);
    // SetBitmaps takes pointers, and static pixmaps outlive the dialog and its buttons. They are
    // made here rather than at file level because a QPixmap needs the application object first.
    static QPixmap ready = PortBitmap(QColor(60, 60, 60));
    static QPixmap pass = PortBitmap(QColor(0, 128, 0));
    for (int port = 0; port < 4; ++port) {
        auto* b = new controls::CHoverButton(buttons);
        b->SetBitmaps(port == 1 ? &pass : &ready);
        b->SetTextAndColors(QString("Port %1").arg(port + 1), 48, 20, Qt::white, 16);
        b->setFixedSize(96, 40);
        if (port == 3) b->setEnabled(false);
        row->addWidget(b);
    }
    row->addStretch();
    grid->addWidget(buttons, 2, 0, 1, 2);

    auto* hex = new controls::CHexEdit(&dlg);
    std::vector<uint8_t> sector(512);
    const char* model = "VX7093 Mastrel sample sector";
    // The cast keeps the low byte, so index 37 gives 259 - 256 = 3. The text then covers the first
    // 28 bytes without its terminator, and byte 28 keeps 28 * 7 = 196.
    for (size_t i = 0; i < sector.size(); ++i) sector[i] = static_cast<uint8_t>(i * 7);
    std::memcpy(sector.data(), model, std::strlen(model));
    hex->SetOptions(true, true, true, true);
    hex->SetData(sector.data(), static_cast<int>(sector.size()), 0);
    hex->setMinimumSize(640, 160);
    grid->addWidget(hex, 3, 0, 1, 2);

    dlg.resize(680, 640);
    dlg.show();
    // The hex view draws its caret only while it has the focus.
    hex->setFocus();
    if (quitAfter > 0) QTimer::singleShot(quitAfter, &app, &QApplication::quit);
    return app.exec();
}
