// The program's window on a program folder with its About box opened by F1,
// as an operator opens it, so that scripts/screenshot-about can photograph
// both. Closes itself after --quit-after milliseconds (default 6000).
//   about_box_example [--quit-after ms]      (MASTREL_HOME names the folder)
#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/mass_production_app.h"
#include "app/mass_production_dlg.h"
#include "sim/drive/rig.h"

namespace {

bool InstallDrives() {
    std::string error;
    return sim::InstallRigFromEnvironment(&error) != sim::RigInstall::kFailed;
}

}  // namespace

int main(int argc, char** argv) {
    int quitAfter = 6000;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after") == 0) quitAfter = std::atoi(argv[i + 1]);
    }
    CMassProductionApp::SetAfterStartHook([quitAfter](CMassProductionDlg& dlg) {
        // F1 once the window is drawn; the box is modal, so the window
        // closes from a timer of the application.
        QTimer::singleShot(1000, &dlg, [&dlg] {
            QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
            QApplication::sendEvent(&dlg, &f1);
        });
        QTimer::singleShot(quitAfter, qApp, [] {
            if (QWidget* box = QApplication::activeModalWidget()) box->close();
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (auto* window = dynamic_cast<CMassProductionDlg*>(w)) window->close();
            }
        });
    });
    CMassProductionApp app;
    char* args[] = {argv[0], nullptr};
    return app.Run(1, args, InstallDrives);
}
