// The Test page's option boxes and tool buttons, its hot keys, the port
// list's mouse actions with the per-port detail windows, and the page's
// close. The boxes that switch a run mode exclude each other: turning one on
// clears the others, their flags and the keys they keep in the tool state
// file, so that what the boxes show is what the next run and the next start
// of the program get.
#pragma once

#include <QObject>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "state/limits.h"

class CTestPageDlg;
class CDeviceDetailDlg;
class QKeyEvent;

// One option box: the flag it sets, the key it writes ([section] key of the
// tool state file; none for a box without one) and the boxes it clears when
// turned on.
struct OptionBoxRule {
    int id;
    const char* section;
    const char* key;
    std::array<int, 6> clears;  // 0 ends the list
};
// The option boxes, "Auto Test" to "Drive connect to Sata interface".
const OptionBoxRule* FindOptionBoxRule(int id);

// What the bar-code serial-number dialog hands back: the serial numbers, or
// with shortEntry its 6-character entries.
struct BarcodeSerialEntry {
    bool shortEntry = false;
    char serial[kMaxPorts][64] = {};
    char shortSerial[kMaxPorts][6] = {};
};
// What the bar-code SN and WWN dialog hands back.
struct BarcodeIdentityEntry {
    char serial[kMaxPorts][64] = {};
    char wwn[kMaxPorts][17] = {};
    char ppid[kMaxPorts][24] = {};
    char psid[kMaxPorts][32] = {};
    char msid[kMaxPorts][16] = {};
};

// "%.2X.<what>" of a result code, padded with blanks to 25 characters.
std::string FormatErrorText(uint32_t code);

// The Windows key-name text of a key ("R", "Space"), "" for keys without one here.
std::string KeyNameText(int qtKey);

// Device-change event: device nodes changed.
inline constexpr uint32_t kDevNodesChanged = 7;

class TestPageControls : public QObject {
  public:
    explicit TestPageControls(CTestPageDlg& page);
    ~TestPageControls() override;

    // A box of the table clicked (its check state already changed).
    void OnOptionBox(int id);
    int32_t UpdateTesterFlag() const { return updateTester_; }

    void OnDramTest();
    void OnFixUsbPort();
    void OnBarCode();
    void OnBarCodeSnWwn();
    void OnErrorCodeDefine();

    // The hot keys: true when the key was handled (and is consumed).
    bool PreTranslateMessage(const QKeyEvent& key);
    // WM_DEVICECHANGE as the window hands it on.
    void OnDeviceChange(uint32_t event);
    // The bar-code entry's scan, due at the next mouse move.
    void OnMouseMove();

    // The list's right click and double click on a row (0-based).
    void OpenPortDetail(int row);
    void ClosePortDetail(int port0);
    CDeviceDetailDlg* PortDetail(int port0) const;
    // onStateIcon: the click was on the row's leading "Item" cell.
    void OnListDoubleClick(int row, bool onStateIcon);

    // Exit, "CLOSE_AP", the end of an unattended run: the program closes.
    void OnCancel();
    // The page's teardown; once.
    void OnDestroy();
    bool Closing() const { return closing_; }

    // Connections the page's owner makes. Each is skipped when unset.
    // Closes the fixture serial link (the page must not keep it open).
    std::function<void()> closeFixtureLink;
    // Shuts the auto-handler host's socket down.
    std::function<void()> closeAutoHandler;
    // The bar-code dialogs, run modally; they return the dialog's result.
    std::function<int(BarcodeSerialEntry&)> runBarcodeSerialDialog;
    std::function<int(BarcodeIdentityEntry&)> runBarcodeIdentityDialog;
    // The error-code reference, run modally (tests replace it).
    std::function<void()> runErrorCodeDialog;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    int32_t* OptionFlag(int id);
    void ClearOptionBox(int id);
    void WriteOptionKey(const OptionBoxRule& rule, bool on);
    void SaveColumnWidths();
    bool ScanFinished() const;

    CTestPageDlg& page_;
    int32_t updateTester_ = 0;
    bool closing_ = false;
    bool destroyed_ = false;
    struct Detail {
        QPointer<CDeviceDetailDlg> dialog;
        bool mayClose = false;
    };
    std::array<Detail, kMaxPorts> details_{};
};
