// A rig: simulated drives by physical drive number, described in a small INI
// file that the environment variable MASTREL_SIM names.
//
//   [Drive0]
//   Capacity=512G          ; bytes, with K M G T (powers of 1000); or Sectors=
//   Model=SIM SSD          ; Serial=, Firmware=, Letter=E (its volume)
//   TimeoutOnCommand=5     ; the 5th command gets no answer (121)
//   TimeoutOpcode=0x2A     ; every command with this CDB opcode or ATA command
//   GoneFromCommand=9      ; from the 9th command on the drive is gone (55)
//   SenseOnCommand=3       ; CHECK CONDITION with Sense= (hex bytes) ...
//   SenseOpcode=0x28       ; ... or on every command with this opcode
//   AtaStatusOnCommand=4   ; the 4th command runs, then ends with AtaStatus=
//   AtaStatusOpcode=0xC8   ; ... or every command with this opcode
//   AtaStatus=0x70         ; its ATA status (default DRDY DF DSC), AtaError= its error
//   LatencyMicros=200      ; added to every transfer
//   TimeoutMicrosPerSecond=10 ; how long a second of a command's own time-out lasts
//                          ; (default 1000000: real time); a command that gets no
//                          ; answer (the faults above, a hung firmware) ends only then
//   FlipOnRead=0x100-0x107 ; sectors (one LBA or first-last) that read back with bits flipped:
//   FlipByte=17            ; ... in this byte of each sector (default 0),
//   FlipMask=0x10          ; ... these bits (default 0x01),
//   FlipReads=1            ; ... on the first N reads touching them (default 0: every read)
//   DropWrites=4096-4103   ; writes there report success but the old data stays
//   Unreadable=5000        ; reads touching these sectors fail uncorrectable (medium error)
//   Unwritable=6000-6007   ; writes touching these sectors are refused, the old data kept
//   Controller=VX7093      ; the VX7092/VX7093 controller model (else a plain disk)
//   ModelText=VX7093       ; what it answers the knock with (a wrong text is a fault)
//   VendorMode=1           ; 0: plain disk firmware, no knock, no vendor commands
//   FwState=0              ; the firmware it starts in: 0 ROM, 1 MPISP, 2 ISP, 3 Shim, 4 ISP RDT
//   IspInstalled=0         ; ISP already in the flash, so a reset boots it
//   RdtForm=0              ; the ISP runs in its reliability-test form
//   PretestResult=0        ; the pretest's failure code, 0 passed
//   Locked=0               ; a locked controller: it unlocks for an answer signed with the
//                          ; demo kit's factory key
//   ParameterFlag=0        ; the ISP reports its parameter block valid (flash-ID byte 9 bit 7)
//   DramSetSecureStatus=0x50 ; the secure status a refused DRAMSET load leaves (0: taken)
//   PretestSecureStatus=0x46 ; ... a refused pretest load
//   FlashId=2C A4 64 32 AA 04 00 00
//   GrownBadBlocks=70      ; blocks that fail while the pretest runs
//   BadBlockLimit=64       ; bad super blocks the pretest accepts
//   TotalBadBlocks=256     ; the bad blocks the parameter block counts (bytes 54-55) ...
//   OriginalBadBlocks=2    ; ... and the original ones among them (bytes 70-71)
//   DramPllCode=38         ; the DRAM clock's PLL code in the ISP's information header
//   CorruptIspCopy=1       ; the ISP copy (0 or 1) whose programming reads back wrong
//   IspReadBack=Erased     ; the host's reads of the ISP copies answer erased pages (Random:
//                          ; noise; Cut: erased from the middle of the image on; PageCut:
//                          ; each page read erased from its middle on), each with good
//                          ; status, while the copies boot whole (isp_read_back.h)
//   IspReadBackPages=17-63 ; ... only on these pages of a copy's block (default: all)
//   HangOpcode=0x61        ; the firmware hangs at this vendor opcode (121 from then on,
//                          ; each after its command's time-out)
//   HangOnCount=2          ; ... at its 2nd arrival (default 1)
//   GoneOpcode=0x60        ; the drive drops off the bus at this vendor opcode (55 from then on)
//   GoneOnCount=2          ; ... at its 2nd arrival (default 1)
//   EfuseBlown=1           ; the eFuses hold another key already
//   RdtRan=1               ; a drive built in FwState=4 comes back from its reliability test
//   RdtRunTime=144000      ; ... which ran this long (tenths of a second)
//   RdtTemperature=58      ; its highest temperature, RdtTemperatureThreshold= its limit
//   RdtEccFails=3          ; fail records it found (RdtProgramFails=, RdtEraseFails=);
//                          ; counts over the thresholds fail the test
//   RdtFault=Unreadable    ; InfoUnreadable, CountsBeyondPage or NoSignature: a damaged result
//   RdtRetry=0             ; its RDT firmware lacks the retry tables (answers with the command)
//   LtsRan=1               ; the ISP answers its mark-bad/LTS read with an LTS record:
//   LtsPassed=0            ; ... of a failed test (default 1),
//   LtsRunTime=36000       ; ... that ran this long (tenths of a second)
//   PhyBusyReads=2         ; mailbox reads before a PHY command runs (0: at once)
//   AbsentDies=1 5         ; flash-ID positions (CE x 4 + channel) without a die: unbalanced CEs
//   OtherGradeDies=4       ; positions whose die is of another grade: mixed flash
//   IdTableIgnores=0x01    ; ID-table fields the ISP does not take (1 serial, 2 model, 0x10 WWN)
//   BackupCapFails=1       ; the backup capacitor does not hold up
//   TcgSupported=0         ; the ISP keeps no PSID/MSID
//   PsidWithoutMsid=1      ; the ISP keeps the PSID but not the MSID
//   PpidFieldOnly=1        ; the ISP keeps the 24 PPID bytes but not their padding
//   DieBadBlockLimit=48    ; bad blocks of one CH/CE beyond which the pretest finds too much bad
//   CapacityShortfall=2048 ; sectors the ISP keeps back from the capacity it was given
//   CidSataSpeed=1         ; the CID keeps this maximum SATA speed (0 Gen1, 1 Gen2, 2 Gen3)
//   DramSetting=0xA3       ; the DRAM setting byte (size code in bits 0-2) the drive reports
//   StaleIdentity=1        ; the ISP keeps the Serial, Model and Firmware above
//   PretestFailDie=5       ; the die (CE x 4 + channel) a failing pretest's record names
//   FailOpcode=0x2A        ; the firmware fails this vendor opcode (refuses the command) ...
//   FailOnCount=2          ; ... from its 2nd arrival on (default 1)
//   ReplyFaultOpcode=0x20  ; the firmware answers this vendor opcode with good status and
//   ReplyFault=Erased      ; ... no reply of its own (ReplyFaultOnCount=, ReplyFaultBytes=,
//                          ; ReplyFaultBlock=; the faults and their values in reply_faults.h:
//                          ; Erased, Blank, Random, Cut, Short, Unfilled, Echo, Previous,
//                          ; OtherBlock), on either road
//   FlashFlipPages=5:3 7:0-15 ; flash pages (block:page or block:first-last, on every die)
//                          ; that read back with bits flipped: FlashFlipByte= the byte of
//                          ; the page (default 0), FlashFlipMask= its bits (default 0x01),
//                          ; FlashFlipDie= CH:CE to keep it to one die
//   FlashUnreadablePages=9:2 ; flash pages whose reads fail
//   FlashDropPrograms=11:0-3 ; flash pages whose program reports success but never happens
//   FlashErasedPages=4:0   ; flash pages whose reads succeed but give an erased page (0xFF)
//   FlashZeroPages=4:0     ; flash pages whose reads succeed but give zero bytes
//   FlashNoisePages=4:217  ; flash pages whose reads succeed but give noise
//   FlashType=3            ; the flash's cells: 1 SLC, 2 MLC, 3 TLC (flash-ID byte 42 bits 6/7)
//   TlcLayout=3            ; the TLC table's layout: 3 short first word lines, else 3 pages each
//   Smart=09:1200 F1:0x2540BE400 ; SMART history: raw values (six bytes) by hexadecimal ID
//   Bus=USB                ; SATA (default), USB or SCSI, as the storage query reports it
//   CommandQueueing=1      ; the query's command-queueing flag
//   SystemDisk=1           ; holds a file system of the machine: never written
//   InUse=1                ; another program holds it: a lock is refused (32)
//   Bridge=Fixture         ; Plain (default), Fixture (multi-port tester), Genesys or LedBoard
//   BridgePort=5           ; the port the fixture reports (Genesys: its port index)
//   Card=1                 ; a drive sits in the fixture port
//   Powered=1              ; the fixture port has power (else a power cycle is needed)
//   AsleepFromCommand=40   ; from the drive's 40th command on the fixture port's drive
//                          ; sleeps: NOT READY to all but the fixture's own commands ...
//   WakeCycles=1           ; ... until the fixture cut and gave back its power this often
//                          ; (START STOP UNIT 2, then 0); 0: it never wakes
//   ConfigByte497=8        ; bytes 497 and 511 of the fixture's configuration (F0 02)
//   UsbPort=Hub1.3         ; its USB bridge sits on port 3 of [UsbHub1] ...
//   UsbId=152D:0578        ; ... with these vendor and product ids
//   UsbRev=0x0209          ; ... and this release number (default 0x0100)
//
//   [UsbHost0]             ; host controllers 0 to 9 in walk order, as root hubs
//   Ports=4
//   [UsbHub1]              ; an external hub
//   On=Host0.2             ; plugged into port 2 of host 0's root hub (or HubN.p)
//   Ports=4
//   UsbId=05E3:0610
//
// A rig file holds these sections only, each once, and a drive section only
// the keys its drive and firmware model read. Anything the loader would have
// to pass over refuses the file, named with its line: another section (a
// misspelt [Drvie0] would drop its drive), a section or drive described
// twice, a line that is neither a [section] nor a key=value (a header
// without its brackets), a key before the first section or one a section
// does not have (a misspelt one would leave its drive as it was not meant to
// be), and a file without a section.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/bulk_pipe.h"
#include "platform/ini.h"
#include "platform/side_file.h"
#include "platform/storage.h"
#include "platform/usb.h"
#include "sim/drive/drive.h"

namespace sim {

// A rig file as the readers of its drive sections see it: each key a reader
// asks for is noted, so that the keys of a section nobody asked for can be
// told afterwards.
class RigFile {
  public:
    RigFile(const platform::ini::SideFileReader& file) : file_(file) {}  // NOLINT: a view of it

    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    std::string GetString(std::string_view section, std::string_view key,
                          std::string_view def = {}) const;
    // The line (from 1) of a key, 0 when the section has none.
    int LineOf(std::string_view section, std::string_view key) const;
    // The keys of the section that no reader asked for, in the file's order.
    std::vector<std::string> KeysNotRead(std::string_view section) const;

  private:
    void Note(std::string_view section, std::string_view key) const;
    const platform::ini::SideFileReader& file_;
    mutable std::set<std::string> asked_;  // "section\nkey", in lower case
};

class Rig {
  public:
    // nullptr with *error naming the file, the section and the key at fault
    // ("<file> line N: ..." where the fault has a line; FromText's begins
    // "line N: ").
    static std::shared_ptr<Rig> Load(const std::string& path, std::string* error);
    static std::shared_ptr<Rig> FromText(std::string text, std::string* error);

    // The firmware model of each drive of a loaded rig; the plain Controller
    // when none is set. A model reads its own keys from the drive's section.
    using ControllerFactory = std::function<std::unique_ptr<Controller>(
        const RigFile& file, const std::string& section, std::string* error)>;
    static void SetControllerFactory(ControllerFactory factory);

    Rig();

    // Plugs a drive in (also while backends are in use: a rig may change
    // between scans).
    void Add(int number, std::shared_ptr<Drive> drive);
    // Pulls a drive out: its open handles find it gone (55), it no longer
    // opens and its USB port is empty.
    void Unplug(int number);
    std::shared_ptr<Drive> drive(int number) const;
    std::vector<int> numbers() const;

    // The USB tree: host controllers (index 0 to 9) and external hubs, each
    // hub on "HostN.p" or "HubName.p". False with *error for a place that
    // does not exist or is taken.
    bool AddUsbHost(int index, int ports, std::string* error);
    bool AddUsbHub(const std::string& name, const std::string& on, int ports, uint16_t vendorId,
                   uint16_t productId, std::string* error);

    // A storage backend over these drives; handles share the drives.
    std::shared_ptr<platform::storage::Backend> MakeBackend();
    // The rig's USB tree as it stands at each walk.
    std::shared_ptr<platform::usb::Backend> MakeUsbBackend();
    // The bulk pipes of the drives' bridges (PIPE00 bulk in, PIPE01 bulk
    // out), each pair a bridge of its own in front of its drive.
    std::shared_ptr<platform::bulk_pipe::Backend> MakeBulkPipeBackend();

    struct State;

  private:
    // The reading both of the above share; *line is the fault's line, 0 when
    // it has none.
    static std::shared_ptr<Rig> Read(std::string text, int* line, std::string* error);
    static bool LoadUsbTree(const platform::ini::SideFileReader& file, Rig& rig,
                            std::string* error);
    std::shared_ptr<State> state_;
};

// The firmware model a drive section names with Controller= (see above): the
// plain Controller when the key is missing, nullptr with *error for a bad value.
std::unique_ptr<Controller> MakeControllerFromSection(const RigFile& file,
                                                      const std::string& section,
                                                      std::string* error);

// Parses one drive section into a configuration; false with *error set.
bool ParseDriveSection(const RigFile& file, const std::string& section, DriveConfig* config,
                       std::string* error);

enum class RigInstall { kNotSet, kInstalled, kFailed };
// Switches the storage seam and the USB tree to the rig MASTREL_SIM names; kNotSet when it is
// unset or empty (Linux SG_IO stays), kFailed with *error when the file is bad.
RigInstall InstallRigFromEnvironment(std::string* error);

}  // namespace sim
