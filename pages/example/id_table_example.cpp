// The ID Table page twice, on port 1 of the demo rig: once after "Read ID
// Table", once after "Read SMART" (the drive given a SMART history), for the
// screenshot script.
//   id_table_example [--quit-after ms]
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devio/drive_scan.h"
#include "pages/id_table_page.h"
#include "platform/ini.h"
#include "platform/storage.h"
#include "sim/drive/rig.h"
#include "sim/kit/run_kit.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::ini::IniFile text = platform::ini::IniFile::FromText(simkit::HealthyRigText());
    text.Set("Drive0", "Smart", "09:1432 0C:87 AD:12 F1:0x2540BE400 F2:0x4A817C800");
    std::string error;
    std::shared_ptr<sim::Rig> rig = sim::Rig::FromText(text.Text(), &error);
    if (!rig) {
        std::fprintf(stderr, "id_table_example: %s\n", error.c_str());
        return 1;
    }
    platform::storage::SetBackend(rig->MakeBackend());
    // What the scan leaves for the rig's drives.
    for (int number : rig->numbers()) {
        const int port = number + 1;
        if (port > kMaxPorts) continue;
        PortDriveTable[port] = static_cast<uint8_t>(number);
        PortFoundFlags[port] = 1;
        PortCardFlags[port] = 1;
    }

    CIDTablePage identify;
    identify.setWindowTitle("ID Table - Read ID Table");
    identify.resize(820, 980);
    identify.OnInitDialog();
    identify.OnButtonReadIDTable();
    identify.move(0, 0);
    identify.show();

    CIDTablePage smart;
    smart.setWindowTitle("ID Table - Read SMART");
    smart.resize(880, 420);
    smart.OnInitDialog();
    smart.OnButtonReadSMART();
    smart.move(830, 0);
    smart.show();

    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--quit-after") == 0) {
            QTimer::singleShot(std::atoi(argv[i + 1]), &app, &QApplication::quit);
        }
    }
    const int code = app.exec();
    platform::storage::SetBackend(nullptr);
    return code;
}
