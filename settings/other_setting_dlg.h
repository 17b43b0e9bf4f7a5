// The "Other Setting" dialog: the less common keys of the configuration
// (SLC cache size, thermal policy, GUID, the security features with their
// PSID and MSID, read-count thresholds, WWN variants, thermal-throttling
// tables, endurance thresholds and, for the Vavira production, the key
// choice, PHY levels, SATA power management and the reliability-test
// sampling and full-die settings). It reads them when it opens and writes
// them on "Save", all at once after every check has passed.
#pragma once

#include <string>
#include <vector>

#include "settings/kept_controls.h"
#include "state/setting_flags.h"
#include "ui/dialog.h"

class CParameterPage;

class COtherSettingDlg : public ui::Dialog {
  public:
    enum : int {
        IDC_SHALLOW_ERASE = 1001,
        IDC_DYNAMIC_SLC = 1002,
        IDC_TT_POLICY = 1003,
        IDC_GUID = 1004,
        IDC_SUPPORT_SCP = 1005,
        IDC_AES = 1010,
        IDC_OPAL = 1011,
        IDC_EDRIVE = 1012,
        IDC_PYRITE = 1013,
        IDC_OPALITE = 1014,
        IDC_PSID = 1015,
        IDC_MSID = 1016,
        IDC_LOAD_PSID = 1017,
        IDC_CLOSE_SLC_TH = 1020,
        IDC_OPEN_SLC_TH = 1021,
        IDC_TLC_TH = 1022,
        IDC_DAZOD_WWN = 1025,
        IDC_VARAVU_WWN = 1026,
        IDC_LTT_PLL = 1030,
        IDC_HTT_PLL = 1031,
        IDC_TT_DELTA_T = 1032,
        IDC_TT_DELTA_T2 = 1033,
        IDC_TT_DELTA_T3 = 1034,
        IDC_IDLE_STANDBY = 1035,
        IDC_LBA_READ_TH = 1040,
        IDC_REMAINING_LIFE_TH = 1041,
        IDC_THERMAL_TH = 1042,
        IDC_POH_TH_A = 1043,
        IDC_POH_TH_W = 1044,
        IDC_ENABLE_CACHE_READ = 1050,
        // The Vavira group.
        IDC_VAVIRA_FRAME = 1100,
        IDC_PUBLIC_KEY = 1101,
        IDC_ROLLBACK_EPOCH = 1102,
        IDC_PHY_LOSS = 1103,
        IDC_PHY_ADJUST = 1104,
        IDC_SATA_IPM = 1105,
        IDC_EN_SAMPLING = 1106,
        IDC_EN_FULL_DIE = 1107,
        IDC_RDT_FIRST = 1110,  // the [RDT] edits and lists, in the order of RdtFields()
    };

    explicit COtherSettingDlg(QWidget* parent = nullptr,
                              const SettingFlagsRecord& flags = SettingFlags);

    // The page whose thermal-throttling-shown flag and "No RAID ISP" rule the
    // dialog uses; g_pParameterPage unless set.
    void SetParameterPage(CParameterPage* page) { page_ = page; }

    // Every control and the key of the configuration it shows.
    static const std::vector<KeyControl>& KeyControls();

    // Copies the configuration path, opens and runs the dialog modally.
    int ShowWithConfig(const std::string& configPath);
    // A stored value the dialog cannot show (its field refuses it, or a rule
    // of the opening cleared its control) is told and stays in the file as
    // written until its control is changed.
    void OnInitDialog();
    // "Save": every check first, then every key in one write, each checked
    // as the next load reads it. false keeps the dialog open (a refused
    // check after its box, or a failed write).
    bool OnOK() override;

    // The check-box rules.
    void SecurityRule();
    void OpalRule();
    void LoadPsidRule();
    void OnEDrive();
    void OnPyrite();
    void OnOpalite();
    void OnDazodWwn();
    void OnVaravuWwn();
    void OnEnableCacheRead();

    std::string m_ConfigPath;
    int32_t m_OpalDependent = 0;

  private:
    // What Save writes, from the controls as they stand.
    std::vector<keys::KeyWrite> Writes() const;
    bool Shown(int id) const;
    // The scanned drive has two or more CEs on one channel.
    bool MultiWayDrive() const;

    SettingFlagsRecord flags_;
    CParameterPage* page_;
    KeptValues kept_;
};

// The LTT/HTT flash PLL lists: entry text and the value stored for it.
struct PllEntry {
    const char* text;
    int32_t value;
};
inline constexpr PllEntry kFlashPllEntries[] = {
    {"28.125MHz", 146}, {"31.25MHz", 148}, {"37.5MHz", 152}, {"43.75MHz", 156}, {"50MHz", 160},
    {"56.25MHz", 18},   {"62.5MHz", 20},   {"68.75MHz", 22}, {"75MHz", 24},     {"81.25MHz", 26},
};
