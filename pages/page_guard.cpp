/*
 * Pages take the scan flag, open a port and hold their controls still through these helpers. The
 * first two report success as true and a refusal as false, after a box where one is due. PageBusy
 * works by scope: its destructor undoes what its constructor did.
 */
#include "pages/page_guard.h"

#include <QAbstractButton>
#include <QComboBox>

#include "pages/port_drive.h"
#include "state/run_state.h"
#include "state/scan_state.h"
#include "ui/dialog.h"
#include "ui/prompter.h"

bool BeginPageScanOrSay() {
    if (BeginPageScan()) return true;
    if (RunHoldsAnyPort()) {
        ui::MessageBox("A production run is using the drives; Scan Drive waits until it has ended.",
                       "WARNNING");
    }
    return false;
}

bool OpenPagePort(PortDrive& drive, int port, const char* openFailure, const char* caption,
                  PageOpen how) {
    if (how == PageOpen::kRetrying ? drive.OpenRetrying(port) : drive.Open(port)) return true;
    ui::MessageBox(drive.NotOpenedText(openFailure), caption, ui::MB_OK);
    return false;
}

PageBusy::PageBusy(ui::Dialog& page, bool& busy) : busy_(busy) {
    busy_ = true;
    for (QWidget* w : page.findChildren<QWidget*>()) {
        // Check boxes pass here too, being QAbstractButtons.
        if (qobject_cast<QAbstractButton*>(w) == nullptr && qobject_cast<QComboBox*>(w) == nullptr)
            continue;
        controls_.emplace_back(w, w->isEnabled());
        w->setEnabled(false);
    }
}

PageBusy::~PageBusy() {
    for (auto& [w, enabled] : controls_) {
        // A control deleted meanwhile has a null QPointer.
        if (w) w->setEnabled(enabled);
    }
    busy_ = false;
}
