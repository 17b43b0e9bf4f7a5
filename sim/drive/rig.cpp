#include "sim/drive/rig.h"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>

#include "platform/error.h"
#include "platform/fs.h"
#include "sim/drive/vx_controller.h"

namespace sim {

namespace {

std::mutex g_factoryMutex;
Rig::ControllerFactory g_factory;

std::string Trim(std::string_view text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return std::string(text.substr(begin, end - begin));
}

// Decimal, or hexadecimal after 0x; the whole text must be the number.
std::optional<uint64_t> ParseNumber(std::string_view text) {
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<uint64_t> ParseCapacity(std::string_view text) {
    uint64_t scale = 1;
    if (!text.empty()) {
        switch (std::toupper(static_cast<unsigned char>(text.back()))) {
            case 'K':
                scale = 1000ull;
                break;
            case 'M':
                scale = 1000ull * 1000;
                break;
            case 'G':
                scale = 1000ull * 1000 * 1000;
                break;
            case 'T':
                scale = 1000ull * 1000 * 1000 * 1000;
                break;
            default:
                break;
        }
        if (scale != 1) text.remove_suffix(1);
    }
    std::optional<uint64_t> value = ParseNumber(text);
    if (!value || *value > UINT64_MAX / scale) return std::nullopt;
    return *value * scale;
}

std::optional<std::vector<uint8_t>> ParseHexBytes(std::string_view text) {
    std::vector<uint8_t> bytes;
    std::string digits;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        digits.push_back(c);
    }
    if (digits.size() % 2 != 0 || digits.size() / 2 > 252) return std::nullopt;
    for (size_t i = 0; i < digits.size(); i += 2) {
        bytes.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The drive number of a "[DriveN]" section, -1 for other sections, -2 for a
// drive section with a bad number.
int DriveNumber(const std::string& section) {
    constexpr std::string_view kPrefix = "drive";
    if (section.size() <= kPrefix.size()) return -1;
    for (size_t i = 0; i < kPrefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(section[i])) != kPrefix[i]) return -1;
    }
    std::optional<uint64_t> n = ParseNumber(std::string_view(section).substr(kPrefix.size()));
    if (!n || *n >= static_cast<uint64_t>(platform::storage::kMaxPhysicalDrives)) return -2;
    return static_cast<int>(*n);
}

class RigDevice final : public platform::storage::Device {
  public:
    RigDevice(std::shared_ptr<Drive> drive, bool exclusive)
        : drive_(std::move(drive)), exclusive_(exclusive) {}
    ~RigDevice() override { drive_->Release(exclusive_); }

    void Scsi(const platform::storage::ScsiRequest& request,
              platform::storage::ScsiReply& reply) override {
        drive_->Scsi(request, reply);
    }
    void Ata(const platform::storage::AtaRequest& request,
             platform::storage::AtaReply& reply) override {
        drive_->Ata(request, reply);
    }

  private:
    std::shared_ptr<Drive> drive_;
    bool exclusive_;
};

class RigBackend final : public platform::storage::Backend {
  public:
    explicit RigBackend(std::map<int, std::shared_ptr<Drive>> drives)
        : drives_(std::move(drives)) {}

    std::vector<int> PhysicalDrives() override {
        std::vector<int> numbers;
        for (const auto& [number, drive] : drives_) {
            if (!drive->gone()) numbers.push_back(number);
        }
        return numbers;
    }

    std::unique_ptr<platform::storage::Device> OpenPhysicalDrive(
        int number, const platform::storage::OpenOptions& options, uint32_t* error) override {
        auto it = drives_.find(number);
        return Open(it == drives_.end() ? nullptr : it->second, options, error);
    }

    std::unique_ptr<platform::storage::Device> OpenVolume(
        char letter, const platform::storage::OpenOptions& options, uint32_t* error) override {
        for (const auto& [number, drive] : drives_) {
            char own =
                static_cast<char>(std::toupper(static_cast<unsigned char>(drive->config().letter)));
            if (own != 0 && own == letter) return Open(drive, options, error);
        }
        return Open(nullptr, options, error);
    }

  private:
    std::unique_ptr<platform::storage::Device> Open(std::shared_ptr<Drive> drive,
                                                    const platform::storage::OpenOptions& options,
                                                    uint32_t* error) {
        // A drive that left the bus is no longer there to open.
        if (!drive || drive->gone()) {
            *error = platform::kErrorFileNotFound;
            return nullptr;
        }
        if (!drive->Acquire(options.exclusive)) {
            *error = platform::kErrorSharingViolation;
            return nullptr;
        }
        return std::make_unique<RigDevice>(std::move(drive), options.exclusive);
    }

    std::map<int, std::shared_ptr<Drive>> drives_;
};

}  // namespace

bool ParseDriveSection(const platform::ini::IniFile& file, const std::string& section,
                       DriveConfig* config, std::string* error) {
    auto fail = [&](const char* key, const std::string& value) {
        *error = "[" + section + "] " + key + "=" + value + ": not a valid value";
        return false;
    };
    auto number = [&](const char* key, uint64_t* out) {
        std::optional<std::string> value = file.Get(section, key);
        if (!value) return true;
        std::optional<uint64_t> n = ParseNumber(Trim(*value));
        if (!n) return fail(key, *value);
        *out = *n;
        return true;
    };
    auto opcode = [&](const char* key, int* out) {
        uint64_t value = UINT64_MAX;
        if (!number(key, &value)) return false;
        if (value == UINT64_MAX) return true;
        if (value > 0xFF) return fail(key, file.GetString(section, key));
        *out = static_cast<int>(value);
        return true;
    };

    if (std::optional<std::string> capacity = file.Get(section, "Capacity")) {
        std::optional<uint64_t> bytes = ParseCapacity(Trim(*capacity));
        if (!bytes || *bytes < kSectorSize) return fail("Capacity", *capacity);
        config->sectors = *bytes / kSectorSize;
    }
    if (!number("Sectors", &config->sectors)) return false;
    if (config->sectors == 0) return fail("Sectors", "0");
    if (auto v = file.Get(section, "Model")) config->model = *v;
    if (auto v = file.Get(section, "Serial")) config->serial = *v;
    if (auto v = file.Get(section, "Firmware")) config->firmware = *v;
    if (auto v = file.Get(section, "Letter")) {
        std::string letter = Trim(*v);
        if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) {
            return fail("Letter", *v);
        }
        config->letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
    }
    DriveFaults& faults = config->faults;
    uint64_t latency = 0;
    if (!number("TimeoutOnCommand", &faults.timeoutOnCommand) ||
        !opcode("TimeoutOpcode", &faults.timeoutOpcode) ||
        !number("GoneFromCommand", &faults.goneFromCommand) ||
        !number("SenseOnCommand", &faults.senseOnCommand) ||
        !opcode("SenseOpcode", &faults.senseOpcode) || !number("LatencyMicros", &latency) ||
        !number("AtaStatusOnCommand", &faults.ataStatusOnCommand) ||
        !opcode("AtaStatusOpcode", &faults.ataStatusOpcode)) {
        return false;
    }
    for (auto [key, out] :
         {std::pair{"AtaStatus", &faults.ataStatus}, std::pair{"AtaError", &faults.ataError}}) {
        int value = -1;
        if (!opcode(key, &value)) return false;
        if (value >= 0) *out = static_cast<uint8_t>(value);
    }
    if (latency > 10'000'000) return fail("LatencyMicros", std::to_string(latency));
    faults.latencyMicros = static_cast<uint32_t>(latency);
    if (auto v = file.Get(section, "Sense")) {
        std::optional<std::vector<uint8_t>> bytes = ParseHexBytes(*v);
        if (!bytes) return fail("Sense", *v);
        faults.sense = std::move(*bytes);
    }
    if ((faults.senseOnCommand != 0 || faults.senseOpcode >= 0) && faults.sense.empty()) {
        *error = "[" + section + "] a sense fault needs Sense=";
        return false;
    }
    return true;
}

std::unique_ptr<Controller> MakeControllerFromSection(const platform::ini::IniFile& file,
                                                      const std::string& section,
                                                      std::string* error) {
    std::optional<std::string> kind = file.Get(section, "Controller");
    if (!kind) return std::make_unique<Controller>();
    auto fail = [&](const char* key, const std::string& value) -> std::unique_ptr<Controller> {
        *error = "[" + section + "] " + key + "=" + value + ": not a valid value";
        return nullptr;
    };
    std::string model = Trim(*kind);
    if (model != "VX7093" && model != "VX7092") return fail("Controller", *kind);
    VxProfile profile;
    profile.modelText = model;
    if (auto v = file.Get(section, "ModelText")) profile.modelText = *v;
    auto flag = [&](const char* key, bool* out) {
        std::optional<std::string> value = file.Get(section, key);
        if (!value) return true;
        std::optional<uint64_t> n = ParseNumber(Trim(*value));
        if (!n || *n > 1) return false;
        *out = *n == 1;
        return true;
    };
    auto number = [&](const char* key, uint64_t limit, uint64_t* out) {
        std::optional<std::string> value = file.Get(section, key);
        if (!value) return true;
        std::optional<uint64_t> n = ParseNumber(Trim(*value));
        if (!n || *n > limit) return false;
        *out = *n;
        return true;
    };
    for (auto [key, out] : {std::pair{"VendorMode", &profile.vendorMode},
                            {"IspInstalled", &profile.ispInstalled},
                            {"RdtForm", &profile.rdtForm},
                            {"Locked", &profile.locked}}) {
        if (!flag(key, out)) return fail(key, file.GetString(section, key));
    }
    uint64_t state = static_cast<uint64_t>(profile.initialState);
    if (!number("FwState", 4, &state)) return fail("FwState", file.GetString(section, "FwState"));
    profile.initialState = static_cast<VxFwState>(state);
    uint64_t pretest = profile.pretestResult;
    if (!number("PretestResult", 0xFF, &pretest)) {
        return fail("PretestResult", file.GetString(section, "PretestResult"));
    }
    profile.pretestResult = static_cast<uint8_t>(pretest);
    if (auto v = file.Get(section, "FlashId")) {
        std::optional<std::vector<uint8_t>> bytes = ParseHexBytes(*v);
        if (!bytes || bytes->empty() || bytes->size() > profile.flashId.size()) {
            return fail("FlashId", *v);
        }
        profile.flashId.fill(0);
        std::copy(bytes->begin(), bytes->end(), profile.flashId.begin());
    }
    return std::make_unique<VxController>(std::move(profile));
}

void Rig::SetControllerFactory(ControllerFactory factory) {
    std::lock_guard<std::mutex> lock(g_factoryMutex);
    g_factory = std::move(factory);
}

std::shared_ptr<Rig> Rig::Load(const std::string& path, std::string* error) {
    std::string text;
    if (!platform::fs::ReadFile(path, text)) {
        *error = path + ": cannot read the rig file";
        return nullptr;
    }
    std::shared_ptr<Rig> rig = FromText(std::move(text), error);
    if (!rig) *error = path + ": " + *error;
    return rig;
}

std::shared_ptr<Rig> Rig::FromText(std::string text, std::string* error) {
    platform::ini::IniFile file = platform::ini::IniFile::FromText(std::move(text));
    ControllerFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_factoryMutex);
        factory = g_factory;
    }
    auto rig = std::make_shared<Rig>();
    for (const std::string& section : file.Sections()) {
        int number = DriveNumber(section);
        if (number == -1) continue;
        if (number == -2) {
            *error = "[" + section + "]: drives are numbered 0 to 23";
            return nullptr;
        }
        if (rig->drives_.count(number) != 0) {
            *error = "[" + section + "]: drive " + std::to_string(number) + " is described twice";
            return nullptr;
        }
        DriveConfig config;
        if (!ParseDriveSection(file, section, &config, error)) return nullptr;
        std::unique_ptr<Controller> controller =
            factory ? factory(file, section, error)
                    : MakeControllerFromSection(file, section, error);
        if (!controller) return nullptr;
        rig->Add(number, std::make_shared<Drive>(std::move(config), std::move(controller)));
    }
    return rig;
}

void Rig::Add(int number, std::shared_ptr<Drive> drive) {
    drives_[number] = std::move(drive);
}

std::shared_ptr<Drive> Rig::drive(int number) const {
    auto it = drives_.find(number);
    return it == drives_.end() ? nullptr : it->second;
}

std::vector<int> Rig::numbers() const {
    std::vector<int> numbers;
    for (const auto& entry : drives_) numbers.push_back(entry.first);
    return numbers;
}

std::shared_ptr<platform::storage::Backend> Rig::MakeBackend() {
    return std::make_shared<RigBackend>(drives_);
}

RigInstall InstallRigFromEnvironment(std::string* error) {
    const char* path = std::getenv("MASTREL_SIM");
    if (path == nullptr || *path == '\0') return RigInstall::kNotSet;
    std::shared_ptr<Rig> rig = Rig::Load(path, error);
    if (!rig) return RigInstall::kFailed;
    platform::storage::SetBackend(rig->MakeBackend());
    return RigInstall::kInstalled;
}

}  // namespace sim
