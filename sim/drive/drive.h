// A simulated SATA drive behind a SCSI/ATA bridge: the sector store, the
// SCSI commands a bridge answers itself (TEST UNIT READY, INQUIRY, READ
// CAPACITY, READ/WRITE 10 and 16), SAT ATA PASS-THROUGH 12 and 16, and raw
// ATA task files. Every ATA command, whichever road it came by, reaches the
// drive's Controller: the firmware model that later models replace (vendor
// commands, the mailbox sectors, the firmware states).
//
// Faults are part of the drive: a command that never answers (121), a drive
// that drops off the bus (55), a check condition with given sense, a command
// that ends with ATA registers of the fault's choosing (a device fault), and
// a latency per transfer.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/storage.h"
#include "sim/drive/legacy_tester.h"
#include "sim/drive/sector_store.h"

namespace sim {

using platform::storage::AtaRegisters;
using platform::storage::Direction;

// ATA status and error register values the models answer with.
inline constexpr uint8_t kStatusGood = 0x50;   // DRDY, DSC
inline constexpr uint8_t kStatusError = 0x51;  // DRDY, DSC, ERR
inline constexpr uint8_t kErrorAbort = 0x04;
inline constexpr uint8_t kErrorIdNotFound = 0x10;
inline constexpr uint8_t kErrorUncorrectable = 0x40;
// Sectors a 28-bit command can address: LBA 0FFFFFFFh is beyond its reach.
inline constexpr uint64_t kSectors28 = 0x0FFFFFFF;

struct DriveFaults {
    uint64_t timeoutOnCommand = 0;  // the Nth command (from 1) gets no answer; 0 none
    int timeoutOpcode = -1;         // every command with this opcode gets no answer
    uint64_t goneFromCommand = 0;   // from the Nth command on the drive is gone
    uint64_t senseOnCommand = 0;    // the Nth command ends in CHECK CONDITION with `sense`
    int senseOpcode = -1;           // ... or every command with this opcode
    std::vector<uint8_t> sense;
    // The Nth command, or every command with this opcode, runs (its data
    // moves) and then ends with these ATA status and error registers: a
    // drive reporting a device fault (DF, 0x20) or an error of its own.
    uint64_t ataStatusOnCommand = 0;
    int ataStatusOpcode = -1;
    uint8_t ataStatus = 0x70;  // DRDY, DF, DSC
    uint8_t ataError = 0;
    uint32_t latencyMicros = 0;  // added to every command that moves data

    // Faults of the user data, each over a range of sectors (count 0: none).
    struct SectorRange {
        uint64_t first = 0;
        uint64_t count = 0;
        bool Overlaps(uint64_t lba, uint64_t n) const {
            return count != 0 && lba < first + count && first < lba + n;
        }
        // The sectors of [lba, lba + n) inside the range, as [first, end);
        // meaningful when the two overlap.
        std::pair<uint64_t, uint64_t> Within(uint64_t lba, uint64_t n) const {
            return {std::max(lba, first), std::min(lba + n, first + count)};
        }
    };
    SectorRange flipOnRead;   // these sectors read back with bits flipped ...
    uint32_t flipByte = 0;    // ... in this byte of each sector (0 to 511) ...
    uint8_t flipMask = 0x01;  // ... these bits,
    uint64_t flipReads = 0;   // on the first N reads that touch them (0: on every read)
    SectorRange dropWrites;   // writes here report success and keep the old data
    SectorRange unreadable;   // reads touching these fail uncorrectable (a medium error)
    SectorRange unwritable;   // writes touching these are refused and keep the old data

    // An opcode is a CDB's first byte or an ATA command register, so that
    // 0x28 names READ(10) and 0xFA the vendor command whichever road carries it.
};

// What stands between the host and the drive's SATA port. A plain bridge
// answers only the standard SCSI commands; a test fixture and a Genesys
// bridge also answer their vendor commands (the fixture's INQUIRY carries
// the maker's letters "vrx" at bytes 5-7; F0 83, F0 02 and START STOP UNIT;
// the Genesys bridge's INQUIRY names "Genesys", F8 FF and START STOP UNIT;
// the maker's LED fixture board answers INQUIRY with "vrx", "RD3" and "LED").
enum class BridgeKind { kPlain, kFixture, kGenesys, kLedBoard };

struct BridgeConfig {
    BridgeKind kind = BridgeKind::kPlain;
    // The fixture port it reports (F0 83 byte 29), or the Genesys port
    // index (F8 FF byte 0), exactly as the device sends it.
    uint8_t port = 1;
    bool card = true;     // a drive sits in the port
    bool powered = true;  // the port is powered; else a power cycle is needed
    uint8_t config497 = 0;
    uint8_t config511 = 0;
    // A fixture port's drive that dozes off (see LegacyTesterConfig).
    uint64_t asleepFromCommand = 0;
    uint32_t wakeCycles = 1;
};

struct DriveConfig {
    uint64_t sectors = 250069680;  // 128 GB
    std::string model = "SIM SSD";
    std::string serial = "SIM0000000000000";
    std::string firmware = "SIM10000";
    char letter = 0;  // drive letter of the drive's volume, 0 none
    DriveFaults faults;
    uint8_t busType = platform::storage::kBusTypeSata;
    bool commandQueueing = false;
    bool systemDisk = false;  // holds a file system of the machine
    bool inUse = false;       // another program holds it (a mounted volume, a disk tool)
    BridgeConfig bridge;
    // The hub port its USB bridge is plugged into ("Host0.2", "Hub1.3"); empty
    // when it is not on USB. With the bridge's vendor and product ids.
    std::string usbPort;
    uint16_t usbVendor = 0x152D;
    uint16_t usbProduct = 0x0578;
    uint16_t usbRevision = 0x0100;  // its release number (bcdDevice)
    // How long one second of a command's own time-out lasts on this drive,
    // in microseconds: a command that gets no answer ends with the time-out
    // (121) only when its waiting time has passed, as the host's driver
    // gives up on it. A rig may shorten it for tests.
    uint32_t timeoutMicrosPerSecond = 1000000;
};

// The host side of one command's data phase. The drive asks for the bytes it
// moves; a host buffer of the wrong direction or too small for them is an
// overrun that fails the request on the host (1117) and moves nothing.
class DataPort {
  public:
    DataPort(Direction direction, uint8_t* data, uint32_t length)
        : direction_(direction), data_(data), length_(length) {}

    // Where the drive puts `bytes` for the host, or nullptr (overrun).
    uint8_t* ToHost(uint64_t bytes);
    // The `bytes` the host sends, or nullptr (overrun).
    const uint8_t* FromHost(uint64_t bytes);

    uint32_t transferred() const { return transferred_; }
    bool overrun() const { return overrun_; }
    uint32_t hostLength() const { return length_; }

  private:
    Direction direction_;
    uint8_t* data_;
    uint32_t length_;
    uint32_t transferred_ = 0;
    bool overrun_ = false;
};

// One ATA command as the drive's firmware sees it.
struct AtaCall {
    AtaRegisters current;
    AtaRegisters previous;  // zero unless the command came as 48-bit
    bool ext = false;
    DataPort* port = nullptr;

    uint32_t Count28() const { return current.count == 0 ? 256u : current.count; }
    uint64_t Lba28() const {
        return current.lbaLow | current.lbaMid << 8 | current.lbaHigh << 16 |
               static_cast<uint64_t>(current.device & 0x0F) << 24;
    }
    uint32_t Count48() const {
        uint32_t n = current.count | previous.count << 8;
        return n == 0 ? 65536u : n;
    }
    uint64_t Lba48() const {
        return static_cast<uint64_t>(current.lbaLow) | static_cast<uint64_t>(current.lbaMid) << 8 |
               static_cast<uint64_t>(current.lbaHigh) << 16 |
               static_cast<uint64_t>(previous.lbaLow) << 24 |
               static_cast<uint64_t>(previous.lbaMid) << 32 |
               static_cast<uint64_t>(previous.lbaHigh) << 40;
    }
};

// The ending registers of an ATA command.
struct AtaResult {
    uint8_t status = kStatusGood;
    uint8_t error = 0;

    static AtaResult Good() { return {}; }
    static AtaResult Abort() { return {kStatusError, kErrorAbort}; }
    static AtaResult Fail(uint8_t error) { return {kStatusError, error}; }
};

class Drive;

// The drive's firmware. Runs under the drive's lock, one command at a time.
// This base is a plain drive: media, IDENTIFY, DOWNLOAD MICROCODE into a
// buffer, and the 0xFA lock/MID commands; every other command is aborted.
class Controller {
  public:
    virtual ~Controller() = default;

    // Every ATA command that is not a media read or write.
    virtual AtaResult Execute(Drive& drive, AtaCall& call);

    // Media reads and writes, after the drive checked range and data phase.
    // A model overrides these to take certain sectors as its mailbox.
    virtual AtaResult ReadMedia(Drive& drive, uint64_t lba, uint32_t count, uint8_t* out);
    virtual AtaResult WriteMedia(Drive& drive, uint64_t lba, uint32_t count, const uint8_t* in);

    // A firmware that stopped answering: every command, from the one that
    // hung it on, times out (121).
    virtual bool Hung() const { return false; }
    // A drive that dropped off the bus (a lost connector, a power failure of
    // its port): the command that did it and every later one find the device
    // gone (55), and the drive no longer opens.
    virtual bool Gone() const { return false; }

    // TEST UNIT READY: false while the firmware is still starting (the drive
    // answers NOT READY). Each question counts towards the start.
    virtual bool Ready() { return true; }

    // The drive this controller serves, once it is built: a model whose
    // flash holds what a produced drive carries lays it down with the
    // drive's identity.
    virtual void Attached(const DriveConfig& /*config*/) {}

    // What DOWNLOAD MICROCODE delivered, at the offsets it named.
    const std::vector<uint8_t>& microcode() const { return microcode_; }
    uint32_t microcodeCommands() const { return microcodeCommands_; }
    bool securityLocked() const { return locked_; }
    const uint8_t* mid() const { return mid_; }

  protected:
    AtaResult Identify(Drive& drive, AtaCall& call);
    // The 512 bytes of IDENTIFY DEVICE for a drive.
    static void FillIdentify(const DriveConfig& config, uint8_t* out);
    AtaResult DownloadMicrocode(AtaCall& call);
    AtaResult VendorFA(AtaCall& call);

  private:
    std::vector<uint8_t> microcode_;
    uint32_t microcodeCommands_ = 0;
    bool locked_ = false;
    uint8_t mid_[kSectorSize] = {};
};

// What the drive received, for tests that check the exact bytes sent.
struct CommandRecord {
    bool ata = false;  // a raw ATA task file, else a CDB
    uint8_t cdb[16] = {};
    uint8_t cdbLength = 0;
    AtaRegisters current;  // raw ATA only
    AtaRegisters previous;
    uint8_t flags = 0;
    Direction direction = Direction::kNone;
    uint32_t dataLength = 0;
    uint32_t timeoutSeconds = 0;
};

class Drive {
  public:
    explicit Drive(DriveConfig config, std::unique_ptr<Controller> controller = nullptr);

    // One command; owner is whose work it serves (the opener's tag, 0 untold).
    void Scsi(const platform::storage::ScsiRequest& request, platform::storage::ScsiReply& reply,
              uint64_t owner = 0);
    void Ata(const platform::storage::AtaRequest& request, platform::storage::AtaReply& reply,
             uint64_t owner = 0);

    const DriveConfig& config() const { return config_; }
    uint64_t sectors() const { return config_.sectors; }
    bool gone() const;
    uint64_t commandCount() const;

    // The media and the firmware, for controllers (under the lock already)
    // and for tests between commands.
    SectorStore& store() { return store_; }
    Controller& controller() { return *controller_; }
    void ReadStore(uint64_t lba, uint32_t count, uint8_t* out) const;
    void WriteStore(uint64_t lba, uint32_t count, const uint8_t* in);
    // The user data as the firmware serves it, with the media faults of the
    // drive's configuration (controllers only, under the lock).
    AtaResult ReadUserData(uint64_t lba, uint32_t count, uint8_t* out);
    AtaResult WriteUserData(uint64_t lba, uint32_t count, const uint8_t* in);

    // Replaces the drive's faults (tests that make a fault come or go while
    // a host works on the drive): between commands, on the thread that sends
    // them, since the latency is read before the lock is taken.
    void SetFaults(DriveFaults faults);

    // What waits out a command that gets no answer (the thread sleeps by
    // default); tests see the wait instead. Set between commands.
    using Wait = std::function<void(std::chrono::microseconds)>;
    void SetWaitForTesting(Wait wait);

    // Keeps a record of every command from now on (tests only).
    void SetCommandLog(bool on);
    std::vector<CommandRecord> CommandLog() const;
    // Called with each command on the thread that sends it, before the drive
    // takes it (outside the drive's lock): a test holds a command there, as
    // a drive busy with a long one holds its host, until it lets it go. Set
    // between commands.
    using BeforeCommand = std::function<void(const CommandRecord&)>;
    void SetBeforeCommandForTesting(BeforeCommand hook);
    // The time-out the host gave the command being run (controllers only,
    // under the lock).
    uint32_t commandTimeoutSeconds() const { return commandTimeout_; }

    // Whose work each command serves: the drive tells the works apart by
    // the tag its opener gave (untold commands, 0, are not counted). One
    // work's commands run from its first to its last with no other work's
    // between: a command of a work that comes after another work's command,
    // when that other work came after it (A, B, then A again), is two
    // works' commands interleaved, which a real controller would answer
    // with another command's reply. Counted here for tests.
    uint64_t interleavedCommands() const;
    // The first such command, in words ("" when there was none).
    std::string firstInterleave() const;

    // Open handles, for exclusive opens: 0 when the open is refused (32).
    bool Acquire(bool exclusive);
    void Release(bool exclusive);
    // Another program's hold on the drive: a claim is refused while it lasts.
    bool inUse() const;
    void SetInUse(bool inUse);
    // Pulled off the bus: every later command finds it gone (55).
    void Unplug();
    // The multi-port fixture's board in front of the drive (Bridge=Fixture),
    // or nullptr.
    LegacyTester* fixture() { return fixture_.get(); }

  private:
    enum class Fault { kNone, kTimeout, kGone, kSense, kAtaStatus };
    Fault NextCommand(int opcode, int innerOpcode);
    void Record(const CommandRecord& record);

    // One command under the drive's lock.
    void ScsiCommand(const platform::storage::ScsiRequest& request,
                     platform::storage::ScsiReply& reply, uint64_t owner);
    void AtaCommand(const platform::storage::AtaRequest& request,
                    platform::storage::AtaReply& reply, uint64_t owner);
    // Notes whose work the command under the lock serves.
    void NoteOwner(uint64_t owner);
    // A command that got no answer: its own time-out passes first.
    void WaitOut(uint32_t timeoutSeconds);
    void ScsiLocked(const platform::storage::ScsiRequest& request,
                    platform::storage::ScsiReply& reply);
    void PassThrough(const platform::storage::ScsiRequest& request,
                     platform::storage::ScsiReply& reply);
    void MediaScsi(const platform::storage::ScsiRequest& request,
                   platform::storage::ScsiReply& reply, uint64_t lba, uint32_t count, bool write);
    void Inquiry(const platform::storage::ScsiRequest& request,
                 platform::storage::ScsiReply& reply);
    // The fixture's and the Genesys bridge's own commands; false when the
    // bridge does not take the command.
    bool BridgeCommand(const platform::storage::ScsiRequest& request,
                       platform::storage::ScsiReply& reply);
    void Reply512(const platform::storage::ScsiRequest& request,
                  platform::storage::ScsiReply& reply, const uint8_t* bytes);
    void ReadCapacity(const platform::storage::ScsiRequest& request,
                      platform::storage::ScsiReply& reply, bool sixteen);
    void CheckCondition(const platform::storage::ScsiRequest& request,
                        platform::storage::ScsiReply& reply, uint8_t key, uint8_t asc,
                        uint8_t ascq);
    void DataIn(const platform::storage::ScsiRequest& request, platform::storage::ScsiReply& reply,
                const uint8_t* bytes, uint32_t size);

    // One ATA command from either road.
    AtaResult ExecuteAta(AtaCall& call);
    // A command's ending registers, or the ATA status fault's for this command.
    AtaResult Ending(AtaResult result) const;
    AtaResult Media(AtaCall& call, bool write, bool ext);

    DriveConfig config_;
    std::unique_ptr<Controller> controller_;
    std::unique_ptr<LegacyTester> fixture_;
    // The latency fault, read under the lock SetFaults writes under.
    uint32_t LatencyMicros() const;
    mutable std::mutex mutex_;
    SectorStore store_;
    uint64_t commands_ = 0;
    bool gone_ = false;
    bool statusFault_ = false;  // this command ends with the ATA status fault
    bool logging_ = false;
    std::vector<CommandRecord> log_;
    int openCount_ = 0;
    bool exclusive_ = false;
    bool inUse_ = false;
    bool bridgePowered_ = true;
    uint64_t flippedReads_ = 0;  // reads the bit-flip fault has hit so far
    // Set by a test while a worker may be inside a command: each call takes
    // its own copy under hookMutex_ and runs it outside every lock.
    mutable std::mutex hookMutex_;
    Wait wait_;
    BeforeCommand beforeCommand_;
    BeforeCommand BeforeCommandHook() const;
    uint32_t commandTimeout_ = 0;
    // The work of the last tagged command, the works that came before it,
    // and the interleaved commands seen.
    uint64_t lastOwner_ = 0;
    std::unordered_set<uint64_t> earlierOwners_;
    uint64_t interleaved_ = 0;
    std::string firstInterleave_;
};

}  // namespace sim
