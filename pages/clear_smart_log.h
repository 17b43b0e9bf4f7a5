// The Clear SMART tool's daily log: "<program folder>\Log file\YYYYMMDD_ClearSmart.txt",
// a header line, then one fixed-width row per drive served. Rows are numbered
// on from the largest number already in the day's file, so a second start of
// the tool on the same day continues the count. Several port workers append
// at once: the number and the row are taken under one lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace clearsmart {

// Step results of a row.
enum StepResult : uint32_t { kNotRun = 0, kPass = 1, kFail = 2 };

// The seven steps of a row, in column order.
enum Step : int {
    kStepClearSmart = 0,
    kStepResetCpu,
    kStepSetMid,
    kStepSecurityLock,
    kStepCheckSecurityLock,
    kStepDownloadMicroCode,
    kStepResult,
    kStepCount,
};

struct LogRow {
    uint32_t number = 0;
    uint32_t port = 0;        // the port in the low byte
    char modelName[41] = {};  // IDENTIFY words 27-46
    char serialNumber[21] = {};
    uint32_t results[kStepCount] = {};
};

inline constexpr const char* kLogHeader =
    "  No.    Port.    ModelName                             SerialNumber        ClearSmart     "
    "ResetCPU    SetMID   SecurityLock  CheckSecurityLock  DownloadMicrocode   Result  \r\n";

// "%04d%02d%02d_ClearSmart.txt" of a date.
std::string LogFileName(int year, int month, int day);
// One row's line, "\r\n" at its end.
std::string FormatLogRow(const LogRow& row);

class DailyLog {
  public:
    // The log of the given day in "<program folder>\Log file" (made when
    // missing); the path is kept for the log's life. Counter 0.
    void Open(int year, int month, int day);
    // Ensures the header and reads the counter back from the day's file: the
    // largest row number below the header line. False when the file cannot
    // be opened (the counter stays 0).
    bool LoadCounter();
    // Ensures the header: false when the file had to be made (or could not be).
    bool WriteHeader();
    // Gives the row the next number and appends it, both under the lock.
    // False when the row could not be written.
    bool AppendRow(LogRow& row);

    const std::string& path() const { return path_; }
    int counter() const;

  private:
    bool WriteHeaderLocked();

    std::string path_;
    int counter_ = 0;
    mutable std::mutex mutex_;
};

}  // namespace clearsmart
