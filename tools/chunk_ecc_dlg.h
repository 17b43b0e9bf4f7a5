// "Dump Chunk ECC status" (`CDumpChunkECCDlg`): a child of the debug dialog
// that asks the controller for the error-correction status of every chunk
// of a range of blocks and pages on one channel and CE, at every read-retry
// level, and writes the answers as a text table (`ChunkStatusDump`) to a
// file the user names.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "devio/vendor.h"
#include "ui/dialog.h"

class CViewCidDlg;
class QProgressBar;

namespace chunkecc {

// What the flash-ID reply says of the status answer: read-retry levels
// (byte 8), chunks per plane page (4, 8, 16 or 32 by the lowest of bits 0-3
// of byte 43; 0 when none is set) and planes (byte 45 bits 5-7, plus one).
struct Geometry {
    uint32_t retries = 0;
    uint32_t chunks = 0;
    uint32_t planes = 1;
    // (chunks + 1) x planes x retries, rounded up to whole sectors.
    uint32_t TransferBytes() const;
};
Geometry GeometryOf(const uint8_t* flashId);

// The status command of one page on channel and chip enable.
VendorCmdBlock StatusBlock(uint16_t block, uint16_t page, int channel, int ce,
                           uint32_t transferBytes);

// The text of one page: its block line, the chunk header and one line per
// retry level, each line ending in "\r\n".
std::string PageText(uint16_t block, uint16_t page, const Geometry& g, const uint8_t* answer);

}  // namespace chunkecc

class CDumpChunkECCDlg : public ui::Dialog {
  public:
    enum : int {
        IDC_START_BLOCK = 1687,
        IDC_END_BLOCK = 1688,
        IDC_START_PAGE = 1689,
        IDC_END_PAGE = 1690,
        IDC_CHANNEL = 1691,
        IDC_CE = 1692,
        IDC_CHUNK_ECC = 1693,
    };

    explicit CDumpChunkECCDlg(QWidget* parent = nullptr);

    // Set by the opener before the dialog runs.
    CViewCidDlg* owner = nullptr;

    int DoModal();
    bool OnInitDialog();
    // "Chunk ECC": the whole range into the chosen file; the dialog stays open.
    void OnButtonChunkECC();
    int OpenDevice();
    int CloseDevice();
    DriveHandle Handle() const { return handle_; }
    bool OnCancel() override;
    bool Running() const { return running_; }

  private:
    DriveHandle handle_ = INVALID_HANDLE_VALUE;
    QProgressBar* progress_ = nullptr;
    bool running_ = false;
    std::atomic<bool> cancel_{false};
};
