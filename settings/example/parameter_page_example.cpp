// The Parameter page on a program folder, in a page host as the top-level
// window shows it, so that scripts/screenshot-parameter-page can photograph
// it.   parameter_page_example <program folder> [--unlock] [--quit-after ms]
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devio/shared_helpers.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "settings/parameter_page_dlg.h"
#include "state/key_fields.h"
#include "state/setting_flags.h"
#include "ui/page_host.h"
#include "ui/qt_prompter.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setStyle("Fusion");
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <program folder> [--unlock] [--quit-after ms]\n", argv[0]);
        return 2;
    }
    int quitAfter = 0;
    bool unlock = false;
    // Unknown words are skipped without a message. "--quit-after" counts only with a word after
    // it, and atoi turns text that is no number into 0, which leaves the timer off.
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--unlock") == 0) unlock = true;
        if (std::strcmp(argv[i], "--quit-after") == 0 && i + 1 < argc)
            quitAfter = std::atoi(argv[++i]);
    }
    // This has to come before the first ProgramFolder call below, since the settings path is built
    // from its answer.
    platform::fs::SetProgramFolderForTesting(argv[1]);
    const std::string setting = platform::fs::ProgramFolder() + "\\VUV_IR\\Setting.set";
    LoadMainSetting(setting.c_str());
    LoadTestPageSetting(setting.c_str());
    ListConfigIniFiles();
    // The Test page's start: the configuration named by LISTNO.
    const std::string listNo = keys::ReadText(keys::Set::INITIAL_LISTNO, setting);
    // A name that matches no list entry leaves g_ConfigIndex as it was; with equal names the last
    // one wins.
    for (int i = 0; i < g_ConfigCount; ++i) {
        if (listNo == g_ConfigList[i]) g_ConfigIndex = i;
    }

    ui::PageHost host;
    ui::QtPrompter prompter("Mastrel", &host);
    host.setWindowTitle("Mastrel - Parameter");
    auto* page = new CParameterPageDlg;
    page->setPage(true);
    host.addPage(page, "Parameter");
    page->OnInitDialog();
    if (unlock) {
        // The replacement answers 1 without showing a prompt. It must be in place before the click
        // on the next line, so that the click can use it.
        page->Page().Links().askPassword = [](int, int) { return 1; };
        page->Page().Click(pp::IDC_EDIT_CONFIG);
    }
    host.resize(1880, 1000);
    host.show();
    // Without the option the window stays until the user closes it.
    if (quitAfter > 0) QTimer::singleShot(quitAfter, &app, &QApplication::quit);
    return app.exec();
}
