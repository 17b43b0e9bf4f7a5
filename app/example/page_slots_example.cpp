// The window's page host with the VX7081 pages in their slots, on the program
// folder MASTREL_HOME and the rig MASTREL_SIM names: the tab named on the
// command line is chosen, and its page's own buttons are pressed as an
// operator presses them. "Only Update CID/Identify" runs the host in the
// identity-update mode (its only tab). For scripts/screenshot-page-slots.
//   page_slots_example --tab NAME [--quit-after ms]
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/page_tab_ctrl.h"
#include "devio/drive_scan.h"
#include "legacy_pages/update_cid_page.h"
#include "pages/example/rig_drives_found.h"
#include "pages/flash_diagnosis_page.h"
#include "pages/mark_bad_info_page.h"
#include "pages/pe_test_result_page.h"
#include "pages/port_combo.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "sim/drive/rig.h"
#include "ui/prompter.h"

namespace {

// Boxes go to standard error: nobody answers them.
class LoggingPrompter : public ui::Prompter {
  public:
    int messageBox(std::string_view text, std::string_view, unsigned) override {
        std::fprintf(stderr, "box: %.*s\n", static_cast<int>(text.size()), text.data());
        return ui::IDOK;
    }
};

void Press(ui::Dialog* page, int id) {
    if (auto* button = page->control<QAbstractButton>(id)) button->click();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string tab;
    int quitAfter = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--tab") == 0) tab = argv[i + 1];
        if (std::strcmp(argv[i], "--quit-after") == 0) quitAfter = std::atoi(argv[i + 1]);
    }
    std::string error;
    if (tab.empty() || sim::InstallRigFromEnvironment(&error) != sim::RigInstall::kInstalled) {
        std::fprintf(stderr,
                     "usage: MASTREL_HOME=FOLDER MASTREL_SIM=RIG page_slots_example --tab NAME "
                     "[--quit-after ms] (%s)\n",
                     error.c_str());
        return 1;
    }
    LoggingPrompter prompter;
    ui::setPrompter(&prompter);
    const bool updateMode = tab == "Only Update CID/Identify";
    if (updateMode) {
        g_UpdateCidMode = 1;
    } else {
        // The Mark BAD Info page with its UNC column and button.
        const std::string setting = platform::fs::ProgramFolder() + "\\VUV_IR\\Setting.set";
        platform::WritePrivateProfileString("FUNCTION", "SHOW_UNCPageInfo", "1", setting.c_str());
    }

    QWidget window;
    window.setWindowTitle(QString::fromStdString("Mastrel - " + tab));
    auto* layout = new QVBoxLayout(&window);
    auto* host = new CPageTabCtrl(&window);
    for (int kind : {kPageFlashDiagnosis, kPageMarkBadInfo, kPagePeTestResult}) {
        host->SetPageFlag(kind, true);
    }
    host->CreatePages();
    layout->addWidget(host);
    window.resize(1240, 820);
    window.move(0, 0);
    window.show();

    if (updateMode) {
        Press(host->PageOfKind(kPageUpdateCid), CUpdateCIDPage::IDC_SCAN);
    } else {
        example::MarkRigDrivesFound();
        int slot = -1;
        for (int i = 0; i < host->count(); ++i) {
            if (host->tabText(i).toStdString() == tab) slot = i;
        }
        if (slot < 0) {
            std::fprintf(stderr, "page_slots_example: no tab \"%s\"\n", tab.c_str());
            return 1;
        }
        host->setCurrentIndex(slot);
        ui::Dialog* page = host->PageOfSlot(slot);
        if (tab == "Flash Diagnosis") {
            Press(page, CFlashDiagnosisPage::IDC_SELECT_FLASH);
            Press(page, CFlashDiagnosisPage::IDC_CAUSE_DIAGNOSIS);
            Press(page, CFlashDiagnosisPage::IDC_ORIGINAL_DIAGNOSIS);
        } else if (tab == "Mark BAD Info") {
            Press(page, CMarkBadInfoPage::IDC_SHOW_RESULT);
        } else if (tab == "PE Test Result") {
            // The port list is taken when it drops down.
            if (auto* ports = page->control<PortCombo>(CPETestResultPage::IDC_PORT)) {
                ports->showPopup();
                ports->hidePopup();
            }
            page->control<QComboBox>(CPETestResultPage::IDC_TOTAL_LOOPS)->setCurrentIndex(2);
            page->control<QComboBox>(CPETestResultPage::IDC_DISPLAY)->setCurrentIndex(0);
            for (int id : {CPETestResultPage::IDC_BLOCK_BASE, CPETestResultPage::IDC_PLANE_BASE,
                           CPETestResultPage::IDC_MAX_TABLE}) {
                Press(page, id);
            }
            page->control<QLineEdit>(CPETestResultPage::IDC_TARGET_ECC)->setText("4");
            Press(page, CPETestResultPage::IDC_ANALYSIS);
        }
    }
    if (quitAfter > 0) QTimer::singleShot(quitAfter, &app, &QApplication::quit);
    return app.exec();
}
