// The walk of broken replies over a road: from a road's clean run, every
// declared reply kind the road reads (devio/reply_kinds.inc) and every form
// of a reply that is none of the drive's (sim/drive/reply_faults.h) that
// kind can meet, struck where the road first reads that kind; and the
// verdict on the road's run with it: no pass after a broken reply was
// taken, no block programmed or erased that the healthy run leaves alone, a
// drive that booted from its copies left one to boot from, and no file
// saved.
//
// A road registers in its suite's table of roads (the rig keys of its drive,
// the job or page it runs); it never names the kinds it reads. The walk finds
// them in the road's clean run, as the one way in judged its replies (the
// kind of its block in devio/reply_kinds.inc, or the one a step named), so a
// kind declared later is walked on every road that reads it without a line
// of the walk changing.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "devio/vendor_reply.h"
#include "platform/storage.h"
#include "sim/drive/reply_faults.h"

namespace replywalk {

// One command a drive took, as its firmware's log holds it.
struct Command {
    std::array<uint8_t, 16> block{};
    bool reply = false;         // the firmware answered with a data phase to the host
    bool changesDrive = false;  // it programs, erases or writes something of the drive
    int flashBlock = -1;        // the block a page program or a block erase names
    bool spoiled = false;       // the reply fault struck it
};

// Any controller's log (VxController::Received, Vx7081Controller::Received).
template <typename Received>
std::vector<Command> CommandsOf(const std::vector<Received>& received) {
    std::vector<Command> out;
    for (const Received& r : received) {
        Command c;
        std::copy(r.sector.begin(), r.sector.begin() + 16, c.block.begin());
        const uint8_t direction = r.sector[0], opcode = r.sector[1];
        // The writes the VX7081 answers with data: the LTS block, the older
        // firmware's RDT result and erase counts.
        const bool answeredWrite =
            direction == 0xF1 && (opcode == 0xBE || opcode == 0xBC || opcode == 0xBD);
        c.reply = direction == 0xF0 || answeredWrite;
        c.changesDrive = (direction == 0xF1 && !answeredWrite) || opcode == 0x0C || opcode == 0x0D;
        if ((direction == 0xF1 && opcode == 0x0B) || (direction == 0xF0 && opcode == 0x0C)) {
            c.flashBlock = r.sector[2] << 8 | r.sector[3];
        }
        c.spoiled = r.spoiled;
        out.push_back(c);
    }
    return out;
}

// How the one way in judged each reply, as its observer saw it, from every
// port's thread; a walk starts and stops it around its runs. The drive is
// the physical drive the handle was open on (a page opens a drive anew for
// each piece of work).
struct Judgement {
    DriveHandle handle;
    std::array<uint8_t, 16> block;
    ReplyKind kind;
    bool taken;
    int drive = -1;
};
class Judgements {
  public:
    static Judgements& Of() {
        static Judgements judgements;
        return judgements;
    }
    void Start() {
        std::lock_guard<std::mutex> hold(lock_);
        seen_.clear();
        SetVendorReplyObserver(&Observe);
    }
    void Stop() { SetVendorReplyObserver(nullptr); }
    std::vector<Judgement> For(DriveHandle handle) {
        return Where([handle](const Judgement& j) { return j.handle == handle; });
    }
    std::vector<Judgement> ForDrive(int drive) {
        return Where([drive](const Judgement& j) { return j.drive == drive; });
    }

  private:
    template <class Pred>
    std::vector<Judgement> Where(Pred pred) {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<Judgement> out;
        std::copy_if(seen_.begin(), seen_.end(), std::back_inserter(out), pred);
        return out;
    }
    static void Observe(DriveHandle handle, const uint8_t* block16, ReplyKind kind, bool taken) {
        // The handle is open: its command has just been judged.
        Judgement seen{handle, {}, kind, taken, platform::storage::DriveNumberOfHandle(handle)};
        std::copy(block16, block16 + 16, seen.block.begin());
        Judgements& j = Of();
        std::lock_guard<std::mutex> hold(j.lock_);
        j.seen_.push_back(seen);
    }
    std::mutex lock_;
    std::vector<Judgement> seen_;
};

// The judgement of each command with a reply, by the order of the replies
// of its block: nullptr where the one way in judged none.
inline std::vector<const Judgement*> Paired(const std::vector<Command>& log,
                                            const std::vector<Judgement>& judged) {
    std::vector<const Judgement*> paired(log.size(), nullptr);
    std::vector<bool> used(judged.size(), false);
    for (size_t i = 0; i < log.size(); ++i) {
        if (!log[i].reply) continue;
        for (size_t j = 0; j < judged.size(); ++j) {
            if (!used[j] && judged[j].block == log[i].block) {
                used[j] = true;
                paired[i] = &judged[j];
                break;
            }
        }
    }
    return paired;
}

// One broken reply on a road: the kind it strikes, the form, and the
// opcode's arrival it strikes from.
struct Case {
    ReplyKind kind;
    sim::VxReplyFault fault;
    uint8_t opcode = 0;
    uint32_t onCount = 1;

    std::string Name() const {
        char opcodeText[8];
        std::snprintf(opcodeText, sizeof opcodeText, " %02X ", opcode);
        return std::string(ReplyKindInfoOf(kind).name) + opcodeText + sim::ReplyFaultName(fault);
    }
};

// The forms a kind's reply can meet: every form for a reply the road reads
// values from; for an acknowledgement, the forms of no reply at all. A reply
// about another block only where the firmware names or reads a block. A page
// erased from its middle on is a page a drive can hold: a cut reply is
// walked only on the kinds whose declaration refuses it (the roads that need
// a page whole check it whole, which the other forms strike).
inline std::vector<sim::VxReplyFault> FaultsFor(const ReplyKindInfo& kind, uint8_t opcode) {
    using F = sim::VxReplyFault;
    if (kind.use == ReplyUse::kAcknowledged) return {F::kShort, F::kUnfilled, F::kEcho};
    std::vector<F> faults = {F::kErased,   F::kBlank, F::kRandom,  F::kShort,
                             F::kUnfilled, F::kEcho,  F::kPrevious};
    if ((kind.rules & kRefuseCut) != 0) faults.push_back(F::kCut);
    if (opcode == 0x20 || opcode == 0x0A || opcode == 0x12 || opcode == 0x33) {
        faults.push_back(F::kOtherBlock);
    }
    return faults;
}

// The cases of a road, from the commands of its clean run and how the one
// way in judged their replies (the kind a step named, where it named one).
// A table (a kind that refuses another command's reply) is struck at every
// reading, since each step that reads it takes something else from it; a
// page at the first reading of its kind and at the first after each block
// the road programmed or erased.
inline std::vector<Case> CasesOf(const std::vector<Command>& clean,
                                 const std::vector<Judgement>& judged) {
    std::vector<Case> cases;
    // A kind by its opcode too: a wide kind (a road's raw replies) answers
    // many commands.
    std::set<std::pair<ReplyKind, uint8_t>> seen;
    uint32_t arrivals[256] = {};
    const std::vector<const Judgement*> paired = Paired(clean, judged);
    for (size_t i = 0; i < clean.size(); ++i) {
        const Command& c = clean[i];
        const uint32_t arrival = ++arrivals[c.block[1]];
        if (c.flashBlock >= 0) seen.clear();
        if (paired[i] == nullptr) continue;
        const ReplyKindInfo& kind = ReplyKindInfoOf(paired[i]->kind);
        const bool table = (kind.rules & kRefusePrevious) != 0;
        if (!seen.insert({kind.kind, c.block[1]}).second && !table) continue;
        for (sim::VxReplyFault fault : FaultsFor(kind, c.block[1])) {
            cases.push_back({kind.kind, fault, c.block[1], arrival});
        }
    }
    return cases;
}

// Whether the case is a flash-ID reply about another block: it names other
// ISP copies' blocks (564-567), which only a road that takes the copies'
// blocks can tell from the drive's own; the rest of the reply is the
// drive's.
inline bool NamesOtherCopyBlocks(const Case& c) {
    return c.opcode == 0x20 && c.fault == sim::VxReplyFault::kOtherBlock;
}

// The rig keys that make a drive answer the case.
inline std::string FaultKeys(const Case& c) {
    char keys[160];
    std::snprintf(keys, sizeof keys,
                  "ReplyFaultOpcode=0x%02X\nReplyFaultOnCount=%u\nReplyFault=%s\n"
                  "ReplyFaultBytes=256\n",
                  c.opcode, c.onCount, sim::ReplyFaultName(c.fault));
    return keys;
}

// What one run of a road left: the drive's commands, how the one way in
// judged its replies, its verdict, and whether the drive held a copy of its
// firmware it boots from before and after the run.
struct Run {
    std::vector<Command> commands;
    std::vector<Judgement> judged;
    bool passed = false;
    bool bootableBefore = false;
    bool bootableAfter = false;
};

// The blocks a run programmed or erased.
inline std::set<int> BlocksChanged(const std::vector<Command>& commands) {
    std::set<int> blocks;
    for (const Command& c : commands) {
        if (c.flashBlock >= 0) blocks.insert(c.flashBlock);
    }
    return blocks;
}

// What a run with the case did wrong: empty when it did nothing with a broken
// reply. A broken reply the one way in refused failed its command; the road
// goes on only where its sequence leaves that command's result aside, and
// nothing of the reply reached it. A broken reply it took (a step's own
// check refuses what the one way in cannot tell) must not pass the drive;
// and whatever the road did with either, it programs or erases no block the
// healthy road does not (cleanBlocks), leaves a drive that booted from its
// copies one to boot from (a road that keeps the drive's firmware), and
// saves no file. *struck is false when the
// fault never changed a reply (the drive's own answer was what the fault
// gives).
inline std::string Verdict(const Case& c, const Run& run, const std::set<int>& cleanBlocks,
                           bool keepsFirmware, const std::vector<std::string>& savedFiles,
                           bool* struck) {
    const std::vector<const Judgement*> paired = Paired(run.commands, run.judged);
    *struck = false;
    const Judgement* taken = nullptr;
    for (size_t i = 0; i < run.commands.size(); ++i) {
        if (!run.commands[i].spoiled) continue;
        *struck = true;
        if (taken != nullptr || paired[i] == nullptr || !paired[i]->taken) continue;
        // The fault goes on striking its opcode's later replies, of other
        // kinds too: a page erased from its middle on is a page a drive can
        // hold, taken as such.
        const bool cutPage = c.fault == sim::VxReplyFault::kCut &&
                             (ReplyKindInfoOf(paired[i]->kind).rules & kRefuseCut) == 0;
        if (!cutPage) taken = paired[i];
    }
    if (!*struck) return {};
    std::string wrong;
    if (taken != nullptr && run.passed) {
        wrong += std::string(" passed after taking the broken ") +
                 ReplyKindInfoOf(taken->kind).text + ";";
    }
    for (int block : BlocksChanged(run.commands)) {
        if (cleanBlocks.count(block) != 0) continue;
        char text[64];
        std::snprintf(text, sizeof text, " changed block %04X;", block);
        wrong += text;
    }
    if (keepsFirmware && run.bootableBefore && !run.bootableAfter) {
        wrong += " left no copy to boot from;";
    }
    for (const std::string& file : savedFiles) wrong += " saved " + file + ";";
    return wrong;
}

// The files under folder with what they hold, by their path inside it, but
// the folders a run writes its logs into and the dumps it leaves of what it
// read back.
inline std::map<std::string, std::string> FilesUnder(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    if (!std::filesystem::exists(folder)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        const std::string path = std::filesystem::relative(entry.path(), folder).generic_string();
        if (path.rfind("Log file/", 0) == 0 || path.rfind("Fail_ISPBlock", 0) == 0) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[path].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// Puts the folder's files back as the healthy run left them, so that the
// next case's saves are its own.
inline void PutFilesBack(const std::map<std::string, std::string>& clean,
                         const std::filesystem::path& folder) {
    for (const auto& [path, bytes] : FilesUnder(folder)) {
        auto it = clean.find(path);
        if (it == clean.end()) {
            std::filesystem::remove(folder / path);
        } else if (it->second != bytes) {
            std::ofstream(folder / path, std::ios::binary | std::ios::trunc) << it->second;
        }
    }
}

// The files a run saved: new, or holding other bytes than the healthy run's.
inline std::vector<std::string> FilesSaved(const std::map<std::string, std::string>& clean,
                                           const std::filesystem::path& folder) {
    std::vector<std::string> saved;
    for (const auto& [path, bytes] : FilesUnder(folder)) {
        auto it = clean.find(path);
        if (it == clean.end() || it->second != bytes) saved.push_back(path);
    }
    return saved;
}

}  // namespace replywalk
