// The QC pages on the program folder that MASTREL_HOME names (a kit) and
// the rig that MASTREL_SIM names, each after a QC run, for
// scripts/screenshot-qc-pages. One page or dialog per name:
//   qc_pages_example NAME [--quit-after ms]
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "pages/qc_test_page.h"
#include "pages/qc_test_setting_dlg.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "sim/drive/rig.h"
#include "state/setting_flags.h"

namespace {

// The file QC checks against: QC_FILE, else the kit's file for its configuration.
QString QcFile() {
    const char* name = std::getenv("QC_FILE");
    return name != nullptr && *name != 0 ? QString(name) : QString("QCTest_512GB");
}

// The QC Test page after Scan Drive and QC Start.
std::unique_ptr<QWidget> QcTestPage() {
    auto page = std::make_unique<CQCTestPage>();
    page->setWindowTitle("QC Test");
    page->OnInitDialog();
    auto* combo = page->control<QComboBox>(CQCTestPage::IDC_QC_FILE);
    combo->setCurrentIndex(combo->findText(QcFile()));
    page->resize(1180, 560);
    page->show();
    page->control<QPushButton>(CQCTestPage::IDC_SCAN_DRIVE)->click();
    page->control<QPushButton>(CQCTestPage::IDC_QC_START)->click();
    return page;
}

// The QC Test page's setting dialog on the kit's file.
std::unique_ptr<QWidget> QcTestSetting() {
    auto dlg = std::make_unique<CQCTestSettingDlg>();
    qcfile::QcSettings s;
    qcfile::LoadQcSettings(qcfile::QcSettingsPath(QcFile().toStdString()), qcfile::QcDialect::kTest,
                           s);
    dlg->programFolder = platform::fs::ProgramFolder();
    dlg->items = s.Items;
    dlg->config = s.Config;
    dlg->OnInitDialog();
    dlg->show();
    return dlg;
}

// One line per page or dialog.
const std::map<std::string, std::function<std::unique_ptr<QWidget>()>> kPages = {
    {"qc-test", QcTestPage},
    {"qc-test-setting", QcTestSetting},
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2 || kPages.count(argv[1]) == 0) {
        std::fprintf(stderr, "usage: qc_pages_example NAME [--quit-after ms]; names:");
        for (const auto& entry : kPages) std::fprintf(stderr, " %s", entry.first.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    // The finished drives QC checks: the rig that MASTREL_SIM names.
    std::string error;
    if (sim::InstallRigFromEnvironment(&error) != sim::RigInstall::kInstalled) {
        std::fprintf(stderr, "qc_pages_example: set MASTREL_SIM to a rig file (%s)\n",
                     error.c_str());
        return 1;
    }
    const std::string setting = platform::fs::ProgramFolder() + "\\VUV_IR\\Setting.set";
    LoadTestPageSetting(setting.c_str());
    std::unique_ptr<QWidget> shown = kPages.at(argv[1])();
    shown->move(10, 10);
    for (int i = 2; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after") == 0) {
            QTimer::singleShot(std::atoi(argv[i + 1]), &app, &QApplication::quit);
        }
    }
    return app.exec();
}
