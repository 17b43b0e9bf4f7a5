// The assembly verification page after a scan, a bar-code entry and Compare
// All on the rig that MASTREL_SIM names, against the first verification
// file of the DAD folder. For the screenshot script.
//   assembly_verify_example [--serial-prefix AV] [--quit-after ms]
// The bar code of port n is the prefix followed by n in ten digits, as the
// script's rig names its drives.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pages/assembly_verify_page.h"
#include "sim/drive/rig.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    std::string error;
    if (sim::InstallRigFromEnvironment(&error) != sim::RigInstall::kInstalled) {
        std::fprintf(stderr, "assembly_verify_example: set MASTREL_SIM to a rig file (%s)\n",
                     error.c_str());
        return 1;
    }
    std::string prefix = "AV";
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after") == 0) {
            QTimer::singleShot(std::atoi(argv[i + 1]), &app, &QApplication::quit);
        } else if (std::strcmp(argv[i], "--serial-prefix") == 0) {
            prefix = argv[i + 1];
        }
    }

    CAssemblyVerifyPage page;
    page.setWindowTitle("Assembly Verification");
    page.runBarCodeDialog =
        [&prefix](char(&serials)[assembly::kPorts][assemblypage::kSerialChars]) {
            for (int port = 1; port <= assembly::kPorts; ++port) {
                std::snprintf(serials[port - 1], assemblypage::kSerialChars, "%s%010d",
                              prefix.c_str(), port);
            }
        };
    page.OnInitDialog();
    page.resize(1100, 640);
    page.move(10, 10);
    page.show();
    page.OnButtonScanDrive();
    page.OnButtonBarCode();
    page.OnButtonCompareAll();
    return app.exec();
}
