// What a drive's reliability test (RDT) leaves in the controller, as the
// result pages decode it: the result page (header and fail records), the
// settings and thresholds in the ISP block's system data, the erase-count
// table and the per-die retry tables; and the files made of them under
// "RDT File" in the program folder. Nothing here touches a drive or a widget.
//
// Every count, index and number the drive supplies is bounded here by the
// buffer or table it reaches, so that a damaged page cannot lead a reader
// outside its buffers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/rdt_result.h"

namespace rdt {

inline constexpr uint32_t kCidPageBytes = 2560;    // the page view's read of the ISP block
inline constexpr uint32_t kCidReportBytes = 2048;  // ... and the report's
inline constexpr uint32_t kEraseCountBytes = 65536;
inline constexpr uint32_t kMaxEraseEntries = kEraseCountBytes / 4;
inline constexpr uint32_t kResultBinBytes = 32768;
inline constexpr uint32_t kRetryTableBytes = 9216;
inline constexpr uint32_t kRetryGradesAt = 16;
inline constexpr uint32_t kRetryBlocks = 8192;
inline constexpr uint8_t kSystemDataType = 17;

// ISP-block system data bytes.
namespace cid {
inline constexpr uint32_t kFlags392 = 392;
inline constexpr uint32_t kMt1In = 403;
inline constexpr uint32_t kMt1Delta = 404;
inline constexpr uint32_t kSystemClock = 414;
inline constexpr uint32_t kLdpcClock = 416;
inline constexpr uint32_t kTestDelay = 418;
inline constexpr uint32_t kFlags421 = 421;
inline constexpr uint32_t kFlags425 = 425;
inline constexpr uint32_t kSlcBypass = 430;
inline constexpr uint32_t kTlcBypass = 431;
inline constexpr uint32_t kSlcLoops = 435;
inline constexpr uint32_t kCompareFail = 439;
inline constexpr uint32_t kHours = 440;
inline constexpr uint32_t kTemperature = 441;
inline constexpr uint32_t kEccFail = 445;
inline constexpr uint32_t kEraseFail = 446;
inline constexpr uint32_t kProgramFail = 447;
inline constexpr uint32_t kTlcLoops = 450;
inline constexpr uint32_t kTlcEccBits = 451;
inline constexpr uint32_t kTotalFail = 459;
inline constexpr uint32_t kRetry = 483;  // bit 5
inline constexpr uint32_t kSlcEccBits = 491;
}  // namespace cid

// Start block of the upper region (flash-ID bytes 636-637).
uint32_t StartBlock(const uint8_t* flashId);
uint32_t IspBlock(const uint8_t* flashId);
uint32_t BlockCount(const uint8_t* flashId);
bool IspRunning(const uint8_t* flashId);

inline constexpr const char* kDamagedResultLine = "RDT Fail:  Fail Counts over Page Size";

enum Region : uint8_t { kRegionSlc = 1, kRegionMlc = 2, kRegionTlc = 3 };
// Block below the start block, or error bits strictly between the two
// thresholds: SLC; otherwise the upper region (MLC with IntelL06B).
uint8_t RegionOf(uint32_t block, uint32_t errorBits, uint32_t startBlock, uint32_t slcThreshold,
                 uint32_t tlcThreshold, bool intelL06B);
const char* RegionText(uint8_t region);  // "SLC", "MLC", "TLC"
const char* FailReasonText(uint8_t reason);
// "ECC", "Program", "Erase" for categories 0-2.
const char* CategoryWord(uint8_t category);

// The records of the page in order, their regions decided with the start
// block and the thresholds of the system data (cid, at least 492 bytes).
std::vector<FailRecord> DecodeRecords(const uint8_t* page, uint32_t pageBytes, uint32_t startBlock,
                                      const uint8_t* cid, bool intelL06B);

// The result line of the page for result flags and the temperature
// threshold; notPass tells its colour.
std::string ResultLineText(uint8_t flags, uint8_t temperatureThreshold, bool* notPass);

// The page's settings text (CR LF line ends) from the system data.
std::string PageSettingsText(const uint8_t* cid);

// The report text "<name>.txt": everything the report set says about one
// drive. eraseCounts holds kEraseCountBytes bytes.
struct ReportInput {
    const uint8_t* page = nullptr;
    uint32_t pageBytes = 0;
    const uint8_t* eraseCounts = nullptr;
    const uint8_t* cid = nullptr;  // kCidReportBytes
    uint32_t blockCount = 0;
    uint32_t startBlock = 0;
    bool intelL06B = false;
    bool b27Rdt = false;
};
std::string ReportText(const ReportInput& in);

// The name the files of a drive carry: its serial up to the first blank
// after it, each character a file name cannot hold or that leads out of the
// folder made '_'; "NO_SERIAL" when nothing is left.
std::string FileStem(const std::string& serial);

// Writes "<folder>\<stem>.txt", "<stem>_RDT.bin" (the page, zero-padded to
// 32768 bytes) and "<stem>_RDT_EraseCount.bin". The second bin only when
// the first was written.
enum class SaveResult { kSaved, kTextFailed, kBinFailed, kEraseCountFailed };
SaveResult SaveRDTReport(const std::string& folder, const std::string& stem, const ReportInput& in);

// A retry read that answered with the command block: the firmware lacks it.
bool RetryReplyEchoes(const uint8_t* reply);
uint32_t RetryTotal(const uint8_t* table);
// The rows of one die and plane's table: its heading, then one per block
// with a non-zero grade. Six columns each.
using RetryRow = std::array<std::string, 6>;
std::vector<RetryRow> RetryRows(const uint8_t* table, int channel, int ce, int plane);
std::string RetryInformationText(const std::vector<RetryRow>& rows);
bool IsRetryMaker(uint8_t makerCode);

// The 8-port page's detail text and the two summary files.
struct CidSummary {
    uint8_t eccFail = 0, eraseFail = 0, programFail = 0, totalFail = 0, loops = 0, hours = 0;
};
CidSummary ReadCidSummary(const uint8_t* cid);
std::string EightPortDetailText(const Header& header, const CidSummary& cid);
// passed: the drive's verdict, when its page is whole. EightPortRdtText is
// the summary; EightPortRdtFile the bytes of the RDT result file: one block
// of kEightPortFileBlockBytes (the summary, then zero bytes) as a text-mode
// stream writes it.
inline constexpr size_t kEightPortFileBlockBytes = 512;
std::string EightPortRdtText(const Header& header, const CidSummary& cid, bool passed);
std::string EightPortRdtFile(const Header& header, const CidSummary& cid, bool passed);
// LTS information page: byte 0 non-zero pass, bytes 4-7 run time (tenths),
// "LTS" at 12-14. LtsLine is the summary line; LtsFile the bytes of the LTS
// result file: one block of kLtsFileBlockBytes (the line, then zero bytes)
// as a text-mode stream writes it.
inline constexpr size_t kLtsFileBlockBytes = kEightPortFileBlockBytes;
std::string LtsLine(const uint8_t* lts);
std::string LtsFile(const uint8_t* lts);

}  // namespace rdt
