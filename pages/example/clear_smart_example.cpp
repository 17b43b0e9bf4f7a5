// The Clear SMART tool page after a scan of the rig that MASTREL_SIM names,
// and the bad-block file editor beside it. For the screenshot script.
//   clear_smart_example [--quit-after ms]
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pages/bad_block_file_dlg.h"
#include "pages/clear_smart_page.h"
#include "sim/drive/rig.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string error;
    if (sim::InstallRigFromEnvironment(&error) != sim::RigInstall::kInstalled) {
        std::fprintf(stderr, "clear_smart_example: set MASTREL_SIM to a rig file (%s)\n",
                     error.c_str());
        return 1;
    }

    CClearSmartPage page;
    page.setWindowTitle("Clear SMART");
    page.OnInitDialog();
    page.resize(900, 620);
    page.move(10, 10);
    page.show();
    page.OnScanDrive();

    CBadBlockFileDlg editor;
    editor.OnInitDialog();
    editor.move(930, 10);
    editor.show();

    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after") == 0) {
            QTimer::singleShot(std::atoi(argv[i + 1]), &app, &QApplication::quit);
        }
    }
    return app.exec();
}
