/*
 * Turns the text of a step file into numbered read and write steps and runs one step at a time on
 * an open port. ParseStepFile splits the text into lines and keeps those ParseLine accepts;
 * RunStep then carries a step out in pieces of at most 256 sectors, with cancel checked before
 * each piece and progress reported after it. No state is kept between calls, so the caller holds
 * the list and decides which step comes next.
 */
#include "tools/lba_test.h"

#include <QString>
#include <algorithm>
#include <cctype>
#include <random>

#include "devio/transport.h"
#include "tools/flash_access.h"

namespace lbatest {

namespace {

constexpr uint32_t kSeconds = 30;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// A decimal number that begins at text[at] with a digit.
std::optional<uint64_t> Number(std::string_view text, size_t& at) {
    // The cast matters: std::isdigit is undefined for a negative char, which a byte above 0x7F can
    // be.
    if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) {
        return std::nullopt;
    }
    uint64_t value = 0;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) {
        value = value * 10 + static_cast<uint64_t>(text[at] - '0');
        // Tested after each digit, so value stays below 2^32 before the next multiplication and
        // cannot overflow 64 bits. 4294967295 passes, 4294967296 does not.
        if (value > 0xFFFFFFFFull) return std::nullopt;
        ++at;
    }
    return value;
}

std::optional<LbaStep> ParseLine(std::string_view line) {
    LbaStep step;
    size_t at = line.find("Write");
    if (at != std::string_view::npos) {
        step.write = true;
        at += 5;
    } else if ((at = line.find("Read")) != std::string_view::npos) {
        at += 4;
    } else {
        return std::nullopt;
    }
    while (at < line.size() && IsBlank(line[at])) ++at;
    auto lba = Number(line, at);
    if (!lba || at >= line.size() || !IsBlank(line[at])) return std::nullopt;
    while (at < line.size() && IsBlank(line[at])) ++at;
    auto length = Number(line, at);
    // The last sector must fit 32 bits: LBA 4294967295 with length 1 is accepted, with length 2
    // refused. Text after the length is ignored.
    if (!length || *length == 0 || *lba + *length - 1 > 0xFFFFFFFFull) return std::nullopt;
    step.lba = static_cast<uint32_t>(*lba);
    step.length = static_cast<uint32_t>(*length);
    return step;
}

}  // namespace

std::vector<LbaStep> ParseStepFile(std::string_view text) {
    std::vector<LbaStep> steps;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find_first_of("\r\n", begin);
        if (end == std::string_view::npos) end = text.size();
        if (auto step = ParseLine(text.substr(begin, end - begin))) {
            // Only accepted lines are numbered, so a skipped line leaves no gap.
            step->index = static_cast<uint32_t>(steps.size() + 1);
            steps.push_back(*step);
        }
        begin = end;
        // Takes CR LF as one line end. Otherwise at least one character is consumed, so the loop
        // moves on even over empty lines.
        if (begin < text.size() && text[begin] == '\r') ++begin;
        if (begin < text.size() && text[begin] == '\n') ++begin;
    }
    return steps;
}

std::string StepCaption(const LbaStep* step) {
    if (step == nullptr) return "LBA Sequential Read / Write";
    // LBA 2048 with length 16 gives "Write LBA:0002048 Len:00016 "; the blank after "Read" keeps
    // both captions aligned.
    return QString::asprintf("%s LBA:%.7d Len:%.5d ", step->write ? "Write" : "Read ",
                             static_cast<int>(step->lba), static_cast<int>(step->length))
        .toStdString();
}

StepResult RunStep(DriveHandle handle, TransportMode mode, const LbaStep& step,
                   std::string_view fill, const StepHooks& hooks) {
    StepResult r;
    const uint32_t pieceBytes = kPieceSectors * kVendorSectorSize;
    std::vector<uint8_t> piece(pieceBytes);
    std::mt19937 random(std::random_device{}());
    if (step.write && !fill.empty()) {
        // A fill value repeats across every piece alike.
        auto pattern = flashaccess::FillPattern(fill, pieceBytes);
        if (pattern) piece = std::move(*pattern);
    }
    const uint32_t shown = std::min(step.length, kShownSectors);
    r.shown.reserve(static_cast<size_t>(shown) * kVendorSectorSize);
    int lastPercent = -1;
    while (r.sectorsDone < step.length) {
        if (hooks.cancel != nullptr && hooks.cancel->load()) {
            r.cancelled = true;
            r.ok = false;
            break;
        }
        // A step of 300 sectors runs as pieces of 256 and 44 and reports 85 and then 100 percent.
        const uint32_t sectors = std::min(kPieceSectors, step.length - r.sectorsDone);
        const uint32_t lba = step.lba + r.sectorsDone;
        const uint32_t bytes = sectors * kVendorSectorSize;
        if (step.write && fill.empty()) {
            for (uint32_t i = 0; i < bytes; i += 4) {
                const uint32_t v = random();
                std::copy_n(reinterpret_cast<const uint8_t*>(&v), 4, piece.data() + i);
            }
        }
        CmdStatus status{};
        const int ok = step.write
                           ? WriteSectors(&status, handle, lba, piece.data(), bytes, kSeconds, mode)
                           : ReadSectors(&status, handle, lba, piece.data(), bytes, kSeconds, mode);
        if (!ok) {
            r.ok = false;
            // This is the first LBA of the failed piece, not necessarily the sector at fault;
            // sectorsDone counts just the pieces before it.
            r.failedLba = lba;
            break;
        }
        if (r.sectorsDone < shown) {
            const uint32_t keep = std::min(sectors, shown - r.sectorsDone) * kVendorSectorSize;
            // For a write these are the bytes sent, not data read back from the drive.
            r.shown.insert(r.shown.end(), piece.begin(), piece.begin() + keep);
        }
        r.sectorsDone += sectors;
        const int percent = static_cast<int>(uint64_t{r.sectorsDone} * 100 / step.length);
        if (percent != lastPercent && hooks.progress) hooks.progress(percent);
        lastPercent = percent;
    }
    return r;
}

}  // namespace lbatest
