// The "Ignore Volume Settings" dialog: the user picks the volumes (C: to Z:)
// that the drive scan must leave alone; OK writes them to the bypass map
// "C:\VRX_Port_Info\BypassVol.map" and into the scan's bypass table.
#pragma once

#include <functional>

#include "ui/dialog.h"

class CIgnoreVolumeDlg : public ui::Dialog {
  public:
    // Check boxes "C:" to "Z:" are IDC_VOLUME_FIRST + 0 to + 23.
    enum : int { IDC_VOLUME_FIRST = 1001, IDC_SELECT_ALL = 1030 };

    explicit CIgnoreVolumeDlg(QWidget* parent = nullptr);

    // Called after OK saved the map: the window shows the saved volumes
    // again (the Test page's status bar). Empty: nothing more is done.
    void SetSavedHandler(std::function<void()> onSaved) { onSaved_ = std::move(onSaved); }

    // Every box starts clear; the bypass table keeps its entries until OK.
    void OnInitDialog();
    // "Select All Volumes": every box follows it.
    void OnSelectAll();
    // Writes the table and the map; the dialog stays open when the map could
    // not be written.
    bool OnOK() override;

  private:
    std::function<void()> onSaved_;
};

// Runs the dialog modally on the user-interface thread; onSaved runs after
// OK saved the map.
void RunIgnoreVolumeDialog(const std::function<void()>& onSaved);
