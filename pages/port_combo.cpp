/*
 * Lists the ports flagged present, with the port number as item data, and reads the choice back
 * from that data, not from the label.
 */
#include "pages/port_combo.h"

#include "devio/drive_scan.h"

int FillPortCombo(QComboBox* combo) {
    // Taken before clear(), which drops the selection.
    const int was = ChosenPort(combo);
    combo->clear();
    for (int port = 0; port <= kMaxPorts; ++port) {
        if (PortCardFlags[port] != 1) continue;
        QString text = QString("Port %1").arg(port);
        const uint8_t drive = PortDriveTable[port];
        if (drive != kNoDriveId && drive >= kFirstLetterDriveId && drive <= 'Z') {
            text += QString(" ( %1: )").arg(QChar(drive));
        }
        combo->addItem(text, port);
    }
    // findData gives -1 when the earlier port is gone or none was chosen.
    const int keep = combo->findData(was);
    if (combo->count() > 0) combo->setCurrentIndex(keep >= 0 ? keep : 0);
    return combo->count();
}

int ChosenPort(const QComboBox* combo) {
    if (combo->currentIndex() < 0 || combo->currentText().isEmpty()) return -1;
    bool ok = false;
    const int port = combo->currentData().toInt(&ok);
    return ok ? port : -1;
}
