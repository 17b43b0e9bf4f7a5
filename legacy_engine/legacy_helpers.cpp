#include "legacy_engine/legacy_helpers.h"

#include <cstdio>
#include <cstring>

#include "devio/byte_helpers.h"
#include "state/key_fields.h"
#include "state/legacy_state.h"

char g_WwnCompanyId[7] = {};

uint16_t Checksum16(const void* words, uint32_t length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(words);
    uint32_t sum = 0;
    for (uint32_t i = 0; i + 1 < length; i += 2) sum += bytes[i] | bytes[i + 1] << 8;
    return static_cast<uint16_t>(sum);
}

void BuildWwnHighBytes(uint8_t out[4]) {
    char text[8] = {'5'};
    for (size_t i = 0; i < 6 && g_WwnCompanyId[i] != '\0'; ++i) text[1 + i] = g_WwnCompanyId[i];
    text[7] = '0';
    for (int i = 0; i < 4; ++i) {
        char pair[3] = {text[2 * i], text[2 * i + 1], '\0'};
        uint32_t value = 0;
        ParseHexNumber(pair, &value);
        out[i] = static_cast<uint8_t>(value);
    }
}

void ReadSataTxSettings(uint32_t preEmphasis[3], uint32_t amplitude[3], const char* iniPath) {
    // Each generation has a default of its own: a key the file lacks (or
    // holds outside its field) takes it.
    static constexpr int32_t kPreDefaults[3] = {21, 21, 8};
    static constexpr int32_t kAmpDefaults[3] = {84, 84, 88};
    const keys::CidReading file(iniPath);
    auto read = [&](keys::Cid id, int n, int32_t def) {
        const std::optional<std::string> raw = file.Raw(id, n);
        const bool fits = raw && keys::FieldOf(id).Refusal(*raw).empty() && !raw->empty();
        return static_cast<uint32_t>(fits ? file.Int(id, n) : def);
    };
    for (int n = 1; n <= 3; ++n) {
        preEmphasis[n - 1] = read(keys::Cid::CID_TX_PREEPS_GENN, n, kPreDefaults[n - 1]);
        amplitude[n - 1] = read(keys::Cid::CID_TX_AMP_GENN, n, kAmpDefaults[n - 1]);
    }
}

int SingleRunLatch(uint32_t slot) {
    if (slot < 1 || slot > 16) return 0;
    // One test-and-set: two ports asking at once never both get the latch.
    if (g_SingleRunBusy.exchange(1) != 0) return 0;
    for (uint32_t i = 1; i <= 16; ++i) {
        if (g_SingleRunSlots[i] == 1) {
            g_SingleRunBusy = 0;
            return 0;
        }
    }
    g_SingleRunSlots[slot] = 1;
    g_SingleRunBusy = 0;
    return 1;
}
