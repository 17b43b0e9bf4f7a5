// The signed downloads of the debug dialog, built on the package layout of
// the signed production road.
#include "tools/signed_download.h"

#include <cstring>
#include <string>

#include "devio/code_download.h"
#include "devio/program_files.h"
#include "devio/sha256_digest.h"
#include "devio/vendor_wrappers.h"
#include "platform/fs.h"
#include "settings/linux_tool_packages.h"
#include "settings/quorix_binding.h"
#include "ui/prompter.h"

namespace fwtools {

namespace {

constexpr const char* kSourceFolder = "\\Firmware\\7093\\OriginalFW\\";
constexpr const char* kLinuxToolFolder = "\\File For Linux Tool";
constexpr int kKeySet = 0;
constexpr uint32_t kHeaderSignedBytes = 768;
constexpr uint32_t kIspResetPauseMs = 500;
constexpr uint32_t kPretestHeaderFileBytes = 512;

bool SignHeader(uint8_t* header) {
    return SignHashOf(header, kHeaderSignedBytes, header + kHeaderSignedBytes);
}

// A source read into a zeroed buffer of its size; "Cannot Open %s" when it
// cannot be read or does not fit.
bool ReadSource(Reporter& out, const char* name, uint32_t size, std::vector<uint8_t>& buffer) {
    const std::string path = platform::fs::ProgramFolder() + kSourceFolder + name;
    buffer.assign(size, 0);
    if (ReadWholeFile(path.c_str(), buffer.data(), size) < 0) {
        out.ShowF("WARNNING", ui::MB_OK | ui::MB_ICONWARNING, "Cannot Open %s", path.c_str());
        return false;
    }
    return true;
}

// Signing needs the option and the bound library; without them nothing is
// built (the library's function would not be there to call).
bool SigningReady(const FwToolContext& ctx, Reporter& out) {
    if (!ctx.vavira) return false;
    if (Sign_Hash == nullptr) {
        out.Show("MSSHA256DLL is not loaded, the packages can't be signed.", "Error",
                 ui::MB_OK | ui::MB_ICONERROR);
        return false;
    }
    return true;
}

void SignFailed(Reporter& out) {
    out.Show("Sign hash fail!!", "Error", ui::MB_OK | ui::MB_ICONERROR);
}

// Writes one copy for the Linux tool; the folder is made when missing and a
// failed write is said, so that no copy is taken for written when it is not.
void SaveForLinuxTool(Reporter& out, const char* name, const uint8_t* data, size_t length) {
    const std::string folder = platform::fs::ProgramFolder() + kLinuxToolFolder;
    const std::string path = folder + "\\" + name;
    if (!platform::fs::CreateDirectories(folder) ||
        !platform::fs::WriteFileAtomic(
            path, std::string_view(reinterpret_cast<const char*>(data), length))) {
        out.ShowF("WARNNING", ui::MB_OK | ui::MB_ICONWARNING, "Can't write %s, please check.",
                  path.c_str());
    }
}

// How one package is started and judged.
struct SignedLoad {
    const char* what;  // "MPISP", "DramSet", "Pretest", "ISP"
    uint32_t address;
    const uint8_t* keyRecord;  // the pretest's, else null
    const char* activeFail;
};

// Sends the package and starts it. The flash-ID reply after the start in
// reply; false when the path ends before it was read (its message shown).
bool SendAndStart(const OpenedPort& port, Reporter& out, const SignedLoad& load,
                  const std::vector<uint8_t>& package, uint8_t* reply) {
    CmdStatus status{};
    if (!DownloadCodeInPieces(&status, port.handle(), load.address, package.data(),
                              static_cast<uint32_t>(package.size()), port.mode())) {
        out.ShowF("ERROR", ui::MB_OK, "Download %s code [0xF1,0x27] fail", load.what);
        return false;
    }
    const int started =
        load.keyRecord != nullptr
            ? ActiveCodeWithKey(&status, port.handle(), load.address, load.keyRecord, port.mode())
            : ActiveCode(&status, port.handle(), load.address, port.mode());
    // Reported, and the state read all the same: the user sees where it stands.
    if (!started) out.Show(load.activeFail);
    if (ReadFwState(port, reply) < 0) {
        out.Show("Can't read flash ID to check FW status", "ERROR");
        return false;
    }
    const uint8_t code = reply[kFlashIdSecureStatusByte];
    if (code != 0) {
        out.ShowF("WARNNING", ui::MB_OK | ui::MB_ICONWARNING, "Download %s Fail 0x%X", load.what,
                  code);
    }
    return true;
}

}  // namespace

bool BuildSignedPackage(int kind, const std::vector<uint8_t>& body, std::vector<uint8_t>& package) {
    uint8_t header[kPackageHeaderSize];
    BuildPackageHeader(kind, kKeySet, g_RSAPublicKeyBin, header);
    CalcSHA256(body.data(), static_cast<uint32_t>(body.size()), header + 48);
    if (!SignHeader(header)) return false;
    package.assign(header, header + kPackageHeaderSize);
    package.insert(package.end(), body.begin(), body.end());
    return true;
}

bool SignBootIspImage(std::vector<uint8_t>& bootImage, const uint8_t id[32]) {
    if (bootImage.size() != kBootIspSize) return false;
    FillImageSignatureBlock(bootImage.data(), id, g_RSAPublicKeyBin, kKeySet);
    return SignHashOf(bootImage.data(), kBootSignedLength, bootImage.data() + kBootSignedLength);
}

std::vector<uint8_t> PretestBody(const std::vector<uint8_t>& pretestImage,
                                 const std::vector<uint8_t>& signedBootIsp) {
    std::vector<uint8_t> body(kPretestCodeBytes, 0);
    std::memcpy(body.data(), pretestImage.data(),
                std::min<size_t>(pretestImage.size(), kPretestCodeBytes));
    body.insert(body.end(), signedBootIsp.begin(), signedBootIsp.end());
    return body;
}

bool BuildSignedIspPackage(std::vector<uint8_t>& image, std::vector<uint8_t>& package) {
    if (image.size() != kSignedIspBody) return false;
    FillISPSignatureBlock(image.data(), g_RSAPublicKeyBin, kKeySet);
    if (!SignHashOf(image.data(), kIspSignedLength, image.data() + kIspSignedLength)) return false;
    uint8_t header[kPackageHeaderSize];
    BuildPackageHeader(kPackageIsp, kKeySet, g_RSAPublicKeyBin, header);
    CalcSHA256(image.data(), 1024, header + 48);
    CalcSHA256(image.data() + 1024, kSignedIspBody - 1024, header + 96);
    if (!SignHeader(header)) return false;
    package.assign(header, header + kPackageHeaderSize);
    package.insert(package.end(), image.begin(), image.end());
    return true;
}

FwToolResult DownloadSignedMPISP(const FwToolContext& ctx) {
    Reporter out(ctx);
    if (!SigningReady(ctx, out)) return out.Done(false);
    std::vector<uint8_t> body, package;
    if (!ReadSource(out, "MPISP7093.bin", kSignedMpispBody, body)) return out.Done(false);
    if (!BuildSignedPackage(kPackageMpisp, body, package)) {
        SignFailed(out);
        return out.Done(false);
    }
    OpenedPort port(ctx);
    if (!port.ok()) return out.Done(false);
    uint8_t reply[kFlashIdReplySize];
    const SignedLoad load{"MPISP", kSignedLoadAddress, nullptr, "Active MPISP command fail"};
    if (!SendAndStart(port, out, load, package, reply)) return out.Done(false);
    const bool running = reply[kFlashIdFwStateByte] == kFwMpisp;
    out.Show(running ? "Now it's MPISP" : "Error: it's not MPISP");
    port.Close();
    SaveForLinuxTool(out, "Vavira_MPISP.bin", package.data(), package.size());
    return out.Done(running && reply[kFlashIdSecureStatusByte] == 0);
}

FwToolResult OnButtonDLDramSet(const FwToolContext& ctx) {
    Reporter out(ctx);
    if (!SigningReady(ctx, out)) return out.Done(false);
    std::vector<uint8_t> body, package;
    if (!ReadSource(out, "DRAMSET7093.bin", kSignedDramSetBody, body)) return out.Done(false);
    if (!BuildSignedPackage(kPackageDramSet, body, package)) {
        SignFailed(out);
        return out.Done(false);
    }
    OpenedPort port(ctx);
    if (!port.ok()) return out.Done(false);
    uint8_t reply[kFlashIdReplySize];
    const SignedLoad load{"DramSet", kSignedLoadAddress, nullptr, "Active DramSet command fail"};
    if (!SendAndStart(port, out, load, package, reply)) return out.Done(false);
    const bool taken = reply[kFlashIdSecureStatusByte] == 0;
    if (taken) out.Show("Download DramSet Success");
    port.Close();
    SaveForLinuxTool(out, "Vavira_Dramset.bin", package.data(), package.size());
    return out.Done(taken);
}

FwToolResult OnButtonDLPretest(const FwToolContext& ctx) {
    Reporter out(ctx);
    if (!SigningReady(ctx, out)) return out.Done(false);
    std::vector<uint8_t> record(kCodeKeyRecordSize, 0);
    if (ctx.fillDriveParamBlock) ctx.fillDriveParamBlock(record.data());
    std::vector<uint8_t> boot, pretest, package;
    if (!ReadSource(out, "BootISP7093.bin", kBootIspSize, boot)) return out.Done(false);
    uint8_t id[32] = {};
    if (ctx.fillSignatureId) {
        ctx.fillSignatureId(id);
    } else {
        FillSignatureId(id);
    }
    if (!SignBootIspImage(boot, id)) {
        SignFailed(out);
        return out.Done(false);
    }
    if (!ReadSource(out, "PTEST7093.bin", kSignedPretestBody, pretest)) return out.Done(false);
    if (!BuildSignedPackage(kPackagePretest, PretestBody(pretest, boot), package)) {
        SignFailed(out);
        return out.Done(false);
    }
    OpenedPort port(ctx);
    if (!port.ok()) return out.Done(false);
    uint8_t reply[kFlashIdReplySize];
    const SignedLoad load{"Pretest", kSignedLoadAddress, record.data(),
                          "Active MPISP command fail"};
    if (!SendAndStart(port, out, load, package, reply)) return out.Done(false);
    const bool taken = reply[kFlashIdSecureStatusByte] == 0;
    if (taken) out.Show("Download Pretest Success");
    port.Close();
    SaveForLinuxTool(out, "Vavira_Pretest.bin", package.data(), package.size());
    SaveForLinuxTool(out, "Vavira_PretestHeader.bin", record.data(), kPretestHeaderFileBytes);
    return out.Done(taken);
}

FwToolResult DownloadSignedISP(const FwToolContext& ctx) {
    Reporter out(ctx);
    if (!SigningReady(ctx, out)) return out.Done(false);
    std::vector<uint8_t> image, package;
    if (!ReadSource(out, "ISP7093.bin", kSignedIspBody, image)) return out.Done(false);
    if (!BuildSignedIspPackage(image, package)) {
        SignFailed(out);
        return out.Done(false);
    }
    OpenedPort port(ctx);
    if (!port.ok()) return out.Done(false);
    uint8_t reply[kFlashIdReplySize];
    const SignedLoad load{"ISP", kSignedIspAddress, nullptr, "Active ISP command fail"};
    if (!SendAndStart(port, out, load, package, reply)) return out.Done(false);
    const bool taken = reply[kFlashIdSecureStatusByte] == 0;
    CmdStatus status{};
    if (!ResetCPUReadStatus(&status, port.handle(), port.mode())) {
        out.Show("Reset CPU command fail");
    }
    VendorWait(kIspResetPauseMs);
    const bool isp = ReadFwState(port) == kFwIsp;
    out.Show(isp ? "Now it's ISP" : "Not ISP fail");
    port.Close();
    SaveForLinuxTool(out, "Vavira_ISP.bin", package.data(), package.size());
    return out.Done(taken && isp);
}

}  // namespace fwtools
