// A simulated VX7092/VX7093 controller behind the drive: the firmware that
// answers the vendor command protocol on both of its roads and executes the
// vendor operations on a state of its own.
//
// Mailbox road: four reads of LBA 0xAA, 0xAA00, 0x55, 0x5500 in this order
// and a read of the mailbox LBA 0x55AA answer a status sector with the model
// text at bytes 46-51 and arm the mailbox (the loaders, which hold no user
// data, answer every read of the mailbox so); the next write of one sector there
// whose byte 0 is 0xF0 or 0xF1 is a command, never stored on the media; the
// read (data in) or write (data out) of the mailbox that follows is its data
// phase. Any other media access disarms it. Direct-ATA road: ATA 0xF0 with
// "XRV" in the LBA registers: features 0x55 carries the 512-byte command
// sector, then a second 0xF0 with the opcode in features its data phase.
//
// The state: controller memory (downloads land at their load addresses),
// the NAND array with its bad blocks, the firmware that runs (ROM code,
// Shim, MPISP, ISP or ISP in its reliability-test form) and what the
// download, activation, reset and pretest operations make of it, the ISP
// copies and information block, eFuses, identity blocks and the lock. A
// locked controller opens only for an answer to its last challenge signed
// with the factory key. Signed code (MPISP, DRAMSET, pretest and ISP
// packages) runs only when its header, and a signed ISP image itself, is
// signed with one of the keys the secure ROM trusts and its digests hold; a
// load it refuses leaves its secure status in the flash-ID reply.
// A refused command ends the way the controller refuses: the command write
// (mailbox) or the ATA command (direct) is aborted.
//
// A drive that is not in vendor mode runs plain disk firmware: no knock, no
// 0xF0; its mailbox sector is ordinary user data.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sim/drive/drive.h"
#include "sim/drive/isp_read_back.h"
#include "sim/drive/reply_faults.h"
#include "sim/drive/vx_flash.h"
#include "sim/drive/vx_phy.h"
#include "sim/drive/vx_tlc.h"

namespace sim {

enum class VxFwState : uint8_t {
    kRomCode = 0,
    kMpisp = 1,
    kIsp = 2,
    kShim = 3,
    kIspRdt = 4,
};

// One block the reliability test found failing, as its result page records it.
struct VxRdtFail {
    uint8_t kind = 0;  // the run it is recorded in: 0 ECC fail, 1 program fail, 2 erase fail
    int channel = 0;
    int ce = 0;
    int plane = 0;
    uint16_t block = 0;
    uint16_t page = 0;
    uint8_t source = 0;  // the fail source byte (0 ECC, 1 program, 2 erase, 3 early retire ...)
    uint8_t eccBits = 0;
    uint8_t lun = 0;
    uint16_t mode = 0;      // the run mode (1 to 4) the block failed in; 0 none recorded
    uint8_t slcLoop = 255;  // the loop it failed in (255: none)
    uint8_t tlcLoop = 255;
};

// Faults of the reliability-test pages.
enum class VxRdtFault : uint8_t {
    kNone,
    kResultUnreadable,  // the firmware refuses the result read
    kInfoUnreadable,    // ... the information (erase count) read
    kCountsBeyondPage,  // the header counts more fail records than the page holds
    kNoSignature,       // the result page has lost its "RDT" tag
};

// The factory public key (PEM) of the demo kit, which a controller checks
// unlock answers with unless its profile names another.
const char* DemoFactoryPublicKeyPem();

// The public keys (256-byte moduli, exponent 65537) of the kit's key sets A,
// B and C, which sign the packages of the signed road: the keys the secure
// ROM trusts unless its profile names others.
const std::vector<std::array<uint8_t, 256>>& KitRomKeys();

// The 32-byte ISP key of the demo kit, which every ISP image of its set
// carries at byte 516032 of its ISP bin (as of a raw ISP file).
const std::array<uint8_t, 32>& KitIspKey();

// What the reliability test leaves on a drive that comes back from the test
// rack (built in the ISP-RDT state): its settings in the system data, its
// findings and verdict on the result page, the wear on the erase-count page.
struct VxRdtProfile {
    bool ran = true;                  // false: no result (run time 0, no tag)
    uint32_t runTimeTenths = 144000;  // four hours
    uint8_t highestTemperature = 58;
    uint32_t cycles = 3;            // program/erase cycles of every tested block
    uint16_t firstTestedBlock = 8;  // the system area below is never cycled
    uint16_t tlcStartBlock = 16;    // blocks below run as SLC
    // Thresholds, as the system data holds them (0: don't care; temperature 255: don't care).
    uint8_t temperatureThreshold = 85;
    uint8_t eccFailCountThreshold = 20;
    uint8_t eraseFailCountThreshold = 10;
    uint8_t programFailCountThreshold = 10;
    uint8_t tlcEccBitThreshold = 72;
    uint8_t totalFailCountThreshold = 30;
    uint8_t slcEccBitThreshold = 40;
    uint8_t compareFailThreshold = 0;
    // The rest of its settings, as the system data holds them.
    uint8_t slcLoops = 2;
    uint8_t tlcLoops = 5;
    uint8_t hours = 4;
    uint8_t slcBypass = 0;  // 0: don't care
    uint8_t tlcBypass = 3;
    uint8_t flags392 = 0x11;  // scan SLC mode, thermal throttling
    uint8_t flags421 = 0x02;  // cache program TLC
    uint8_t flags425 = 0x0C;  // run modes 1 and 2
    uint8_t testDelaySeconds = 5;
    uint16_t systemClockCode = 24;  // 300MHz
    uint16_t ldpcClockCode = 150;   // 137.5MHz
    uint8_t mt1In = 3;
    uint8_t mt1Delta = 1;
    bool retryEnabled = true;
    // The firmware answers a retry read (else it echoes the command block).
    bool retrySupported = true;
    std::vector<VxRdtFail> fails = {{0, 1, 0, 0, 120, 33, 0, 52}};
    VxRdtFault fault = VxRdtFault::kNone;
};

// The test's settings into the system data it travels with (at least 512 bytes).
void WriteRdtSettings(const VxRdtProfile& rdt, uint8_t* systemData);

// Fail records a test of this geometry finds: ecc, program and erase fails
// at distinct blocks from firstBlock on, spread over the dies and planes.
std::vector<VxRdtFail> MakeRdtFails(const FlashGeometry& geometry, uint16_t firstBlock,
                                    uint32_t ecc, uint32_t program, uint32_t erase);

// The long-time self test (LTS) a drive may come back from: what the ISP
// recorded of it in its mark-bad/LTS information.
struct VxLtsProfile {
    bool ran = false;
    bool passed = true;
    uint32_t runTimeTenths = 36000;  // one hour
};

// What a controller is built with. Every plausible value the replies carry
// where nothing else decides them lives here, so later models change one
// place.
struct VxProfile {
    std::string modelText = "VX7093";  // six bytes; anything else is a wrong-model fault
    bool vendorMode = true;
    VxFwState initialState = VxFwState::kRomCode;
    // ISP copies already in the flash (a produced drive): an ISP of the kit's
    // size, its code carrying ispKey where an ISP bin carries it.
    bool ispInstalled = false;
    std::array<uint8_t, 32> ispKey = KitIspKey();
    bool rdtForm = false;       // the ISP runs in its reliability-test form
    uint8_t pretestResult = 0;  // 0 passed, else the failure code
    bool locked = false;
    FlashGeometry geometry;
    std::array<uint8_t, 8> flashId = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04, 0x00, 0x00};
    // Blocks a fresh array comes with marked bad: channel, CE, plane, block.
    std::vector<FlashAddress> factoryBad = {{0, 0, 1, 37, 0}, {2, 1, 0, 401, 0}};

    // Firmware layout.
    uint32_t ispAddress = 0x80000000;  // from here on the ISP area of memory
    // System blocks of the two ISP copies (CE0/CH0): the head in page 0 of
    // plane 0, the code from page 1 on, a page of each plane in turn.
    uint32_t ispCopyBlocks[2] = {2, 3};
    uint32_t romCapacity = 2097152;    // sectors reported before ISP runs
    uint16_t parameterValue = 0x0100;  // parameter block bytes 54..55
    uint16_t parameterWord = 0x0002;   // bytes 70..71
    // The pages of a block the firmware uses, bytes 58..59 (0: every page
    // of the geometry's blocks): fewer where it keeps to part of a block.
    uint16_t parameterPages = 0;
    // Dies of another grade than the rest: position (CE x 4 + channel) and
    // the eight ID bytes its die information reports instead of flashId.
    std::map<int, std::array<uint8_t, 8>> otherGradeDies;
    uint8_t flashType = 3;  // TLC, as the flash type check reports it
    // The TLC layout type of the table (vx_tlc.h): 3, or any other.
    uint8_t tlcLayout = 3;
    uint8_t secureStatusLocked = 0x01;
    // The factory public key (PEM) an unlock answer must be signed for.
    std::string unlockKeyPem = DemoFactoryPublicKeyPem();
    // The keys signed code must come from: a package header names its
    // signer's key and is signed with it, and so is a signed ISP image.
    std::vector<std::array<uint8_t, 256>> romKeys = KitRomKeys();
    // Secure status the firmware leaves after the DRAMSET or pretest load
    // (0: it takes the load): a refused image.
    uint8_t dramSetSecureStatus = 0;
    uint8_t pretestSecureStatus = 0;
    uint32_t memoryLimit = 64u << 20;  // bytes of controller memory a download may use

    // The loaders start only well-formed code: the Shim piece with its
    // header and digest, the MP package and the ISP image with their CSS
    // header and the digest of every bin.
    bool checkImages = true;
    uint32_t badBlockLimit = 64;        // bad super blocks the pretest accepts
    uint16_t systemBlock = 1;           // CE0/CH0/plane 0 block of the system data
    uint16_t superBlockTableBlock = 4;  // where the pretest keeps its bad super-block table
    // The table lies on the page after this one; the parameter block's byte
    // 129 names it, and it ends the pages of the bad-block record (below).
    uint8_t superBlockTablePage = 216;
    // The firmware's bad-block record in the first ISP copy block: with its
    // first page here (parameter byte 128), the record lies on the upper half
    // of the pages up to superBlockTablePage.
    uint8_t badRecordFirstPage = 200;

    // Faults of one drive.
    uint32_t grownBadBlocks = 0;  // blocks that fail while the pretest runs
    int corruptIspCopy = -1;      // the ISP copy (0 or 1) whose programming reads back wrong
    int hangOpcode = -1;          // the firmware hangs when this vendor opcode arrives ...
    uint32_t hangOnCount = 1;     // ... for the Nth time
    int goneOpcode = -1;          // the drive drops off the bus when this vendor opcode arrives ...
    uint32_t goneOnCount = 1;     // ... for the Nth time
    bool efuseBlown = false;      // the eFuses hold another key already
    // TEST UNIT READY questions a CPU reset leaves unanswered (NOT READY)
    // while the firmware it boots starts.
    uint32_t notReadyAfterReset = 0;
    VxRdtProfile rdt;

    // Positions (CE x 4 + channel) with no die behind them: their flash-ID
    // entries read empty, so the CE layout can be unbalanced.
    std::vector<int> absentDies;
    // Fields of the ID table the ISP leaves as they were when it boots
    // (bit 0 serial, bit 1 model name, bit 4 WWN): an ID table that does not
    // take.
    uint8_t idTableIgnores = 0;
    // The backup capacitor: whether it holds up, and how long it held.
    // The service station's view of the ISP: the firmware-version record of
    // its system data (version letter, four digits, sub-letter) and a
    // security lock the firmware acknowledges but never sets.
    std::string fwVersionRecord = "P1206B";
    bool ignoresSecurityLock = false;
    bool backupCapFails = false;
    uint16_t backupCapMillis = 42;
    uint16_t backupCapFailMillis = 3;
    // The ISP speaks TCG: it keeps a PSID/MSID and says so in its CID block.
    bool tcgSupported = true;
    // Firmware that keeps less than it is sent: the PSID without its MSID
    // (the MSID reads erased), the 24 PPID bytes without their padding
    // (the rest reads zero).
    bool psidWithoutMsid = false;
    bool ppidFieldOnly = false;
    // Bad blocks of one CH/CE beyond which the pretest gives up with "too
    // much bad" and leaves its bad-block map in memory at badMapAddress.
    uint32_t dieBadBlockLimit = 48;
    uint32_t badMapAddress = 0x20100000;
    uint32_t badMapBlocks = 1024;
    // Blocks 0 .. systemBlockCount - 1 hold the firmware's system data.
    uint8_t systemBlockCount = 8;
    // The DRAM as the MP package finds it: the parameter block's setting
    // byte (size code bits 0-2, dual bit 3, vendor code bits 4-6, clock code
    // bit 7) and the ECC bits of system page 2 (bit 0 enabled, bit 1 forced)
    // when no checked MP package brought its own (its parameter byte 31).
    // The board carries the DRAM the sample kit's configurations order
    // (size 2, vendor 2, clock 1).
    uint8_t dramSetting = 0xA2;
    uint8_t dramEcc = 0x01;
    // The PLL code of the DRAM clock the board runs (38: 200 MHz), as the
    // ISP's information header keeps it (vx_info_header.cpp).
    uint8_t dramPllCode = 38;

    // What a failing pretest leaves in memory at pretestRecordAddress: the
    // die it names (position CE x 4 + channel), the AdjTrain value of a die
    // that did not train, the write speeds (MB/s) of the dies and of the slow one.
    uint32_t pretestRecordAddress = 0x20200000;
    int pretestFailDie = 1;
    uint8_t adjTrainFailValue = 0x1C;
    uint8_t writeSpeed = 210;
    uint8_t slowWriteSpeed = 95;
    // The firmware fails this vendor opcode (-1: none) from its Nth arrival on.
    int failOpcode = -1;
    uint32_t failOnCount = 1;
    // The firmware answers this vendor opcode (-1: none) from its Nth arrival
    // on with good status but no reply of its own (reply_faults.h): erased,
    // blank, noise, cut off in its middle, a data phase that moves only
    // replyFaultBytes of the bytes asked for or none, the command block, the
    // reply before, or a reply about block replyFaultBlock. replyFaultTimes
    // arrivals from the Nth are spoilt (0: every one).
    int replyFaultOpcode = -1;
    uint32_t replyFaultOnCount = 1;
    uint32_t replyFaultTimes = 0;
    VxReplyFault replyFault = VxReplyFault::kErased;
    uint32_t replyFaultBytes = 0;
    uint16_t replyFaultBlock = 0;
    // Raw values (48 bits) the drive's SMART attributes start with, by ID: a
    // drive with a history. Attributes not named start at 0.
    std::map<uint8_t, uint64_t> smartRaw;
    // The ISP reports its parameter block valid (flash-ID byte 9, bit 7),
    // once it runs or its copies are written; off unless a rig asks, as the
    // Test page's maker column reads it too.
    bool parameterFlag = false;
    // The flash interface the firmware runs the NAND with (flash-ID byte 46):
    // double data rate unless a rig asks for single.
    bool flashDdr = true;
    // Firmware that states its size by its flash geometry (vx_qc_tool.cpp):
    // flash-ID byte 13 bit 0, the dies in byte 11 (CEs less one in bits 0-2,
    // channels less one in 3-5), and its LBA count in parameter bytes 76-79.
    // With an interleave shift the CE field counts CEs >> shift, byte 10
    // bit 0 says so and parameter byte 62 holds the shift.
    bool capacityByGeometry = false;
    uint8_t interleaveShift = 0;
    VxLtsProfile lts;
    // Flash pages that flip bits, cannot be read, or drop their program.
    FlashFaults flashFaults;
    // How the firmware answers the host's page reads (F0 12, F0 0A) of its
    // ISP copies (isp_read_back.h); the copies themselves stay whole.
    IspReadBack ispReadBack = IspReadBack::kWhole;
    IspReadBackPages ispReadBackPages;
    // Memory reads of the PHY mailbox a PHY command waits before it runs.
    uint32_t phyBusyReads = 2;
    // Read-retry levels of the flash (flash-ID byte 8), each reported by the
    // chunk status read.
    uint8_t readRetryLevels = 5;
    // Sectors the host wrote since the drive was made (flash-ID bytes 592-599).
    uint64_t hostWriteSectors = 0x00C80000;
    // What a finished drive reports that QC compares (vx_qc_fields.cpp):
    // firmware that sizes itself short of the capacity it was given, and a
    // CID that keeps another maximum SATA speed (0 Gen1, 1 Gen2, 2 Gen3)
    // than the image brought (-1: the image's).
    uint32_t capacityShortfall = 0;
    int cidSataSpeed = -1;
    // A drive back from an earlier production: its ISP keeps the serial
    // number, model name and firmware text it had (the rig's), whatever
    // identity the new image brings.
    bool staleIdentity = false;
};

// One SMART attribute as the firmware keeps it.
struct VxSmartAttribute {
    uint8_t id = 0;
    uint16_t flags = 0;
    uint8_t current = 100;
    uint8_t worst = 100;
    uint64_t raw = 0;  // six bytes
};

class VxController : public Controller {
  public:
    explicit VxController(VxProfile profile = {});

    AtaResult Execute(Drive& drive, AtaCall& call) override;
    AtaResult ReadMedia(Drive& drive, uint64_t lba, uint32_t count, uint8_t* out) override;
    AtaResult WriteMedia(Drive& drive, uint64_t lba, uint32_t count, const uint8_t* in) override;

    // Between commands (tests, later models).
    const VxProfile& profile() const { return profile_; }
    // The firmware starts answering the host's reads of its ISP copies so.
    void SetIspReadBack(IspReadBack fault, IspReadBackPages pages = {}) {
        profile_.ispReadBack = fault;
        profile_.ispReadBackPages = pages;
    }
    // The firmware starts answering this opcode so, from its Nth arrival on
    // counted from now (-1: no more).
    void SetReplyFault(int opcode, VxReplyFault fault, uint32_t onCount = 1, uint32_t bytes = 0,
                       uint16_t block = 0) {
        replyFaults_.Arm({opcode, onCount, fault, bytes, block});
    }
    VxFwState state() const { return state_; }
    void SetState(VxFwState state) { state_ = state; }
    FlashArray& flash() { return flash_; }
    // Bytes of controller memory, zeros where nothing was written.
    void ReadMemory(uint32_t address, uint8_t* out, uint32_t length) const;
    bool locked() const { return locked_; }
    uint8_t ispCopies() const { return ispCopies_; }
    const uint8_t* efuse() const { return efuse_.data(); }
    bool productFlag() const { return productFlag_; }
    bool dramConfigured() const { return dramConfigured_; }
    const uint8_t* dramOptions() const { return dramOptions_; }
    bool pretestRun() const { return pretestRun_; }
    const uint8_t* ppid() const { return ppid_.data(); }
    const uint8_t* psid() const { return psid_.data(); }
    const uint8_t* idTable() const { return idTable_.data(); }
    uint64_t smartPowerCycles() const { return SmartRaw(kSmartPowerCycles); }
    // The SMART attributes in table order, and one raw value (0 for an ID
    // the table lacks).
    const std::vector<VxSmartAttribute>& smartAttributes() const { return smart_; }
    uint64_t SmartRaw(uint8_t id) const;
    static constexpr uint8_t kSmartPowerCycles = 0x0C;
    // Whether the last backup-capacitor test was started.
    bool backupCapTested() const { return backupCapTested_; }
    uint32_t resets() const { return resets_; }
    // What the last pretest found: bad super blocks.
    uint32_t badSuperBlocks() const { return badSuperBlocks_; }
    // The reliability test's result page as the firmware answers it (empty
    // when no test ran since the ISP was programmed).
    const std::vector<uint8_t>& rdtResult() const { return rdtResult_; }
    // Sectors of one result page: the page unit times the planes.
    uint32_t RdtResultSectors() const;
    // The IDENTIFY data the programmed ISP image carries (valid when true).
    bool hasImageIdentity() const { return hasIdentity_; }
    // The SATA PHY and its mailbox in the memory map.
    VxPhy& phy() { return phy_; }
    // The flash-interface training window the pretest measured on a die
    // (0 where no die answers).
    uint8_t TrainingWindow(int ce, int channel) const;
    // The clear-SMART service: quick erases taken, microcode images the ISP
    // took whole (and the 8-byte version of the last one, empty before).
    uint32_t quickErases() const { return quickErases_; }
    uint32_t microcodeUpdates() const { return microcodeUpdates_; }
    const std::string& microcodeVersion() const { return microcodeVersion_; }
    bool Hung() const override { return hung_; }
    bool Gone() const override { return gone_; }
    bool Ready() override;

    // The command sector of every command the controller took (tests see
    // exactly what arrived), and the data of every data-out phase.
    struct Received {
        std::array<uint8_t, 512> sector;
        std::vector<uint8_t> data;
        bool direct = false;
        // The reply fault struck this command: its reply was not the one
        // the firmware built.
        bool spoiled = false;
    };
    void SetReceivedLog(bool on);
    const std::vector<Received>& received() const { return received_; }

    // The unlock challenge the controller handed out last (512 bytes).
    const uint8_t* lastChallenge() const { return challenge_.data(); }
    // The secure status the last code load left (0 taken).
    uint8_t loadStatus() const { return loadStatus_; }

  private:
    // ---- the protocol and the opcode table ----
    enum class Mailbox { kIdle, kArmed, kReplyPending, kDataOutPending };
    enum class Form : uint8_t { kIn, kOut, kEither };

    // Runs one accepted operation with its data-out bytes (if any): false
    // when the firmware fails it.
    using Handler = bool (VxController::*)(Drive& drive, const uint8_t* data, uint32_t length);
    struct Opcode {
        uint8_t code;
        Form form;
        uint8_t states;  // bit per VxFwState in which the firmware takes it
        Handler handler;
    };
    static const Opcode* Find(uint8_t code);

    bool LoaderRunning() const;
    bool IspRunning() const;
    // Takes a command sector: false when the firmware refuses it.
    bool Accept(const uint8_t* sector, bool direct);
    // Runs the accepted command with the data-out bytes (if any); fills the
    // reply. False when the command fails.
    bool Run(Drive& drive, const uint8_t* data, uint32_t length);
    // The data phase of a reply into the host's `bytes` at out, as the
    // fault lets it move (a short or unfilled phase leaves the rest).
    void GiveReply(uint8_t* out, uint32_t bytes);
    bool IsDataOut() const { return pending_[0] == 0xF1; }
    void Disarm();

    // ---- the replies ----
    bool OpFlashId(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpInfoBlock(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpEraseCounts(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpRawPage(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpSystemPage(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpClearSmart(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpSmart(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpIdentify(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpMarkBad(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpIspStatus(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpFlashHardReset(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpFlashType(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpCardMode(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpPsidRead(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpDieInfo(Drive& drive, const uint8_t* data, uint32_t length);
    // The LTS record as the mark-bad/LTS information (vx_engineering.cpp).
    void BuildLtsInfo(uint32_t length);
    // A system-data read of an ISP copy's information page: the page the
    // pretest left, with its training windows (vx_engineering.cpp).
    bool IsIspInfoRead(const FlashAddress& at, uint8_t type) const;
    bool ReadIspInfoPage(uint32_t capacity);
    bool IsInfoHeaderRead(const FlashAddress& at, uint8_t type) const;
    bool ReadInfoHeaderPage(const Drive& drive, uint32_t capacity);
    void PutTrainingWindows(uint8_t* page) const;
    // What the QC Tool reads beyond the production sequence (vx_qc_tool.cpp):
    // the flash interface in the flash-ID reply, and the pretest header
    // page a system-data read of an ISP copy's page 1 gives.
    void PutQcFlashIdFields(uint8_t* reply) const;
    void PutQcParameterFields(Drive& drive, uint8_t* parameter) const;

    // ---- the engineers' bench access (vx_debug_access.cpp) ----
    bool OpPageWrite(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpPageTranslate(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpLbaTranslate(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpMemoryPoke(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpSfrRead(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpWproWrite(Drive& drive, const uint8_t* data, uint32_t length);
    // Whether a data phase of bytes is the one the pending block asks for.
    bool DataPhaseFits(uint32_t bytes) const;

    // ---- TLC flash (vx_tlc.cpp) ----
    bool OpTlcTable(Drive& drive, const uint8_t* data, uint32_t length);
    // Pages over all planes the pending page command moves, when it moves
    // whole ones from plane 0.
    std::optional<uint32_t> WholePages() const;
    // The word line a step of a TLC block passes over, when pages is its size.
    std::optional<uint32_t> TlcWordLine(uint32_t block, uint32_t index, uint32_t pages) const;
    // True when the pending read or program moves whole pages; *ok its outcome.
    bool WholePageRead(bool* ok);
    bool WholePageProgram(const uint8_t* data, bool* ok);

    // ---- the engineers' dumps (vx_dump_access.cpp) ----
    bool OpChunkStatus(Drive& drive, const uint8_t* data, uint32_t length);
    uint32_t ChunksPerPlanePage() const;
    // A memory write staged in 32 sectors: stores bytes 6-7 + 1 bytes at the
    // big-endian address of bytes 2-5.
    static constexpr uint8_t kStagedWriteSectors = 0x20;
    bool StagedMemoryWrite(const uint8_t* data, uint32_t length);
    // A raw read of one chunk (read type 1, three sectors) with the
    // decoder's status in the third sector.
    bool ReadChunkWithStatus(const FlashAddress& at, uint32_t chunk);
    // Flash-ID bytes 592-615: host writes, erase totals, sectors per block.
    void PutWearFields(uint8_t* reply) const;
    // Parameter-block bytes 64-67 and 72-73: the first block the erase
    // listing covers, the block count and the most spares.
    void PutEraseListFields(uint8_t* parameter) const;

    // Reply building (the plausible contents).
    uint8_t* BeginReply(uint32_t length);
    void StatusSector(uint8_t code);
    void BuildKnockReply(uint8_t* out) const;
    void BuildFlashIdReply(Drive& drive);
    void BuildInfoBlock(uint8_t* out) const;
    void BuildSmart();
    // The SMART table a drive starts with, its history from the profile.
    void InitSmart();
    // Sets one attribute's raw value: false for an ID the table lacks.
    bool UpdateSmart(uint8_t id, uint64_t raw);
    void ClearSmart();
    void CountPowerCycle();
    // Word 255 of an IDENTIFY page: the signature and the checksum over the rest.
    static void SealIdentify(uint8_t* out);
    void BuildMarkBad(uint32_t length);
    // The bad-block map: 32 bytes per block, 4 per CE, a nibble per channel
    // with a bit per plane.
    void FillBadMap(uint8_t* out, uint32_t blocks) const;
    bool DiePresent(int ce, int channel) const;
    uint8_t DieGrade(int ce, int channel) const;
    // The identity the ID table gives, over the IDENTIFY data out.
    void ApplyIdTable(uint8_t* out) const;
    uint32_t MostErases(uint32_t block) const;
    void BuildEraseCounts(uint32_t length);
    void BuildDieInfo(uint32_t length);
    bool ReadPage(const FlashAddress& at, uint32_t length);
    // The reply of a page read at `at` as the profile's ISP read-back fault
    // answers it: unchanged outside the ISP copies.
    void SpoilIspCopyRead(const FlashAddress& at);
    uint64_t IspCapacity(const Drive& drive) const;

    // ---- the firmware ----
    bool OpPpid(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpDownload(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpStartShim(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpMemoryRead(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpMemoryWrite(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpReset(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpIdTable(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpStartCode(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpSignatureKey(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpEfuse(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpProductFlag(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpFindInfoBlock(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpPsidWrite(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpUnlockChallenge(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpUnlockAnswer(Drive& drive, const uint8_t* data, uint32_t length);

    bool WriteMemory(uint32_t address, const uint8_t* data, uint32_t length);
    bool HasCode(uint32_t address) const;
    bool Activate(uint32_t address, bool withKey, bool withOptions);
    // A signed package (DRAMSET, pretest, MPISP or ISP) at address: the secure status
    // its load leaves, 0 when the firmware takes it.
    uint8_t CheckPackage(uint32_t address, uint32_t kind) const;
    bool IsPackage(uint32_t address) const;
    // ... and for an ISP package, the image's own signature as well.
    uint8_t CheckIspPackage(uint32_t address) const;
    // Whether signature is one of the trusted keys' over SHA-256 of data,
    // the key named by its modulus: 0, or the secure status of the refusal.
    uint8_t CheckSignature(const uint8_t* modulus, const uint8_t* data, size_t length,
                           const uint8_t* signature) const;
    // Whether an unlock answer is the last challenge signed with the factory key.
    bool AnswerVerifies(const uint8_t* answer, uint32_t length) const;
    void NewChallenge(const std::string& salt);
    // signedImage: the image is a signed package's body, the ISP file as
    // built (its CID area, then the ISP bin), not a CSS container.
    bool ProgramIsp(uint32_t address, bool fromHost, bool signedImage = false);
    void WriteSystemBlock();
    bool CheckCodePiece(uint32_t address, uint32_t type) const;
    // Checks a CSS image at address; binOffset gets the offset of the first
    // bin of wantType. False when a digest is wrong or no such bin is there.
    bool CheckCssImage(uint32_t address, uint32_t wantType, uint32_t* binOffset) const;
    void Reset(bool toRom);

    // ---- the clear-SMART service (vx_service.cpp) ----
    // DOWNLOAD MICROCODE to the running ISP: the image in order, whole, then taken.
    AtaResult IspMicrocode(AtaCall& call);
    // The 0xFA lock/MID commands, with the firmware that ignores the lock.
    AtaResult ServiceFA(Drive& drive, AtaCall& call);
    // Version letter, digits and sub-letter into system page 0 bytes 8-13.
    void PutVersionRecord(uint8_t* systemPage) const;
    // The revision of a microcode image the ISP took, over IDENTIFY words 23-26.
    void PutMicrocodeRevision(uint8_t* identify) const;

    // ---- the pretest and the reliability test ----
    bool OpEraseBlock(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpPretest(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpBackupCap(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpRdtResult(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpRdtRetry(Drive& drive, const uint8_t* data, uint32_t length);
    bool OpRdtInfo(Drive& drive, const uint8_t* data, uint32_t length);

    void RunPretestOnFlash();
    // ---- what is left to explain a failure (vx_diagnosis.cpp) ----
    uint8_t ChannelEnableMask() const;
    uint8_t CeEnableMask() const;
    void LeavePretestRecords();
    // Flash-ID reply bytes 14-15 and 20-23 of a pretest that left a record.
    void PutPretestRecordFields(uint8_t* reply) const;
    void WriteBadBlockRecord();
    // The super-block bad table and system page 2 the pretest leaves.
    void WritePretestPages(const std::vector<uint8_t>& table);
    std::vector<uint8_t> SuperBlockTable(uint32_t* bad) const;
    bool EraseSuperBlock(uint32_t block);
    void BuildRdtRetry(uint32_t length);
    void RunReliabilityTest();
    bool BuildRdtResult();
    void BuildRdtInfo(uint32_t length);

    VxProfile profile_;
    FlashArray flash_;
    VxFwState state_;

    // The protocol.
    int knockStep_ = 0;
    Mailbox mailbox_ = Mailbox::kIdle;
    bool directPending_ = false;
    std::array<uint8_t, 512> pending_ = {};
    std::vector<uint8_t> reply_;
    uint32_t replyLength_ = 0;
    bool logging_ = false;
    std::vector<Received> received_;

    // Controller memory in 64 KB pages.
    std::map<uint32_t, std::unique_ptr<uint8_t[]>> memory_;
    uint64_t ispImageEnd_ = 0;  // one past the last ISP-area byte downloaded

    uint8_t ispCopies_ = 0;  // bit per copy written
    uint32_t ispLength_ = 0;
    bool pretestRun_ = false;
    uint8_t pretestResult_ = 0;
    bool dramConfigured_ = false;
    uint8_t dramOptions_[2] = {};
    std::array<uint8_t, 512> signatureKey_ = {};
    bool keyLoaded_ = false;
    std::array<uint8_t, 256> efuse_ = {};
    bool productFlag_ = false;
    std::array<uint8_t, 512> ppid_ = {};
    std::array<uint8_t, 512> psid_ = {};
    std::array<uint8_t, 1024> idTable_ = {};
    // The ID table the ISP booted with (taken at a reset when its digest
    // holds); it lives in the system block.
    std::array<uint8_t, 1024> bootIdTable_ = {};
    bool idTableApplied_ = false;
    uint8_t psidStatus_ = 0;  // secure status a refused PSID write leaves
    bool badMapLeft_ = false;
    bool pretestRecordLeft_ = false;
    uint8_t failLogicalChannel_ = 0;
    uint8_t failLogicalCe_ = 0;
    uint32_t failSeen_ = 0;
    ReplyFaultRun replyFaults_{ReplyFaultPlanOf(profile_)};  // the profile's reply fault
    bool locked_ = false;
    std::array<uint8_t, 512> challenge_ = {};
    uint64_t challengeCount_ = 0;
    uint8_t loadStatus_ = 0;
    uint32_t resets_ = 0;
    std::vector<VxSmartAttribute> smart_;
    bool backupCapTested_ = false;
    bool hung_ = false;
    uint32_t starting_ = 0;  // NOT READY answers left after a reset
    uint32_t hangSeen_ = 0;
    bool gone_ = false;
    uint32_t goneSeen_ = 0;
    uint32_t badSuperBlocks_ = 0;
    uint32_t mpCapacity_ = 0;    // parameter-block capacity of the running MP package
    uint32_t bootCapacity_ = 0;  // ... kept with the ISP it programmed
    std::array<uint8_t, 512> identity_ = {};
    bool hasIdentity_ = false;
    // The CID bin of the programmed image (system page 0 of the system
    // block), and whether a PSID came by command since.
    std::array<uint8_t, 1024> cidPage_ = {};
    bool hasCid_ = false;
    bool psidWritten_ = false;
    // The parameter block of the MP package that runs (system page 2 keeps it).
    std::array<uint8_t, 256> mpParameter_ = {};
    bool hasMpParameter_ = false;
    std::vector<uint8_t> rdtResult_;
    // The write-protect registers the WPRO write sets.
    std::array<uint8_t, 256> wpro_ = {};
    VxPhy phy_{profile_.phyBusyReads};
    VxTlcLayout tlc_{profile_.tlcLayout, profile_.geometry.pagesPerBlock};
    std::unordered_map<uint64_t, VxTlcBlockPasses> tlcPasses_;  // by CE, channel and block
    uint32_t quickErases_ = 0;
    std::vector<uint8_t> microcodeImage_;  // the pieces received so far, in order
    uint32_t microcodeUpdates_ = 0;
    std::string microcodeVersion_;
};

}  // namespace sim
