// The program's icon and its About box. The top-level window wears the icon
// and opens the About box from its own menu (a right click on its tab row)
// and from F1.
#pragma once

#include <QIcon>

#include "ui/dialog.h"

// The program's icon (a drive with its connector and the controller's
// letters), drawn at 16, 32 and 48 pixels.
QIcon ProgramIcon();

// The text of the window's menu item that opens the About box.
inline constexpr const char* kAboutMenuText = "About vx610testB(&A)...";
// The window's command that opens the About box.
inline constexpr int kIdmAboutBox = 16;

// `CAboutDlg`: the program icon, "vx610Xtest 2.0   2007/10/05" and OK.
class CAboutDlg : public ui::Dialog {
  public:
    enum : int { IDC_ABOUT_ICON = 1000, IDC_ABOUT_TEXT = 1001 };
    explicit CAboutDlg(QWidget* parent = nullptr);
};
