// The debug dialog's firmware mode switches: the controller on the dialog's
// port moved between ROM code, Shim, MPISP and ISP, the plain downloads of
// the current firmware set under "\CSS\", and the ISP copies read back.
// Each operation opens the port through the dialog, closes it before it
// returns and tells the user through the dialog's message boxes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "devio/vendor.h"

namespace fwtools {

// Load addresses of the plain images.
inline constexpr uint32_t kPlainMpispAddress = 1074003968;  // 0x40040000
inline constexpr uint32_t kPlainIspAddress = 2147483648u;   // 0x80000000
inline constexpr int kReadyTries = 10;

// What the dialog gives an operation.
struct FwToolContext {
    // `CViewCidDlg::OpenPortDevice`: 1 with the handle and its transport
    // mode, or 0 after its own message.
    std::function<int(DriveHandle* handle, TransportMode* mode)> openPort;
    // `CViewCidDlg::ClosePortDevice`.
    std::function<void()> closePort;
    // One message box: text, caption, ui::MB_* flags.
    std::function<void(const std::string& text, const std::string& caption, unsigned flags)>
        message;
    // `CParameterPage::GenerateCSSFiles`: the firmware set rebuilt into
    // "\CSS\"; 1 on success (a failure has shown its own box). Unset: the
    // set in "\CSS\" is used as it is.
    std::function<int()> generateCssFiles;
    // `CParameterPage::FillDriveParamBlock`: the pretest's 649-byte key
    // record. Unset: the record stays zeroed.
    std::function<void(uint8_t* record)> fillDriveParamBlock;
    // `CParameterPage::FillSignatureId`: the boot ISP's 32-byte signature
    // id. Unset: the fixed id.
    std::function<void(uint8_t* id)> fillSignatureId;
    // [OPTION] Vavira: the signed paths, and the ROM jump and reset without
    // a status read. It must match SettingFlags.Vavira, which picks the
    // command road below.
    bool vavira = false;
};

// What the dialog shows after an operation: whether the drive ended where
// the operation meant it to, and the last message shown.
struct FwToolResult {
    bool ok = false;
    std::string message;
};

// The context's message, kept as the result's last message too.
class Reporter {
  public:
    explicit Reporter(const FwToolContext& ctx) : ctx_(ctx) {}
    void Show(const std::string& text, const std::string& caption = "", unsigned flags = 0);
    void ShowF(const char* caption, unsigned flags, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    FwToolResult Done(bool ok) const { return {ok, last_}; }

  private:
    const FwToolContext& ctx_;
    std::string last_;
};

// The port opened for one operation and closed when it goes out of scope.
class OpenedPort {
  public:
    explicit OpenedPort(const FwToolContext& ctx);
    ~OpenedPort();
    OpenedPort(const OpenedPort&) = delete;
    OpenedPort& operator=(const OpenedPort&) = delete;
    bool ok() const { return open_; }
    DriveHandle handle() const { return handle_; }
    TransportMode mode() const { return mode_; }
    void Close();

  private:
    const FwToolContext& ctx_;
    bool open_ = false;
    DriveHandle handle_ = INVALID_HANDLE_VALUE;
    TransportMode mode_ = kTransportScsi;
};

// The firmware state of the drive behind an opened port (-1 when the
// flash ID cannot be read), with the whole reply in reply1024 when given.
int ReadFwState(const OpenedPort& port, uint8_t* reply1024 = nullptr);

// `CViewCidDlg::ForceRomCode` and `CViewCidDlg::ResetCPUWithCheck`: 1 on
// success, 0 after "Force Rom Code command fail" / "Reset CPU command fail".
int ForceRomCode(const FwToolContext& ctx, Reporter& out);
int ResetCPUWithCheck(const FwToolContext& ctx, Reporter& out);
// `CViewCidDlg::DownloadShim` and `CViewCidDlg::ActivateMPISP` of an image
// file: 1, or 0 after the failing step's message.
int DownloadShim(const FwToolContext& ctx, Reporter& out, const std::string& path);
int ActivateMPISP(const FwToolContext& ctx, Reporter& out, const std::string& path);

// The buttons.
FwToolResult OnButtonJumpRomcode(const FwToolContext& ctx);
FwToolResult OnButtonResetCPU(const FwToolContext& ctx);
FwToolResult OnButtonDLShim(const FwToolContext& ctx);
// With Vavira the signed MPISP (signed_download.h), else the plain one.
FwToolResult OnButtonDLMPISP(const FwToolContext& ctx);
FwToolResult OnButtonDLAEMPISP(const FwToolContext& ctx);
// With Vavira the signed ISP (signed_download.h), else the plain one.
FwToolResult OnButtonDownloadISP(const FwToolContext& ctx);
FwToolResult DownloadPlainISP(const FwToolContext& ctx);
FwToolResult OnButtonDumpISP(const FwToolContext& ctx);

}  // namespace fwtools
