/*
 * Keeps one process-wide map from id to text; adding and loading each hold the same mutex
 * throughout, so a load never meets a half-made change.
 */
#include "controls/string_table.h"

#include <map>
#include <mutex>

namespace controls {

namespace {

std::mutex g_mutex;
// Callers hold g_mutex before touching the returned reference.
std::map<int, QString>& Table() {
    static std::map<int, QString> table;
    return table;
}

}  // namespace

void AddResourceStrings(std::initializer_list<std::pair<int, const char*>> strings) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const auto& [id, text] : strings) Table()[id] = QString::fromUtf8(text);
}

QString LoadResourceString(int id) {
    std::lock_guard<std::mutex> lock(g_mutex);
    const auto it = Table().find(id);
    // find rather than operator[], so asking for an unknown id adds no entry.
    return it == Table().end() ? QString() : it->second;
}

}  // namespace controls
