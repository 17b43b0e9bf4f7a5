// Quorix is loaded at run time from "\Quorix\Quorix.dll" under the program
// folder and bound by name into process-wide pointers; the start-up security
// sequence then reads the factory key, has Quorix verify and unpack
// "Package.pkg" and check the ISP firmware file. The outside signing library
// "MSSHA256DLL.dll" and its RSA key sets are bound here too.
//
// Everything here is made once on the user-interface thread at start-up and
// only read afterwards (from several threads, without a lock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dynlib.h"

// The exports' types (the same as in quorix/quorix.h, whose function
// declarations carry the names that the pointers below take).
using QuorixVersionFn = int (*)(int version[4]);
using QuorixProjectNameFn = int (*)(char* buffer, int* length);
using QuorixDecryptFrameImageFn = int (*)(const char* packagePath);
using QuorixVerifyIspFn = int (*)(const unsigned char* ispBin);
using QuorixRsaIspFn = int (*)(unsigned char* image, unsigned length, const char* pem,
                               int pemLength);
using QuorixRsaUnlockFn = int (*)(unsigned char* buffer, const char* pem, int pemLength);
using QuorixGenSkMapFn = int (*)(unsigned char* map, const char* pem, int pemLength);

extern platform::dynlib::Handle g_hQuorixDll;
extern QuorixVersionFn _Get_Quorix_Version;
extern QuorixProjectNameFn _Get_Quorix_Project_Name;
extern QuorixDecryptFrameImageFn _Quorix_Decrypt_Frame_Image;
extern QuorixVerifyIspFn _Quorix_Verify_ISP;
extern QuorixRsaIspFn _Quorix_RSA_ISP;
extern QuorixRsaUnlockFn _Quorix_RSA_Unlock;
extern QuorixGenSkMapFn _Quorix_Gen_SK_MAP;

// The factory's PEM private key, zero-filled behind the text; always passed
// with length kPrivateKeyPemSize.
inline constexpr size_t kPrivateKeyPemSize = 2048;
extern char g_PrivateKeyPem[kPrivateKeyPemSize];

// Sizes of the ISP checks.
inline constexpr uint32_t kIspVerifyBufferSize = 789504;
inline constexpr uint32_t kRawIspFileSize = 656384;

// `BindQuorixExports`: binds the seven pointers in order, each by its name as
// written and then with a leading underscore. 0 when all were found; else the
// position (1-7) of the first missing one, after its "Null dll_" debug line.
// Pointers bound before the stop stay bound.
int BindQuorixExports(platform::dynlib::Handle module);
// Sets the seven pointers to null.
void ClearQuorixExports();

// `LoadQuorixDll`: loads and binds, with the "WARNNING" box on failure. 1 or 0.
int LoadQuorixDll();
// Frees the library when it is loaded and clears the pointers.
void FreeQuorixDll();

// `LoadQuorixKeyFile`: which 0 reads "\Quorix\private.pem" (at most 2048
// bytes), any other "\Quorix\public.crt" (at most 1024) into buffer, zeroed
// first. 1, or 0 after "Cannot Open %s".
int LoadQuorixKeyFile(char* buffer, int which);

// `VerifyISPImage`: "\Firmware\7093\OriginalFW\ISP7093.bin" through
// `_Quorix_Verify_ISP`. 1, or 0 after its box.
int VerifyISPImage();

// `LoadSecurityPackage`: key file, package, ISP check. 1, or 0 after the
// first failure's box.
int LoadSecurityPackage();

// "V%d.%d.%d.%d" of the bound version query; empty when it answers 0.
std::string QuorixVersionText();

// The start-up of the top-level window as far as security goes: loads and
// binds Quorix, runs `LoadSecurityPackage`, and with [OPTION] Vavira loads the
// signing library and imports key set A. 1 when the window may go on; 0 when
// it must close (the reason was shown).
int RunSecurityStartup(int vavira);

// The pieces of that start-up that a firmware-set build needs without a
// window: Quorix bound and the private key read. 1, or 0 after the box.
int PrepareQuorixForBuild();

// --- The outside signing library and its key sets ---------------------------

using SigningImportPrivateKeyFn = int (*)(const unsigned char* privateKey256,
                                          const unsigned char* publicKey256);
using SigningDestroyKeyPairFn = int (*)();
using SigningSignHashFn = int (*)(const unsigned char* digest32, unsigned char* signature256);

extern platform::dynlib::Handle g_hSigningDll;
extern SigningImportPrivateKeyFn Import_PrivateKey;
extern SigningDestroyKeyPairFn Destory_Private_Public_Keypair;
extern SigningSignHashFn Sign_Hash;

inline constexpr size_t kRsaKeyBinSize = 256;
extern uint8_t g_RSAPublicKeyBin[kRsaKeyBinSize];
extern uint8_t g_RSAPrivateKeyBin[kRsaKeyBinSize];

// `BindSigningDllExports`: "Import_PrivateKey", "Destory_Private_Public_Keypair",
// "Sign_Hash" in that order. 0, or the position (1-3) of the first missing one.
int BindSigningDllExports(platform::dynlib::Handle module);
// `LoadSigningDllApi`: the forwarder the start-up calls.
int LoadSigningDllApi(platform::dynlib::Handle module);
// Loads "\MSSHA256DLL.dll" and binds it. 1, or 0 after its box.
int LoadSigningDll();
void FreeSigningDll();

// The key-set folder of a configuration's [Others] PublicKey: 0 "A", 1 "B",
// 2 "C"; any other value reads set A.
int NormalizeKeySet(int set);
// `LoadRSAKeyPair`: "\RSAKey\<A|B|C>\public.bin" and "private.bin", exactly
// 256 bytes each. 1, or 0 after "Cannot Open %s".
int LoadRSAKeyPair(int set, uint8_t publicKey[kRsaKeyBinSize], uint8_t privateKey[kRsaKeyBinSize]);
