/*
 * Copies a row of the Parameter page's key table and replaces only the two gates, so the table's
 * own row stays unchanged.
 */
#include "settings/config_gates.h"

#include <cstdio>
#include <cstdlib>

ConfigKey RegatedConfigKey(const char* section, const char* key, ConfigGate read,
                           ConfigGate write) {
    const ConfigKey* row = FindConfigKey(section, key);
    if (row == nullptr) {
        std::fprintf(stderr, "[RegatedConfigKey]: no row [%s] %s\n", section, key);
        std::abort();
    }
    ConfigKey copy = *row;
    copy.read = read;
    copy.write = write;
    return copy;
}
