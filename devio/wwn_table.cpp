#include "devio/wwn_table.h"

#include <cstring>
#include <string>

#include "devio/number_text.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/side_file.h"

uint8_t g_WwnTable[16] = {};

int LoadWWNTable() {
    const std::string file = platform::fs::ProgramFolder() + "\\WWN.ini";
    char value[64] = {};
    const uint32_t length = platform::ini::SideFileReader(platform::ini::SideFile::kWwnTable, file)
                                .String("WWN", "WWN16", "", value, sizeof value);
    // Exactly 16 fields of two hexadecimal digits separated by commas:
    // anything else would put a wrong WWN on the drive.
    if (length != 47) return 0;
    uint8_t table[16];
    for (int i = 0; i < 16; ++i) {
        const char* field = value + 3 * i;
        if (!IsHexChar(field[0]) || !IsHexChar(field[1])) return 0;
        if (i < 15 && field[2] != ',') return 0;
        table[i] = HexPairToByte(field);
    }
    std::memcpy(g_WwnTable, table, sizeof table);
    return 1;
}
