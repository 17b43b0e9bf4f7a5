/*
 * Fills a global list with the names of the .ini files in the program's Config folder. Listing
 * resets the count and reuses slots allocated earlier; resetting blanks the texts but frees
 * nothing. Readers must stop at g_ConfigCount, since slots beyond it may be null or hold old
 * names.
 */
#include "devio/config_list.h"

#include <cstdio>
#include <new>
#include <string>

#include "devio/devio_reset.h"
#include "platform/fs.h"
#include "ui/prompter.h"

char* g_ConfigList[kConfigListMax] = {};
int g_ConfigCount = 0;

int ListConfigIniFiles() {
    g_ConfigCount = 0;
    // Listed by absolute name: other threads open relative paths, so the
    // current directory must stay where it is.
    const std::string folder = platform::fs::ProgramFolder() + "\\Config";
    if (!platform::fs::IsDirectory(folder)) {
        ui::MessageBox("Fail to find Config folder", "ERROR");
        return 0;
    }
    const auto entries = platform::fs::FindFiles(folder + "\\*.ini");
    if (entries.empty()) {
        ui::MessageBox("Not find any *.ini files of Config folder", "ERROR");
        return 0;
    }
    for (const auto& entry : entries) {
        if (g_ConfigCount >= kConfigListMax) break;
        // With nothing but directories matching, the result is still 1, with a count of 0.
        if (entry.isDirectory) continue;
        std::string name = entry.name;
        // Cuts at the last dot: "A.B.ini" becomes "A.B".
        if (auto dot = name.rfind('.'); dot != std::string::npos) name.resize(dot);
        char*& slot = g_ConfigList[g_ConfigCount];
        if (slot == nullptr) {
            slot = new (std::nothrow) char[kConfigNameSize];
            if (slot == nullptr) {
                ui::MessageBox("Fail to allocate memory to store Ini file name", "ERROR");
                return 0;
            }
        }
        // Longer names are cut to 259 characters plus the terminator.
        std::snprintf(slot, kConfigNameSize, "%s", name.c_str());
        ++g_ConfigCount;
    }
    return 1;
}

void ResetConfigList() {
    // The entries stay allocated for the process; only their texts go.
    for (char* entry : g_ConfigList) {
        if (entry != nullptr) entry[0] = '\0';
    }
    g_ConfigCount = 0;
}
