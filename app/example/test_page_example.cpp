// The Test page on a program folder, in a page host as the top-level window
// shows it, so that scripts/screenshot-test-page can photograph it.
//   test_page_example <program folder> [--quit-after ms] [--notices]
// --notices shows the page's notices (BETA and the log warning) as a run
// that met them would.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/page_notices.h"
#include "app/run_reports.h"
#include "app/test_page_dlg.h"
#include "platform/fs.h"
#include "ui/page_host.h"
#include "ui/qt_prompter.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle("Fusion");
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <program folder> [--quit-after ms] [--notices]\n", argv[0]);
        return 2;
    }
    int quitAfter = 0;
    bool notices = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc) {
            quitAfter = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--notices") == 0) {
            notices = true;
        }
    }
    platform::fs::SetProgramFolderForTesting(argv[1]);

    ui::PageHost host;
    ui::QtPrompter prompter("Mastrel", &host);
    host.setWindowTitle("Mastrel - Test");
    auto* page = new CTestPageDlg;
    page->setPage(true);
    host.addPage(page, "Test");
    host.resize(1600, 900);
    page->OnInitDialog();
    if (notices) {
        ShowBetaNotice(*page);
        ShowLogModifiedWarning(*page);
    }
    host.show();
    if (quitAfter > 0) QTimer::singleShot(quitAfter, &app, &QApplication::quit);
    return app.exec();
}
