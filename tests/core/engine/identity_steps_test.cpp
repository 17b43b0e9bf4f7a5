// The identity and check steps against the simulated controller, each
// passing and with the fault it can meet; the QC sub-checks; and whole runs
// that reach them.
#include "engine/identity_steps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "devio/device_info.h"
#include "devio/shared_helpers.h"
#include "devio/vendor_wrappers.h"
#include "engine/check_steps.h"
#include "platform/ini.h"
#include "tests/core/engine/engine_support.h"

namespace enginetest {
namespace {

// Runs the engine's identity, flash check, service and QC steps one at a time on a simulated
// drive, then runs the worker from start to end to see those steps reached in sequence. The step
// tests are mostly tables: each row sets up the drive's profile, calls one step, and compares its
// return value with the error code left on the port object, often with the vendor opcodes the
// controller logged or the data it now holds. Drive faults have to be set in profile_ before the
// drive is built, while options of the port object can be set only once it exists. profile_
// outlives the drive, so a row must set again whatever an earlier row changed.
bool Contains(const std::vector<uint8_t>& codes, uint8_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// Gives a step what the worker would otherwise set up, so that it can be called directly. A test
// with several drives pairs each prepare call with Drop; the last Drop may be left out, because
// TearDown releases what remains.
class StepTest : public EngineTest {
  protected:
    // A produced drive running its ISP, and the port object of a run on it.
    void PrepareIsp() {
        // Both fields stay set in profile_ after Drop. A later PrepareIn in the same test
        // therefore still gets a drive with its ISP installed, and only initialState has to change
        // to boot it in another state.
        profile_.initialState = sim::VxFwState::kIsp;
        profile_.ispInstalled = true;
        PrepareIn();
    }
    // Keeps the boot state the test chose, for cases that need a drive outside its ISP.
    void PrepareIn() {
        Prepare();
        // Steps called directly skip the worker, so the per-run state is reset here before a test
        // sets its own options on the port object.
        test_->ResetPortRun();
    }
    // Ends one row so that the next can build its own drive. The port object, which works over the
    // handle, goes first, and the handle is closed while the rig that opened it is still the
    // storage backend, since the next Prepare replaces that backend.
    void Drop() {
        test_.reset();
        ps::CloseDrive(handle_);
        // TearDown closes any handle that is not the invalid one, so without this the last row's
        // handle would be closed twice.
        handle_ = ps::kInvalidDriveHandle;
    }
    // Asks the drive itself for its 512-byte IDENTIFY data rather than relying on what the port
    // object recorded. A failed read is reported with EXPECT, because ASSERT cannot be used in a
    // function that returns a value.
    std::vector<uint8_t> Identify() {
        std::vector<uint8_t> identify(512);
        CmdStatus status{};
        EXPECT_EQ(ReadIdentify(&status, handle_, identify.data(), kTransportScsi), 1);
        return identify;
    }
    // A configuration of our own beside the kit's.
    std::string Config(const char* name,
                       std::initializer_list<std::pair<const char*, const char*>> cidKeys) {
        // The path lies in the kit's shared folder, so two tests using the same name would write
        // the same file.
        const std::string path = kit().folder + "/Config/" + name + ".ini";
        // Writing a profile string changes one key and keeps the others, so a file left by an
        // earlier row or run would mix its keys into this one.
        std::filesystem::remove(path);
        for (auto [key, value] : cidKeys) {
            platform::WritePrivateProfileString("CID", key, value, path.c_str());
        }
        return path;
    }
};

// ---- flash checks ----

TEST_F(StepTest, CompareFlashIdByMaker) {
    // drive is what the flash answers and selected is what the port expects. Bytes left out of an
    // initializer are zero, so the eight-byte drive ID ends in two zeros.
    struct Case {
        const char* name;
        std::array<uint8_t, 8> drive;
        std::array<uint8_t, 6> selected;
        int count;
        int result;
        uint32_t error;
    };
    // The second and third rows hold the same pair of IDs, differing only in byte 5: with a count
    // of 6 that byte is compared and the step fails, with 5 only bytes 0 to 4 are and it passes.
    // The Intel row differs in bytes 1 and 2 and still passes at count 6. The last row has equal
    // IDs and still fails, so equality alone is not enough for a pass.
    const Case cases[] = {
        {"same flash",
         {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04},
         {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04},
         6,
         1,
         0},
        {"another part of the maker",
         {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x05},
         {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04},
         6,
         0,
         kErrFlashIdMismatch},
        {"the differing byte past the compare count",
         {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x05},
         {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04},
         5,
         1,
         0},
        {"compare count 0",
         {0x2C, 0x00, 0x00, 0x00, 0x00, 0x00},
         {0x98, 0x11, 0x22, 0x33, 0x44},
         0,
         1,
         0},
        {"Intel compares its maker byte only",
         {0x89, 0x88, 0x24, 0x4B, 0xA9, 0x00},
         {0x89, 0x64, 0x44, 0x4B, 0xA9, 0x00},
         6,
         1,
         0},
        {"a maker the device ID does not know",
         {0x45, 0xDE, 0x94, 0x93, 0x76, 0x50},
         {0x45, 0xDE, 0x94, 0x93, 0x76, 0x50},
         6,
         0,
         kErrFlashIdMismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        profile_.flashId = c.drive;
        PrepareIsp();
        // Must follow PrepareIsp, which loads the kit's flash ID and a compare count of 6 into the
        // new port object and would overwrite the row's values.
        std::memcpy(test_->selectedFlashId, c.selected.data(), 6);
        test_->CheckFlashIdCount = c.count;
        EXPECT_EQ(CompareFlashId(test_.get()), c.result);
        EXPECT_EQ(test_->errorCode, c.error);
        Drop();
    }
}

// Dies are numbered across the four channels first, so a die number is CE * 4 + channel: 1 is
// channel 1 of CE 0, while 3 and 7 are channel 3 of CE 0 and of CE 1.
TEST_F(StepTest, CeBalanceFollowsTheDiesTheDriveHas) {
    struct Case {
        const char* name;
        std::vector<int> absent;
        int intelL06B;
        int result;
        uint32_t error;
    };
    // What counts is that the CEs match each other, not that each channel is filled. Without die
    // 1, CE 0 has three channels and CE 1 four, which fails as a layout error. Without 3 and 7
    // both have the same three, which passes unless the L06B option is on, and then fails with a
    // different code.
    const Case cases[] = {
        {"every die", {}, 0, 1, 0},
        {"channel 1 of CE 0 missing", {1}, 0, 0, kErrCeLayout},
        {"three channels on both CEs", {3, 7}, 0, 1, 0},
        {"three channels refused for the L06B", {3, 7}, 1, 0, kErrCeUnbalance},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        profile_.absentDies = c.absent;
        PrepareIsp();
        test_->IntelL06B = c.intelL06B;
        EXPECT_EQ(CheckFlashCEBalace(test_.get()), c.result);
        EXPECT_EQ(test_->errorCode, c.error);
        Drop();
    }
}

TEST_F(StepTest, IntelTypeCheckAllowsTheThirdIdBytesOfItsPart) {
    struct Case {
        const char* name;
        uint8_t third;
        int intelL06B;
        int hangOpcode;
        int result;
        uint32_t error;
    };
    // The option turns the accepted third byte around instead of widening it: 0x78 passes only
    // with the option off and 0x64 only with it on. The last row has a matching ID, so its failure
    // comes from the hanging 0xC3 command alone.
    const Case cases[] = {
        {"B0KB part", 0x78, 0, -1, 1, 0},
        {"L06B part without the L06B option", 0x64, 0, -1, 0, kErrIntelIdDifferent},
        {"L06B part with it", 0x64, 1, -1, 1, 0},
        {"B0KB part with it", 0x78, 1, -1, 0, kErrIntelIdDifferent},
        {"type command times out", 0x78, 0, 0xC3, 0, kErrIntelTypeCmd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        profile_.flashId = {0x89, 0x88, c.third, 0xA6, 0xB1, 0x00};
        profile_.hangOpcode = c.hangOpcode;
        PrepareIsp();
        test_->IntelL06B = c.intelL06B;
        EXPECT_EQ(Check_Intel_Is_B0KB_Or_L06B(test_.get()), c.result);
        EXPECT_EQ(test_->errorCode, c.error);
        // A hangOpcode of -1 means that nothing hangs. The row whose type command times out is
        // left out, as it does not get as far as a second command.
        if (c.hangOpcode < 0) {
            const std::vector<uint8_t> codes = Opcodes();
            // Stops the test before the log is indexed if the step sent fewer than two commands.
            ASSERT_GE(codes.size(), 2u);
            EXPECT_EQ(codes[0], 0xC3);
            // Byte 2 of the type command carries the choice of part: 1 for B0KB and 0 for L06B,
            // the reverse of the option's own value.
            EXPECT_EQ(vx().received()[0].sector[2], c.intelL06B ? 0 : 1);
        }
        Drop();
    }
}

TEST_F(StepTest, MixedFlashCheckReadsTheGradesMpispMeasured) {
    struct Case {
        const char* name;
        // Keyed by die number, CE * 4 + channel. The map sorts its keys, so the order in which a
        // row lists its dies has no effect.
        std::map<int, std::array<uint8_t, 8>> otherGrade;
        int hangOpcode;
        int result;
        uint32_t error;
        const char* dieText;
    };
    const std::array<uint8_t, 8> other = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x05};
    // Dies 2 and 5 are reported in die order: 2 is CH2 CE0 (2 % 4 and 2 / 4) and 5 is CH1 CE1. The
    // heading is in the text even when no die differs, so a reader must not take a non-empty
    // dieText for a failure. It stays empty only when the check stops at the download, before any
    // grade is read.
    const Case cases[] = {
        {"one grade", {}, -1, 1, 0, "Different Grade Die: "},
        {"two dies of another grade",
         {{5, other}, {2, other}},
         -1,
         0,
         kErrMixedGrade,
         "Different Grade Die: CH2 CE0,CH1 CE1,"},
        {"the MPISP download fails", {{5, other}}, 0x28, 0, kErrActiveShim, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        profile_.otherGradeDies = c.otherGrade;
        profile_.hangOpcode = c.hangOpcode;
        PrepareIsp();
        EXPECT_EQ(CheckIfMixedFlash(test_.get()), c.result);
        EXPECT_EQ(test_->errorCode, c.error);
        EXPECT_STREQ(test_->report.dieText, c.dieText);
        Drop();
    }
}

// Covers the two ways the die information is read: the Micron drive is asked with opcode 0xDE and
// the Intel drive with 0xDF.
TEST_F(StepTest, SameGradeCheckComparesDieInformation) {
    const std::array<uint8_t, 8> micron = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x04};
    const std::array<uint8_t, 8> intel = {0x89, 0xA4, 0x64, 0x32, 0xAA, 0x04};
    profile_.flashId = micron;
    // Die 6 is CH2 CE1 (6 % 4 and 6 / 4). It differs from the others in byte 4 alone, 0xAB against
    // 0xAA, and that one byte is enough to fail the drive.
    profile_.otherGradeDies[6] = {0x2C, 0xA4, 0x64, 0x32, 0xAB, 0x04};
    PrepareIsp();
    EXPECT_EQ(DoCheckB16FlashIsSameGrade(test_.get()), 0);
    EXPECT_EQ(test_->errorCode, kErrMixedGrade);
    EXPECT_STREQ(test_->report.dieText, "Different Grade Die: CH2 CE1,");
    EXPECT_TRUE(Contains(Opcodes(), 0xDE));
    Drop();

    // An Intel die whose first byte + 0x2E is on the known-die list is skipped.
    profile_.flashId = intel;
    // The first byte is chosen for the known-die list used below: 0x10 + 0x2E = 0x3E. The list is
    // still off here, so the die counts as another grade and the check fails.
    profile_.otherGradeDies[6] = {0x10, 0xA4, 0x64, 0x32, 0xAB, 0x04};
    PrepareIsp();
    EXPECT_EQ(DoCheckB16FlashIsSameGrade(test_.get()), 0);
    EXPECT_TRUE(Contains(Opcodes(), 0xDF));
    test_->dieListEnable = 1;
    // Entry 3 rather than entry 0 shows that the search goes past the start of the list. The
    // neighbouring value 0x3F must still be unknown, so that the pass below comes from this entry.
    test_->knownDieList[3] = 0x3E;
    EXPECT_FALSE(IsKnownCEFlashId(test_.get(), 0x3F));
    // Runs on the same port object as the failing call above, so the error code compared next must
    // be 0 whatever that call left behind.
    EXPECT_EQ(DoCheckB16FlashIsSameGrade(test_.get()), 1);
    EXPECT_EQ(test_->errorCode, 0u);
}

// ---- identity writes ----

struct IdTableCase {
    // Each row pairs what the run asks to be written with what the drive refuses to store. ignores
    // uses the same bits as the table's first byte: 0x01 serial, 0x02 model, 0x10 WWN.
    const char* name;
    uint8_t ignores;  // what the drive's ISP does not take
    bool model, wwn;
    const char* wwnText;
    sim::VxFwState state;
    int result;
    uint32_t error;
    bool written;  // the table reached the drive
};

// The step can fail on either side of the write. Bad WWN text or a drive outside its ISP stops it
// before opcode 0x37 is sent, while a field the drive did not take is noticed only in the
// read-back, after the write.
TEST_F(StepTest, IdTableIsWrittenAndReadBack) {
    const char* kWwn = "5001B44A1C2D3E4F0000000000000000";
    // Only requested fields are compared in the read-back, which is why an ignored model passes
    // when it was not asked for. WWN text must be 16 or 32 hexadecimal digits; the 20-digit row is
    // refused although its digits are valid.
    const IdTableCase cases[] = {
        {"serial, model and WWN", 0, true, true, kWwn, sim::VxFwState::kIsp, 1, 0, true},
        {"serial alone", 0, false, false, kWwn, sim::VxFwState::kIsp, 1, 0, true},
        {"serial not taken", 0x01, true, true, kWwn, sim::VxFwState::kIsp, 0, kErrModifySn, true},
        {"model not taken", 0x02, true, true, kWwn, sim::VxFwState::kIsp, 0, kErrModifyModel, true},
        {"WWN not taken", 0x10, true, true, kWwn, sim::VxFwState::kIsp, 0, kErrModifyWwn, true},
        {"model not taken but not asked for", 0x02, false, true, kWwn, sim::VxFwState::kIsp, 1, 0,
         true},
        {"WWN text that is not hexadecimal", 0, true, true, "5001B44A1C2D3E4G0000000000000000",
         sim::VxFwState::kIsp, 0, kErrModifyWwn, false},
        // The 16 digits of an 8-byte name, as the WWN builders give it.
        {"16-digit WWN", 0, true, true, "5001B44A1C2D3E4F", sim::VxFwState::kIsp, 1, 0, true},
        {"16-digit WWN not taken", 0x10, false, true, "5001B44A1C2D3E4F", sim::VxFwState::kIsp, 0,
         kErrModifyWwn, true},
        {"WWN text of neither length", 0, false, true, "5001B44A1C2D3E4F0000", sim::VxFwState::kIsp,
         0, kErrModifyWwn, false},
        {"16-digit WWN that is not hexadecimal", 0, false, true, "5001B44A1C2D3EXF",
         sim::VxFwState::kIsp, 0, kErrModifyWwn, false},
        {"drive not in ISP", 0, true, true, kWwn, sim::VxFwState::kMpisp, 0, kErrNotIspCode, false},
    };
    for (const IdTableCase& c : cases) {
        SCOPED_TRACE(c.name);
        profile_.idTableIgnores = c.ignores;
        profile_.initialState = c.state;
        profile_.ispInstalled = true;
        PrepareIn();
        std::snprintf(test_->serialNumber, sizeof test_->serialNumber, "K1-SERIAL-0042");
        std::snprintf(test_->modelText, sizeof test_->modelText, "MASTREL SSD 512GB");
        std::snprintf(test_->wwnText, sizeof test_->wwnText, "%s", c.wwnText);
        // launchFlags[2] asks for the model and launchFlags[1] for the WWN. The serial number has
        // no such switch here and is written in the successful rows either way.
        test_->launchFlags[2] = c.model;
        test_->launchFlags[1] = c.wwn;
        EXPECT_EQ(UpdateIDTable(test_.get()), c.result);
        EXPECT_EQ(test_->errorCode, c.error);
        // Tells a refusal before the write from a failed read-back; the two can share an error
        // code, as kErrModifyWwn does.
        EXPECT_EQ(Contains(Opcodes(), 0x37), c.written);
        if (c.result == 1) {
            // The drive answers with the new identity from now on.
            const std::vector<uint8_t> identify = Identify();
            uint8_t serial[20], model[40];
            CopyIdentifySerial(identify.data(), serial);
            CopyIdentifyModel(identify.data(), model);
            // Blank-padded, as every IDENTIFY string: never zeros behind the text.
            EXPECT_EQ(std::string(reinterpret_cast<char*>(serial), 20),
                      "K1-SERIAL-0042" + std::string(6, ' '));
            if (c.model) {
                EXPECT_EQ(std::string(reinterpret_cast<char*>(model), 40),
                          "MASTREL SSD 512GB" + std::string(23, ' '));
            }
            // The block carried its layout and digest.
            const uint8_t* table = vx().idTable();
            // The first byte says which fields are present. Serial, model and WWN together give
            // 0x01 | 0x02 | 0x10 = 0x13, and the serial alone gives 0x01.
            EXPECT_EQ(table[0], 0x01 | (c.model ? 0x02 : 0) | (c.wwn ? 0x10 : 0));
            uint8_t digest[32];
            // The digest covers bytes 0 to 991 and sits right behind them in bytes 992 to 1023, so
            // a change to any field must come before it is calculated.
            CalcSHA256(table, 992, digest);
            EXPECT_EQ(std::memcmp(digest, table + 992, 32), 0);
            if (c.wwn) {
                const uint8_t wwn[8] = {0x50, 0x01, 0xB4, 0x4A, 0x1C, 0x2D, 0x3E, 0x4F};
                // Both accepted lengths give the same 16 bytes: the eight of the name, then zeros.
                // The 32-digit text spells those zeros out, and the 16-digit text has them filled
                // in.
                EXPECT_EQ(std::memcmp(table + 160, wwn, 8), 0);
                EXPECT_TRUE(
                    std::all_of(table + 168, table + 176, [](uint8_t b) { return b == 0; }));
            }
        }
        Drop();
    }
}

// The drive takes an ID table only when its digest holds: a table spoiled on
// the way leaves the identity it had, which the read-back then reports.
TEST_F(StepTest, ATableWhoseDigestFailsIsNotTaken) {
    PrepareIsp();
    std::snprintf(test_->serialNumber, sizeof test_->serialNumber, "K1-FIRST");
    // Gives the drive an identity that can be told from its default one, so that the last check
    // shows this serial was kept. If it fails there is nothing to compare, hence the ASSERT.
    ASSERT_EQ(UpdateIDTable(test_.get()), 1) << ResultText();
    // Built by hand, since UpdateIDTable would make a matching digest: the flag byte announces a
    // serial number, which starts at offset 16.
    uint8_t table[1024] = {};
    table[0] = 0x01;
    std::memcpy(table + 16, "K1-SECOND", 9);
    CalcSHA256(table, 992, table + 992);
    // Byte 20 is the fifth character of the serial number, so the E of K1-SECOND becomes a D while
    // the digest still belongs to the old text.
    table[20] ^= 1;  // changed after the digest was made
    CmdStatus status{};
    // The command succeeds although the drive does not take the table, so its return value says
    // nothing about acceptance. Only the identity read after the reset does.
    ASSERT_EQ(WriteIDTableCmd(&status, handle_, table, kTransportScsi), 1);
    ASSERT_EQ(ResetCPUReadStatus(&status, handle_, kTransportScsi), 1);
    uint8_t serial[20];
    CopyIdentifySerial(Identify().data(), serial);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(serial), 8), "K1-FIRST");
}

// The step has two ways in: a pretest run whose configuration turns TCG on, or the PSID changer,
// which works with both of those off. Without either it returns 1 and sends nothing.
TEST_F(StepTest, PsidAndMsidAreWrittenAndReadBack) {
    struct Case {
        const char* name;
        int tcg;
        int pretest;
        int changer;
        bool tcgSupported;
        bool launchPsid;
        int hangOpcode;
        int result;
        uint32_t error;
        bool written;
        // False makes a drive that stores the PSID but not the MSID. The write goes out, and the
        // read-back then fails the step with kErrUpdatePsid.
        bool msidKept = true;
    };
    // A drive without TCG fails differently on the two roads. The pretest road sends the write and
    // has it refused, while the changer finds out first and stops with kErrNoTcg before anything
    // is written.
    const Case cases[] = {
        {"TCG off: nothing to do", 0, 1, 0, true, false, -1, 1, 0, false},
        {"TCG on but no pretest in the run", 1, 0, 0, true, false, -1, 1, 0, false},
        {"TCG configuration", 1, 1, 0, true, false, -1, 1, 0, true},
        {"a drive without TCG refuses the write", 1, 1, 0, false, false, -1, 0, kErrUpdatePsid,
         true},
        {"changer on a drive without TCG", 0, 0, 1, false, true, -1, 0, kErrNoTcg, false},
        {"changer with the PSID of the launch", 0, 0, 1, true, true, -1, 1, 0, true},
        {"PSID read-back times out", 1, 1, 0, true, false, 0xCD, 0, kErrReadPsid, true},
        {"a drive that keeps no MSID", 1, 1, 0, true, false, -1, 0, kErrUpdatePsid, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        profile_.tcgSupported = c.tcgSupported;
        profile_.psidWithoutMsid = !c.msidKept;
        profile_.hangOpcode = c.hangOpcode;
        PrepareIsp();
        const std::string config = Config("PsidCase", {{"TCG", c.tcg ? "1" : "0"},
                                                       {"PSID", "PSIDFROMCONFIG0123456789ABCDEF"},
                                                       {"MSID", "MSIDCONFIG"}});
        // The image record still names the kit's configuration; only this port object is pointed
        // at the file made for the row.
        std::snprintf(test_->configPath, sizeof test_->configPath, "%s", config.c_str());
        test_->image.PRETEST = c.pretest;
        test_->psidChangerFlag = c.changer;
        test_->launchFlags[3] = c.launchPsid;
        // Set in each row, including those that do not ask for it. With launchFlags[3] clear, the
        // drive must end up with the configuration's PSID although this one is present.
        std::memcpy(test_->psid, "LAUNCHPSID00000000000000000000AB", 32);
        EXPECT_EQ(UpdatePSIDMSID(test_.get()), c.result);
        EXPECT_EQ(test_->errorCode, c.error);
        EXPECT_EQ(Contains(Opcodes(), 0xCC), c.written);
        if (c.result == 1 && c.written) {
            const std::string psid = c.launchPsid ? "LAUNCHPSID00000000000000000000AB"
                                                  : "PSIDFROMCONFIG0123456789ABCDEF";
            // The block holds the PSID in bytes 0 to 31, the MSID in 32 to 47 filled up with
            // zeros, and 0xFF at 48. The configuration's PSID has only 30 characters, so its own
            // length limits the comparison and the two bytes behind it are not checked.
            EXPECT_EQ(std::memcmp(vx().psid(), psid.data(), psid.size()), 0);
            EXPECT_EQ(std::memcmp(vx().psid() + 32, "MSIDCONFIG\0\0\0\0\0\0", 16), 0);
            EXPECT_EQ(vx().psid()[48], 0xFF);
            // The drive keeps it in its system block.
            uint8_t source[128];
            std::vector<uint8_t> page(4096);
            CmdStatus status{};
            ASSERT_EQ(
                ReadSystemData(&status, handle_, 1, 0, 0, 17, page.data(), 4096, kTransportScsi),
                1);
            // In the system page the PSID starts at byte 53 and not at 0 as in the block that was
            // sent.
            EXPECT_EQ(std::memcmp(page.data() + 53, psid.data(), psid.size()), 0);
            EXPECT_EQ(ReadPSIDSource(test_.get(), source), 1);
            EXPECT_EQ(source[36] & 0x10, 0x10);
        }
        Drop();
    }
}

// One opcode, 0x19, carries both the write and the read-back, so hangOnCount picks which one
// fails: the first use is the write and the second the read-back.
TEST_F(StepTest, PpidIsWrittenBlankPaddedAndReadBack) {
    struct Case {
        const char* name;
        int hangOpcode;
        uint32_t hangOnCount;
        int result;
        uint32_t error;
        int32_t value;
        bool fieldOnly = false;
    };
    // The time-outs leave 2 in commandStatusValue, while a mismatch leaves 0 because both commands
    // went through. In the last row the drive keeps the 24-byte field but not the blanks behind
    // it, which shows that the read-back compares the padding as well.
    const Case cases[] = {
        {"written and read back", -1, 1, 1, 0, 0},
        {"write times out", 0x19, 1, 0, kErrWritePpid, 2},
        {"read-back times out", 0x19, 2, 0, kErrReadPpid, 2},
        {"the drive loses the padding", -1, 1, 0, kErrPpidMismatch, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        profile_.ppidFieldOnly = c.fieldOnly;
        profile_.hangOpcode = c.hangOpcode;
        profile_.hangOnCount = c.hangOnCount;
        PrepareIsp();
        // 13 characters and 11 zeros fill the 24-byte field. Those zeros are stored as they are;
        // blanks start only behind the field, at byte 24 of the 512-byte block.
        std::memcpy(test_->ppid, "CN0K1PPID2026\0\0\0\0\0\0\0\0\0\0\0", 24);
        EXPECT_EQ(DoWritePPID(test_.get()), c.result);
        EXPECT_EQ(test_->errorCode, c.error);
        EXPECT_EQ(test_->commandStatusValue, c.value);
        if (c.result == 1) {
            EXPECT_EQ(std::memcmp(vx().ppid(), test_->ppid, 24), 0);
            EXPECT_TRUE(std::all_of(vx().ppid() + 24, vx().ppid() + 512,
                                    [](uint8_t b) { return b == 0x20; }));
        }
        Drop();
    }
}

TEST_F(StepTest, BackupCapacitorTest) {
    struct Case {
        const char* name;
        bool fails;
        sim::VxFwState state;
        int result;
        uint32_t error;
        const char* text;
    };
    // A drive outside its ISP fails to run the test (kErrBackupCapRun), which is kept apart from a
    // test that ran and gave a bad result (kErrBackupCapResult). A null text means that the result
    // text is not compared.
    const Case cases[] = {
        {"the capacitor holds", false, sim::VxFwState::kIsp, 1, 0, nullptr},
        {"the capacitor fails", true, sim::VxFwState::kIsp, 0, kErrBackupCapResult,
         "Backup Cap Test Fail(54)/(2B) Result Fail, CapTimer = 3ms"},
        {"no ISP to run the test", false, sim::VxFwState::kMpisp, 0, kErrBackupCapRun,
         "Backup Cap Test Fail(54)/(C1-4) Run Backup Cap Test CMD fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        profile_.backupCapFails = c.fails;
        profile_.initialState = c.state;
        profile_.ispInstalled = true;
        PrepareIn();
        // The result text begins with the name and number of the current step. No worker sets it
        // here, so without this line the text could not name the backup capacitor step.
        test_->stepCode = kStepBackupCap;
        EXPECT_EQ(DoBackupCapTestAndCheckResult(test_.get()), c.result);
        EXPECT_EQ(test_->errorCode, c.error);
        if (c.text != nullptr) {
            EXPECT_EQ(ResultText(), c.text);
        }
        Drop();
    }
}

// ---- service modes ----

TEST_F(StepTest, EraseSystemBlockErasesTheBlocksTheFirmwareNames) {
    struct Case {
        const char* name;
        sim::VxFwState state;
        uint8_t systemBlockCount;
        uint32_t erased;  // blocks 0 .. erased - 1
        int result;
        uint32_t error;
    };
    // The loader row keeps a count of 8 in the profile and still expects ten erased blocks, so
    // outside the ISP the step does not use the drive's own count.
    const Case cases[] = {
        {"ISP names its system blocks", sim::VxFwState::kIsp, 8, 8, 1, 0},
        {"a loader: blocks 0 to 9", sim::VxFwState::kMpisp, 8, 10, 1, 0},
        // A count of 256 wraps to none: a reply whose ISP system block lies
        // past its system blocks is no flash-ID reply of a drive, and its
        // read fails before anything is erased.
        {"a count of 256 wraps to none", sim::VxFwState::kIsp, 0, 0, 0, kErrReadFlashId},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        profile_.initialState = c.state;
        profile_.ispInstalled = true;
        profile_.systemBlockCount = c.systemBlockCount;
        PrepareIn();
        EXPECT_EQ(EraseSystemBlock(test_.get()), c.result);
        EXPECT_EQ(test_->errorCode, c.error);
        std::vector<uint32_t> erased;
        for (const auto& r : vx().received()) {
            if (r.sector[1] == 0x0C)
                erased.push_back(static_cast<uint32_t>(r.sector[2] << 8 | r.sector[3]));
        }
        std::vector<uint32_t> expected(c.erased);
        for (uint32_t i = 0; i < c.erased; ++i) expected[i] = i;
        // Comparing the whole list also fixes the order, and catches a block erased twice or one
        // beyond the range.
        EXPECT_EQ(erased, expected);
        if (c.result == 1) {
            // Without its ISP copies the drive boots its ROM code.
            EXPECT_EQ(vx().state(), sim::VxFwState::kRomCode);
            EXPECT_EQ(vx().ispCopies(), 0);
            // The step reads the drive again after the erase, so the port object must show the
            // small capacity of the ROM code and not the one it had before.
            EXPECT_EQ(test_->capacity, profile_.romCapacity);
            EXPECT_STREQ(test_->serialReadBack, "SIM0000000000000    ");
        }
        Drop();
    }
}

TEST_F(StepTest, ClearSmartRunsOnIspOnly) {
    PrepareIsp();
    EXPECT_EQ(ClearSmartAndFormat(test_.get()), 1) << ResultText();
    // Cleared, then the one reset of the step counted.
    EXPECT_EQ(vx().smartPowerCycles(), 1u);
    EXPECT_EQ(vx().resets(), 1u);
    EXPECT_STREQ(test_->serialReadBack, "SIM0000000000000    ");
    EXPECT_NE(test_->capacity, 0u);
    Drop();

    // The ISP is still installed from PrepareIsp above. Only the running state differs, and it
    // alone must stop the step before opcode 0x0D is sent.
    profile_.initialState = sim::VxFwState::kMpisp;
    PrepareIn();
    EXPECT_EQ(ClearSmartAndFormat(test_.get()), 0);
    EXPECT_EQ(test_->errorCode, kErrNotIspCode);
    EXPECT_FALSE(Contains(Opcodes(), 0x0D));
    Drop();

    // A drive that does not come back from the reset is not passed.
    profile_.initialState = sim::VxFwState::kIsp;
    // 0x2C is the reset command. It comes after the SMART data is cleared, so the step must fail
    // here although its main work is done.
    profile_.hangOpcode = 0x2C;
    PrepareIn();
    EXPECT_EQ(ClearSmartAndFormat(test_.get()), 0);
    EXPECT_EQ(test_->errorCode, kErrResetCmd);
}

// ---- QC sub-checks ----

TEST_F(StepTest, QcDramSettingComparesEachFieldInTurn) {
    struct Case {
        const char* name;
        int field;
        uint32_t value;
        uint32_t error;
    };
    // The drive: size code 3, single DRAM, vendor code 1, clock 0, ECC enabled.
    const Case cases[] = {
        {"all agree", -1, 0, 0},
        {"size", kDramSize, 2, kErrDramSize},
        {"dual", kDualDram, 1, kErrDualDram},
        {"vendor", kDramVendor, 4, kErrDramVendor},
        {"clock", kDramClock, 1, kErrDramClock},
        {"ECC enable", kEnableDramEcc, 0, kErrEnableDramEcc},
        {"ECC forced", kForceDramEcc, 1, kErrForceDramEcc},
    };
    profile_.dramSetting = 0x13;
    profile_.dramEcc = 0x01;
    // One drive serves the whole table, because only the expected settings change. The error code
    // compared in each row must therefore come from that row's own call.
    PrepareIsp();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint32_t* dram = test_->image.dramSettings;
        std::fill(dram, dram + kDramSettingWords, 0u);
        dram[kDramSize] = 3;
        dram[kDramVendor] = 1;
        dram[kEnableDramEcc] = 1;
        if (c.field >= 0) dram[c.field] = c.value;
        EXPECT_EQ(QCCheckDramSetting(test_.get()), c.error == 0 ? 1 : 0);
        EXPECT_EQ(test_->errorCode, c.error);
    }
}

// The expected capacity depends on the arguments alone, so no drive or fixture is needed. Mode 0
// looks up a table, mode 1 picks a size by index, mode 2 reads a number of sectors and mode 3 a
// size in GB.
TEST(QcCapacityTest, ExpectedCapacityByMode) {
    struct Case {
        uint32_t mode, index;
        const char* text;
        uint64_t expected;
    };
    // Sizes in GB follow 97696368 + 1953504 * (GB - 50) sectors. For the text 256 that is 97696368
    // + 1953504 * 206 = 500118192, the number the first mode 2 row gives directly. An index past
    // its table or an unknown mode yields 0. The ull suffix matters for the 2000 GB row, where
    // 1953504 * 1950 does not fit a 32-bit int.
    const Case cases[] = {
        {0, 0, "", 0},
        {0, 3, "", 0x3B000000},
        {0, 5, "", 0xEC000000},
        {0, 6, "", 0},  // past the table
        {1, 0, "", 97696368 + 1953504ull * 10},
        {1, 17, "", 97696368 - 1953504ull * 26},
        {1, 24, "", 97696368 + 1953504ull * 1950},
        {1, 25, "", 0},
        {2, 0, "500118192", 500118192},
        {2, 0, "12345678901", 1234567890},  // ten characters are read
        {3, 0, "40", 97696368 - 1953504ull * 10},
        {3, 0, "256", 97696368 + 1953504ull * 206},
        {4, 0, "", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QCExpectedCapacity(c.mode, c.index, c.text), c.expected)
            << c.mode << "/" << c.index << "/" << c.text;
    }
}

TEST_F(StepTest, QcPagesComparesTheDrivesCapacity) {
    PrepareIsp();
    // 16777216, the fixture's default sector count; a test that changes sectors_ has to change
    // this with it.
    const uint64_t capacity = 1ull << 24;  // the simulated drive's sectors
    struct Case {
        uint32_t mode, index;
        std::string text;
        int result;
    };
    // Mode 0 with index 0 passes although its table entry is 0 and the drive has 16777216 sectors,
    // so that choice asks for no particular size. Index 9 lies past the table and fails. One
    // sector too many is already a mismatch.
    const Case cases[] = {
        {0, 0, "", 1},
        {2, 0, std::to_string(capacity), 1},
        {2, 0, std::to_string(capacity + 1), 0},
        {0, 1, "", 0},
        {0, 9, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t* settings = test_->image.runSettings;
        settings[kRunSettingsCapacityTypeWord] = c.mode;
        settings[kRunSettingsDiskSizeWord] = c.index;
        // The text takes three words, 12 bytes. Clearing them removes the previous row's digits
        // and leaves at least two zeros behind the ten characters that may be copied.
        std::memset(settings + kRunSettingsManualCapWord, 0, 12);
        std::memcpy(settings + kRunSettingsManualCapWord, c.text.data(),
                    std::min<size_t>(c.text.size(), 10));
        EXPECT_EQ(QCCheckPages(test_.get()), c.result);
        EXPECT_EQ(test_->errorCode, c.result ? 0u : kErrDiskSize);
    }
}

TEST_F(StepTest, DefaultQcFeatureFlagsLeaveTheSerialCheckOff) {
    PrepareIsp();
    uint32_t* flags = test_->image.runSettings + kRunSettingsQcFlagsWord;
    // 7 is neither of the expected values, so a flag the function left untouched would show up.
    std::fill(flags, flags + kQcFeatureFlagCount, 7u);
    // This word is given its own value to show that setting the defaults does not reach beyond the
    // feature flags.
    test_->image.runSettings[kRunSettingsCheckIdTableWord] = 5;
    SetDefaultQCFeatureFlags(test_.get());
    const std::vector<uint32_t> expected = {1, 1, 0, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(std::vector<uint32_t>(flags, flags + kQcFeatureFlagCount), expected);
    EXPECT_EQ(flags[kQcCheckSn], 0u);
    EXPECT_EQ(test_->image.runSettings[kRunSettingsCheckIdTableWord], 5u);
}

// Unnamed, negative and far too large indexes give an empty string rather than a null pointer, so
// the result can be read without a check. Several indexes may share one name, as 209 and 221 do.
TEST(FeatureSettingNameTest, NamedIndexesAndTheGapsBetween) {
    const std::pair<int, const char*> cases[] = {
        {1, "Sync Mode"},
        {2, "NCQ"},
        {5, ""},
        {18, "Max SATA Speed"},
        {57, "ATA Write Cache"},
        {104, "Opal"},
        {153, "WWN/WWN16"},
        {209, "Flash Interface Setting"},
        {221, "Flash Interface Setting"},
        {222, ""},
        {0, ""},
        {-1, ""},
        {100000, ""},
    };
    for (auto [index, name] : cases) EXPECT_STREQ(FeatureSettingName(index), name) << index;
    int named = 0;
    // Counting the names from -16 to 511 catches an entry gained or lost at an index the table
    // above does not sample.
    for (int index = -16; index < 512; ++index) named += FeatureSettingName(index)[0] != 0;
    EXPECT_EQ(named, 73);
}

// ---- whole runs ----

class IdentityRunTest : public StepTest {
  protected:
    // The production road without copy-compare, QC or the reliability-test
    // check: pretest, ISP download with eFuse, backup capacitor, PPID.
    void FullRoad() {
        test_->image.PRETEST = 1;
        test_->image.DOWNLOADISP = 1;
        test_->image.PROGRAMEFUSE = 1;
        test_->b17Flash = 1;
        test_->DoBackupCapTest = 1;
        test_->ShowPPID = 1;
        // The 24 characters fill the field completely, with no terminator; code that reads it has
        // to go by the length.
        std::memcpy(test_->ppid, "CN0K1PPID2026XYZ00000000", 24);
    }
};

TEST_F(IdentityRunTest, HealthyDriveGoesThroughTheFullRoadAndTheSerialChanger) {
    // Plain Prepare, without the reset of a directly called step: Run starts the worker, which
    // takes the drive from its initial state through production.
    Prepare();
    FullRoad();
    Run();
    EXPECT_EQ(test_->stepCode, kStepPass) << ResultText();
    EXPECT_EQ(Packed(test_->report.ppidState), 1u);
    EXPECT_EQ(std::memcmp(vx().ppid(), "CN0K1PPID2026XYZ00000000", 24), 0);
    EXPECT_TRUE(vx().backupCapTested());
    EXPECT_EQ(vx().state(), sim::VxFwState::kIsp);
    for (int stage = 0; stage < 4; ++stage) EXPECT_EQ(test_->report.stage[stage], 1) << stage;
    const std::string log = ReadFile("Log file/VX7092_Port1.log");
    EXPECT_NE(log.find("[DoBackupCapTestAndCheckResult]: Read Backup Cap Test Result\r\n"),
              std::string::npos);

    // The same drive, produced now, through the serial changer.
    test_.reset();
    // The last check compares the complete list of waits, so those of the production run must not
    // be in it.
    Sleeps().clear();
    test_ = std::make_unique<VRXTest>();
    LoadKitPort(*test_, record_, port_);
    test_->snChangerFlag = 1;
    std::snprintf(test_->serialNumber, sizeof test_->serialNumber, "K1CHANGED00000000001");
    vx().SetReceivedLog(true);
    Run();
    EXPECT_EQ(test_->stepCode, kStepPass) << ResultText();
    EXPECT_STREQ(test_->serialReadBack, "K1CHANGED00000000001");
    EXPECT_EQ(ResultText().rfind("SN Changer Pass!  ", 0), 0u);
    EXPECT_TRUE(Contains(Opcodes(), 0x37));
    EXPECT_EQ(Sleeps(), (std::vector<uint32_t>{500, 500}));  // reset, then the read-back wait
}

// drive changes the profile before the drive is built, and port changes the port object after the
// full road is switched on, so it has the last word on the options.
struct RunFaultCase {
    const char* name;
    std::function<void(sim::VxProfile&)> drive;
    std::function<void(VRXTest&)> port;
    uint32_t step;
    uint32_t error;
    const char* text;
};

class IdentityRunFaultTest : public IdentityRunTest,
                             public ::testing::WithParamInterface<RunFaultCase> {};

// The same failure is checked in the places where it can be read: the port object, its result
// text, the shared step and error codes, and the report record. Port 1 uses entry 0 of the shared
// arrays.
TEST_P(IdentityRunFaultTest, FailsAtItsStepWithItsError) {
    const RunFaultCase& c = GetParam();
    c.drive(profile_);
    Prepare();
    FullRoad();
    c.port(*test_);
    Run();
    EXPECT_EQ(test_->stepCode, c.step);
    EXPECT_EQ(test_->errorCode, c.error);
    EXPECT_EQ(ResultText(), c.text);
    EXPECT_EQ(PortStepCodes[0].load(), c.step);
    EXPECT_EQ(PortErrorCodes[0].load(), c.error);
    EXPECT_EQ(Packed(test_->report.result), kReportFail);
}

const std::array<uint8_t, 8> kOtherGrade = {0x2C, 0xA4, 0x64, 0x32, 0xAA, 0x05};

// The last two rows take the serial changer road although the full road is switched on as well,
// and the run must end at the changer's step. The mixed flash row needs its option, because the
// full road does not turn that check on.
const RunFaultCase kRunFaults[] = {
    {"unbalanced CEs", [](sim::VxProfile& p) { p.absentDies = {1}; }, [](VRXTest&) {},
     kStepCeBalance, kErrCeLayout, "Flash CE is not balance(04)/(0A) Flash CE Layout Fail"},
    {"backup capacitor fails", [](sim::VxProfile& p) { p.backupCapFails = true; }, [](VRXTest&) {},
     kStepBackupCap, kErrBackupCapResult,
     "Backup Cap Test Fail(54)/(2B) Result Fail, CapTimer = 3ms"},
    {"mixed flash", [](sim::VxProfile& p) { p.otherGradeDies[4] = kOtherGrade; },
     [](VRXTest& t) { t.OnlyCheckIfMixedFlash = 1; }, kStepMixedFlash, kErrMixedGrade,
     "Check if Flash Mixed(07)/(70) Flash Mixed Different Grade"},
    {"ID table serial not taken",
     [](sim::VxProfile& p) {
         // The changer writes the ID table, which is refused outside the ISP with kErrNotIspCode.
         // The drive therefore has to start in its ISP for the run to reach the read-back that
         // fails.
         p.initialState = sim::VxFwState::kIsp;
         p.ispInstalled = true;
         p.idTableIgnores = 0x01;
     },
     [](VRXTest& t) {
         t.snChangerFlag = 1;
         std::snprintf(t.serialNumber, sizeof t.serialNumber, "K1CHANGED00000000002");
     },
     kStepSnChanger, kErrModifySn, "SN Changer Fail(45)/(18) Modify SN Fail"},
    {"ID table model not taken",
     [](sim::VxProfile& p) {
         p.initialState = sim::VxFwState::kIsp;
         p.ispInstalled = true;
         p.idTableIgnores = 0x02;
     },
     [](VRXTest& t) {
         t.snChangerFlag = 1;
         // Without this flag the model is not compared, and a drive that ignores it would pass.
         t.launchFlags[2] = 1;
         std::snprintf(t.modelText, sizeof t.modelText, "MASTREL SSD");
     },
     kStepSnChanger, kErrModifyModel, "SN Changer Fail(45)/(1A) Modify Model Name Fail"},
};

INSTANTIATE_TEST_SUITE_P(Faults, IdentityRunFaultTest, ::testing::ValuesIn(kRunFaults),
                         [](const auto& param) {
                             // Test names may hold only letters, digits and underscores, so "mixed
                             // flash" becomes "mixed_flash". Two row names that differ only in
                             // punctuation would collide.
                             std::string name = param.param.name;
                             for (char& ch : name) {
                                 // The cast is needed because isalnum is undefined for a negative
                                 // char.
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// A pretest that gives up on the bad blocks of one die: the run fails with
// the pretest's own result, and its bad-block map is dumped.
TEST_F(IdentityRunTest, TooMuchBadIsDumpedAndStaysThePretestFailure) {
    // The first four numbers are channel, CE, plane and block, as the dump below prints them.
    // CH0/CE0 has two bad blocks, 37 and 50, which is over the limit of 1; CH2/CE1 has just block
    // 401.
    profile_.factoryBad = {{0, 0, 1, 37, 0}, {2, 1, 0, 401, 0}, {0, 0, 0, 50, 0}};
    profile_.dieBadBlockLimit = 1;
    // Goes into the record before Prepare, because the port object loads its settings from there.
    // The six bytes include the terminator.
    std::memcpy(record_.runSettings + kRunSettingsSerialWord, "K1BAD", 6);
    Prepare();
    FullRoad();
    // These two shape the shorter check file. Blocks 0 to 100 leave out block 401, so CH2/CE1
    // counts 0 there, while CH0/CE0 keeps its two blocks and meets the limit of 2.
    test_->FrontBlockAddress = 100;
    test_->AllowSLCNum = 2;
    // Removed first so that a file from an earlier run cannot satisfy the comparison.
    std::filesystem::remove(kit().folder + "/Log file/Port1_K1BAD_TooMuchBad_Check.txt");
    Run();
    EXPECT_EQ(test_->stepCode, kStepCheckPretest);
    EXPECT_EQ(test_->errorCode, kErrPretestResult);
    EXPECT_EQ(ResultText(), "Check Pretest Fail(31)/0x13,Too Much Bad!");
    const std::string rule(59, '-');
    // Builds the part both files share. Only the rows of CE0 and CE1 vary; the detail lines are
    // added by each check, ordered by die and then by block, so block 37 of plane 1 precedes block
    // 50 of plane 0.
    auto summary = [&](const char* ce0, const char* ce1) {
        return "<< Too Much Bad Information : Total Count >>\r\r\n" + rule + "\r\r\n" +
               "     CH0     CH1     CH2     CH3\r\r\n" + ce0 + ce1 +
               "CE2  0000    0000    0000    0000\r\r\n"
               "CE3  0000    0000    0000    0000\r\r\n"
               "CE4  0000    0000    0000    0000\r\r\n"
               "CE5  0000    0000    0000    0000\r\r\n"
               "CE6  0000    0000    0000    0000\r\r\n"
               "CE7  0000    0000    0000    0000\r\r\n"
               "\r\r\n<< Too Much Bad Information : Detail Block >>\r\r\n" +
               rule + "\r\r\n";
    };
    // Written in the run-time's text mode: each line end gains a CR.
    EXPECT_EQ(ReadFile("Log file/7093/Port1_K1BAD_TooMuchBad_Full.txt"),
              summary("CE0  0002    0000    0000    0000\r\r\n",
                      "CE1  0000    0000    0001    0000\r\r\n") +
                  "CH0/CE0/Plane1 Block37\r\r\n"
                  "CH0/CE0/Plane0 Block50\r\r\n"
                  "CH2/CE1/Plane0 Block401\r\r\n");
    // Blocks 0 to FrontBlockAddress: CH0/CE0 reaches AllowSLCNum.
    EXPECT_EQ(ReadFile("Log file/Port1_K1BAD_TooMuchBad_Check.txt"),
              summary("CE0  0002    0000    0000    0000\r\r\n",
                      "CE1  0000    0000    0000    0000\r\r\n") +
                  "CH0/CE0/Plane1 Block37\r\r\n"
                  "CH0/CE0/Plane0 Block50\r\r\n");
}

// The dump's files are named from the serial number: one that holds a
// folder separator or another character a name cannot hold, or that is
// right-aligned, still gives one file in the dump's own folder.
struct DumpNameCase {
    // What the record holds, at most 20 characters. name is the part of the file name expected
    // from it: separators and the colon become underscores, dots stay, and leading blanks are
    // dropped.
    const char* serial;
    const char* name;
};

class TooMuchBadNameTest : public IdentityRunTest,
                           public ::testing::WithParamInterface<DumpNameCase> {};

TEST_P(TooMuchBadNameTest, TheDumpIsNamedByItsSerialNumberMadeSafe) {
    profile_.factoryBad = {{0, 0, 1, 37, 0}, {0, 0, 0, 50, 0}};
    profile_.dieBadBlockLimit = 1;
    // 20 characters and a terminator. The array is cleared and copied whole, so the record gets
    // zeros behind a short serial number.
    char serial[21] = {};
    std::snprintf(serial, sizeof serial, "%s", GetParam().serial);
    std::memcpy(record_.runSettings + kRunSettingsSerialWord, serial, sizeof serial);
    Prepare();
    FullRoad();
    const std::string file =
        std::string("Log file/7093/Port1_") + GetParam().name + "_TooMuchBad_Full.txt";
    // Removed before the run so that an old dump cannot pass, and again at the end so that the
    // oddly named files do not pile up in the kit's folder.
    std::filesystem::remove(kit().folder + "/" + file);
    Run();
    EXPECT_EQ(test_->errorCode, kErrPretestResult);
    // Finding the expected bad block shows that the file was really filled with this drive's map
    // and not merely created.
    EXPECT_NE(ReadFile(file).find("CH0/CE0/Plane0 Block50"), std::string::npos) << file;
    std::filesystem::remove(kit().folder + "/" + file);
}

INSTANTIATE_TEST_SUITE_P(Serials, TooMuchBadNameTest,
                         ::testing::Values(DumpNameCase{"K1/BAD", "K1_BAD"},
                                           DumpNameCase{"K1\\..\\X:Y", "K1_.._X_Y"},
                                           DumpNameCase{"        RIGHT0000042", "RIGHT0000042"}));

TEST_F(IdentityRunTest, ADumpThatCannotReadTheMapLeavesThePretestFailure) {
    profile_.factoryBad = {{0, 0, 1, 37, 0}, {0, 0, 0, 50, 0}};
    profile_.dieBadBlockLimit = 1;
    // The pretest still ends with too many bad blocks, but the command that reads the map for the
    // dump times out.
    profile_.hangOpcode = 0x2A;
    Prepare();
    FullRoad();
    Run();
    EXPECT_EQ(test_->stepCode, kStepCheckPretest);
    EXPECT_EQ(test_->errorCode, kErrPretestResult);
    // A time-out elsewhere leaves 2 here, as in the PPID test. The 0 shows that the failed dump
    // did not leave its own status over the pretest's result.
    EXPECT_EQ(test_->commandStatusValue, 0);
    EXPECT_EQ(ResultText(), "Check Pretest Fail(31)/0x13,Too Much Bad!");
}

}  // namespace
}  // namespace enginetest
