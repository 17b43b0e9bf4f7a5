// A sample program folder with its firmware set built, shared by the engine
// tests and benchmarks of one process: the kit written, the "FullProduction"
// configuration's set built into "\CSS\" (Quorix bound for the signing), and
// the three images a port run downloads read back.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fs.h"
#include "settings/firmware_set.h"
#include "settings/quorix_binding.h"
#include "sim/kit/firmware_kit.h"
#include "state/setting_flags.h"

namespace enginekit {

struct Kit {
    std::string folder;
    std::string failure;
    std::vector<uint8_t> shim, mp, isp;
    uint8_t flashId[6] = {};
    std::string configPath;
    bool ok() const { return failure.empty(); }
};

inline std::vector<uint8_t> ReadImage(const std::string& path) {
    std::string text;
    if (!platform::fs::ReadFile(path, text)) return {};
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Built on first use; the folder lives as long as the process.
inline const Kit& SharedKit() {
    static const Kit kit = [] {
        Kit k;
        std::string pattern =
            (std::filesystem::temp_directory_path() / "mastrel-kit-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            k.failure = "mkdtemp failed";
            return k;
        }
        k.folder = pattern;
        static std::string removeAtExit;
        removeAtExit = k.folder;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(removeAtExit, ec);
        });
        if (!simkit::WriteKit(k.folder, simkit::DefaultFirmwareKitSources(), &k.failure)) return k;
        platform::fs::SetProgramFolderForTesting(k.folder);
        ::setenv("MASTREL_HOME", k.folder.c_str(), 1);
        LoadTestPageSetting((k.folder + "/VUV_IR/Setting.set").c_str());
        FirmwareSetConfig config;
        if (!LoadFirmwareSetConfig("FullProduction", config)) {
            k.failure = "configuration did not load";
            return k;
        }
        if (!PrepareQuorixForBuild()) {
            k.failure = "Quorix did not bind";
            return k;
        }
        FirmwareSetBuilder builder(config);
        const int built = builder.GenerateCSSFiles();
        FreeQuorixDll();
        if (!built) {
            k.failure = "firmware set build failed";
            return k;
        }
        k.shim = ReadImage(k.folder + "/CSS/Shim7093.bin");
        k.mp = ReadImage(k.folder + "/CSS/MP7093.bin");
        k.isp = ReadImage(k.folder + "/CSS/ISP7093.bin");
        if (k.shim.empty() || k.mp.empty() || k.isp.empty()) k.failure = "images missing";
        for (int i = 0; i < 6; ++i) k.flashId[i] = config.flashRecord.FlashId()[i];
        k.configPath = k.folder + "/Config/FullProduction.ini";
        return k;
    }();
    return kit;
}

}  // namespace enginekit
