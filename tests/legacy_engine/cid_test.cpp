// The Write CID step: what it puts into the ISP image header from the
// configuration's CID settings, what it leaves alone, the checksum, and the
// images and settings it refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "legacy_engine/legacy_cid.h"
#include "legacy_engine/legacy_job_settings.h"
#include "platform/fs.h"
#include "state/legacy_state.h"
#include "state/setting_flags.h"
#include "tests/legacy_engine/row_recorder.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr uint32_t kImageBytes = 4096;

class CidTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::fs::SetProgramFolderForTesting(dir_.path());
        std::snprintf(job_.ConfigName, sizeof job_.ConfigName, "%s", "Line7081");
        Image(kImageBytes, 0x00);
    }
    void TearDown() override {
        platform::fs::SetProgramFolderForTesting("");
        SettingFlags.ENABLEPNYMODE = 0;
        SettingFlags.ENABLEPNYZUDEDI = 0;
        StatusColumnIndex = 0;
    }
    // An image of size bytes, every byte fill.
    void Image(uint32_t size, uint8_t fill) {
        job_.IspImage = LegacyImage(new uint8_t[size]);
        std::memset(job_.IspImage.get(), fill, size);
        job_.IspImageSize = size;
    }
    void Cid(const std::string& keys) { dir_.write("CID/Line7081.ini", "[CID]\r\n" + keys); }
    // What keeps the worker from starting the job on these settings files.
    std::string Problems() const { return LegacyJobSettingsProblems7081(&job_); }
    // Whether that names this value of this [CID] key on the CID file's line 2.
    bool Refused(const std::string& key, const std::string& value) const {
        const std::string problems = Problems();
        return problems.find("/CID/Line7081.ini line 2: [CID] " + key + ": \"" + value + "\"") !=
               std::string::npos;
    }
    uint8_t At(uint32_t offset) const { return job_.IspImage[offset]; }
    bool Bit(uint32_t offset, int bit) const { return (At(offset) >> bit & 1) != 0; }
    // Runs the step on a fresh image of fill with these [CID] keys.
    void Run(const std::string& keys, uint8_t fill = 0x00) {
        Image(kImageBytes, fill);
        Cid(keys);
        ASSERT_EQ(WriteCID7081(&job_), 1);
    }

    testsupport::TempDir dir_;
    VRXTest7081 job_;
};

// Every plain flag of the table: its key sets its bit on an image that had
// it clear, and a key of 0 clears it on an image that had it set. A flag is
// 0 or 1: any other value is refused and reads as 0, never as on.
TEST_F(CidTest, EachFlagFollowsItsKey) {
    struct Flag {
        const char* key;
        uint32_t offset;
        int bit;
    } flags[] = {
        {"EnableSyncMode", 384, 0},
        {"EnableNCQ", 384, 1},
        {"PROGRAMFAILHANDLE", 384, 2},
        {"ENCACHEPROGRAM", 385, 1},
        {"RETURNUNC", 385, 2},
        {"STANDBYMODE", 385, 3},
        {"DIPM", 385, 4},
        {"HIPM", 385, 5},
        {"PARTIAL2SLUMBER", 385, 6},
        {"OUTPUTUART", 386, 0},
        {"POWERONSWAPACTIVEBLOCK", 389, 1},
        {"AES", 420, 3},
        {"TCG", 420, 4},
        {"IEEE1667", 420, 5},
        {"ZEZADURUFEATURE", 420, 6},
        {"EnableSmart", 420, 7},
        {"QUICKERASE", 422, 6},
        {"EnableWriteProtect", 422, 7},
        {"EnableEarlyMoveAndretire", 384, 4},
        {"ENABLEFIXTEMPERATURE", 458, 0},
        {"DarararezTSBTek", 460, 0},
        {"DAZEROV", 460, 1},
        {"DCO", 460, 2},
        {"SCT", 460, 3},
        {"PHYEvent", 460, 4},
        {"CMD31", 460, 5},
        {"WWN", 460, 6},
        {"DEVICESLEEPMODE", 461, 0},
        {"DISABLESMARTTEMPERATURE", 461, 1},
        {"TOGGLEDASP", 461, 2},
        {"DISABLESSC", 461, 3},
        {"FORCEENWRITECACHE", 461, 5},
        {"FLUSHDRAM", 461, 6},
        {"DEVICESLEEPNOSLUMBER", 461, 7},
        {"TMP102", 480, 0},
        {"APROFEATURE", 480, 1},
        {"ENABLEDRAMSRT", 480, 3},
        {"CUSTOMIZEDFEATURE", 480, 7},
    };
    for (const Flag& f : flags) {
        SCOPED_TRACE(f.key);
        Run(std::string(f.key) + "=1\r\n", 0x00);
        EXPECT_TRUE(Bit(f.offset, f.bit));
        Run(std::string(f.key) + "=0\r\n", 0xFF);
        EXPECT_FALSE(Bit(f.offset, f.bit));
        EXPECT_EQ(Problems(), "");
        Run(std::string(f.key) + "=-2\r\n", 0xFF);
        EXPECT_FALSE(Bit(f.offset, f.bit));
        EXPECT_TRUE(Refused(f.key, "-2")) << Problems();
    }
}

// A CID file without keys gives every key its default of 0.
TEST_F(CidTest, EmptySettingsGiveTheDefaults) {
    Run("", 0xFF);
    EXPECT_EQ(At(384) & 0x17, 0);
    EXPECT_EQ(At(385) & 0x7F, 0x01);  // bit 0 always set
    EXPECT_EQ(At(386) & 0x0D, 0x04);  // speed 0: bit 2 alone
    EXPECT_EQ(At(389) & 0x03, 0x00);  // no swap clears bits 0 and 1
    EXPECT_TRUE(Bit(391, 4));         // write cache not disabled
    EXPECT_EQ(At(420) & 0xF8, 0);     // EnableSmart 0 clears bit 7
    EXPECT_EQ(At(422) & 0xC0, 0);
    EXPECT_EQ(At(426), 0xFF);
    EXPECT_EQ(At(427), 0xFF);
    EXPECT_EQ(At(440), 0x00);
    EXPECT_EQ(At(441), 0xFF);
    EXPECT_EQ(At(451), 0x01);
    EXPECT_EQ(At(459), 0x00);
    EXPECT_EQ(At(460) & 0x7F, 0);
    EXPECT_EQ(At(461) & 0xEF, 0);
    EXPECT_EQ(At(480) & 0x8F, 0);
    // Gated fields keep the image's bytes.
    for (uint32_t at : {397u, 398u, 432u, 463u, 470u, 471u, 472u, 477u, 478u}) {
        EXPECT_EQ(At(at), 0xFF) << at;
    }
}

// The step changes only the fields it names: every other header bit and
// the whole body keep what the image held, with every key set and with none.
TEST_F(CidTest, LeavesEverythingElseAlone) {
    // Image offset -> the bits the step may change there.
    std::vector<uint8_t> may(1024, 0);
    auto mark = [&](uint32_t from, uint32_t to, uint8_t bits) {
        for (uint32_t i = from; i <= to; ++i) may[i] = bits;
    };
    mark(53, 84, 0xFF);  // TCG identity text
    mark(384, 384, 0x17);
    mark(385, 385, 0x7F);
    mark(386, 386, 0x0D);
    mark(387, 387, 0x01);
    mark(389, 389, 0x03);
    mark(391, 391, 0x10);
    mark(397, 398, 0xFF);
    mark(420, 420, 0xF8);
    mark(422, 422, 0xC0);
    mark(426, 427, 0xFF);
    mark(432, 432, 0xFF);
    mark(440, 443, 0xFF);
    mark(445, 447, 0xFF);
    mark(450, 451, 0xFF);
    mark(458, 458, 0x01);
    mark(459, 460, 0xFF);
    mark(461, 461, 0xEF);
    mark(462, 463, 0xFF);
    mark(470, 472, 0xFF);
    mark(477, 478, 0xFF);
    mark(480, 480, 0xAF);
    mark(768, 837, 0xFF);  // MPINFO and the flash name
    mark(1020, 1023, 0xFF);

    const char* everything =
        "EnableSyncMode=1\r\nEnableNCQ=1\r\nPROGRAMFAILHANDLE=1\r\nEnableEarlyMoveAndretire=1\r\n"
        "EarlyMoveThreshold=5\r\nEarlyRetireThreshold=6\r\nEarlyRetirePE=3000\r\n"
        "ENCACHEPROGRAM=1\r\nRETURNUNC=1\r\nSTANDBYMODE=1\r\nDIPM=1\r\nHIPM=1\r\n"
        "PARTIAL2SLUMBER=1\r\nOUTPUTUART=1\r\nMAXSATASPEED=1\r\nPOWERONSWAPACTIVEBLOCK=1\r\n"
        "DISABLEATAWRITECACHE=1\r\nDELAYTOREAD=3\r\nDELAYTOWRITE=4\r\nAES=1\r\nTCG=1\r\n"
        "IEEE1667=1\r\nZEZADURUFEATURE=1\r\nQUICKERASE=1\r\nEnableWriteProtect=1\r\n"
        "APROFEATURE=1\r\nAPROOPTION=9\r\nRDTHOURS=2\r\nRDTTEMPERATUREFAILTH=60\r\n"
        "LTSSETUPTIME=1\r\nLTSTESTTIME=2\r\nRDTECCFAILTH=3\r\nRDTERASEFAILTH=4\r\n"
        "RDTPROGRAMFAILTH=5\r\nRDTLOOPS=6\r\nRDTECCTH=7\r\nENABLEFIXTEMPERATURE=1\r\n"
        "ADJUSTTEMPERATURE=-3\r\nDarararezTSBTek=1\r\nDAZEROV=1\r\nDCO=1\r\nSCT=1\r\n"
        "PHYEvent=1\r\nCMD31=1\r\nWWN=1\r\nDEVICESLEEPMODE=1\r\nDISABLESMARTTEMPERATURE=1\r\n"
        "TOGGLEDASP=1\r\nDISABLESSC=1\r\nFORCEENWRITECACHE=1\r\nFLUSHDRAM=1\r\n"
        "DEVICESLEEPNOSLUMBER=1\r\nREADRETRYITERATION=8\r\nSMARTVENDORID=9\r\n"
        "ERASECOUNTTH=1000\r\nSPAREBLOCKNUMBERTH=10\r\nTMP102=1\r\nENABLEDRAMSRT=1\r\n"
        "CUSTOMIZEDFEATURE=1\r\nEnableSmart=1\r\n";
    SettingFlags.ENABLEPNYMODE = 1;
    job_.RdtOnly = 1;
    job_.CidOption = 1;
    dir_.write("VUV_IR/Setting.set", "[OPTION]\r\nDARARAREZ_CID_TMP102GND=1\r\n");
    for (const char* keys : {everything, ""}) {
        SCOPED_TRACE(keys[0] == '\0' ? "no keys" : "every key");
        Image(kImageBytes, 0);
        for (uint32_t i = 0; i < kImageBytes; ++i) {
            job_.IspImage[i] = static_cast<uint8_t>(i * 37 + 11);
        }
        Cid(keys);
        ASSERT_EQ(WriteCID7081(&job_), 1);
        for (uint32_t i = 0; i < kImageBytes; ++i) {
            const uint8_t before = static_cast<uint8_t>(i * 37 + 11);
            const uint8_t keep = i < 1024 ? static_cast<uint8_t>(~may[i]) : 0xFF;
            ASSERT_EQ(At(i) & keep, before & keep) << "image byte " << i;
        }
    }
}

TEST_F(CidTest, ValuesAndTheirEncodings) {
    struct Case {
        const char* name;
        const char* keys;
        std::vector<std::pair<uint32_t, uint8_t>> bytes;  // offset, value
        uint8_t fill = 0x00;
    } cases[] = {
        {"speed 0", "MAXSATASPEED=0\r\n", {{386, 0x04}}, 0x00},
        {"speed 1", "MAXSATASPEED=1\r\n", {{386, 0xFA}}, 0xFF},
        {"speed 2 clears both", "MAXSATASPEED=2\r\n", {{386, 0xF2}}, 0xFF},
        {"swap on keeps bit 0", "POWERONSWAPACTIVEBLOCK=1\r\n", {{389, 0xFF}}, 0xFF},
        {"swap off clears bits 0-1", "POWERONSWAPACTIVEBLOCK=0\r\n", {{389, 0xFC}}, 0xFF},
        {"write cache disabled", "DISABLEATAWRITECACHE=1\r\n", {{391, 0xEF}}, 0xFF},
        {"temperature limit 60", "RDTTEMPERATUREFAILTH=60\r\n", {{441, 79}}},
        {"temperature limit 235, the highest", "RDTTEMPERATUREFAILTH=235\r\n", {{441, 254}}},
        {"temperature limit 255", "RDTTEMPERATUREFAILTH=255\r\n", {{441, 0xFF}}},
        {"temperature limit 0", "RDTTEMPERATUREFAILTH=0\r\n", {{441, 0xFF}}},
        {"adjust -1", "ADJUSTTEMPERATURE=-1\r\n", {{459, 0x81}}},
        {"adjust -5", "ADJUSTTEMPERATURE=-5\r\n", {{459, 0x85}}},
        {"adjust 127", "ADJUSTTEMPERATURE=127\r\n", {{459, 0x7F}}},
        {"adjust -127", "ADJUSTTEMPERATURE=-127\r\n", {{459, 0xFF}}},
        {"bytes up to their highest",
         "RDTHOURS=255\r\nLTSSETUPTIME=254\r\nLTSTESTTIME=3\r\nRDTECCFAILTH=4\r\n"
         "RDTERASEFAILTH=5\r\nRDTPROGRAMFAILTH=6\r\nRDTLOOPS=7\r\nRDTECCTH=254\r\n"
         "READRETRYITERATION=9\r\n",
         {{440, 0xFF},
          {442, 254},
          {443, 3},
          {445, 4},
          {446, 5},
          {447, 6},
          {450, 7},
          {451, 0xFF},
          {462, 0x09}}},
        {"early move and retire on",
         "EnableEarlyMoveAndretire=1\r\nEarlyMoveThreshold=32\r\nEarlyRetireThreshold=7\r\n"
         "EarlyRetirePE=4660\r\n",
         {{384, 0x10}, {426, 0x20}, {427, 7}, {477, 0x34}, {478, 0x12}}},
        {"early move off ignores its values",
         "EarlyMoveThreshold=3\r\nEarlyRetireThreshold=4\r\nEarlyRetirePE=4660\r\n",
         {{426, 0xFF}, {427, 0xFF}, {477, 0xEE}, {478, 0xEE}},
         0xEE},
        {"TSB feature writes its thresholds",
         "DarararezTSBTek=1\r\nERASECOUNTTH=65535\r\nSPAREBLOCKNUMBERTH=85\r\n",
         {{470, 0xFF}, {471, 0xFF}, {472, 0x55}}},
        {"TSB feature off leaves them",
         "ERASECOUNTTH=4660\r\nSPAREBLOCKNUMBERTH=5\r\n",
         {{470, 0xEE}, {471, 0xEE}, {472, 0xEE}},
         0xEE},
        {"Vuzi option with its feature", "APROFEATURE=1\r\nAPROOPTION=171\r\n", {{432, 0xAB}}},
        {"Vuzi option without it", "APROOPTION=171\r\n", {{432, 0xEE}}, 0xEE},
        {"SMART vendor id", "SMARTVENDORID=10\r\n", {{463, 0x0A}}},
        {"SMART vendor id 0 keeps the byte", "SMARTVENDORID=0\r\n", {{463, 0xEE}}, 0xEE},
        {"delays without the option",
         "DELAYTOREAD=3\r\nDELAYTOWRITE=4\r\n",
         {{397, 0xEE}, {398, 0xEE}},
         0xEE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run(c.keys, c.fill);
        for (auto [offset, value] : c.bytes)
            EXPECT_EQ(At(offset), value) << "image byte " << offset;
        EXPECT_EQ(Problems(), "");
    }
}

// A value its field refuses (past the byte or the bits it goes into, one
// that would wrap once encoded, another base) is named with its file, line
// and field, so that the worker refuses the file before a drive gets it;
// the step itself reads the key's default, never a cut or wrapped value.
TEST_F(CidTest, ValuesOutsideTheirFieldsAreRefusedAndNeverCut) {
    struct Case {
        const char* key;
        const char* value;
        uint32_t offset;
        uint8_t byte;  // what the key's default gives there
        const char* also = "";
        uint8_t fill = 0xEE;
    } cases[] = {
        {"MAXSATASPEED", "-1", 386, 0xF6, "", 0xFF},
        {"MAXSATASPEED", "3", 386, 0xF6, "", 0xFF},
        // 250 + 19 wraps to 13; 236 + 19 is 0xFF, which means no limit.
        {"RDTTEMPERATUREFAILTH", "250", 441, 0xFF},
        {"RDTTEMPERATUREFAILTH", "236", 441, 0xFF},
        {"ADJUSTTEMPERATURE", "-128", 459, 0x00},
        {"ADJUSTTEMPERATURE", "200", 459, 0x00},
        {"RDTHOURS", "0x1234", 440, 0x00},
        {"LTSSETUPTIME", "257", 442, 0x00},
        {"RDTLOOPS", "300", 450, 0x00},
        {"RDTECCTH", "255", 451, 0x01},
        {"READRETRYITERATION", "0x109", 462, 0x00},
        {"SMARTVENDORID", "266", 463, 0xEE},
        {"EarlyMoveThreshold", "0x120", 426, 0x00, "EnableEarlyMoveAndretire=1\r\n"},
        {"EarlyRetirePE", "65536", 477, 0x00, "EnableEarlyMoveAndretire=1\r\n"},
        {"ERASECOUNTTH", "70000", 471, 0x00, "DarararezTSBTek=1\r\n"},
        {"SPAREBLOCKNUMBERTH", "0x155", 472, 0x00, "DarararezTSBTek=1\r\n"},
        {"APROOPTION", "1e2", 432, 0x00, "APROFEATURE=1\r\n"},
        {"DELAYTOREAD", "12abc", 397, 0xEE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        Run(std::string(c.key) + "=" + c.value + "\r\n" + c.also, c.fill);
        EXPECT_EQ(At(c.offset), c.byte) << "image byte " << c.offset;
        EXPECT_TRUE(Refused(c.key, c.value)) << Problems();
    }
}

// The switches that come from elsewhere than the CID file.
TEST_F(CidTest, JobAndToolStateSwitches) {
    // The delays follow either process-wide option.
    for (int which = 0; which < 2; ++which) {
        SettingFlags.ENABLEPNYMODE = which == 0;
        SettingFlags.ENABLEPNYZUDEDI = which == 1;
        Run("DELAYTOREAD=3\r\nDELAYTOWRITE=4\r\n", 0xEE);
        EXPECT_EQ(At(397), 0x03);
        EXPECT_EQ(At(398), 0x04);
    }

    Run("", 0x00);
    EXPECT_FALSE(Bit(480, 2));
    dir_.write("VUV_IR/Setting.set", "[OPTION]\r\nDARARAREZ_CID_TMP102GND=1\r\n");
    Run("", 0x00);
    EXPECT_TRUE(Bit(480, 2));

    job_.CidOption = 1;
    Run("", 0x00);
    EXPECT_TRUE(Bit(387, 0));
    job_.CidOption = 0;
    Run("", 0xFF);
    EXPECT_FALSE(Bit(387, 0));

    // RdtOnly clears bit 5; without it the bit stays as the image had it.
    Run("", 0xFF);
    EXPECT_TRUE(Bit(480, 5));
    job_.RdtOnly = 1;
    Run("", 0xFF);
    EXPECT_FALSE(Bit(480, 5));
}

TEST_F(CidTest, IdentityTextOnlyWithTcg) {
    // All 33 characters filled: only the first 32 go into the header.
    std::memcpy(job_.IdentityText33, "0123456789ABCDEFGHIJKLMNOPQRSTUVW", 33);
    Run("TCG=0\r\n", 0xEE);
    EXPECT_EQ(At(53), 0xEE);
    Run("TCG=1\r\n", 0xEE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&job_.IspImage[53]), 32),
              "0123456789ABCDEFGHIJKLMNOPQRSTUV");
    EXPECT_EQ(At(52), 0xEE);
    EXPECT_EQ(At(85), 0xEE);
}

TEST_F(CidTest, MpInfoAndFlashName) {
    // No configuration file: the 64 bytes are zeros.
    Run("", 0xEE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&job_.IspImage[768]), 6), "MPINFO");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&job_.IspImage[774]), 64),
              std::string(64, '\0'));
    EXPECT_EQ(At(838), 0xEE);

    dir_.write("Config/Line7081.ini", "[TEST]\r\nFLASHNAME=TH58 BiCS3 256Gb\r\n");
    Run("", 0xEE);
    std::string name = "TH58 BiCS3 256Gb";
    name.resize(64, '\0');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&job_.IspImage[774]), 64), name);

    // The longest name the key takes fills the field but its last byte; a
    // longer one is refused and reads as none, never cut.
    dir_.write("Config/Line7081.ini", "[TEST]\r\nFLASHNAME=" + std::string(63, 'N') + "\r\n");
    Run("", 0xEE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&job_.IspImage[774]), 64),
              std::string(63, 'N') + '\0');
    EXPECT_EQ(Problems(), "");
    dir_.write("Config/Line7081.ini", "[TEST]\r\nFLASHNAME=" + std::string(100, 'N') + "\r\n");
    Run("", 0xEE);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&job_.IspImage[774]), 64),
              std::string(64, '\0'));
    EXPECT_EQ(At(838), 0xEE);
    EXPECT_NE(Problems().find("/Config/Line7081.ini line 2: [TEST] FLASHNAME: \"NNN"),
              std::string::npos)
        << Problems();
}

TEST_F(CidTest, ChecksumOfTheBody) {
    Cid("");
    struct Case {
        uint32_t size;
        uint8_t fill;
        uint32_t sum;
    } cases[] = {
        {1024, 0xFF, 0},                  // no body
        {1025, 0x80, 0x80},               // one byte
        {1024 + 3000, 0xFF, 3000 * 255},  // unsigned bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Image(c.size, c.fill);
        ASSERT_EQ(WriteCID7081(&job_), 1);
        const uint32_t stored =
            static_cast<uint32_t>(At(1020)) << 24 | At(1021) << 16 | At(1022) << 8 | At(1023);
        EXPECT_EQ(stored, c.sum);
    }
    // The header takes no part in it, and the sum wraps at 32 bits.
    std::vector<uint8_t> big(1024 + 17 * 1024 * 1024, 0xFF);
    big[0] = 0x12;
    EXPECT_EQ(CidImageChecksum7081(big.data(), static_cast<uint32_t>(big.size())),
              static_cast<uint32_t>(17ull * 1024 * 1024 * 255));
    big[2000] = 0;
    EXPECT_EQ(CidImageChecksum7081(big.data(), static_cast<uint32_t>(big.size())),
              static_cast<uint32_t>(17ull * 1024 * 1024 * 255 - 255));
}

TEST_F(CidTest, RefusesWhatItCannotPatch) {
    // A missing settings file: nothing written, the step fails.
    Image(kImageBytes, 0xEE);
    EXPECT_EQ(WriteCID7081(&job_), 0);
    EXPECT_EQ(job_.ErrorCode, 64u);
    EXPECT_EQ(job_.PhaseCode, kCidNoSettings);
    EXPECT_EQ(job_.DetailCode, kCidNoSettings);
    for (uint32_t i = 0; i < kImageBytes; ++i) ASSERT_EQ(At(i), 0xEE) << i;

    // No image, or one shorter than its header.
    Cid("AES=1\r\n");
    for (uint32_t size : {0u, 1023u}) {
        SCOPED_TRACE(size);
        if (size == 0) {
            job_.IspImage.reset();
            job_.IspImageSize = 0;
        } else {
            Image(size, 0xEE);
        }
        EXPECT_EQ(WriteCID7081(&job_), 0);
        EXPECT_EQ(job_.ErrorCode, 64u);
        EXPECT_EQ(job_.PhaseCode, kCidNoImage);
        for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(At(i), 0xEE) << i;
    }
    // A stale size with no image is refused too.
    job_.IspImage.reset();
    job_.IspImageSize = kImageBytes;
    EXPECT_EQ(WriteCID7081(&job_), 0);
    EXPECT_EQ(job_.PhaseCode, kCidNoImage);
}

TEST_F(CidTest, StatusIsShownInTheRow) {
    legacytest::RowRecorder row;
    job_.ListCtrl = &row;
    job_.PortIndex = 4;
    StatusColumnIndex = 2;
    Run("");
    ASSERT_EQ(row.statuses.size(), 1u);
    EXPECT_EQ(row.statuses[0].port, 5);
    EXPECT_EQ(row.statuses[0].text, "Write CID");
    EXPECT_EQ(row.statuses[0].color, 6);
    EXPECT_EQ(job_.ErrorCode, 64u);
}

TEST(CidWwnBit, IdentityItemsButF) {
    struct Case {
        uint32_t VRXTest7081::*item;
        const char* name;
        bool bit;
    } cases[] = {
        {&VRXTest7081::IdItemA, "A", true}, {&VRXTest7081::IdItemB, "B", true},
        {&VRXTest7081::IdItemC, "C", true}, {&VRXTest7081::IdItemD, "D", true},
        {&VRXTest7081::IdItemE, "E", true}, {&VRXTest7081::IdItemF, "F", false},
        {&VRXTest7081::IdItemG, "G", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VRXTest7081 job;
        job.*c.item = 1;
        EXPECT_EQ(CidWwnBit7081(&job, 0), c.bit);
        EXPECT_TRUE(CidWwnBit7081(&job, 1));
    }
    VRXTest7081 none;
    EXPECT_FALSE(CidWwnBit7081(&none, 0));
    EXPECT_TRUE(CidWwnBit7081(&none, -1));
}

// The step decides the bit through the same rule the QC reads it back by.
TEST_F(CidTest, WwnBitOfTheStepFollowsTheItems) {
    job_.IdItemF = 1;
    Run("WWN=0\r\n", 0xFF);
    EXPECT_FALSE(Bit(460, 6));
    job_.IdItemG = 1;
    Run("WWN=0\r\n", 0x00);
    EXPECT_TRUE(Bit(460, 6));
}

}  // namespace
