// What went wrong with "Package.pkg" when Quorix refused it: the library
// answers only a status number, and a factory engineer needs the file and
// the check. Read from the package itself and the program folder, after the
// refusal.
#pragma once

#include <string>

// The cause beside Quorix's status for the package at packagePath (a
// program-built name) unpacked under programFolder: which check the file
// failed (too short, cut short, signature, layout), or for a file it could
// not write, which one and why. Empty when the status names no known fault.
std::string PackageFaultCause(const std::string& packagePath, const std::string& programFolder,
                              int status);
