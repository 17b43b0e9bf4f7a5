#include "pages/assembly_verify.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "devio/device_info.h"
#include "devio/drive_scan.h"
#include "devio/legacy_transport.h"
#include "devio/reply_agreement.h"
#include "devio/vendor_reply.h"
#include "pages/port_drive.h"
#include "platform/ini.h"
#include "platform/side_file.h"

namespace assembly {

namespace {

constexpr uint32_t kFlashIdBytes = 1024;
constexpr uint32_t kInfoPageBytes = 4608;  // 9 sectors
constexpr uint32_t kInfoHeaderAt = 2558;
constexpr uint32_t kHeaderPllCode = 91;
// The run-time information is 5 sectors: the controller sends every sector
// the block asks for, so the read takes all of them.
constexpr uint32_t kRuntimeInfoBytes = 2560;
constexpr uint32_t kParameterBytes = 1024;

uint16_t Be16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

std::string TrimBlanks(const std::string& text) {
    size_t first = 0, last = text.size();
    while (first < last && (text[first] == ' ' || text[first] == '\0')) ++first;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\0')) --last;
    return text.substr(first, last - first);
}

int VendorRead(DriveHandle handle, uint8_t opcode, uint8_t sectors, void* data, uint32_t length) {
    uint8_t block[16] = {0xF0, opcode};
    block[11] = sectors;
    return VendorCmdRead7081(0, nullptr, nullptr, handle, data, length, block);
}

// The parameter page of a drive running its ISP, judged as that.
int ReadParameterPage(DriveHandle handle, void* data, uint32_t length) {
    uint8_t block[16] = {0xF0, 0x04};
    block[11] = 2;
    return VendorCmdRead7081As(ReplyKind::kIspParameter7081, 0, nullptr, nullptr, handle, data,
                               length, block);
}

}  // namespace

Verification LoadVerification(const std::string& path) {
    Verification v;
    const platform::ini::SideFileReader file(platform::ini::SideFile::kAssembly, path);
    // Read as text: a drive of 2^31 sectors or more is still one count.
    char text[64] = {};
    file.String("VERIFICATION", "CAPACITY", "0", text, sizeof text);
    const char* end = text + std::strlen(text);
    uint64_t capacity = 0;
    if (auto [at, ec] = std::from_chars(text, end, capacity); ec == std::errc() && at == end) {
        v.capacity = capacity;
    } else {
        v.capacity = static_cast<uint32_t>(platform::ini::ParseProfileInt(text));
    }
    v.runtimeBad = file.Int("VERIFICATION", "RUNTIME_BAD", 0);
    v.pllFrequencyMhz = file.Int("VERIFICATION", "DDR_PLL_FREQUENCY_MHZ", 0);
    char version[9] = {};
    file.String("VERIFICATION", "FW_VER", "", version, sizeof version);
    v.fwVersion = version;
    v.fwVersion.resize(8, ' ');
    return v;
}

uint8_t FrequencyToPllCode(int32_t mhz) {
    struct Pair {
        int32_t mhz;
        uint8_t code;
    };
    static constexpr Pair kLow[] = {{35, 154}, {50, 8}, {60, 10}, {70, 12}, {80, 14}, {100, 18}};
    for (const Pair& p : kLow) {
        if (p.mhz == mhz) return p.code;
    }
    if (mhz >= 105 && mhz <= 200 && mhz % 5 == 0) return static_cast<uint8_t>(mhz / 5 - 2);
    return 0;
}

int32_t PllCodeToFrequency(uint8_t code) {
    for (int32_t mhz : {35, 50, 60, 70, 80, 100}) {
        if (FrequencyToPllCode(mhz) == code) return mhz;
    }
    if (code >= 19 && code <= 38) return (code + 2) * 5;
    return 0;
}

std::string ReadDrive(int port, DriveFacts* facts) {
    char text[64];
    if (port < 1 || port > kPorts || PortCardFlags[port] == 0) {
        std::snprintf(text, sizeof text, "Drive%d not connected!!", port);
        return text;
    }
    // The drive is the page's while it reads it.
    PortDrive drive(kPageOwner);
    if (!drive.Claim(port) || !drive.Open(port)) {
        std::snprintf(text, sizeof text, "Open Drive Port%d Fail !!", port);
        return text;
    }
    const DriveHandle handle = drive.handle();
    // A read whose reply the one way in refused says why in the details.
    auto failed = [facts](const char* failure) {
        facts->refused = LastRefusedVendorReply();
        return std::string(failure);
    };
    uint8_t reply[kFlashIdBytes] = {};
    if (!VendorRead(handle, 0x20, 2, reply, sizeof reply)) return failed("Read Flash ID Fail !!");
    if ((reply[9] & 0x80) == 0) return "It is not ISP mode!!";
    std::vector<uint8_t> info(kInfoPageBytes);
    if (!SendRawVendorReadF00A(handle, Be16(reply + 560), 1, info.data(), kInfoPageBytes)) {
        return failed("Read InfoPage Fail !!");
    }
    uint8_t identify[512] = {};
    if (!VendorRead(handle, 0x3F, 1, identify, sizeof identify)) {
        return failed("Read ID Table Fail !!");
    }
    uint8_t parameter[kParameterBytes] = {};
    if (!ReadParameterPage(handle, parameter, sizeof parameter)) {
        return failed("Read Parameter Page Fail !!");
    }
    // Copies outside the blocks the flash-ID reply gives the system are no
    // page of this drive's: its counts vouch for nothing.
    if (const char* why = ParameterCopiesProblem(parameter, reply)) {
        facts->refused = why;
        return "Read Parameter Page Fail !!";
    }
    // The run-time information is the system block's first page, the CID.
    std::vector<uint8_t> runtime(kRuntimeInfoBytes);
    if (!SendRawVendorReadF00AAs(ReplyKind::kCidPage7081, handle, Be16(reply + 564), 0,
                                 runtime.data(), kRuntimeInfoBytes)) {
        return failed("Read RDT Info Fail !!");
    }

    facts->capacity = static_cast<uint32_t>(reply[20]) << 24 |
                      static_cast<uint32_t>(reply[21]) << 16 |
                      static_cast<uint32_t>(reply[22]) << 8 | reply[23];
    facts->pllCode = info[kInfoHeaderAt + kHeaderPllCode];
    // Each text ends at its field's end or at its first zero byte.
    uint8_t field[40];
    auto fieldText = [&field](size_t size) {
        const char* chars = reinterpret_cast<const char*>(field);
        return std::string(chars, strnlen(chars, size));
    };
    CopyIdentifySerial(identify, field);
    facts->serial = fieldText(20);
    CopyIdentifyFirmware(identify, field);
    facts->firmware = fieldText(8);
    CopyIdentifyModel(identify, field);
    facts->model = fieldText(40);
    std::memcpy(facts->wwn, identify + 216, sizeof facts->wwn);
    facts->originalBad = Le16(parameter + 70);
    facts->totalBad = Le16(parameter + 54);
    facts->normalFirmware = runtime[14] == ' ' && runtime[15] == ' ';
    return "";
}

Verdict Judge(const DriveFacts& facts, const Verification& expected, const std::string& barcode,
              bool skipSerial) {
    // IDENTIFY pads the serial number with blanks; the bar code has none.
    const std::string entered = TrimBlanks(barcode);
    const bool serial = skipSerial || (!entered.empty() && TrimBlanks(facts.serial) == entered);
    const int32_t runtime = facts.RuntimeBad();
    struct Item {
        bool passed;
        const char* failure;
    };
    const Item items[] = {
        {serial, "SN Compare fail !"},
        {uint64_t{facts.capacity} == expected.capacity, "Capacity Compare fail !"},
        {facts.firmware == expected.fwVersion, "FW Ver. Compare fail !"},
        // A drive that counts fewer bad blocks than it came with reports
        // nothing a limit can vouch for.
        {runtime >= 0 && runtime < expected.runtimeBad,
         runtime < 0 ? "Runtime Bad Blk count invalid !" : "Runtime Bad Blk too much !"},
        {facts.pllCode == FrequencyToPllCode(expected.pllFrequencyMhz), "DDR PLL Frequency fail !"},
    };
    Verdict verdict;
    for (const Item& item : items) {
        if (!item.passed) {
            verdict.text = item.failure;
            return verdict;
        }
        ++verdict.result;
    }
    verdict.text = "All Item Pass!";
    return verdict;
}

std::string DetailText(const DriveFacts& facts, bool withFirmwareKind) {
    std::string text;
    auto add = [&text](const std::string& line) { text += line + "\r\n"; };
    char line[64];
    if (withFirmwareKind) add(facts.normalFirmware ? "It is Normal F.W." : "It is NOT Normal F.W.");
    // The serial number and model name as IDENTIFY holds them, blanks and all.
    add("SN : " + facts.serial);
    add("Cap : " + std::to_string(facts.capacity));
    add("FW Version : " + facts.firmware);
    // Each IDENTIFY word high byte first.
    const uint8_t* w = facts.wwn;
    std::snprintf(line, sizeof line, "WWN : %02X%02X %02X%02X %02X%02X %02X%02X", w[1], w[0], w[3],
                  w[2], w[5], w[4], w[7], w[6]);
    add(line);
    add("Model Name : " + facts.model);
    add("=======================");
    add("Marked Bad Blk : " + std::to_string(facts.RuntimeBad()));
    add("Original Bad BLk : " + std::to_string(facts.originalBad));
    add("DDR PLL Freq : " + std::to_string(PllCodeToFrequency(facts.pllCode)) + " MHz");
    return text;
}

std::string RefusedDetailText(const char* refused) {
    return std::string("The reply ") + refused + "\r\n";
}

}  // namespace assembly
