// The Test page on a program folder, in a page host as the top-level window
// shows it, so that scripts/screenshot-test-page can photograph it.
//   test_page_example <program folder> [--quit-after ms]
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/test_page_dlg.h"
#include "platform/fs.h"
#include "ui/page_host.h"
#include "ui/qt_prompter.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle("Fusion");
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <program folder> [--quit-after ms]\n", argv[0]);
        return 2;
    }
    int quitAfter = 0;
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after") == 0) quitAfter = std::atoi(argv[i + 1]);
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
    host.show();
    if (quitAfter > 0) QTimer::singleShot(quitAfter, &app, &QApplication::quit);
    return app.exec();
}
