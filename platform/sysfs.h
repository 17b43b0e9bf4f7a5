// Reading the kernel's view of devices (/sys, /proc) under a root folder, so
// that tests can build a small fake tree and point the readers at it.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace platform::sysfs {

// The first line of a file without its line end; "" when it cannot be read.
std::string ReadLine(const std::string& path);
// The whole file; "" when it cannot be read.
std::string ReadText(const std::string& path);
// The names in a folder (no "." or ".."), sorted; empty when it cannot be read.
std::vector<std::string> List(const std::string& path);
bool Exists(const std::string& path);
// Where a symbolic link points, made absolute against its folder and with
// "." and ".." folded away; the path itself when it is no link.
std::string Resolve(const std::string& path);

// The whole disks ("sda") under root + "/sys/block" that hold a mounted file
// system or an active swap area of root + "/proc/self/mounts" and
// root + "/proc/swaps", through partitions and through device-mapper and
// RAID devices to the disks beneath them.
std::set<std::string> SystemDisks(const std::string& root);

}  // namespace platform::sysfs
