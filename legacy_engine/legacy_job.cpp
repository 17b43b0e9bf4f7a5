/*
 * Fills, resets and empties the job record that one port's run works from. A job is filled from a
 * port record in one of two ways: a short fill takes the drive handle and the identity-update
 * settings, while the full one assigns the whole port part and then swaps the shared image
 * pointers for copies. Both end by clearing the process-wide no-device flag. The report part is
 * reset separately and must follow a fill, since it takes its serial number and identity text from
 * the port part.
 */
#include "legacy_engine/legacy_job.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "devio/drive_scan.h"
#include "state/legacy_state.h"
#include "state/setting_flags.h"

namespace {

// Clears the field with fill and copies the zero-terminated text into it;
// a text that fills the field is cut so that its last byte stays free.
template <size_t N>
void CopyTextField(char (&field)[N], const char (&text)[N], char fill) {
    // Bytes after the terminator keep the fill: "AB1" in a nine-byte, blank-filled field gives
    // three characters, a zero and five blanks. As the field is cleared first, text must not be
    // that same field.
    std::memset(field, fill, N);
    const size_t length = strnlen(text, N - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

// The job's own copy of an image: size bytes, of which the first `have` come
// from the source; nothing when the source holds none.
LegacyImage CopyImage(const LegacyImage& source, uint32_t size, uint32_t have) {
    if (!source || size == 0) return nullptr;
    // make_shared zeroes the new array, so whatever lies past the copied bytes reads as zero.
    LegacyImage copy = std::make_shared<uint8_t[]>(size);
    std::memcpy(copy.get(), source.get(), std::min(size, have));
    return copy;
}

bool ChipHasExtraImage() {
    return g_ChipCode == 2423 || g_ChipCode == 2424;
}

}  // namespace

void VRXTest7081::InitFromScanRecord(const CIDUpdatePortRecord& record, uint32_t port) {
    // Ports count from 1 and rows from 0, so port must not be 0: the unsigned subtraction would
    // wrap.
    PortIndex = port - 1;
    DriveHandle = record.DriveHandle;
    UsbMode = 0;
    UsbPipeIn = nullptr;
    UsbPipeOut = nullptr;
    UsbPipeMode = 0;
    UsbEndpointIn = 0;
    UsbEndpointOut = 0;
    IspUpdateMode = record.IspUpdateMode;
    std::copy(std::begin(record.UpdateItems), std::end(record.UpdateItems), UpdateItems);
    CopyTextField(SerialNumber, record.SerialNumber, '\0');
    CopyTextField(ModelName, record.ModelName, '\0');
    CopyTextField(VendorText, record.VendorText, '\0');
    CopyTextField(FirmwareVersion, record.FirmwareVersion, ' ');
    SnMethod = record.SnMethod;
    std::memcpy(CidBytes, record.CidBytes, sizeof CidBytes);
    g_LegacyNoDevice = 0;
}

void VRXTest7081::InitFromScanRecordEx(const CIDUpdatePortRecord& record, uint32_t port) {
    // This assignment makes the image pointers share the record's buffers. Each of them is reset
    // or replaced below, so the job ends up sharing none.
    static_cast<CIDUpdatePortRecord&>(*this) = record;
    PortIndex = port - 1;
    CopyTextField(SerialNumber, record.SerialNumber, '\0');
    CopyTextField(ModelName, record.ModelName, '\0');
    CopyTextField(VendorText, record.VendorText, '\0');
    CopyTextField(FirmwareVersion, record.FirmwareVersion, ' ');
    CopyTextField(IdentityText9b, record.IdentityText9b, ' ');
    CopyTextField(IdentityText33, record.IdentityText33, '\0');
    if (record.QcOption3 == 0) std::memset(IdTableTemplate, 0, sizeof IdTableTemplate);
    StatusText[sizeof StatusText - 1] = '\0';

    DramImage.reset();
    DramImageSize = 0;
    IspUpdateMode = 0;
    PretestImage.reset();
    PretestImageSize = 0;
    TesterUpdated = 0;

    MpImage = CopyImage(record.MpImage, record.MpImageSize, record.MpImageSize);
    MpImageSize = MpImage ? record.MpImageSize : 0;
    IspImage = CopyImage(record.IspImage, record.IspImageSize, record.IspImageSize);
    IspImageSize = IspImage ? record.IspImageSize : 0;
    ExtraImage = ChipHasExtraImage()
                     ? CopyImage(record.ExtraImage, record.ExtraImageSize, record.ExtraImageSize)
                     : nullptr;
    ExtraImageSize = ExtraImage ? record.ExtraImageSize : 0;

    TesterImage1.reset();
    TesterImage2.reset();
    if (g_LegacyUpdateTester != 0) {
        // The buffers have the tester kind's sizes; only what the record
        // holds is copied into them.
        constexpr uint32_t kSmallEeprom = 6144;
        constexpr uint32_t kLargeEeprom = 8192;
        constexpr uint32_t kSdImage = 128 * 1024;
        // A capacity left at 0 makes CopyImage return null, so that tester kind gets no such
        // image.
        uint32_t capacity1 = 0, capacity2 = 0;
        switch (g_TesterType.load()) {
            case kTesterFixture:
                capacity1 = kSmallEeprom;
                capacity2 = kSdImage;
                break;
            case kTesterGenesys:
                capacity2 = kSdImage;
                break;
            default:
                capacity1 = kLargeEeprom;
                break;
        }
        // With a capacity of 8192, a 5000-byte image gets an 8192-byte buffer and a length of
        // 5000; a 10000-byte one is cut to 8192 in both.
        TesterImage1 = CopyImage(record.TesterImage1, capacity1, record.TesterImage1Size);
        TesterImage2 = CopyImage(record.TesterImage2, capacity2, record.TesterImage2Size);
        // The update works over these lengths: never beyond the job's buffers.
        TesterImage1Size = TesterImage1 ? std::min(record.TesterImage1Size, capacity1) : 0;
        TesterImage2Size = TesterImage2 ? std::min(record.TesterImage2Size, capacity2) : 0;
    }
    g_LegacyNoDevice = 0;
}

// Only the pointers are dropped; the size fields keep their values, so test the pointer to learn
// whether an image is still held.
int VRXTest7081::FreeImageBuffers() {
    IspImage.reset();
    MpImage.reset();
    if (ChipHasExtraImage()) ExtraImage.reset();
    PretestImage.reset();
    if (g_LegacyUpdateTester != 0) {
        TesterImage1.reset();
        TesterImage2.reset();
    }
    DramImage.reset();
    return 1;
}

void VRXTest7081::ResetReportRecord() {
    // The cast limits the assignment to the report part; the port and run parts stay as they are.
    static_cast<LegacyReportPart&>(*this) = LegacyReportPart{};
    StartTime = GetPortLocalTime();
    std::memcpy(ReportSerial, SerialNumber, 20);
    ReportSerial[20] = '\0';
    std::memcpy(ReportIdentity, IdentityText16, sizeof ReportIdentity);
}

void SetPortStatusText7081(VRXTest7081* job, const char* text) {
    std::snprintf(job->StatusText, sizeof job->StatusText, "%s", text);
    // Without a status column or a list the text is still kept in the job.
    if (StatusColumnIndex >= 1 && job->ListCtrl != nullptr) {
        job->ListCtrl->Status(static_cast<int>(job->PortIndex) + 1, job->StatusText,
                              kLegacyStatusColor);
    }
}
