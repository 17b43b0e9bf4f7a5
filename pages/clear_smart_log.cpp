/*
 * Names the day's log file, formats each row as one fixed-width line and appends it under a
 * running number. Open comes first, since the other calls use the path it sets, then LoadCounter,
 * so that numbering goes on from the rows already in the file. One mutex covers the counter and
 * the file work; WriteHeaderLocked expects its caller to hold it.
 */
#include "pages/clear_smart_log.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/fs.h"

namespace clearsmart {

namespace {

const char* ResultText(uint32_t result) {
    switch (result) {
        case kPass:
            return "Pass";
        case kFail:
            return "Fail";
        default:
            return "----";
    }
}

// Text padded with blanks to width (never cut: the fields are bounded already).
std::string Padded(const char* text, size_t width) {
    std::string s(text);
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

}  // namespace

std::string LogFileName(int year, int month, int day) {
    char name[64];
    std::snprintf(name, sizeof name, "%04d%02d%02d_ClearSmart.txt", year, month, day);
    return name;
}

std::string FormatLogRow(const LogRow& row) {
    // Each result field keeps its column under the header: the text between
    // two blanks before and the blanks after.
    static constexpr const char* kBefore[kStepCount] = {"  ", "  ", "  ", "  ", "  ", "  ", ""};
    static constexpr const char* kAfter[kStepCount] = {
        "      ", "      ", "   ", "         ", "            ", "                ", "\r\n",
    };
    char head[32];
    // The number fills the first six characters, which LoadCounter reads back. Only the low byte
    // of the port is shown: 0x0102 prints as 000002.
    std::snprintf(head, sizeof head, "%06u  %06u  ", row.number, row.port & 0xFFu);
    std::string line = head;
    char model[sizeof row.modelName];
    std::snprintf(model, sizeof model, "%s", row.modelName);
    char serial[sizeof row.serialNumber];
    std::snprintf(serial, sizeof serial, "%s", row.serialNumber);
    line += Padded(model, 40);
    line += Padded(serial, 20);
    for (int i = 0; i < kStepCount; ++i) {
        line += kBefore[i];
        line += ResultText(row.results[i]);
        line += kAfter[i];
    }
    return line;
}

void DailyLog::Open(int year, int month, int day) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string folder = platform::fs::ProgramFolder() + "\\Log file";
    if (!platform::fs::IsDirectory(folder)) platform::fs::CreateDirectories(folder);
    path_ = folder + "\\" + LogFileName(year, month, day);
    counter_ = 0;
}

int DailyLog::counter() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counter_;
}

bool DailyLog::WriteHeader() {
    std::lock_guard<std::mutex> lock(mutex_);
    return WriteHeaderLocked();
}

bool DailyLog::WriteHeaderLocked() {
    if (FILE* existing = platform::fs::OpenFile(path_, "rb")) {
        std::fclose(existing);
        return true;
    }
    // Binary mode keeps the line end as written; text mode on Windows would add a second carriage
    // return.
    if (FILE* f = platform::fs::OpenFile(path_, "ab")) {
        std::fputs(kLogHeader, f);
        std::fclose(f);
    }
    return false;
}

bool DailyLog::LoadCounter() {
    std::lock_guard<std::mutex> lock(mutex_);
    counter_ = 0;
    if (!WriteHeaderLocked()) {
        // A new file holds the header only; one that could not be made is said by the caller.
        return platform::fs::Exists(path_);
    }
    std::ifstream in(platform::fs::MapPath(path_), std::ios::binary);
    if (!in) return false;
    std::string line;
    bool pastHeader = false;
    while (std::getline(in, line)) {
        if (!pastHeader) {
            // Lines up to the first one holding this word count as header, so kLogHeader must keep
            // the word or no row would be counted.
            pastHeader = line.find("SecurityLock") != std::string::npos;
            continue;
        }
        // The row number is the line's first six characters.
        const int number = std::atoi(line.substr(0, 6).c_str());
        // The largest number wins, not the last: rows 1, 3, 2 give 3. A line without leading
        // digits reads as 0 and changes nothing.
        if (number > counter_) counter_ = number;
    }
    return true;
}

bool DailyLog::AppendRow(LogRow& row) {
    std::lock_guard<std::mutex> lock(mutex_);
    WriteHeaderLocked();
    // The number is spent even if the write below fails; the next row gets a fresh one.
    row.number = static_cast<uint32_t>(++counter_);
    FILE* f = platform::fs::OpenFile(path_, "ab");
    if (f == nullptr) return false;
    const std::string line = FormatLogRow(row);
    const bool written = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    // Closing flushes what fwrite buffered, so a failed close is a failed write. It stands first
    // so that a short write still closes the file.
    return std::fclose(f) == 0 && written;
}

}  // namespace clearsmart
