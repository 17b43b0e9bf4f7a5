// How settings loaders use the profile functions: one file of ~300 lines,
// ~200 keys read one call at a time, and a batch edit of 200 keys, in memory
// and saved through Update.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_folder.h"
#include "platform/ini.h"
#include "tests/support/raw_reads.h"

namespace {

// The lookups below reach key index 11, so 12 is the smallest key count that keeps each of them on
// a key the file holds. The single-write bench names Section10, which exists only while there are
// more than 10 sections.
constexpr int kSections = 20;
constexpr int kKeysPerSection = 12;

std::string SectionName(int s) {
    return "Section" + std::to_string(s);
}
std::string KeyName(int k) {
    return "ParameterKey" + std::to_string(k);
}

// 20 sections of 12 keys plus comments and blank lines: about 300 lines.
std::string ConfigText() {
    std::string text = "; Mastrel settings\r\n; generated for the bench\r\n\r\n";
    for (int s = 0; s < kSections; ++s) {
        text += "[" + SectionName(s) + "]\r\n";
        text += "; parameters of group " + std::to_string(s) + "\r\n";
        for (int k = 0; k < kKeysPerSection; ++k) {
            // The value encodes its place, so no two keys share one while a section has at most
            // 100 keys: section 3, key 7 holds 307.
            text += KeyName(k) + " = " + std::to_string(s * 100 + k) + "\r\n";
        }
        text += "\r\n";
    }
    return text;
}

class ConfigFile {
  public:
    // path_ is built from folder_, so folder_ has to stay declared before it: members are
    // initialized in declaration order, whatever the order written here.
    ConfigFile() : path_(folder_.path() + "/Config.ini") {
        // Binary mode keeps the \r\n endings as written on every platform. The stream is a
        // temporary, so the file is flushed and closed at the end of this statement, before a
        // bench reads it.
        std::ofstream(path_, std::ios::binary) << ConfigText();
    }
    const std::string& path() const { return path_; }

  private:
    benchsupport::BenchFolder folder_;
    std::string path_;
};

// The ~200 (section, key) pairs a loader asks for, a few of them missing.
std::vector<std::pair<std::string, std::string>> Lookups() {
    std::vector<std::pair<std::string, std::string>> lookups;
    for (int s = 0; s < kSections; ++s) {
        // The first key shifts with the section: section 0 asks for keys 0 to 9, section 1 for 1
        // to 10, section 2 for 2 to 11, then the pattern repeats. 20 sections of 10 keys make 200
        // pairs.
        for (int k = 0; k < 10; ++k) lookups.emplace_back(SectionName(s), KeyName(k + (s % 3)));
    }
    return lookups;
}

void BM_FreeFunctionReads(benchmark::State& state) {
    // The file and the lookups are made outside the loop, so their cost stays out of the timing.
    ConfigFile file;
    auto lookups = Lookups();
    char buf[256];
    for (auto _ : state) {
        uint32_t total = 0;
        for (const auto& [section, key] : lookups) {
            total += testsupport::GetPrivateProfileString(section.c_str(), key.c_str(), "none", buf,
                                                          sizeof buf, file.path().c_str());
        }
        benchmark::DoNotOptimize(total);
    }
    state.counters["reads"] = static_cast<double>(lookups.size());
    // Counts keys, not passes: each iteration adds 200 items, so the reported rate is per key read
    // and compares directly with the batch benches.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lookups.size()));
}
BENCHMARK(BM_FreeFunctionReads)->Unit(benchmark::kMillisecond);

void BM_FreeFunctionIntReads(benchmark::State& state) {
    ConfigFile file;
    auto lookups = Lookups();
    for (auto _ : state) {
        // Signed, because a missing key would add the default of -1.
        int64_t total = 0;
        for (const auto& [section, key] : lookups) {
            total += testsupport::GetPrivateProfileInt(section.c_str(), key.c_str(), -1,
                                                       file.path().c_str());
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lookups.size()));
}
BENCHMARK(BM_FreeFunctionIntReads)->Unit(benchmark::kMillisecond);

void BM_BatchLoadGet(benchmark::State& state) {
    ConfigFile file;
    auto lookups = Lookups();
    for (auto _ : state) {
        // Loading inside the loop charges each pass with one load of the file, shared by its 200
        // lookups.
        auto ini = testsupport::RawIni::Load(file.path());
        size_t total = 0;
        for (const auto& [section, key] : lookups) total += ini.GetString(section, key).size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lookups.size()));
}
BENCHMARK(BM_BatchLoadGet)->Unit(benchmark::kMillisecond);

void BM_BatchLoadSetText(benchmark::State& state) {
    ConfigFile file;
    auto lookups = Lookups();
    for (auto _ : state) {
        // Each round starts again from the file's own text, since the edits stay in memory and are
        // never saved.
        auto ini = testsupport::RawIni::Load(file.path());
        int i = 0;
        for (const auto& [section, key] : lookups) ini.Set(section, key, std::to_string(i++));
        std::string text = ini.Text();
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lookups.size()));
}
BENCHMARK(BM_BatchLoadSetText)->Unit(benchmark::kMillisecond);

// A saver's batch: 200 keys set under the write lock, one atomic replace of the
// file (fsync included). Values change every round so each round writes.
void BM_BatchUpdate(benchmark::State& state) {
    ConfigFile file;
    auto lookups = Lookups();
    int round = 0;
    for (auto _ : state) {
        ++round;
        int ok = platform::ini::Update(file.path(), [&](platform::ini::IniFile& ini) {
            int i = 0;
            for (const auto& [section, key] : lookups) {
                // i stays below 200, so the rounds' ranges cannot overlap: round 1 writes 1000 to
                // 1199, round 2 writes 2000 to 2199.
                ini.Set(section, key, std::to_string(round * 1000 + i++));
            }
        });
        if (ok != 1) state.SkipWithError("Update failed");
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(lookups.size()));
}
BENCHMARK(BM_BatchUpdate)->Unit(benchmark::kMillisecond);

// One settings change: read, edit and atomically replace the file (fsync included).
void BM_FreeFunctionWrite(benchmark::State& state) {
    ConfigFile file;
    int i = 0;
    for (auto _ : state) {
        // The counter gives each iteration a value different from the one before, so no write
        // repeats what the key already holds from the last.
        std::string value = std::to_string(i++);
        benchmark::DoNotOptimize(platform::WritePrivateProfileString(
            "Section10", "ParameterKey5", value.c_str(), file.path().c_str()));
    }
}
BENCHMARK(BM_FreeFunctionWrite)->Unit(benchmark::kMicrosecond);

}  // namespace
