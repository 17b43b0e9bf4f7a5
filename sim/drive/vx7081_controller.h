// A simulated VX7081 controller: the older generation the legacy engine
// drives. It shares the drive, its sector store and the rig with the
// VX7092/VX7093 model, but speaks its own dialect of the mailbox protocol.
//
// Knock: single-sector reads of LBA 0xAA, 0xAA00, 0x55 and 0x5500 in this
// order, then a read of the mailbox LBA 0x55AA, answer the status sector
// (the model text at bytes 46-53) and arm the mailbox. Without the knock a
// read of the mailbox gives the user's sector (ISP) or the status sector
// (the loaders, which keep no user data), and arms nothing.
//
// Vendor mode: once armed, a one-sector write of the mailbox whose byte 0
// is 0xF0 (data in) or 0xF1 (data out) is a command, never stored; the next
// mailbox read (F0) or write (F1) is its data phase, of exactly the sectors
// the block's byte 11 names (any count when it is 0); after it every read
// of the mailbox answers the status sector (byte 0: 0 when the command
// worked, 1 when it failed; byte 4 the firmware state; the model text at 46)
// until some other sector is touched. A refused command (unknown opcode,
// wrong firmware state, a data phase of the wrong size, a failure knob) is
// aborted at the transfer that carries it.
//
// Non-vendor mode: the firmware still answers the knock, but takes the
// mailbox as plain user data: a command sector is stored and read back.
//
// SMART road: ATA SMART (0xB0) with the letters V, R, X (0x56, 0x52, 0x58)
// in the LBA low, mid and high registers carries the mailbox transfers:
// features 0xD0 (read data) the knock's mailbox read, 0xD5 (read log) and
// 0xD6 (write log) the command sector, its data phase and the status read;
// the count register is the sectors moved and must match the host's buffer.
//
// Firmware state: ROM code, MPISP or ISP. A CPU reset (F0 2C) takes effect
// once its reply is read: the controller boots ROM code when the force-ROM
// bit (bit 6 of byte 0 of the register at 0x5000000C) is set or no ISP copy
// in the flash holds a whole image, else ISP from the first whole copy
// (vx7081_flash.cpp); the register survives a CPU reset but not a power
// cycle. After a reset or power cycle TEST UNIT READY answers NOT
// READY for a while as the firmware starts.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "sim/drive/drive.h"
#include "sim/drive/isp_read_back.h"
#include "sim/drive/legacy_tester.h"
#include "sim/drive/reply_faults.h"
#include "sim/drive/vx7081_loader.h"
#include "sim/drive/vx_flash.h"

namespace sim {

class RigFile;

enum class Vx7081State : uint8_t { kRomCode = 0, kMpisp = 1, kIsp = 2 };

// What the pretest firmware found and decided once it finished: the run
// (vx7081_pretest.cpp) fills it; what its reader then finds in the
// controller's memory and the flash-ID reply is laid out from it
// (vx7081_pretest_records.cpp).
struct Vx7081PretestOutcome {
    bool finished = false;
    uint8_t code = 0;  // flash-ID reply byte 1; 0 passed
    // The blocks it found bad, by logical CE, channel and plane.
    struct BadBlock {
        uint8_t ce = 0;
        uint8_t channel = 0;
        uint8_t plane = 0;
        uint32_t block = 0;
    };
    std::vector<BadBlock> bad;
    // The logical die a failing code names (training, slot, retry table).
    uint8_t failChannel = 0;
    uint8_t failCe = 0;
    // Logical CH/CE masks of the dies it found (its result page).
    uint8_t channelMask = 0;
    uint8_t ceMask = 0;
};

// The reliability test the ISP firmware ran on its own and what it left in
// the controller (vx7081_rdt.cpp): the RDT result block F0 BC serves, and
// the erase cycles it put on the blocks (F0 BD counts them).
struct Vx7081RdtRecord {
    uint16_t block = 0;
    uint16_t page = 0;
    uint8_t source = 0;  // 0 ECC, 1 program, 2 erase, 3 early retire, else 0xFF pattern
    uint8_t eccBits = 0;
    uint8_t ce = 0;
    uint8_t channel = 0;
    uint8_t plane = 0;
    uint16_t eraseCount = 0;  // the block's erase count at the failure
};
struct Vx7081Rdt {
    uint32_t runTime = 0;  // seconds; 0: no RDT ran
    // The block carries "RDT" at bytes 12-14: -1 when the test ran (a run
    // time), 1 always, 0 never.
    int tag = -1;
    uint8_t maxTemp = 0;
    uint16_t eccDumpBlock = 0;
    Vx7081RdtRecord maxEcc;
    std::vector<Vx7081RdtRecord> eccFails, programFails, eraseFails;
    // The counts the block announces; -1: the lists' sizes. A count past its
    // list is a firmware that announces records it never wrote.
    int eccCount = -1, programCount = -1, eraseCount = -1;
    // The RDT limits the ISP image's header carries at 441, 445, 446 and 447
    // (temperature, ECC, erase, program fails; 0 no limit), when set.
    bool limitsSet = false;
    std::array<uint8_t, 4> limits = {};
    // Block rows the test cycled on every die and plane: block, cycles.
    std::vector<std::pair<uint32_t, uint32_t>> eraseCycles;
};

struct Vx7081Profile {
    // What the knock names at byte 46 (eight bytes, blank-padded); a text
    // the host does not accept is a wrong-model fault.
    std::string modelText = "VX7085AA";
    bool vendorMode = true;
    Vx7081State initialState = Vx7081State::kRomCode;
    // A produced drive: its information block and both ISP copies are in
    // the flash, so a reset boots ISP.
    bool ispInstalled = false;
    // The die's ID bytes, maker code first; every present die reports them.
    std::array<uint8_t, 8> flashId = {0x98, 0xDE, 0x94, 0x93, 0x76, 0x51, 0x00, 0x00};
    // Positions (CE x 4 + channel) without a die: their ID groups read empty.
    std::vector<int> absentDies;
    // Positions whose die is another flash than the rest (mixed flash).
    std::vector<int> foreignDies;
    std::array<uint8_t, 8> foreignFlashId = {0xEC, 0xD7, 0x94, 0x76, 0x54, 0x43, 0x00, 0x00};
    // The layout: channels x ways (CEs per channel) x planes. Pages of
    // 8 KiB (16 sectors); planes of a page = planes.
    FlashGeometry geometry = {4, 2, 2, 2048, 256, 8192, 448};
    uint32_t ispCapacity = 0;  // sectors the ISP reports; 0: the drive's size
    // The ISP lost the capacity it was given: its flash-ID reply and its
    // IDENTIFY both report 0 sectors.
    bool capacityLost = false;
    // IDENTIFY names 48-bit addressing (word 83 bit 10, words 100-103).
    bool lba48 = true;
    // The AES pin (P21) reads high: the controller reports AES ready.
    bool aesPinHigh = true;
    uint16_t pretestSeconds = 95;  // parameter page and info block bytes 54-55
    uint16_t badBlocks = 12;       // parameter page bytes 70-71 and 138-139
    uint16_t spareBlocks = 48;     // flash-ID reply bytes 608-609
    // The running ISP's firmware revision, as its image header holds it.
    std::string ispRevision = "V1.06";
    // The firmware keeps a list of the pages of an ISP block that may hold
    // ISP units (flash-ID reply byte 42 bit 6, read with F0 1B).
    bool ispPageList = false;
    // Pages of the NAND array that misbehave (vx_flash_faults.h).
    FlashFaults flashFaults;
    // How the firmware answers the host's reads (F0 0A, F0 33) of its ISP
    // copies (isp_read_back.h); the ROM code's boot reads them whole.
    IspReadBack ispReadBack = IspReadBack::kWhole;
    IspReadBackPages ispReadBackPages;
    // Flash-ID reply byte 3 as a misconfigured firmware reports it, whatever
    // the array's unit is (-1: the unit's true sectors).
    int replyUnitSectors = -1;

    // Faults: the firmware hangs (every command times out from then on),
    // drops off the bus, or refuses the command at this vendor opcode's
    // Nth arrival (refuses from then on).
    int hangOpcode = -1;
    uint32_t hangOnCount = 1;
    int goneOpcode = -1;
    uint32_t goneOnCount = 1;
    int failOpcode = -1;
    uint32_t failOnCount = 1;
    // The firmware answers this vendor opcode (-1: none) from its Nth
    // arrival on with good status but no reply of its own (reply_faults.h).
    int replyFaultOpcode = -1;
    uint32_t replyFaultOnCount = 1;
    VxReplyFault replyFault = VxReplyFault::kErased;
    uint32_t replyFaultBytes = 0;
    uint16_t replyFaultBlock = 0;
    // TEST UNIT READY questions a reset or power cycle leaves unanswered.
    uint32_t notReadyAfterReset = 0;
    // Tester polls a started pretest runs for before it reports finished.
    uint32_t pretestPolls = 3;
    // A pretest that fails with this result code (0: it decides by itself)
    // and the die (CE x 4 + channel) the failure names.
    uint8_t pretestResult = 0;
    int pretestFailDie = 0;
    // A pretest that never finishes: the tester poll never reports it done.
    bool pretestHangs = false;
    // Blocks the dies came bad with (channel, CE, plane, block; page unused).
    std::vector<FlashAddress> factoryBad;
    // The boot ignores the force-ROM bit: a reset boots ISP while an ISP
    // copy is left in the flash, whatever the register says.
    bool ignoresForceRom = false;
    // The block row of the information block (flash-ID reply bytes 560-561).
    uint16_t infoBlock = 0;
    // An ISP of an earlier release (vx7081_older.cpp): its flash-ID reply
    // has the older layout, it keeps the table block's page range on page 0
    // as well, and it answers the older forms of the reads.
    bool olderFirmware = false;

    // The LTS the firmware ran by itself, as its F1 BE block tells it
    // (vx7081_lts_ecc.cpp): the verdict, the run time in seconds (0: none
    // ran) and whether the block carries its "LTS" tag.
    struct Lts {
        bool passed = true;
        uint32_t runSeconds = 0;
        bool tagged = true;
    };
    Lts lts;
    // The block row where the RDT firmware left its ECC statistics (each
    // die's error-bit dump, then its histogram page); -1: none left.
    int rdtEccBlock = -1;
    // What the diagnosis pages read (vx7081_diag.cpp). Erase counts: the
    // table holds each block's count less the base of its kind; a TLC
    // drive's blocks below firstSlcBlock are TLC (0: no TLC blocks). wear
    // is each block's erases before the drive came to us (block, count).
    uint32_t slcEraseBase = 0;
    uint32_t tlcEraseBase = 0;
    uint16_t firstSlcBlock = 0;
    std::vector<std::pair<uint16_t, uint32_t>> wear;
    // Pages (LBA / page sectors) the translation table marks uncorrectable.
    std::vector<uint64_t> uncPages;
    // The blocks the firmware retired while in use, as its mark-bad record
    // page lists them (vx7081_bad_tables.cpp); plane 255: the whole block.
    struct MarkBadRecord {
        uint16_t block = 0;
        uint16_t page = 0;
        uint8_t reason = 0;
        uint8_t eccBits = 0;
        uint8_t ce = 0;
        uint8_t channel = 0;
        uint8_t plane = 0;
        uint32_t eraseCount = 0;
        uint32_t hours = 0;
    };
    std::vector<MarkBadRecord> markBadRecords;
    // Bytes 128 and 129 of the table block's page 1 (first and last table
    // page) as a misbuilt table holds them; -1: the firmware's own.
    int badTableFirst = -1;
    int badTableLast = -1;
    // F1 6B answers success but the table it was given does not take.
    bool badTableRestoreFails = false;
    // The program/erase test records the RDT firmware left (vx7081_pe.cpp):
    // the block row each loop went to (a loop named twice was recorded
    // twice), the error bits of every unit no PE byte names, and the bytes
    // (kind in bits 7-6, error bits in 5-0) at stream positions of a loop.
    struct PeRecord {
        uint8_t loop = 0;
        uint16_t block = 0;
    };
    std::vector<PeRecord> peRecords;
    uint8_t peEccBits = 0;
    struct PeByte {
        uint8_t loop = 0;
        uint32_t position = 0;
        uint8_t value = 0;
    };
    std::vector<PeByte> peBytes;

    // The temperature sensor answers: SMART entry 0xC2 holds a reading
    // (without it the entry's first raw byte reads 0xFF).
    bool temperatureSensor = true;
    uint8_t temperature = 38;  // degrees C, the SMART temperature reading

    // The board the drive sits in.
    LegacyTesterConfig tester;
    // The DRAM on the board (vx7081_loader.h).
    Vx7081DramConfig dram;
    // The reliability test's outcome (vx7081_rdt.cpp).
    Vx7081Rdt rdt;
};

class Vx7081Controller : public Controller, public TesterSeat {
  public:
    explicit Vx7081Controller(Vx7081Profile profile = {});

    AtaResult Execute(Drive& drive, AtaCall& call) override;
    AtaResult ReadMedia(Drive& drive, uint64_t lba, uint32_t count, uint8_t* out) override;
    AtaResult WriteMedia(Drive& drive, uint64_t lba, uint32_t count, const uint8_t* in) override;
    // A SCSI command the board in front of the drive answers itself (its
    // own CDBs, its refusal of a transfer of the wrong length): true when it
    // did, with the reply set. The drive asks first, under its lock.
    bool FrontCommand(const platform::storage::ScsiRequest& request,
                      platform::storage::ScsiReply& reply);
    bool Hung() const override { return hung_; }
    bool Gone() const override { return gone_; }
    bool Ready() override;
    void Attached(const DriveConfig& config) override;

    // Between commands (tests, later models).
    const Vx7081Profile& profile() const { return profile_; }
    // The firmware starts answering the host's reads of its ISP copies so.
    void SetIspReadBack(IspReadBack fault, IspReadBackPages pages = {}) {
        profile_.ispReadBack = fault;
        profile_.ispReadBackPages = pages;
    }
    // ... and answers this opcode, from its Nth arrival on, with no reply of
    // its own.
    void SetReplyFault(int opcode, VxReplyFault fault, uint32_t onCount = 1, uint32_t bytes = 0,
                       uint16_t block = 0) {
        replyFaults_.Arm({opcode, onCount, fault, bytes, block});
    }
    Vx7081State state() const { return state_; }
    bool vendorArmed() const { return mailbox_ != Mailbox::kIdle; }
    bool forceRom() const { return (register_[0] & kForceRomBit) != 0; }
    uint32_t resets() const { return resets_; }
    uint32_t powerCycles() const { return powerCycles_; }
    LegacyTester& tester() { return tester_; }
    const Vx7081Loader& loader() const { return loader_; }
    // The last DRAM test's verdict (flash-ID reply byte 1).
    uint8_t dramVerdict() const { return dramVerdict_; }
    FlashArray& flash() { return flash_; }
    // Whether the information block and a whole ISP copy are in the flash.
    bool HasInfoBlock() const;
    bool HasIspCopy() const;
    // The ISP image the last boot loaded (empty when it booted ROM code) and
    // the copy it came from (0 or 1; -1 none).
    const std::vector<uint8_t>& bootImage() const { return bootImage_; }
    int bootCopy() const { return bootCopy_; }
    // Reads one ISP copy (the block row of kIspBlocks[copy]) as the ROM code
    // does at boot: the image when the copy holds a whole one, else empty.
    std::vector<uint8_t> ReadIspCopy(int copy) const;
    // The pages of an ISP block that may hold ISP units (the F0 1B list).
    std::vector<uint16_t> IspPageList() const;
    // The ECC statistics of one die as the RDT firmware laid them into
    // rdtEccBlock (vx7081_lts_ecc.cpp): blocks a CE (flash-ID reply bytes
    // 16-17) x planes x 120 bytes of error bits, and the histogram's bytes.
    std::vector<uint8_t> EccDump(int channel, int ce) const;
    std::vector<uint8_t> EccHistogram(int channel, int ce) const;
    // The settings page the drive was set up with (laid out as the pretest's
    // command sector), as the information page keeps it: what a finished
    // drive's QC reads back (vx7081_qc.cpp). Rewrites the information page.
    void SetSettingsPage(const std::array<uint8_t, 512>& settings);
    std::array<uint8_t, 512> SettingsPage() const;

    // The pretest the firmware runs on its own once started: busy for the
    // profile's number of tester polls.
    void StartPretest() { pretestLeft_ = profile_.pretestPolls; }
    bool PretestRunning() const { return pretestLeft_ != 0; }
    // One tester poll of the pretest: true when it has finished.
    bool PollPretest() override;
    const Vx7081PretestOutcome& pretestOutcome() const { return pretest_; }
    // The start command sector the last pretest ran with, and the table
    // area (image offsets 63520 to 69408) of the image it ran from.
    const std::array<uint8_t, 512>& pretestSector() const { return pretestSector_; }
    const std::vector<uint8_t>& pretestTables() const { return pretestTables_; }

    // The SMART counters the ISP keeps: power cycles and host sectors
    // written. Clear SMART and unformat (F0 0D) zeroes them and drops the
    // drive's user data, which then reads as zeros.
    struct Smart {
        uint32_t powerCycles = 0;
        uint64_t sectorsWritten = 0;
    };
    const Smart& smart() const { return smart_; }

    // The board's power: off drops every state the firmware held in RAM;
    // on boots it as a reset does.
    void PowerOff() override;
    void PowerOn() override;

    // Every command sector the firmware took (tests see exactly what
    // arrived, by which road) with the data of its data-out phase.
    struct Received {
        std::array<uint8_t, 512> sector;
        std::vector<uint8_t> data;
        bool smart = false;  // came as SMART write-log
        // The time-out the host gave the transfer that carried the command
        // sector.
        uint32_t timeoutSeconds = 0;
        // The reply fault struck this command: its reply was not the one
        // the firmware built.
        bool spoiled = false;
    };
    void SetReceivedLog(bool on);
    const std::vector<Received>& received() const { return received_; }

    // The bad-block tables (vx7081_bad_tables.cpp): the original table the
    // table pages serve (the factory's, or the last one restored), the
    // original-plus-new one, and whether a restore (F1 6B) took since the
    // last reset (flash-ID reply byte 1 bit 0).
    const std::vector<uint8_t>& originalBadTable() const { return originalTable_; }
    std::vector<uint8_t> TotalBadTable() const;
    bool badTableRestored() const { return badTableRestored_; }
    // First and last table page (info page bytes 128 and 129) and the page
    // of the mark-bad records (byte 133).
    uint8_t BadTableFirstPage() const;
    uint8_t BadTableLastPage() const;
    uint8_t MarkBadRecordPage() const { return BadTableLastPage(); }

    static constexpr uint8_t kForceRomBit = 0x40;
    static constexpr uint32_t kRegisterAddress = 0x5000000C;
    // The system blocks: the information block (its page 1 holds the
    // "VX7081PARA" record), the bad-table block, and the two ISP copies.
    static constexpr uint16_t kInfoBlock = 0;
    static constexpr uint16_t kTableBlock = 1;
    static constexpr uint16_t kIspBlocks[2] = {2, 3};
    static constexpr uint16_t kInfoPage = 1;
    static constexpr uint32_t kInfoPageRecordsEnd = 3070;
    // Where the information page keeps the settings page.
    static constexpr uint32_t kSettingsPageAt = 2558;

  private:
    enum class Mailbox { kIdle, kArmed, kReplyPending, kDataOutPending, kStatus };
    using Handler = bool (Vx7081Controller::*)(Drive& drive, const uint8_t* data, uint32_t length);
    struct Opcode {
        uint8_t code;
        bool out;        // F1: data to the device
        uint8_t states;  // bit per Vx7081State in which the firmware takes it
        Handler handler;
    };
    // The table's entry for a direction byte and opcode (vx7081_opcodes.cpp).
    static const Opcode* Find(uint8_t direction, uint8_t code);

    // ---- the knock and the mailbox (vx7081_mailbox.cpp) ----
    AtaResult MailboxRead(Drive& drive, uint32_t count, uint8_t* out, bool smart);
    AtaResult MailboxWrite(Drive& drive, uint32_t count, const uint8_t* in, bool smart);
    void Finish(bool ok);
    void BuildStatusSector(uint8_t* out) const;
    uint8_t* BeginReply(uint32_t length);
    // ---- the SMART road and 0xFA (vx7081_ata.cpp) ----
    AtaResult SmartRoad(Drive& drive, AtaCall& call);
    // The vendor command 0xFA with features 0x55, 0xAA or 0x3E (the others
    // are the plain drive's).
    AtaResult VendorFa7081(AtaCall& call);
    // ---- the opcode table's check and dispatch (vx7081_opcodes.cpp) ----
    bool Accept(const Drive& drive, const uint8_t* sector, bool smart);
    bool Run(Drive& drive, const uint8_t* data, uint32_t length);
    // The data phase of the reply into the host's `bytes` at out, as the
    // fault lets it move (vx7081_mailbox.cpp).
    void GiveReply(uint8_t* out, uint32_t bytes);
    // ---- the firmware's life (vx7081_controller.cpp) ----
    void Disarm();
    void Reset();
    bool LoaderRunning() const { return state_ != Vx7081State::kIsp; }

    // ---- the replies (vx7081_replies.cpp) ----
    bool OpParameter(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpFlashPage(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpEraseBlock(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpClearSmart(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpFlashId(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpMemoryRead(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpMemoryWrite(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpReset(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpIdentify(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpQuiet(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpRdtResult(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpEraseCounts(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpAesState(Drive& drive, const uint8_t* data, uint32_t length);
    // ---- what QC reads (vx7081_qc.cpp) ----
    bool OpSmartData(Drive& drive, const uint8_t* data, uint32_t length);

    // ---- the LTS block and the RDT's ECC statistics (vx7081_lts_ecc.cpp) ----
    bool OpLtsBlock(Drive& drive, const uint8_t* data, uint32_t length);
    void InstallEccDump();
    // Spare-sector bytes 26-28 of a page read: the most bits the ECC
    // corrected in the first and second plane it read, and a mark for a
    // read that hit a bad block.
    void PutEccSpare(uint32_t row, uint32_t page, int channel, int ce, int firstPlane,
                     uint8_t* spare) const;
    // ---- the reliability test's outcome (vx7081_rdt.cpp) ----
    void ApplyRdtHistory();
    void PutRdtLimits(std::vector<uint8_t>& image) const;

    // ---- the diagnosis reads (vx7081_diag.cpp) ----
    bool OpEraseCountTable(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpTranslationTable(Drive& drive, const uint8_t* data, uint32_t length);
    // Parameter page bytes 48-49, 64-65 and 74-75; flash-ID reply byte 42
    // bit 7 and the counters since power-on at 768-783.
    void PutDiagParameterFields(uint8_t* page) const;
    void PutDiagReplyFields(uint8_t* reply) const;
    // The first and end block of the user area the erase-count table lists.
    uint32_t FirstUserBlock() const { return 4; }
    uint32_t EraseCountOf(uint32_t block) const;
    bool BlockRowBad(uint32_t block) const;

    // ---- the flash by block row, page and die (vx7081_flash.cpp) ----
    bool OpProgramUnit(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpPlaneRead(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpIspList(Drive& drive, const uint8_t* data, uint32_t length);
    uint32_t SectorsPerPage() const;
    uint32_t UnitSectors() const;
    uint32_t Interleave() const;
    bool DieOf(uint8_t byte10, int* channel, int* ce) const;
    // The die of the rth unit of a walk through the dies (r below
    // Interleave()): channels first, as byte 10's fields run.
    void DieOfNumber(uint32_t r, int* channel, int* ce) const;
    // One unit (a page of every plane of a die): data, then one sector of
    // spare bytes; false when a page cannot be read.
    bool ReadUnit(uint32_t row, uint32_t page, int channel, int ce, uint8_t* out) const;
    // Programs one unit of UnitSectors() sectors with the spare bytes of
    // each plane (32 a plane); false, with nothing programmed, when any
    // plane's page is outside the array, in a bad block or not erased.
    bool ProgramUnit(uint32_t row, uint32_t page, int channel, int ce, const uint8_t* data,
                     const uint8_t* spare);
    // Lays an image into an ISP copy as the host's download does.
    bool WriteIspCopy(uint32_t row, const std::vector<uint8_t>& image);
    // A host read of `length` bytes of page `page` of block row `row`, die
    // `die` (its number in the walk through the dies), as the profile's
    // ISP read-back fault answers it: unchanged outside the ISP copies.
    void SpoilIspCopyRead(uint32_t row, uint32_t page, uint32_t die, uint8_t* bytes,
                          uint32_t length) const;
    // The first unit of an ISP copy past the middle of the image it holds,
    // counted as the host's download lays them (pages off the list not
    // counted); the block's units when it holds none.
    uint32_t IspMiddleUnit(int copy) const;
    bool BootIsp();
    const std::array<uint8_t, 8>& DieFlashId(int ce, int channel) const;
    void ApplyIdentifyProfile(uint8_t* identify) const;
    void InstallSystemArea(const DriveConfig& config);
    void BuildFlashIdReply(const Drive& drive, uint8_t* out) const;
    void BuildParameterPage(uint8_t* out) const;
    bool DiePresent(int ce, int channel) const;
    // Bytes 24 and 25 of the information block and the parameter page: the
    // channels and CEs that hold a die, a bit each.
    void PutDieMasks(uint8_t* page) const;

    // ---- what the information page keeps for QC (vx7081_qc_isp.cpp) ----
    // Fills page bytes 2304-2335 (the training windows) and 2558-3069 (the
    // settings the drive was produced with) of an information page of at
    // least kInfoPageRecordsEnd bytes.
    void PutInfoPageRecords(uint8_t* page) const;
    uint8_t TrainingWindow(int ce, int channel) const;

    // ---- the pretest (vx7081_pretest.cpp runs it, from its start command
    // sector; vx7081_pretest_records.cpp leaves what it found in memory_
    // and puts its fields into the flash-ID reply) ----
    void RunPretest(const uint8_t* commandSector);
    void FinishPretest();
    uint8_t CheckPretestSector() const;
    void ScanForBadBlocks();
    void WritePretestInfoBlock();
    void LeavePretestRecords();
    void PutPretestReplyFields(uint8_t* reply) const;

    // ---- the bad-block tables (vx7081_bad_tables.cpp) ----
    void BuildOriginalBadTable();
    // Bytes 128, 129 and 133 of the information page.
    void PutBadTableFields(uint8_t* infoPage) const;
    uint32_t BadTablePagesPerHalf() const;
    // A page number of F0 33 on the table block that names a table page or
    // the record page: true, with the unit (data, then a spare sector).
    bool BadTableUnit(uint32_t row, uint32_t number, uint8_t* unit) const;
    bool OpBadTablePiece(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpRestoreBadTable(Drive& drive, const uint8_t* data, uint32_t length);
    void ClearBadTableRam();
    // ---- the PE test records (vx7081_pe.cpp) ----
    // The RDT firmware's record of each loop, laid into its block row.
    void RecordPeLoops();
    // F0 33 with the record tag: one plane's part of a recorded page and its
    // trailer sector.
    bool OpPeRead();
    // The older firmware (vx7081_older.cpp).
    void PutOlderReplyLayout(uint8_t* reply) const;
    bool OpOlderRdtResult(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpOlderEraseCounts(Drive& drive, const uint8_t* data, uint32_t length);
    // Programs the information page: the record at its start and the
    // drive's serial, as the ISP keeps it, at byte 5932 of the unit.
    void ProgramInfoUnit(const std::vector<uint8_t>& info, const std::string& serial);

    // ---- the code download and start (vx7081_download.cpp) ----
    bool OpDownload(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpStart(Drive& drive, const uint8_t* data, uint32_t length);
    void ClearRam();

    Vx7081Profile profile_;
    FlashArray flash_;
    LegacyTester tester_;
    Vx7081State state_;

    int knockStep_ = 0;
    Mailbox mailbox_ = Mailbox::kIdle;
    std::array<uint8_t, 512> pending_ = {};
    std::vector<uint8_t> reply_;
    uint32_t replyLength_ = 0;
    uint8_t lastStatus_ = 0;
    // The sector the host last left with 0xFA features 0x3E.
    std::array<uint8_t, kSectorSize> faSector_{};
    bool resetPending_ = false;
    bool logging_ = false;
    std::vector<Received> received_;

    std::array<uint8_t, 512> register_ = {};
    std::map<uint32_t, std::array<uint8_t, 512>> memory_;  // other addresses, by sector
    Vx7081Loader loader_;
    uint8_t dramVerdict_ = 0;
    uint32_t resets_ = 0;
    uint32_t powerCycles_ = 0;
    uint32_t starting_ = 0;
    uint32_t pretestLeft_ = 0;
    Vx7081PretestOutcome pretest_;
    std::array<uint8_t, 512> pretestSector_ = {};
    std::vector<uint8_t> pretestTables_;
    bool pretestStarted_ = false;
    bool installPending_ = false;
    bool eccDumpInstalled_ = false;
    std::vector<uint8_t> bootImage_;
    int bootCopy_ = -1;
    bool hung_ = false;
    bool gone_ = false;
    uint32_t hangSeen_ = 0;
    uint32_t goneSeen_ = 0;
    uint32_t failSeen_ = 0;
    ReplyFaultRun replyFaults_{ReplyFaultPlanOf(profile_)};  // the profile's reply fault
    Smart smart_;
    std::vector<uint8_t> originalTable_;
    std::vector<uint8_t> restorePieces_;
    uint8_t piecesWritten_ = 0;
    bool badTableRestored_ = false;
};

// The VX7081 model a "[DriveN]" section with Controller=VX7081 describes;
// nullptr with *error for a bad value. Its keys, besides the drive's own
// (rig.h):
//   ModelText=VX7085AA     ; what the knock names (a text the host refuses is a fault)
//   VendorMode=0           ; the knock is answered, the mailbox is plain user data
//   FwState=2              ; 0 ROM code (default), 1 MPISP, 2 ISP
//   IspInstalled=1         ; the information block and both ISP copies are in the flash
//   FlashId=98 DE 94 93 76 51 ; the dies' ID bytes, maker first
//   AbsentDies=1 6         ; positions (CE x 4 + channel) without a die
//   ForeignDies=5          ; positions whose die reports ForeignFlashId= instead
//   ForeignFlashId=EC D7 94 76 54 43
//   IspCapacity=1000000    ; the capacity (sectors) the ISP reports; 0 the drive's
//   CapacityLost=1         ; the ISP reports 0 sectors in its flash-ID reply and IDENTIFY
//   Lba48=0                ; IDENTIFY without 48-bit addressing
//   AesPinHigh=0           ; the AES pin reads low: F0 CC reports AES not ready
//   IspPageList=1          ; the firmware lists the pages of an ISP block that hold
//                          ; ISP units (reply byte 42 bit 6, F0 1B)
//   OlderFirmware=1        ; an ISP of an earlier release: the older flash-ID layout and
//                          ; reads (vx7081_older.cpp)
//   Channels=4             ; the array: channels (1-4), CEs a channel (CesPerChannel=, 1-8),
//   Planes=2               ; planes (1-4), PageBytes= (4096, 8192, 16384 or 32768) and
//   PagesPerBlock=256      ; pages a block (64, 128, 192, 256, 258 or 512)
//   ReplyUnitSectors=0x30  ; flash-ID reply byte 3 names this unit instead of the array's
//   FlashFlipPages=2:0     ; the flash faults of vx_flash_faults.h (FlashFlipByte=,
//                          ; FlashFlipMask=, FlashFlipDie=, FlashUnreadablePages=,
//                          ; FlashDropPrograms=,
//                          ; FlashErasedPages=, FlashZeroPages=, FlashNoisePages=),
//                          ; by block row and page, on every die and plane
//   IspReadBack=Erased     ; the host's reads of the ISP copies answer erased pages (Random:
//                          ; noise; Cut: erased from the middle of the image on; PageCut:
//                          ; each read erased from its middle on), each with good status,
//                          ; while the copies boot whole (isp_read_back.h);
//                          ; IspReadBackPages=2-5 keeps the fault to those pages
//   HangOpcode=0x20        ; the firmware hangs at this vendor opcode (HangOnCount=, default 1)
//   GoneOpcode=0x2C        ; ... drops off the bus (GoneOnCount=)
//   FailOpcode=0x20        ; ... refuses it from its Nth arrival on (FailOnCount=)
//   ReplyFaultOpcode=0x20  ; ... answers it with good status and no reply of its own
//                          ; (ReplyFault=, ReplyFaultOnCount=, ReplyFaultBytes=,
//                          ; ReplyFaultBlock=: reply_faults.h)
//   NotReadyAfterReset=2   ; TEST UNIT READY questions a reset leaves unanswered
//   PretestPolls=3         ; tester polls a started pretest runs for (0: done at once)
//   PretestHangs=1         ; the pretest never finishes: every tester poll finds it busy
//   PretestResult=0x11     ; the pretest fails with this code whatever it finds
//   PretestFailDie=5       ; ... naming this die (CE x 4 + channel)
//   BadBlocks=0:1:0:100    ; blocks the dies came bad with, CE:CH:PLANE:BLOCK each
//   PeLoops=0:0x10 1:0x11 1:0x14 ; PE test records, LOOP:BLOCKROW each (a loop twice: a
//                          ; duplicated record); rows past the system blocks
//   PeEccBits=3            ; the correctable error bits of every unit no PeBytes= names
//   PeBytes=0:0x20:0x85    ; LOOP:POSITION:BYTE each, a unit's byte in that loop's stream
//   BlocksPerPlane=64      ; the array's blocks a plane (8-65535; default 2048)
//   DieBadBlocks=5:40      ; die (CE x 4 + channel):count, bad blocks from block 16 up,
//                          ; alternating planes
//   MarkBadRecords=900:12:1:0:0:2:1:350:40 ; the firmware's mark-bad records,
//                          ; BLOCK:PAGE:REASON:ECC:CE:CH:PLANE:ERASES:HOURS each (plane 255 all)
//   BadTablePages=16:23    ; bytes 128 and 129 of the table block's page 1 (first, last page)
//   BadTableRestoreFails=1 ; F1 6B answers, but the table it was given does not take
//   IgnoreForceRom=1       ; a reset boots ISP while an ISP copy is left, force-ROM bit or not
//   LtsRunTime=3600        ; the LTS the ISP ran (F1 BE): seconds (0, the default: none ran),
//   LtsPassed=0            ; ... its verdict (default 1) and LtsTag=0: its block lacks "LTS"
//   RdtEccDumpBlock=40     ; the block row holding the RDT's ECC dump and histogram pages
//   InfoBlock=8            ; the information block's row (default kInfoBlock, 0); it also
//                          ; holds the bad-block tables (vx7081_bad_tables.cpp)
//   TemperatureSensor=0    ; no temperature sensor: SMART entry 0xC2 reads 0xFF (Temperature=
//                          ; the reading, default 38)
//   SlcEraseBase=1000      ; the erase-count table's bases: SLC blocks, TLC blocks
//   TlcEraseBase=200       ; (TlcEraseBase=), and the first SLC block of a TLC drive
//   FirstSlcBlock=100      ; (0: no TLC blocks; flash-ID reply byte 42 bit 7)
//   EraseWear=5:10 7:3     ; block:erases each block had before (on top of the base)
//   UncPages=0x10 0x2000   ; pages (LBA / page sectors) the translation table marks UNC
//   DramSetting=0x00       ; the DRAM setting byte the board's DRAM trains with
//   DramChips=2            ; DRAM chips on the board (1 default)
//   DramBadCell=0x1234     ; a DRAM cell whose bit 3 is stuck at 0
//   Tester=Fixture         ; the board: Fixture (bridge type 0, default), Bridge (type 1),
//                          ; Genesys (the bridge with a serial flash), None
//   TesterSettings=LINE7   ; the settings text of the board's configuration sector
//   TesterFailWrite=3      ; the board's 3rd firmware write (EEPROM, SD half, flash block) fails
//   TesterStuckByte=100    ; a byte of the board's firmware store that reads back 0
//   BridgePort=5           ; the fixture port it reports; Card=, Powered=, ConfigByte497=,
//   PowerOnPolls=1         ; ConfigByte511= as for the other fixtures; power requests
//                          ; before a powered-off port is back
//   AsleepFromCommand=40   ; WakeCycles= as for the other fixtures: the drive sleeps from
//                          ; its Nth command until the board power-cycles its port
//   RdtRunTime=3600        ; the reliability test's run time (0, default: no RDT ran)
//   RdtTag=0               ; the RDT result block lacks its "RDT" tag (1: has it even
//                          ; with no run time; default: has it when the test ran)
//   RdtMaxTemp=60          ; the highest temperature; RdtEccDumpBlock= the ECC dump block
//   RdtMaxEcc=10:3:40:0:1:0 ; the largest correctable ECC event, as a fail record
//   RdtEccFails=10:3:40:0:1:0:500 ; fail records, block:page:eccBits:ce:channel:plane
//                          ; [:eraseCount[:source]]; RdtProgramFails=, RdtEraseFails= alike
//   RdtCounts=5:0:0        ; the ECC, program and erase counts the block announces
//                          ; (default: the lists' sizes)
//   RdtLimits=70:10:5:5    ; temperature, ECC, erase and program fail limits in the ISP
//                          ; image's header (bytes 441, 445, 446, 447; 0 no limit)
//   RdtEraseCycles=20:500  ; block:cycles the test ran on every die and plane
std::unique_ptr<Controller> MakeVx7081FromSection(const RigFile& file, const std::string& section,
                                                  std::string* error);
// The PE record keys of such a section (PeLoops=, PeEccBits=, PeBytes=), read
// against the profile's geometry: nullptr, or the key whose value is bad.
const char* ParsePeKeys(const RigFile& file, const std::string& section, Vx7081Profile* profile);

}  // namespace sim
