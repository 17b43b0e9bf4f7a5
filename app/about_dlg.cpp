/*
 * Paints the program's icon in code and builds the About box around it. The painter works in
 * 32-unit grid coordinates, so one set of shapes serves each size. The finished icon is cached on
 * first use and shared by the box's title bar and its picture label.
 */
#include "app/about_dlg.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/prompter.h"

namespace {

// One size of the icon, drawn on a 32-pixel grid and scaled.
QPixmap DrawIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Dividing by 32.0 keeps the fraction: size 16 gives 0.5, where integer division would give 0
    // and collapse the drawing.
    p.scale(size / 32.0, size / 32.0);
    // The connector's gold fingers on the left edge.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(214, 170, 60));
    // Tops fall at 9, 13, 17 and 21; the body, painted later, covers the fingers' right ends.
    for (int i = 0; i < 4; ++i) p.drawRect(QRectF(1, 9 + 4 * i, 4, 2.5));
    // The drive's body.
    p.setPen(QPen(QColor(20, 45, 80), 1.2));
    p.setBrush(QColor(46, 98, 150));
    p.drawRoundedRect(QRectF(4.5, 5.5, 26, 21), 3, 3);
    // Its label with the controller's letters.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(235, 240, 245));
    p.drawRoundedRect(QRectF(8, 10, 19, 12), 1.5, 1.5);
    QFont font("Arial");
    // Grid units too, so the letters are 5 device pixels high at size 16 and 15 at 48.
    font.setPixelSize(10);
    font.setWeight(QFont::Black);
    p.setFont(font);
    p.setPen(QColor(20, 45, 80));
    p.drawText(QRectF(8, 10, 19, 12), Qt::AlignCenter, "VX");
    return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
    // Built on the first call, which must come after the application object exists, since QPixmap
    // needs it.
    static const QIcon icon = [] {
        QIcon made;
        for (int size : {16, 32, 48}) made.addPixmap(DrawIcon(size));
        return made;
    }();
    return icon;
}

CAboutDlg::CAboutDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("About vx610testB");
    setWindowIcon(ProgramIcon());
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(ProgramIcon().pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    auto* text = new QLabel("vx610Xtest 2.0   2007/10/05", this);
    // Plain text keeps the run of three spaces, which rich text would collapse.
    text->setTextFormat(Qt::PlainText);
    addControl(IDC_ABOUT_ICON, icon);
    addControl(IDC_ABOUT_TEXT, text);
    row->addWidget(icon);
    row->addSpacing(12);
    row->addWidget(text, 1);
    // The row was made without a parent; this call hands it to the outer layout.
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    layout->addWidget(buttons);
    addControl(ui::IDOK, buttons->button(QDialogButtonBox::Ok));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
}
