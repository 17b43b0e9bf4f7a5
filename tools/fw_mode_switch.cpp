// The firmware mode switches and plain downloads of the debug dialog.
#include "tools/fw_mode_switch.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "devio/code_download.h"
#include "devio/device_info.h"
#include "devio/program_files.h"
#include "devio/transport.h"
#include "devio/vendor_wrappers.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "settings/image_patchers.h"
#include "tools/signed_download.h"
#include "ui/prompter.h"

namespace fwtools {

namespace {

constexpr uint32_t kAeMpispPauseMs = 50;
constexpr uint32_t kReadyPauseMs = 1000;

std::string CssPath(const char* name) {
    return platform::fs::ProgramFolder() + "\\CSS\\" + name;
}

// A whole image file; false when it cannot be opened or read.
bool ReadImageFile(const std::string& path, std::vector<uint8_t>& out) {
    // An empty file counts as read, and out stays untouched on failure, so callers that send the
    // file whole test for emptiness themselves.
    std::string bytes;
    if (!platform::fs::ReadFile(path, bytes)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

// The firmware set, rebuilt through the Parameter page when the dialog can.
bool BuildFirmwareSet(const FwToolContext& ctx) {
    // A 0 from the generator makes the button handlers stop before they open a port or send a
    // command.
    return !ctx.generateCssFiles || ctx.generateCssFiles() != 0;
}

// The state the drive reports now, on a port of its own; kNoPort when the
// port did not open (its message was shown).
constexpr int kNoPort = -2;
// The port is closed again on return, so the caller can go on to a step that opens its own.
// kNoPort is -2 to stay apart from -1, which ReadFwState returns for an unreadable flash ID.
int FwStateNow(const FwToolContext& ctx) {
    OpenedPort port(ctx);
    if (!port.ok()) return kNoPort;
    return ReadFwState(port);
}

}  // namespace

void Reporter::Show(const std::string& text, const std::string& caption, unsigned flags) {
    // Stored before the box is shown, so Done returns this text whichever way it is displayed; a
    // later Show replaces it.
    last_ = text;
    if (ctx_.message) {
        ctx_.message(text, caption, flags);
    } else {
        ui::MessageBox(text, caption, flags);
    }
}

void Reporter::ShowF(const char* caption, unsigned flags, const char* format, ...) {
    // Longer text is cut to 1023 characters and the terminator, which a very long path could
    // reach.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Show(text, caption, flags);
}

OpenedPort::OpenedPort(const FwToolContext& ctx) : ctx_(ctx) {
    // An unset openPort leaves the object closed, just like an open that returned 0, so callers
    // test ok() before they use the handle.
    open_ = ctx_.openPort && ctx_.openPort(&handle_, &mode_) != 0;
}

OpenedPort::~OpenedPort() {
    Close();
}

void OpenedPort::Close() {
    if (!open_) return;
    // Cleared first, so that a second call, such as the destructor's after an explicit Close, does
    // not run closePort again.
    open_ = false;
    if (ctx_.closePort) ctx_.closePort();
}

// Sends the flash ID command and takes the firmware state from its reply. A given reply1024 must
// have room for kFlashIdReplySize bytes and is left untouched when the command fails.
int ReadFwState(const OpenedPort& port, uint8_t* reply1024) {
    uint8_t reply[kFlashIdReplySize] = {};
    CmdStatus status{};
    if (!ReadFlashID(&status, port.handle(), reply, sizeof reply, port.mode())) return -1;
    if (reply1024 != nullptr) std::memcpy(reply1024, reply, sizeof reply);
    return FlashIdFwState(reply, sizeof reply);
}

// The port lives for this one command, so callers can chain it with steps that open their own. A
// return of 1 means that the command succeeded, not that ROM code was seen running.
int ForceRomCode(const FwToolContext& ctx, Reporter& out) {
    OpenedPort port(ctx);
    if (!port.ok()) return 0;
    CmdStatus status{};
    // The direct road takes the jump without a status; the mailbox road reads one.
    const int sent = ctx.vavira ? ForceRom(&status, port.handle(), port.mode())
                                : ForceRomReadStatus(&status, port.handle(), port.mode());
    if (!sent) {
        out.Show("Force Rom Code command fail");
        return 0;
    }
    return 1;
}

// The check covers the reset command alone: 1 does not mean that the drive is back.
// DownloadPlainISP, which needs the drive afterwards, polls for that itself.
int ResetCPUWithCheck(const FwToolContext& ctx, Reporter& out) {
    OpenedPort port(ctx);
    if (!port.ok()) return 0;
    CmdStatus status{};
    const int sent = ctx.vavira ? ResetCPU(&status, port.handle(), port.mode())
                                : ResetCPUReadStatus(&status, port.handle(), port.mode());
    if (!sent) {
        out.Show("Reset CPU command fail");
        return 0;
    }
    return 1;
}

// Sends just the code part of the file: LocateShimCode yields its start, length and load address,
// the pieces go to that address, and the same address is then activated. The file is checked
// before the port is opened, so a bad one causes no command from this call.
int DownloadShim(const FwToolContext& ctx, Reporter& out, const std::string& path) {
    std::vector<uint8_t> file;
    if (!ReadImageFile(path, file)) {
        out.ShowF("ERROR", ui::MB_OK, "Shim image %s is missing in the CSS folder", path.c_str());
        return 0;
    }
    // The bin's offsets come from the file: a file they do not fit is not sent.
    ShimCode shim;
    if (!LocateShimCode(file.data(), file.size(), &shim)) {
        out.ShowF("ERROR", ui::MB_OK, "Shim image %s is damaged", path.c_str());
        return 0;
    }
    OpenedPort port(ctx);
    if (!port.ok()) return 0;
    CmdStatus status{};
    if (!DownloadCodeInPieces(&status, port.handle(), shim.address, file.data() + shim.start,
                              shim.length, port.mode())) {
        out.Show("Move Code command(download Shim) fail");
        return 0;
    }
    if (!ActiveShimCode(&status, port.handle(), shim.address, port.mode())) {
        out.Show("Active Shim command fail");
        return 0;
    }
    return 1;
}

// Unlike the Shim, the file goes down whole and to a fixed address, 0x40040000, so nothing is
// looked up inside it. An empty file gets the same message as a missing one.
int ActivateMPISP(const FwToolContext& ctx, Reporter& out, const std::string& path) {
    std::vector<uint8_t> file;
    if (!ReadImageFile(path, file) || file.empty()) {
        out.ShowF("ERROR", ui::MB_OK, "MPISP image %s is missing in the CSS folder", path.c_str());
        return 0;
    }
    OpenedPort port(ctx);
    if (!port.ok()) return 0;
    CmdStatus status{};
    if (!DownloadCodeInPieces(&status, port.handle(), kPlainMpispAddress, file.data(),
                              static_cast<uint32_t>(file.size()), port.mode())) {
        // Said, so that a button that did nothing is never taken for one that worked.
        out.Show("Move Code command(download MPISP) fail");
        return 0;
    }
    if (!ActiveISPCode(&status, port.handle(), kPlainMpispAddress, port.mode())) {
        out.Show("Active MPISP command fail");
    }
    return 1;
}

FwToolResult OnButtonJumpRomcode(const FwToolContext& ctx) {
    Reporter out(ctx);
    // Read first because the state sets the number of jumps: two from MPISP, one from any other
    // state, including the -1 of an unreadable flash ID.
    const int state = FwStateNow(ctx);
    if (state == kNoPort) return out.Done(false);
    // MPISP takes the jump in two steps.
    const int forces = state == kFwMpisp ? 2 : 1;
    for (int i = 0; i < forces; ++i) {
        if (!ForceRomCode(ctx, out)) return out.Done(false);
    }
    out.Show("Now it's Rom Code");
    return out.Done(true);
}

FwToolResult OnButtonResetCPU(const FwToolContext& ctx) {
    Reporter out(ctx);
    return out.Done(ResetCPUWithCheck(ctx, out) != 0);
}

namespace {

// ROM code, then the Shim of the firmware set, checked.
bool ShimFromRom(const FwToolContext& ctx, Reporter& out, uint32_t pauseMs) {
    // Each step opens and closes its own port, in an order that matters: the Shim is loaded from
    // ROM code. A pauseMs above 0 is waited out after the jump and again after the Shim is
    // activated.
    if (!ForceRomCode(ctx, out)) return false;
    if (pauseMs) VendorWait(pauseMs);
    if (!DownloadShim(ctx, out, CssPath("Shim7093.bin"))) return false;
    if (pauseMs) VendorWait(pauseMs);
    const int state = FwStateNow(ctx);
    if (state == kNoPort) return false;
    // An activate command that succeeded does not prove that the Shim runs, hence the state read.
    // An unreadable flash ID (-1) ends here too, with the same message.
    if (state != kFwShim) {
        out.Show("Not Shim code fail");
        return false;
    }
    return true;
}

// Chains the firmware set, ROM code, Shim and MPISP image, and stops at the first step that
// returns failure. The state read at the end has the last word: ok needs kFwMpisp. With pauseMs 50
// there are three waits, 150 ms in all: after the jump, after the Shim and after the MPISP.
FwToolResult PlainMpisp(const FwToolContext& ctx, const char* image, const char* success,
                        uint32_t pauseMs) {
    Reporter out(ctx);
    if (!BuildFirmwareSet(ctx)) return out.Done(false);
    if (!ShimFromRom(ctx, out, pauseMs)) return out.Done(false);
    if (!ActivateMPISP(ctx, out, CssPath(image))) return out.Done(false);
    if (pauseMs) VendorWait(pauseMs);
    const int state = FwStateNow(ctx);
    if (state == kNoPort) return out.Done(false);
    if (state != kFwMpisp) {
        out.Show("Not MPISP code fail");
        return out.Done(false);
    }
    out.Show(success);
    return out.Done(true);
}

}  // namespace

FwToolResult OnButtonDLShim(const FwToolContext& ctx) {
    Reporter out(ctx);
    if (!BuildFirmwareSet(ctx)) return out.Done(false);
    if (!ForceRomCode(ctx, out)) return out.Done(false);
    if (!DownloadShim(ctx, out, CssPath("Shim7093.bin"))) return out.Done(false);
    // Opened only now, after ForceRomCode and DownloadShim have closed theirs; it serves the state
    // check alone.
    OpenedPort port(ctx);
    if (!port.ok()) return out.Done(false);
    if (ReadFwState(port) != kFwShim) {
        out.Show("Not Shim code fail");
        return out.Done(false);
    }
    out.Show("Now it's shim code");
    return out.Done(true);
}

FwToolResult OnButtonDLMPISP(const FwToolContext& ctx) {
    // The signed road replaces the whole operation, so neither the set rebuild nor the Shim chain
    // of PlainMpisp runs here.
    if (ctx.vavira) return DownloadSignedMPISP(ctx);
    return PlainMpisp(ctx, "MP7093.bin", "Now it's MPISP", 0);
}

FwToolResult OnButtonDLAEMPISP(const FwToolContext& ctx) {
    // Takes the plain chain whatever vavira says; the flag still decides how ForceRomCode sends
    // its jump.
    return PlainMpisp(ctx, "MPISP7093_Debug.bin", "Now it's debug MPISP", kAeMpispPauseMs);
}

FwToolResult OnButtonDownloadISP(const FwToolContext& ctx) {
    if (ctx.vavira) return DownloadSignedISP(ctx);
    return DownloadPlainISP(ctx);
}

// Needs no ROM jump or Shim first: the image goes to 0x80000000 and is activated, the CPU is
// reset, and the drive is polled until it is ready, all on one port. Success is reported only once
// the flash ID shows an ISP state.
FwToolResult DownloadPlainISP(const FwToolContext& ctx) {
    Reporter out(ctx);
    if (!BuildFirmwareSet(ctx)) return out.Done(false);
    const std::string path = CssPath("ISP7093.bin");
    std::vector<uint8_t> file;
    if (!ReadImageFile(path, file) || file.empty()) {
        out.ShowF("ERROR", ui::MB_OK, "Open %s fail", path.c_str());
        return out.Done(false);
    }
    // The ISP the drive keeps carries its own digest, as a production run's
    // does, so that it reads back whole. A file without the bins goes down as
    // it is; the drive refuses what it cannot start.
    RenewImageDigests(file.data(), static_cast<uint32_t>(file.size()));
    OpenedPort port(ctx);
    if (!port.ok()) return out.Done(false);
    CmdStatus status{};
    if (!DownloadCodeInPieces(&status, port.handle(), kPlainIspAddress, file.data(),
                              static_cast<uint32_t>(file.size()), port.mode())) {
        out.Show("Move ISP Code [0xF1,0x27] fail", "ERROR");
        return out.Done(false);
    }
    if (!ActiveISPCode(&status, port.handle(), kPlainIspAddress, port.mode())) {
        out.Show("Run ISP [0xF0,0x60] fail", "ERROR");
        return out.Done(false);
    }
    // Sent on the port already open; ResetCPUWithCheck would open another one.
    if (!ResetCPUReadStatus(&status, port.handle(), port.mode())) {
        out.Show("CPU Reset [0xF0,0x2C] fail", "ERROR");
        return out.Done(false);
    }
    bool ready = false;
    // Ten tries with a wait before each but the first: at most nine waits, or 9 seconds on top of
    // the time the commands take.
    for (int attempt = 0; attempt < kReadyTries && !ready; ++attempt) {
        if (attempt > 0) VendorWait(kReadyPauseMs);
        // Cleared so that the systemError tested below belongs to this try and not to an earlier
        // one.
        status = {};
        ready = TestUnitReady(&status, port.handle()) != 0;
        // These two errors end the polling at once; other failures just use up a try.
        if (!ready && (status.systemError == platform::kErrorSemTimeout ||
                       status.systemError == platform::kErrorDevNotExist)) {
            out.Show("Timeout!!", "ERROR");
            return out.Done(false);
        }
    }
    if (!ready) {
        out.Show("Device is not ready", "ERROR");
        return out.Done(false);
    }
    // A ready drive does not say which firmware answered, so the state is read as well. A negative
    // value is a failed read and gets its own message, apart from a drive in the wrong mode.
    const int state = ReadFwState(port);
    if (state < 0) {
        out.Show("Can't read flash ID to check FW status", "ERROR");
        return out.Done(false);
    }
    if (state != kFwIsp && state != kFwIspRdt) {
        out.Show("Not ISP Mode", "ERROR");
        return out.Done(false);
    }
    out.Show("Download ISP success");
    return out.Done(true);
}

FwToolResult OnButtonDumpISP(const FwToolContext& ctx) {
    Reporter out(ctx);
    OpenedPort port(ctx);
    // The port's own open said why it did not open.
    if (!port.ok()) return out.Done(false);
    // The copies are written there; a fresh program folder may not have it yet.
    platform::fs::CreateDirectories(platform::fs::ProgramFolder() + kReadIspFolder);
    // One buffer serves both copies, because each is saved before the next is read. A failure at
    // copy 2 therefore comes after copy 1 has been saved.
    std::vector<uint8_t> buffer(kIspImageSize);
    for (int copy : {1, 2}) {
        bool saved = false;
        if (!SaveReadIspImage(port.handle(), buffer.data(), copy, nullptr, &saved)) {
            out.Show(copy == 1 ? "Read ISP1 fail" : "Read ISP2 fail");
            return out.Done(false);
        }
        // A copy read but not kept is no dump: the engineer is told which file.
        if (!saved) {
            out.ShowF("ERROR", ui::MB_OK, "Read ISP%d success, but writing %s failed", copy,
                      ReadIspFileName(copy).c_str());
            return out.Done(false);
        }
    }
    out.Show(std::string("Read ISP1 and ISP2 success, bin save in ") + kReadIspFolder +
             "\\ReadISP1.bin and ReadISP2.bin");
    return out.Done(true);
}

}  // namespace fwtools
