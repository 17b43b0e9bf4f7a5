/*
 * Turns the settings of a configuration's CID file into bits and bytes of the ISP image header
 * held in the job's memory. WriteCID7081 first makes sure that the image covers the header and
 * that the settings file exists, because the helpers check neither. It then reads keys through
 * CidKeys and stores them through Header, with PatchFlags handling the first group of flags. Some
 * fields are written only when their feature is on, and otherwise keep what the image already
 * held. The flash name and the body checksum go in last.
 */
#include "legacy_engine/legacy_cid.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/debug.h"
#include "platform/fs.h"
#include "state/key_fields.h"
#include "state/setting_flags.h"

namespace {

// The six bytes of "MPINFO" fill 768 to 773, so the flash name follows directly and ends at 837,
// inside the 1024-byte header.
constexpr uint32_t kMpInfoAt = 768;
constexpr uint32_t kFlashNameAt = 774;
constexpr uint32_t kFlashNameBytes = 64;
constexpr uint32_t kIdentityTextAt = 53;
constexpr uint32_t kIdentityTextBytes = 32;

// One byte of the header, by its image offset.
class Header {
  public:
    // Offsets are not checked here; the size test in WriteCID7081 is what keeps these writes
    // inside the image.
    explicit Header(uint8_t* image) : image_(image) {}
    // Writes the bit both ways, so a switched-off key also clears a bit the image came with.
    void Flag(uint32_t at, int bit, bool on) {
        const uint8_t mask = static_cast<uint8_t>(1u << bit);
        image_[at] = static_cast<uint8_t>(on ? image_[at] | mask : image_[at] & ~mask);
    }
    // Keeps the low eight bits only: a setting of 300 is stored as 44.
    void Byte(uint32_t at, int32_t value) { image_[at] = static_cast<uint8_t>(value); }

  private:
    uint8_t* image_;
};

// The [CID] keys by name, 0 when the key is missing.
class CidKeys {
  public:
    // Holds a reference, so the reading must outlive this object.
    explicit CidKeys(const keys::CidReading& file) : file_(file) {}
    int32_t operator()(const char* key) const {
        return file_.Int(keys::Declared(keys::FileKind::kCid, "CID", key));
    }
    bool On(const char* key) const { return (*this)(key) != 0; }

  private:
    const keys::CidReading& file_;
};

void PatchFlags(Header& h, const CidKeys& key, const VRXTest7081* job) {
    h.Flag(384, 0, key.On("EnableSyncMode"));
    h.Flag(384, 1, key.On("EnableNCQ"));
    h.Flag(384, 2, key.On("PROGRAMFAILHANDLE"));

    h.Flag(385, 0, true);
    h.Flag(385, 1, key.On("ENCACHEPROGRAM"));
    h.Flag(385, 2, key.On("RETURNUNC"));
    h.Flag(385, 3, key.On("STANDBYMODE"));
    h.Flag(385, 4, key.On("DIPM"));
    h.Flag(385, 5, key.On("HIPM"));
    h.Flag(385, 6, key.On("PARTIAL2SLUMBER"));

    h.Flag(386, 0, key.On("OUTPUTUART"));
    const int32_t speed = key("MAXSATASPEED");
    // Speed 0, which is also what a missing key gives, sets bit 2, and 1 sets bit 3. Other values
    // clear both.
    h.Flag(386, 2, speed == 0);
    h.Flag(386, 3, speed == 1);

    h.Flag(387, 0, job->CidOption != 0);

    // Switched on, bit 0 keeps the image's value; switched off, both bits are cleared.
    if (key.On("POWERONSWAPACTIVEBLOCK")) {
        h.Flag(389, 1, true);
    } else {
        h.Flag(389, 0, false);
        h.Flag(389, 1, false);
    }

    // The key disables while the bit enables, so a missing key leaves the bit set.
    h.Flag(391, 4, !key.On("DISABLEATAWRITECACHE"));
}

}  // namespace

bool CidWwnBit7081(const VRXTest7081* job, int32_t wwnKey) {
    return wwnKey != 0 || job->IdItemA != 0 || job->IdItemB != 0 || job->IdItemC != 0 ||
           job->IdItemD != 0 || job->IdItemE != 0 || job->IdItemG != 0;
}

uint8_t CidTemperatureByte7081(int32_t adjust) {
    // Clamping first keeps the sign bit out of the magnitude's reach: -200 becomes -127, stored as
    // 0xFF, where 0x80 + 200 would overflow the byte.
    const int32_t clamped = std::clamp<int32_t>(adjust, -127, 127);
    if (clamped >= 0) return static_cast<uint8_t>(clamped);
    return static_cast<uint8_t>(0x80 + -clamped);
}

uint32_t CidImageChecksum7081(const uint8_t* image, uint32_t size) {
    uint32_t sum = 0;
    // Starts after the header, so neither the patches made there nor the stored checksum itself
    // changes the sum.
    for (uint32_t i = kCidHeaderBytes7081; i < size; ++i) sum += image[i];
    return sum;
}

void PutCidImageChecksum7081(uint8_t* image, uint32_t size) {
    const uint32_t sum = CidImageChecksum7081(image, size);
    for (int i = 0; i < 4; ++i) {
        // The shifts run 24, 16, 8, 0, so a sum of 0x00012345 is stored as 00 01 23 45.
        image[kCidChecksumAt7081 + i] = static_cast<uint8_t>(sum >> (24 - 8 * i));
    }
}

int WriteCID7081(VRXTest7081* job) {
    job->ErrorCode = 64;
    SetPortStatusText7081(job, "Write CID");

    uint8_t* image = job->IspImage.get();
    const uint32_t size = job->IspImageSize;
    if (image == nullptr || size < kCidHeaderBytes7081) {
        // The header is patched in place: a shorter image would be written past.
        platform::debug::OutputDebugStringF("[WriteCID7081]: ISP image missing or short (%u bytes)",
                                            size);
        job->PhaseCode = job->DetailCode = kCidNoImage;
        return 0;
    }

    const std::string folder = platform::fs::ProgramFolder();
    const std::string cidPath = folder + "\\CID\\" + job->ConfigName + ".ini";
    if (!platform::fs::Exists(cidPath)) {
        platform::debug::OutputDebugStringF("[WriteCID7081]: no CID settings %s", cidPath.c_str());
        SetPortStatusText7081(job, "CID setting file missing");
        job->PhaseCode = job->DetailCode = kCidNoSettings;
        return 0;
    }
    // Comes from the program-wide settings file, not the CID file, and feeds bit 2 of byte 480.
    const int32_t tmp102Ground =
        keys::ReadInt(keys::Set::OPTION_DARARAREZ_CID_TMP102GND, folder + "\\VUV_IR\\Setting.set");
    // Declared before key, which refers to it, so it lives as long as the lookups need it.
    const keys::CidReading file(cidPath);
    const CidKeys key(file);
    Header h(image);

    if (key.On("TCG")) {
        std::memcpy(image + kIdentityTextAt, job->IdentityText33, kIdentityTextBytes);
    }
    PatchFlags(h, key, job);

    if (SettingFlags.ENABLEPNYMODE != 0 || SettingFlags.ENABLEPNYZUDEDI != 0) {
        h.Byte(397, key("DELAYTOREAD"));
        h.Byte(398, key("DELAYTOWRITE"));
    }

    h.Flag(420, 3, key.On("AES"));
    h.Flag(420, 4, key.On("TCG"));
    h.Flag(420, 5, key.On("IEEE1667"));
    h.Flag(420, 6, key.On("ZEZADURUFEATURE"));
    h.Flag(420, 7, key.On("EnableSmart"));

    h.Flag(422, 6, key.On("QUICKERASE"));
    h.Flag(422, 7, key.On("EnableWriteProtect"));

    if (key.On("EnableEarlyMoveAndretire")) {
        h.Flag(384, 4, true);
        h.Byte(426, key("EarlyMoveThreshold"));
        h.Byte(427, key("EarlyRetireThreshold"));
        const int32_t pe = key("EarlyRetirePE");
        // Low byte first: 3000 is 0x0BB8, stored as B8 then 0B. With the feature off these two
        // bytes are left alone, while both thresholds become 0xFF.
        h.Byte(477, pe);
        h.Byte(478, pe >> 8);
    } else {
        h.Flag(384, 4, false);
        h.Byte(426, 0xFF);
        h.Byte(427, 0xFF);
    }

    if (key.On("APROFEATURE")) h.Byte(432, key("APROOPTION"));

    h.Byte(440, key("RDTHOURS"));
    const int32_t tempLimit = key("RDTTEMPERATUREFAILTH");
    // Both 0 and 255 are stored as 0xFF; other limits are stored 19 higher, so 70 becomes 89.
    h.Byte(441, tempLimit == 0 || tempLimit == 255 ? 0xFF : tempLimit + 19);
    h.Byte(442, key("LTSSETUPTIME"));
    h.Byte(443, key("LTSTESTTIME"));
    h.Byte(445, key("RDTECCFAILTH"));
    h.Byte(446, key("RDTERASEFAILTH"));
    h.Byte(447, key("RDTPROGRAMFAILTH"));
    h.Byte(450, key("RDTLOOPS"));
    // Stored one higher than the key, so a missing key gives 1.
    h.Byte(451, key("RDTECCTH") + 1);

    h.Flag(458, 0, key.On("ENABLEFIXTEMPERATURE"));
    h.Byte(459, CidTemperatureByte7081(key("ADJUSTTEMPERATURE")));
    h.Flag(460, 0, key.On("DarararezTSBTek"));
    h.Flag(460, 1, key.On("DAZEROV"));
    h.Flag(460, 2, key.On("DCO"));
    h.Flag(460, 3, key.On("SCT"));
    h.Flag(460, 4, key.On("PHYEvent"));
    h.Flag(460, 5, key.On("CMD31"));
    h.Flag(460, 6, CidWwnBit7081(job, key("WWN")));
    h.Flag(461, 0, key.On("DEVICESLEEPMODE"));
    h.Flag(461, 1, key.On("DISABLESMARTTEMPERATURE"));
    h.Flag(461, 2, key.On("TOGGLEDASP"));
    h.Flag(461, 3, key.On("DISABLESSC"));
    h.Flag(461, 5, key.On("FORCEENWRITECACHE"));
    h.Flag(461, 6, key.On("FLUSHDRAM"));
    h.Flag(461, 7, key.On("DEVICESLEEPNOSLUMBER"));
    h.Byte(462, key("READRETRYITERATION"));
    // Zero means no override: the image keeps its own byte.
    if (key.On("SMARTVENDORID")) h.Byte(463, key("SMARTVENDORID"));

    if (key.On("DarararezTSBTek")) {
        const int32_t eraseCount = key("ERASECOUNTTH");
        // High byte first, the reverse of bytes 477 and 478: 1000 is 0x03E8, stored as 03 then E8.
        h.Byte(470, eraseCount >> 8);
        h.Byte(471, eraseCount);
        h.Byte(472, key("SPAREBLOCKNUMBERTH"));
    }

    h.Flag(480, 0, key.On("TMP102"));
    h.Flag(480, 1, key.On("APROFEATURE"));
    h.Flag(480, 2, tmp102Ground != 0);
    h.Flag(480, 3, key.On("ENABLEDRAMSRT"));
    // Only ever clears the bit; for other jobs the image's value stands.
    if (job->RdtOnly != 0) h.Flag(480, 5, false);
    h.Flag(480, 7, key.On("CUSTOMIZEDFEATURE"));

    std::memcpy(image + kMpInfoAt, "MPINFO", 6);
    // Zero-filled, so the fixed 64-byte copy pads a short name with zeros instead of stack
    // contents. A name of 64 characters or more fills the field with no terminator.
    char flashName[260] = {};
    std::snprintf(
        flashName, sizeof flashName, "%s",
        keys::ReadText(keys::Cfg::TEST_FLASHNAME, folder + "\\Config\\" + job->ConfigName + ".ini")
            .c_str());
    std::memcpy(image + kFlashNameAt, flashName, kFlashNameBytes);

    PutCidImageChecksum7081(image, size);
    return 1;
}
