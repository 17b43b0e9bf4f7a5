// The error-code reference and a port's detail window side by side, as the
// Test page opens them (the reference on its pretest table, the detail of a
// port that failed its pretest), with the engineers' debug dialog, for the
// screenshot script.
//   pages_example [--quit-after ms]
#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <cstring>

#include "pages/device_detail_dlg.h"
#include "pages/error_code_dlg.h"
#include "tools/view_cid_dlg.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CErrorCodeDlg reference;
    reference.setWindowTitle("Dialog - Mastrel error codes");
    reference.ShowPretestSubErrorCodes();
    reference.move(10, 10);
    reference.show();

    CDeviceDetailDlg detail;
    detail.row = 2;
    detail.statusText = "Chk PreTest Fail(31/04)";
    detail.stepCode = 0x31;
    detail.errorCode = 0x04;
    detail.OnInitDialog();
    detail.move(930, 10);
    detail.show();

    // The engineers' debug dialog that the Test page's Debug button opens,
    // with no port open yet.
    CViewCidDlg debug;
    debug.move(930, 560);
    debug.show();

    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after") == 0) {
            QTimer::singleShot(std::atoi(argv[i + 1]), &app, &QApplication::quit);
        }
    }
    return app.exec();
}
