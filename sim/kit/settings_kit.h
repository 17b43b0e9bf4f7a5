// The settings part of the sample program folder: the tool state file, the
// tool defaults, a few production configurations and the flash database, as
// a factory would keep them. Written with the private-profile layer, so the
// files read back exactly as the program reads them.
#pragma once

#include <string>
#include <vector>

namespace simkit {

// One flash of the database: its name and information line (71 tokens, the
// flash ID first); beta flashes are on the B list only.
struct KitFlash {
    const char* name;
    const char* info;
    bool beta;
};
const std::vector<KitFlash>& KitFlashes();

// The configurations written under "\Config\" (names without ".ini") and
// the flash each one selects.
struct KitConfig {
    const char* name;
    const char* flashName;
};
const std::vector<KitConfig>& KitConfigs();

// Writes "\VUV_IR\Setting.set", "\default.ini", "\Config\*.ini",
// "\FlashDB\7093\Flash.SET" and QC settings files of both dialects in
// "\QC\" under folder, creating the folders. 1 on
// success; 0 with a line in failure (when given) saying what failed.
int WriteSettingsKit(const std::string& folder, std::string* failure = nullptr);

}  // namespace simkit
