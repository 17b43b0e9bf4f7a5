// The Flash Diagnosis and Mark BAD Info pages on the rig that MASTREL_SIM
// names (VX7081 drives), filled as an operator fills them: the first port's
// bad-block counts and the mark-bad list with its UNC pages. For the
// screenshot script.
//   diagnosis_pages_example [--quit-after ms]
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "devio/drive_scan.h"
#include "pages/example/rig_drives_found.h"
#include "pages/flash_diagnosis_page.h"
#include "pages/mark_bad_info_page.h"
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

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string error;
    if (sim::InstallRigFromEnvironment(&error) != sim::RigInstall::kInstalled) {
        std::fprintf(stderr, "diagnosis_pages_example: set MASTREL_SIM to a rig file (%s)\n",
                     error.c_str());
        return 1;
    }
    LoggingPrompter prompter;
    ui::setPrompter(&prompter);
    // The rig's drives stand on ports 1 up, as a scan finds them.
    example::MarkRigDrivesFound();

    CFlashDiagnosisPage flash;
    flash.setWindowTitle("Flash Diagnosis");
    flash.OnInitDialog();
    flash.resize(1100, 640);
    flash.move(10, 10);
    flash.show();
    flash.OnSelectFlash();
    flash.OnCauseDiagnosis();
    flash.OnOriginalDiagnosis();

    CMarkBadInfoPage markBad;
    markBad.setWindowTitle("Mark BAD Info");
    markBad.OnInitDialog();
    markBad.resize(1250, 420);
    markBad.move(10, 670);
    markBad.show();
    markBad.OnShowResult();

    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after") == 0) {
            QTimer::singleShot(std::atoi(argv[i + 1]), &app, &QApplication::quit);
        }
    }
    return app.exec();
}
