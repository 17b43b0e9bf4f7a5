// Load and save of a whole production configuration (the sample kit's full
// production run, every key present), and the flash database listings.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "bench/support/bench_folder.h"
#include "settings/config_file.h"
#include "settings/flash_db.h"
#include "sim/kit/settings_kit.h"

namespace {

// A kit in a temporary folder for the whole program.
class Kit {
  public:
    Kit() {
        if (!simkit::WriteSettingsKit(folder_.path())) std::abort();
    }
    std::string Config() const { return folder_.path() + "/Config/FullProduction.ini"; }
    std::string FlashSet() const { return folder_.path() + "/FlashDB/7093/Flash.SET"; }

  private:
    benchsupport::BenchFolder folder_;
};

const Kit& TheKit() {
    static Kit kit;
    return kit;
}

SettingFlagsRecord AllShown() {
    SettingFlagsRecord f;
    f.ShowSetPeakTemp = f.ShowThermalStage = f.ShowSataSignalAdjustment = 1;
    f.ShowOutputDriveStrength = f.B27RDT = f.Vavira = f.EnableABS = 1;
    f.ShowVARIZIzozavuCustomization = f.ShowReadCountSetting = 1;
    return f;
}

void BM_LoadConfigFile(benchmark::State& state) {
    const std::string path = TheKit().Config();
    const SettingFlagsRecord flags = AllShown();
    ConfigOptions options;
    for (auto _ : state) {
        benchmark::DoNotOptimize(LoadConfigFile(path, options, flags));
    }
}
BENCHMARK(BM_LoadConfigFile)->Unit(benchmark::kMicrosecond);

void BM_SaveConfigFile(benchmark::State& state) {
    const std::string path = TheKit().Config();
    const SettingFlagsRecord flags = AllShown();
    ConfigOptions options;
    LoadConfigFile(path, options, flags);
    int timeout = 600;
    for (auto _ : state) {
        // A changed value each time, so that every save really writes the file.
        options.TIMEOUT = ++timeout;
        if (!SaveConfigFile(path, options, flags)) state.SkipWithError("save failed");
    }
}
BENCHMARK(BM_SaveConfigFile)->Unit(benchmark::kMicrosecond);

void BM_FlashListAuto(benchmark::State& state) {
    FlashDatabase db(TheKit().FlashSet(), TheKit().Config());
    const uint8_t id[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72};
    const SettingFlagsRecord flags;
    for (auto _ : state) {
        benchmark::DoNotOptimize(db.SearchAllFlashList(0, id, flags));
    }
}
BENCHMARK(BM_FlashListAuto)->Unit(benchmark::kMicrosecond);

}  // namespace
