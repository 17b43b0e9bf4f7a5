// The "Set Copy Compare" dialog: the data patterns of the copy-compare step
// and their run order, the compare mode, the method, the sectors per compare
// and the files of the three customised patterns. It edits the caller's four
// values through pointers, only on OK; the customised file names it writes
// to the configuration itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "settings/copy_compare_patterns.h"
#include "settings/kept_controls.h"
#include "ui/dialog.h"

class QTableWidget;

class CCopyCompareDlg : public ui::Dialog {
  public:
    enum : int {
        IDC_PATTERN_FIRST = 4000,  // 4000 to 4014: pattern k is 4000 + k
        IDC_ORDER_LIST = 1270,
        IDC_ADD = 1271,
        IDC_REMOVE = 1272,
        IDC_CLEAR_ALL = 1273,
        IDC_MODE_ONE_BYTE = 1351,
        IDC_MODE_N_BYTES = 1352,
        IDC_MODE_N_BYTES_STOP = 1355,
        IDC_METHOD_SEQUENTIAL = 1353,
        IDC_METHOD_RANDOM = 1354,
        IDC_CUSTOMIZE_FIRST = 1314,  // edits 1314 to 1316 (patterns 9 to 11)
        IDC_BROWSE_FIRST = 1317,     // their "..." buttons, 1317 to 1319
        IDC_LBA_SLIDER = 1276,
        IDC_LBA_TEXT = 1277,
    };
    static constexpr int kMinLbaCount = 1;
    static constexpr int kMaxLbaCount = 128;

    explicit CCopyCompareDlg(QWidget* parent = nullptr);
    ~CCopyCompareDlg() override;

    // Keeps the four pointers and the path and runs the dialog modally:
    // IDOK (1) or IDCANCEL (2). IDCANCEL at once when a pointer is missing.
    int ShowWithSettings(std::string* patternOrder, int32_t* mode, int32_t* method,
                         int32_t* lbaCount, const std::string& configPath);
    // ShowWithSettings without the modal loop.
    void Open(std::string* patternOrder, int32_t* mode, int32_t* method, int32_t* lbaCount,
              const std::string& configPath);

    // Each control that shows a key of the file and that key.
    static const std::vector<KeyControl>& KeyControls();

    // A customised file name its field refuses is told, shown empty and kept
    // in the file until its edit is changed.
    void OnInitDialog();
    void OnButtonAdd();
    void OnButtonRemove();
    void OnButtonClearAll();
    void OnButtonBrowse(int index);  // 0 to 2
    void OnCustomDrawSlider();
    bool OnOK() override;

    // The patterns of the list's rows, top to bottom.
    std::vector<int> RowPatterns() const;

  private:
    void AddRow(int pattern);
    void Renumber(int from);
    QTableWidget* List() const;
    std::vector<keys::KeyWrite> Writes() const;

    std::string* patternOrder_ = nullptr;
    int32_t* mode_ = nullptr;
    int32_t* method_ = nullptr;
    int32_t* lbaCount_ = nullptr;
    std::string configPath_;
    KeptValues kept_;
};
