#include "platform/sysfs.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace platform::sysfs {

namespace fsys = std::filesystem;

std::string ReadLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return "";
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
        line.pop_back();
    }
    return line;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> List(const std::string& path) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fsys::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool Exists(const std::string& path) {
    std::error_code ec;
    return fsys::exists(fsys::symlink_status(path, ec));
}

std::string Resolve(const std::string& path) {
    std::error_code ec;
    fsys::path p(path);
    if (!fsys::is_symlink(fsys::symlink_status(p, ec))) return p.lexically_normal().string();
    fsys::path target = fsys::read_symlink(p, ec);
    if (ec) return p.lexically_normal().string();
    if (target.is_relative()) target = p.parent_path() / target;
    return target.lexically_normal().string();
}

namespace {

// The whole disks beneath a block device name (a disk, a partition, a
// device-mapper or RAID device), at most a few levels deep.
void DisksBeneath(const std::string& root, const std::string& name, std::set<std::string>& out,
                  int depth) {
    if (depth > 8 || name.empty()) return;
    const std::string block = root + "/sys/block/";
    if (Exists(block + name)) {
        std::vector<std::string> slaves = List(block + name + "/slaves");
        if (slaves.empty()) {
            out.insert(name);
            return;
        }
        for (const std::string& slave : slaves) DisksBeneath(root, slave, out, depth + 1);
        return;
    }
    // A partition: its folder lies inside its disk's folder.
    for (const std::string& disk : List(block)) {
        if (Exists(block + disk + "/" + name)) {
            DisksBeneath(root, disk, out, depth + 1);
            return;
        }
    }
}

// "/dev/sda2", "/dev/disk/by-uuid/..." or "/dev/mapper/vg-root" to a block
// device name ("sda2", "dm-0").
std::string BlockName(const std::string& root, const std::string& source) {
    if (source.rfind("/dev/", 0) != 0) return "";
    std::string resolved = Resolve(root + source);
    if (!root.empty() && resolved.rfind(root, 0) == 0) resolved.erase(0, root.size());
    return fsys::path(resolved).filename().string();
}

// The disks beneath the device named first on each line of a table.
void AddSources(const std::string& root, const std::string& table, std::set<std::string>& disks) {
    std::istringstream lines(ReadText(root + table));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string source;
        fields >> source;
        DisksBeneath(root, BlockName(root, source), disks, 0);
    }
}

}  // namespace

std::set<std::string> SystemDisks(const std::string& root) {
    std::set<std::string> disks;
    AddSources(root, "/proc/self/mounts", disks);
    // Some systems name the root file system "/dev/root": find the block
    // device by the numbers of the folders themselves.
    if (root.empty()) {
        for (const char* folder : {"/", "/boot", "/boot/efi"}) {
            struct stat st;
            if (::stat(folder, &st) != 0) continue;
            std::string numbers =
                std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
            for (const std::string& name : List("/sys/class/block")) {
                if (ReadLine("/sys/class/block/" + name + "/dev") == numbers) {
                    DisksBeneath(root, name, disks, 0);
                }
            }
        }
    }
    AddSources(root, "/proc/swaps", disks);
    return disks;
}

}  // namespace platform::sysfs
