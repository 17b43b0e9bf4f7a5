// The program's string table: texts by resource id, added by the program as
// it sets up its pages and loaded by the controls that take a text by id.
// An id without a text loads as an empty text. Safe from any thread.
#pragma once

#include <QString>
#include <initializer_list>
#include <utility>

namespace controls {

// Adds texts; an id added again takes the later text.
void AddResourceStrings(std::initializer_list<std::pair<int, const char*>> strings);
QString LoadResourceString(int id);

}  // namespace controls
