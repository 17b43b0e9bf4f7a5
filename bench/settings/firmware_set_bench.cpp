// A full firmware-set build on the sample kit, as the command-line road runs
// it: combine the pieces, copy, patch, digest, sign the ISP image and make the
// SK map, swap "\CSS\" in. The counters say how much of a build is signing
// (the two Quorix calls).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bench/support/bench_folder.h"
#include "platform/fs.h"
#include "settings/firmware_set.h"
#include "settings/quorix_binding.h"
#include "sim/kit/firmware_kit.h"
#include "state/setting_flags.h"
#include "ui/prompter.h"

namespace {

class Kit {
  public:
    Kit() {
        const std::string& path = folder_.path();
        std::string failure;
        if (!simkit::WriteKit(path, simkit::DefaultFirmwareKitSources(), &failure)) {
            std::fprintf(stderr, "%s\n", failure.c_str());
            std::abort();
        }
        platform::fs::SetProgramFolderForTesting(path);
        ::setenv("MASTREL_HOME", path.c_str(), 1);
        LoadTestPageSetting((path + "/VUV_IR/Setting.set").c_str());
        if (!PrepareQuorixForBuild()) std::abort();
    }
    ~Kit() { FreeQuorixDll(); }

  private:
    benchsupport::BenchFolder folder_;
};

void BM_FirmwareSetBuild(benchmark::State& state) {
    static Kit kit;
    ui::ScriptedPrompter prompter;  // a box would mean a failed build
    double signing = 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        FirmwareSetConfig config;
        if (!LoadFirmwareSetConfig("FullProduction", config)) state.SkipWithError("config");
        FirmwareSetBuilder builder(config);
        if (!builder.GenerateCSSFiles()) state.SkipWithError("build failed");
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        signing += builder.SigningSeconds();
    }
    state.counters["signing_ms"] =
        benchmark::Counter(signing * 1e3 / static_cast<double>(state.iterations()));
    state.counters["signing_share"] = benchmark::Counter(total > 0 ? signing / total : 0);
}
BENCHMARK(BM_FirmwareSetBuild)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
