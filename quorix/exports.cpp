// The exports only forward to their bodies; nothing may escape them.
#include "quorix/info.h"
#include "quorix/isp.h"
#include "quorix/package.h"
#include "quorix/quorix.h"
#include "quorix/unlock.h"

namespace {

// Nothing may be thrown across the C boundary: an allocation that fails
// inside a body reports as "no memory" (keyed operations) or failure (queries).
template <typename Body>
int Guard(int onFailure, Body body) noexcept {
    try {
        return body();
    } catch (...) {
        return onFailure;
    }
}

}  // namespace

extern "C" {

int _Get_Quorix_Version(int version[4]) {
    return Guard(0, [&] { return quorix::GetLibraryVersion(version); });
}

int _Get_Quorix_Project_Name(char* buffer, int* length) {
    return Guard(0, [&] { return quorix::GetProjectName(buffer, length); });
}

int _Quorix_Decrypt_Frame_Image(const char* packagePath) {
    return Guard(QUORIX_NO_MEMORY, [&] { return quorix::DecryptFrameImage(packagePath); });
}

int _Quorix_Verify_ISP(const unsigned char* ispBin) {
    return Guard(QUORIX_NO_MEMORY, [&] { return quorix::Verify_ISP(ispBin); });
}

int _Quorix_RSA_ISP(unsigned char* image, unsigned length, const char* pem, int pemLength) {
    return Guard(QUORIX_NO_MEMORY, [&] { return quorix::RSA_ISP(image, length, pem, pemLength); });
}

int _Quorix_RSA_Unlock(unsigned char* buffer, const char* pem, int pemLength) {
    return Guard(QUORIX_NO_MEMORY, [&] { return quorix::RSA_Unlock(buffer, pem, pemLength); });
}

int _Quorix_Gen_SK_MAP(unsigned char* map, const char* pem, int pemLength) {
    return Guard(QUORIX_NO_MEMORY, [&] { return quorix::RSA_Gen_SK_MAP(map, pem, pemLength); });
}

int _Get_Quorix_TCG_Status(void) {
    return Guard(0, [] { return quorix::Do_Get_Quorix_TCG_Status(); });
}

}  // extern "C"
