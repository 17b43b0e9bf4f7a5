// Opening an address or a mail address with the desktop's own program.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ui {

// Opens target (an http, https or ftp address, a "www." address, or a
// "mailto:" address) with the desktop. Anything else, such as a file name or a
// command, is refused: a label's text must never start a program. Returns
// false when refused or when the desktop could not open it.
bool ShellOpen(std::string_view target);

// Replaces what receives accepted addresses (tests record them); nullptr
// restores the desktop.
void setShellOpener(std::function<bool(const std::string&)> opener);

}  // namespace ui
