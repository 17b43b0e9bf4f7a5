// The "Adjust which Channel and CE Enable" dialog: which of the drive's 4
// channels x 8 chip enables production uses, kept as one CE mask per channel
// in [CID] RestrictCH0CE to RestrictCH3CE of one production configuration
// (all four 0: no restriction). The positions that hold flash come from the
// flash-ID reply of the drive the last scan read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/config_file.h"
#include "settings/kept_controls.h"
#include "state/setting_flags.h"
#include "ui/dialog.h"

class CAdjustChannelCEDlg : public ui::Dialog {
  public:
    enum : int {
        IDC_GRID_FIRST = 2100,            // + 8 x channel + CE
        IDC_CE_TOGGLE_FIRST = 2133,       // + CE (0 to 7)
        IDC_CHANNEL_TOGGLE_FIRST = 2167,  // + channel (0 to 3)
        IDC_RESTORE_ORIG = 2171,
        IDC_NO_RESTRICTION = 2172,
    };
    static constexpr int kChannels = 4;
    static constexpr int kCes = 8;
    static constexpr int GridId(int channel, int ce) { return IDC_GRID_FIRST + 8 * channel + ce; }

    // Each control of the grid and the keys it shows: the four masks are one
    // choice, so working any box gives all four.
    static const std::vector<KeyControl>& KeyControls();

    explicit CAdjustChannelCEDlg(QWidget* parent = nullptr,
                                 const SettingFlagsRecord& flags = SettingFlags);

    // Runs the dialog modally with a copy of the 1024-byte flash-ID reply;
    // IDOK after Save, else IDCANCEL.
    int ShowWithConfig(const uint8_t* flashIdReply, const std::string& configPath);

    // What ShowWithConfig does before the dialog shows (tests drive it).
    void SetInputs(const uint8_t* flashIdReply, const std::string& configPath);
    bool OnInitDialog();
    void InitChecks();
    void RestoreOriginal();
    void OnRestoreOrig() { RestoreOriginal(); }
    void OnChannelToggle(int channel);
    void OnCeToggle(int ce);
    void OnNoRestriction();
    // Checks the grid and writes the four masks, each checked as the next
    // load reads it, or keeps the dialog open after saying what is wrong
    // (nothing written then). A grid nobody worked keeps masks it could not
    // show as stored.
    bool OnOK() override;

    // Bit e of channel c's mask: box (c, e) is checked.
    uint32_t ChannelMask(int channel) const;
    // Bit c of CE e's row mask: box (c, e) is checked.
    uint32_t RowMask(int ce) const;
    bool Available(int channel, int ce) const { return available_[ce * kChannels + channel] != 0; }
    const std::vector<ConfigProblem>& Problems() const { return problems_; }

  private:
    bool Checked(int id) const;
    void SetChecked(int id, bool on);
    std::vector<keys::KeyWrite> Writes() const;

    SettingFlagsRecord flags_;
    uint8_t reply_[1024] = {};
    std::string configPath_;
    uint8_t available_[kChannels * kCes] = {};  // n = CE x 4 + channel
    bool driveKnown_ = false;
    std::vector<ConfigProblem> problems_;
    KeptValues kept_;
};
