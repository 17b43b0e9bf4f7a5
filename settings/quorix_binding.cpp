/*
 * Loads the Quorix and signing libraries, binds their exports to global function pointers and
 * reads the key files that go with them. RunSecurityStartup is the full path: Quorix library,
 * private key, package decryption, ISP check and, on request, the signing library with its key
 * pair. PrepareQuorixForBuild fills in only the library and the private key. The handles, pointers
 * and key buffers are globals, so a load must come before the calls that use them. Loaders return
 * 1 for success, but the binders return 0 for success or the position of the missing export.
 */
#include "settings/quorix_binding.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "devio/shared_helpers.h"
#include "platform/debug.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "settings/package_faults.h"
#include "settings/settings_util.h"
#include "ui/prompter.h"

platform::dynlib::Handle g_hQuorixDll = nullptr;
QuorixVersionFn _Get_Quorix_Version = nullptr;
QuorixProjectNameFn _Get_Quorix_Project_Name = nullptr;
QuorixDecryptFrameImageFn _Quorix_Decrypt_Frame_Image = nullptr;
QuorixVerifyIspFn _Quorix_Verify_ISP = nullptr;
QuorixRsaIspFn _Quorix_RSA_ISP = nullptr;
QuorixRsaUnlockFn _Quorix_RSA_Unlock = nullptr;
QuorixGenSkMapFn _Quorix_Gen_SK_MAP = nullptr;
// An empty first byte means that no key is loaded; PrepareQuorixForBuild tests just that byte.
char g_PrivateKeyPem[kPrivateKeyPemSize] = {};

platform::dynlib::Handle g_hSigningDll = nullptr;
SigningImportPrivateKeyFn Import_PrivateKey = nullptr;
SigningDestroyKeyPairFn Destory_Private_Public_Keypair = nullptr;
SigningSignHashFn Sign_Hash = nullptr;
uint8_t g_RSAPublicKeyBin[kRsaKeyBinSize] = {};
uint8_t g_RSAPrivateKeyBin[kRsaKeyBinSize] = {};

namespace {

constexpr unsigned kWarningBox = ui::MB_OK | ui::MB_ICONWARNING;

// One bound export: its plain name, where the pointer goes and the debug line
// that names it when it is missing.
struct ExportSlot {
    const char* name;
    void** pointer;
    const char* missingLine;
};

// Lets one table hold pointers of different function types by viewing each as a void*. This relies
// on function and data pointers having the same size and form, as they do on Windows.
template <typename Fn>
void** Slot(Fn& pointer) {
    return reinterpret_cast<void**>(&pointer);
}

// Binds in table order; the position of the first missing export, or 0.
template <size_t N>
int BindInOrder(platform::dynlib::Handle module, const ExportSlot (&exportSlots)[N]) {
    for (size_t i = 0; i < N; ++i) {
        void* symbol = platform::dynlib::BindExport(module, exportSlots[i].name);
        if (symbol == nullptr) {
            platform::debug::OutputDebugString(exportSlots[i].missingLine);
            // Counted from 1 so that 0 stays free for success: if the third export is missing the
            // result is 3, the first two pointers are bound and the later ones are untouched.
            return static_cast<int>(i + 1);
        }
        *exportSlots[i].pointer = symbol;
    }
    return 0;
}

using settings_util::Format;

}  // namespace

int BindQuorixExports(platform::dynlib::Handle module) {
    // The order is part of the error report, because the position appears as the error code: a
    // missing Quorix_Verify_ISP gives 4. Inserting or moving a row changes the codes users see.
    const ExportSlot exportSlots[] = {
        {"Get_Quorix_Version", Slot(_Get_Quorix_Version), "Null dll_Get_Quorix_Version\n"},
        {"Get_Quorix_Project_Name", Slot(_Get_Quorix_Project_Name),
         "Null dll_GET_QUORIX_PROJECT_NAME\n"},
        {"Quorix_Decrypt_Frame_Image", Slot(_Quorix_Decrypt_Frame_Image),
         "Null dll_QUORIX_DECRYPT_FRAME_IMAGE\n"},
        {"Quorix_Verify_ISP", Slot(_Quorix_Verify_ISP), "Null dll_QUORIX_VERIFY_ISP\n"},
        {"Quorix_RSA_ISP", Slot(_Quorix_RSA_ISP), "Null dll_QUORIX_RSA_ISP\n"},
        {"Quorix_RSA_Unlock", Slot(_Quorix_RSA_Unlock), "Null dll_Do_Quorix_RSA_Unlock\n"},
        {"Quorix_Gen_SK_MAP", Slot(_Quorix_Gen_SK_MAP), "Null dll_Quorix_Gen_SK_MAP\n"},
    };
    return BindInOrder(module, exportSlots);
}

// Once the library is unloaded these addresses point at nothing. The null tests in VerifyISPImage,
// LoadSecurityPackage and QuorixVersionText depend on the pointers being reset.
void ClearQuorixExports() {
    _Get_Quorix_Version = nullptr;
    _Get_Quorix_Project_Name = nullptr;
    _Quorix_Decrypt_Frame_Image = nullptr;
    _Quorix_Verify_ISP = nullptr;
    _Quorix_RSA_ISP = nullptr;
    _Quorix_RSA_Unlock = nullptr;
    _Quorix_Gen_SK_MAP = nullptr;
}

// The forwarder the window's load calls.
static int LoadQuorixApi(platform::dynlib::Handle module) {
    return BindQuorixExports(module);
}

// Loads a library by its Windows name and binds it: "<what> fail,Error
// Code=%d" with the system error when it does not load, "<what> API
// fail,Error Code=%d" with the missing export's position. 1 or 0.
static int LoadAndBind(const std::string& path, int (*bind)(platform::dynlib::Handle),
                       const char* what, const char* apiWhat, const char* caption, unsigned icon,
                       platform::dynlib::Handle& handle) {
    handle = platform::dynlib::LoadLibrary(path);
    if (handle == nullptr) {
        // Fetched before anything else runs, since the trace and message calls could replace the
        // last system error.
        const uint32_t error = platform::GetLastError();
        TraceLog("[%s]: %s", what, platform::dynlib::LastLoadError().c_str());
        ui::MessageBox(Format("%s fail,Error Code=%d", what, static_cast<int>(error)), caption,
                       icon);
        return 0;
    }
    const int missing = bind(handle);
    // The handle stays set and the library loaded here, along with the exports bound so far;
    // releasing them is left to the matching Free function.
    if (missing != 0) {
        ui::MessageBox(Format("%s API fail,Error Code=%d", apiWhat, missing), caption, icon);
        return 0;
    }
    return 1;
}

int LoadQuorixDll() {
    return LoadAndBind(platform::fs::ProgramFolder() + "\\Quorix\\Quorix.dll", LoadQuorixApi,
                       "Load Quorix DLL", "Load Quorix DLL", "WARNNING", kWarningBox, g_hQuorixDll);
}

void FreeQuorixDll() {
    // The test lets this be called when nothing was loaded, or twice in a row.
    if (g_hQuorixDll != nullptr) platform::dynlib::FreeLibrary(g_hQuorixDll);
    g_hQuorixDll = nullptr;
    ClearQuorixExports();
}

int LoadQuorixKeyFile(char* buffer, int which) {
    const std::string path = platform::fs::ProgramFolder() +
                             (which == 0 ? "\\Quorix\\private.pem" : "\\Quorix\\public.crt");
    // This many bytes are cleared and may be filled, so the caller's buffer must hold
    // kPrivateKeyPemSize bytes for which 0 and 1024 for any other value.
    const uint32_t limit = which == 0 ? kPrivateKeyPemSize : 1024;
    std::memset(buffer, 0, limit);
    if (ReadWholeFile(path.c_str(), buffer, limit) < 0) {
        // Wipes whatever a failed read may have left, so the private key buffer counts as empty
        // and PrepareQuorixForBuild will try the file again.
        std::memset(buffer, 0, limit);
        ui::MessageBox(Format("Cannot Open %s", path.c_str()), "WARNNING", kWarningBox);
        return 0;
    }
    return 1;
}

int VerifyISPImage() {
    // Zero-filled, so that nothing of an earlier use stands behind a short file.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kIspVerifyBufferSize]());
    if (!buffer) {
        ui::MessageBox("Can't allocate memory to verify ISP bin", "WARNNING", kWarningBox);
        return 0;
    }
    char path[520];
    std::snprintf(path, sizeof path, "%s%sOriginalFW\\%s", platform::fs::ProgramFolder().c_str(),
                  "\\Firmware\\7093\\", "ISP7093.bin");
    // The check reads a whole raw ISP file: a shorter one would be judged on
    // the zeros behind it.
    const int read = ReadWholeFile(path, buffer.get(), kIspVerifyBufferSize);
    // The cast keeps the comparison signed, so a negative result from a failed read also counts as
    // too short.
    if (read < static_cast<int>(kRawIspFileSize)) {
        ui::MessageBox(Format("Cannot Open %s", path), "WARNNING", kWarningBox);
        return 0;
    }
    // An unbound export fails without a message box, unlike the other failures here.
    if (_Quorix_Verify_ISP == nullptr) return 0;
    // The library reports success as 0, the reverse of this function's own result.
    const int status = _Quorix_Verify_ISP(buffer.get());
    if (status != 0) {
        ui::MessageBox(Format("Your ISP bin is not valid(status = 0x%X)", status), "WARNNING",
                       kWarningBox);
        return 0;
    }
    return 1;
}

int LoadSecurityPackage() {
    // Each step runs only if the one before it passed: private key, package, then the ISP image,
    // whose verdict becomes the result.
    if (!LoadQuorixKeyFile(g_PrivateKeyPem, 0)) return 0;
    char path[520];
    std::snprintf(path, sizeof path, "%s%s", platform::fs::ProgramFolder().c_str(),
                  "\\Package.pkg");
    if (_Quorix_Decrypt_Frame_Image == nullptr) return 0;
    // Quorix takes a real path; the program folder is one already.
    const int status = _Quorix_Decrypt_Frame_Image(platform::fs::MapPath(path).c_str());
    if (status != 0) {
        char text[128];
        std::snprintf(text, sizeof text, "Quorix Decrypt Image is not valid(status = 0x%X)",
                      status);
        // The status alone does not say which check or file failed.
        std::string message = text;
        const std::string cause = PackageFaultCause(path, platform::fs::ProgramFolder(), status);
        if (!cause.empty()) message += "\n" + cause;
        ui::MessageBox(message, "WARNNING", kWarningBox);
        return 0;
    }
    return VerifyISPImage();
}

std::string QuorixVersionText() {
    int version[4] = {};
    if (_Get_Quorix_Version == nullptr || _Get_Quorix_Version(version) == 0) return {};
    return Format("V%d.%d.%d.%d", version[0], version[1], version[2], version[3]);
}

// Stops at the first failure with 0 and undoes nothing: libraries already loaded stay so until
// their Free functions are called. A nonzero vavira adds the signing library and its keys.
int RunSecurityStartup(int vavira) {
    g_hQuorixDll = nullptr;
    if (!LoadQuorixDll()) return 0;
    if (!LoadSecurityPackage()) return 0;
    if (vavira) {
        if (!LoadSigningDll()) return 0;
        // LoadRSAKeyPair leaves a buffer untouched when its file fails, so clearing first keeps
        // keys of an earlier run from remaining.
        std::memset(g_RSAPublicKeyBin, 0, sizeof g_RSAPublicKeyBin);
        std::memset(g_RSAPrivateKeyBin, 0, sizeof g_RSAPrivateKeyBin);
        if (!LoadRSAKeyPair(0, g_RSAPublicKeyBin, g_RSAPrivateKeyBin)) return 0;
        // Takes the private key first, the reverse of LoadRSAKeyPair's order, and returns 0 for
        // success. The pointer needs no null test, as LoadSigningDll has succeeded only if it was
        // bound.
        if (Import_PrivateKey(g_RSAPrivateKeyBin, g_RSAPublicKeyBin) != 0) {
            ui::MessageBox("Import private fail!", "Error", ui::MB_OK | ui::MB_ICONERROR);
            return 0;
        }
    }
    return 1;
}

int PrepareQuorixForBuild() {
    // Loads only what is absent, so after a successful startup neither the library nor the key
    // file is read again.
    if (g_hQuorixDll == nullptr && !LoadQuorixDll()) return 0;
    if (g_PrivateKeyPem[0] == '\0' && !LoadQuorixKeyFile(g_PrivateKeyPem, 0)) return 0;
    return 1;
}

// --- The outside signing library ---------------------------------------------

int BindSigningDllExports(platform::dynlib::Handle module) {
    // Exports are looked up by these exact strings, so the spelling "Destory" has to match the
    // library. A missing Sign_Hash is reported as 3.
    const ExportSlot exportSlots[] = {
        {"Import_PrivateKey", Slot(Import_PrivateKey), "Null dll_IMPORT_PRIVATEKEY\n"},
        {"Destory_Private_Public_Keypair", Slot(Destory_Private_Public_Keypair),
         "Null dll_DESTORY_PRIVATE_PUBLIC_KEYPAIR\n"},
        {"Sign_Hash", Slot(Sign_Hash), "Null dll_SIGN_HASH\n"},
    };
    return BindInOrder(module, exportSlots);
}

int LoadSigningDllApi(platform::dynlib::Handle module) {
    return BindSigningDllExports(module);
}

int LoadSigningDll() {
    return LoadAndBind(platform::fs::ProgramFolder() + "\\MSSHA256DLL.dll", LoadSigningDllApi,
                       "Load MSSha256 DLL", "Load MSSHA256 DLL", "WARNNING", kWarningBox,
                       g_hSigningDll);
}

void FreeSigningDll() {
    // As with Quorix, the pointers are cleared along with the handle, since their code is gone
    // after the unload.
    if (g_hSigningDll != nullptr) platform::dynlib::FreeLibrary(g_hSigningDll);
    g_hSigningDll = nullptr;
    Import_PrivateKey = nullptr;
    Destory_Private_Public_Keypair = nullptr;
    Sign_Hash = nullptr;
}

int NormalizeKeySet(int set) {
    // Keeps the index into kFolders in range: 0, 1 and 2 pick A, B and C, while -1 or 3 falls back
    // to A.
    return set >= 0 && set <= 2 ? set : 0;
}

int LoadRSAKeyPair(int set, uint8_t publicKey[kRsaKeyBinSize], uint8_t privateKey[kRsaKeyBinSize]) {
    static const char* const kFolders[] = {"\\RSAKey\\A", "\\RSAKey\\B", "\\RSAKey\\C"};
    const std::string folder = platform::fs::ProgramFolder() + kFolders[NormalizeKeySet(set)];
    struct KeyFile {
        const char* name;
        uint8_t* out;
    };
    // The public key is handed out before the private file is read, so after a 0 the two buffers
    // may not belong together; use them only after a 1.
    for (const KeyFile& part :
         {KeyFile{"\\public.bin", publicKey}, KeyFile{"\\private.bin", privateKey}}) {
        const std::string path = folder + part.name;
        // A short key file would leave a zero-padded key that signs nothing
        // anyone can verify: only a whole 256-byte key is taken.
        uint8_t key[kRsaKeyBinSize];
        if (ReadWholeFile(path.c_str(), key, sizeof key) != static_cast<int>(sizeof key)) {
            ui::MessageBox(Format("Cannot Open %s", path.c_str()), "WARNNING", kWarningBox);
            return 0;
        }
        std::memcpy(part.out, key, sizeof key);
    }
    return 1;
}
