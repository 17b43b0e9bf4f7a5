/*
 * Gives Linux versions of a set of Windows helper routines: deleting a folder tree, polling a
 * drive until it is ready, naming file systems, passing one message over a local socket in place
 * of a named pipe, searching the USB tree and rescanning SCSI hosts. Most results are small
 * integers that callers compare, and the pipe routines use a separate number for each outcome. The
 * sleep hook and the pipe folder are process-wide state, the first atomic and the second under a
 * mutex. Routines with no counterpart here fail through NotSupported.
 */
#include "platform/system_routines.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/disk_format.h"
#include "platform/error.h"
#include "platform/sysfs.h"
#include "platform/sysinfo.h"
#include "platform/usb.h"

namespace platform::system_routines {

namespace {

namespace ps = platform::storage;

std::atomic<SleepFunction> g_sleep{nullptr};
std::mutex g_pipeMutex;
std::string g_pipeFolder;

// Every pause in these routines goes through here, so a function given to SetSleep replaces the
// real waiting in both the drive polling and the pipe server.
void Wait(uint32_t milliseconds) {
    SleepFunction sleep = g_sleep.load();
    if (sleep != nullptr) {
        sleep(milliseconds);
    } else {
        platform::sysinfo::Sleep(milliseconds);
    }
}

int NotSupported() {
    SetLastError(kErrorNotSupported);
    return 0;
}

// Removes what lies under dirfd by names relative to it, so that the
// current directory is never needed. false when the folder cannot be read.
bool DeleteUnder(int dirfd) {
    // fdopendir takes over the descriptor: after success closedir closes it, and only on failure
    // is it closed by hand. The caller must not use it again in either case.
    DIR* dir = fdopendir(dirfd);
    if (dir == nullptr) {
        close(dirfd);
        return false;
    }
    // All names are collected before anything is deleted, since removing entries during readdir
    // leaves open which ones it still returns.
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    const int fd = dirfd;
    for (const std::string& name : names) {
        struct stat st;
        // Links are not followed, here or in the openat below: a link to a folder is removed as a
        // link, and what it points to stays.
        if (fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            int child = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) DeleteUnder(child);
            // A folder something stays in stays too.
            unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        } else {
            unlinkat(fd, name.c_str(), 0);
        }
    }
    closedir(dir);
    return true;
}

std::string NameOfMagic(uint64_t magic) {
    switch (magic) {
        case 0x5346544E:  // NTFS (kernel ntfs, ntfs3)
        case 0x7366746E:
            return "NTFS";
        case 0x2011BAB0:
            return "exFAT";
        case 0x4D44:  // vfat and msdos
            return "FAT";
        case 0xEF53:
            return "ext4";
        case 0x58465342:
            return "xfs";
        case 0x9123683E:
            return "btrfs";
        case 0x01021994:
            return "tmpfs";
        default:
            return "";
    }
}

bool MakeAddress(std::string_view pipeName, sockaddr_un* address) {
    std::string path = PipeSocketPath(pipeName);
    // The path needs room for its closing zero, hence >=. With the 108 bytes Linux gives sun_path,
    // 107 characters fit and 108 are refused rather than cut to another name.
    if (path.size() >= sizeof address->sun_path) return false;
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Takes the lock that makes a server the one of a pipe name: the lock file
// beside the socket, held for the server's life (the system lets it go
// when the process ends). The lock's descriptor, or minus the Windows
// number: 231 while a live server holds it.
int HoldPipeName(const std::string& socketPath) {
    // The lock file is left in place for good. If it were deleted, a second server could create
    // and lock a new file of that name while the first still held the old one.
    const int fd = open((socketPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -static_cast<int>(ErrorFromErrno(errno));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may change errno.
        const int err = errno;
        close(fd);
        return -static_cast<int>(err == EWOULDBLOCK ? kErrorPipeBusy : ErrorFromErrno(err));
    }
    return fd;
}

}  // namespace

void SetSleep(SleepFunction sleep) {
    g_sleep = sleep;
}

// Trailing separators go first, because "link/" would be followed in spite of O_NOFOLLOW, while
// "link" is refused. 1 means that the folder could be read, not that all of it is gone: failed
// removals are passed over, and rmdir then leaves the folder standing.
int DeleteFolderTree(std::string_view folder) {
    std::string path(folder);
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 || !DeleteUnder(fd)) return 0;
    rmdir(path.c_str());
    return 1;
}

int BytesDiffer(const void* a, const void* b, size_t length) {
    return std::memcmp(a, b, length) != 0 ? 1 : 0;
}

int SendTestUnitReadyRaw(ps::DriveHandle handle) {
    uint8_t cdb[6] = {};
    uint8_t sense[32] = {};
    ps::ScsiRequest request;
    request.cdb = cdb;
    request.cdbLength = sizeof cdb;
    request.sense = sense;
    request.senseCapacity = sizeof sense;
    request.timeoutSeconds = 5;
    ps::ScsiReply reply;
    // Ready needs both: the call got through, and the drive answered with good status. A drive
    // that answers with check condition has a successful call but counts as not ready. The sense
    // is not looked at.
    return ps::ScsiPassThrough(handle, request, reply) == 1 && reply.scsiStatus == 0 ? 1 : 0;
}

int TestUnitReadyByDrive(int index, bool byLetter) {
    char name[32];
    if (byLetter) {
        // Letters count from C: 0 is C: and 23 is Z:, so 24 and negative numbers are refused
        // before they make an odd name.
        if (index < 0 || index > 'Z' - 'C') return 0;
        std::snprintf(name, sizeof name, "\\\\.\\%c:", 'C' + index);
    } else {
        std::snprintf(name, sizeof name, "\\\\.\\PhysicalDrive%d", index);
    }
    ps::DriveHandle handle = ps::OpenDrive(name);
    if (handle == ps::kInvalidDriveHandle) return 0;
    int ready = 0;
    // Up to ten tries with a second between them, so nine waits at most; the last failure returns
    // at once. The drive stays open throughout, and each try may itself take up to its 5-second
    // timeout.
    for (int attempt = 1; attempt <= 10 && !ready; ++attempt) {
        debug::OutputDebugStringF("Test unit ready count=%d\n", attempt);
        ready = SendTestUnitReadyRaw(handle);
        if (!ready && attempt < 10) Wait(1000);
    }
    ps::CloseDrive(handle);
    return ready;
}

std::string VolumeFileSystem(char letter) {
    ps::OpenOptions readOnly;
    // Reading the name needs no write access, so the open does not ask for it.
    readOnly.write = false;
    ps::DriveHandle handle = ps::OpenDrive(std::string("\\\\.\\") + letter + ":", readOnly);
    if (handle == ps::kInvalidDriveHandle) return "";
    std::string name = disk_format::FileSystemName(handle);
    ps::CloseDrive(handle);
    return name;
}

std::string MountFileSystem(const std::string& path) {
    struct statfs info;
    if (statfs(path.c_str(), &info) != 0) return "";
    return NameOfMagic(static_cast<uint64_t>(info.f_type));
}

// The comparison is exact and minds case. The Linux-only names from NameOfMagic, such as "ext4",
// and the "" of a volume that could not be read both give 0.
int IsKnownFileSystemName(std::string_view name) {
    return name == "FAT32" || name == "FAT" || name == "exFAT" || name == "NTFS" ? 1 : 0;
}

int IsKnownFileSystem(char letter) {
    return IsKnownFileSystemName(VolumeFileSystem(letter));
}

void SetPipeFolder(std::string folder) {
    std::lock_guard<std::mutex> lock(g_pipeMutex);
    g_pipeFolder = std::move(folder);
}

std::string PipeSocketPath(std::string_view pipeName) {
    std::string folder;
    {
        // The folder is copied under the lock, so a SetPipeFolder on another thread cannot change
        // the string while the path is built.
        std::lock_guard<std::mutex> lock(g_pipeMutex);
        folder = g_pipeFolder;
    }
    if (folder.empty()) {
        // A variable that is set but empty counts as unset; otherwise the socket would land in the
        // root folder.
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        folder = runtime != nullptr && *runtime != '\0' ? runtime : "/tmp";
    }
    return folder + "/mastrel-pipe-" + std::string(pipeName);
}

// Waits for one message and returns 6 when it is in buffer, 5 when it gave up, 4 when the socket
// could not be set up. The message is whatever a single read delivers, at most size bytes. Its
// length goes only to the debug output, not to the caller.
int PipeServer(uint8_t* buffer, uint32_t size, int ack, const std::atomic<int>* stopFlag) {
    debug::OutputDebugString("Server: Creating an instance of a named pipe..\n:");
    sockaddr_un address;
    int server = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (server < 0 || !MakeAddress("MP", &address)) {
        debug::OutputDebugStringF("Server: Failed to create outbound pipe instance.: %d \n",
                                  server < 0 ? static_cast<int>(ErrorFromErrno(errno)) : 123);
        if (server >= 0) close(server);
        return 4;
    }
    // One instance: the server that holds the name's lock serves it, and
    // its socket is never taken from it. A socket left without a holder is
    // a dead server's and goes.
    const int held = HoldPipeName(address.sun_path);
    if (held < 0) {
        debug::OutputDebugStringF("Server: Failed to create outbound pipe instance.: %d \n",
                                  static_cast<int>(-held));
        SetLastError(static_cast<uint32_t>(-held));
        close(server);
        return 4;
    }
    // Allowed only now that the lock is held, since without it this could remove a live server's
    // socket. It is needed because bind fails when the path already exists.
    unlink(address.sun_path);
    if (bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(server, 1) != 0) {
        debug::OutputDebugStringF("Server: Failed to create outbound pipe instance.: %d \n",
                                  static_cast<int>(ErrorFromErrno(errno)));
        close(server);
        close(held);
        return 4;
    }
    debug::OutputDebugString("Server: Waiting for a client to connect to the pipe...\n:");
    int client = -1;
    int failures = 0;
    ssize_t got = -1;
    // The common way out once the server listens. It captures by reference, so it closes whichever
    // client is connected at that moment.
    auto finish = [&](int result) {
        if (client >= 0) close(client);
        close(server);
        unlink(address.sun_path);
        close(held);  // the name is free once its socket is gone
        return result;
    };
    // Both polls return at once, and the pause is the Wait below. A client that connects and
    // writes in time is accepted and read in the same pass; one that is silent stays connected and
    // is asked again in the next.
    for (;;) {
        if (client < 0) {
            pollfd p = {server, POLLIN, 0};
            if (poll(&p, 1, 0) == 1) client = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (client >= 0) {
            pollfd p = {client, POLLIN, 0};
            if (poll(&p, 1, 0) == 1) {
                got = read(client, buffer, size);
                if (got > 0) break;
                // The writer closed without a message: wait for another.
                close(client);
                client = -1;
            }
        }
        debug::OutputDebugStringF("Server2: Failed to read data from the pipe. : %d \n",
                                  static_cast<int>(kErrorBrokenPipe));
        Wait(1000);
        ++failures;
        // With ack 0 the server gives up after the second pass without a message, about two
        // seconds. With any other value the count has no effect, and only a message or the stop
        // flag ends the loop.
        if (ack == 0 && failures >= 2) {
            debug::OutputDebugString("Server2: Can't receive ACK from client.\n:");
            return finish(5);
        }
        // Looked at once per pass, after the wait, so a stop takes up to about a second to work. A
        // message that is already there wins over the flag.
        if (stopFlag != nullptr && stopFlag->load() == 1) {
            debug::OutputDebugString("Server2: Stop waiting, maybe not find any device\n:");
            return finish(5);
        }
    }
    std::string line = "Server2: Message=>";
    for (ssize_t i = 0; i < got; ++i) {
        line += (i == 0 ? "" : ", ") + std::to_string(buffer[i]);
    }
    debug::OutputDebugStringF("Server2: Number of bytes read: %d\n:", static_cast<int>(got));
    debug::OutputDebugString(line + "\n");
    int result = finish(6);
    debug::OutputDebugString("Server2: Done.\n:");
    return result;
}

// Returns 3 when the whole message was sent, 1 when there was no connection, 2 when sending
// failed. It connects to "TSClient" while PipeServer listens on "MP", so the two are ends of
// different pipes.
int PipeClient(const uint8_t* buffer, uint32_t size) {
    debug::OutputDebugString("Client 2: Connecting to pipe...\n:");
    sockaddr_un address;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || !MakeAddress("TSClient", &address) ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        debug::OutputDebugStringF("Client 2: Failed to connect to pipe.\n: %d",
                                  static_cast<int>(ErrorFromErrno(errno)));
        if (fd >= 0) close(fd);
        return 1;
    }
    debug::OutputDebugString("Client2 :  Writing data to pipe...\n:");
    // MSG_NOSIGNAL turns a closed peer into an error; without it SIGPIPE would by default end the
    // process. A partly sent message counts as failed and is not continued.
    ssize_t sent = send(fd, buffer, size, MSG_NOSIGNAL);
    if (sent != static_cast<ssize_t>(size)) {
        debug::OutputDebugStringF("Client2: Failed to send data to client : %d \n",
                                  static_cast<int>(ErrorFromErrno(errno)));
        close(fd);
        return 2;
    }
    debug::OutputDebugStringF("Client2: Number of bytes sent: %d \n:", static_cast<int>(sent));
    close(fd);
    debug::OutputDebugString("Client2 : Done.");
    return 3;
}

namespace {

// "USB\VID_%04X&PID_%04X&REV_%04X" of every device of the tree, hubs and
// root hubs included, in walk order.
void CollectHardwareIds(const std::vector<usb::Node>& nodes, std::vector<std::string>* ids) {
    for (const usb::Node& node : nodes) {
        // Skips an empty port with all beneath it. A connected node without a vendor number is
        // left out of the list, but its ports are still walked.
        if (!node.connected) continue;
        if (node.vendorId != 0) {
            char id[48];
            std::snprintf(id, sizeof id, "USB\\VID_%04X&PID_%04X&REV_%04X", node.vendorId,
                          node.productId, node.revision);
            ids->emplace_back(id);
        }
        CollectHardwareIds(node.ports, ids);
    }
}

}  // namespace

// Matches by prefix: "USB\VID_1234" finds "USB\VID_1234&PID_5678&REV_0100". The ids are in
// capitals and hardwareId is compared as given, so small letters find nothing.
int FindDeviceID(const char* hardwareId) {
    if (hardwareId == nullptr) {
        SetLastError(kErrorInvalidParameter);
        return 0;
    }
    std::vector<std::string> ids;
    CollectHardwareIds(usb::CurrentBackend()->Walk().controllers, &ids);
    // Kept from the walk and set again at the end, so the caller sees the walk's error and not one
    // left by the printing.
    const uint32_t error = GetLastError();
    std::printf("Search for Device ID: [%s]\n", hardwareId);
    const size_t length = std::strlen(hardwareId);
    int found = 0;
    for (std::string& id : ids) {
        std::printf("Compare device ID: [%s]\n", id.c_str());
        for (char& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (id.compare(0, length, hardwareId) == 0) {
            std::printf("Found! [%s]\n", id.c_str());
            found = 1;
            break;
        }
    }
    std::fflush(stdout);
    SetLastError(error);
    return found;
}

// One host that took the rescan is enough for 1. Hosts whose scan file cannot be opened are passed
// over, and with no hosts at all the result is 0.
int ReenumerateDeviceTree(const std::string& root) {
    const std::string hosts = root + "/sys/class/scsi_host";
    int rescanned = 0;
    for (const std::string& host : sysfs::List(hosts)) {
        // Every channel, target and LUN of the host.
        FILE* f = std::fopen((hosts + "/" + host + "/scan").c_str(), "w");
        if (f == nullptr) continue;
        bool ok = std::fputs("- - -\n", f) >= 0;
        // The text is buffered, so the kernel's refusal may show only when fclose writes it out.
        // fclose stands first in the condition so that it runs even after a failed fputs.
        ok = std::fclose(f) == 0 && ok;
        rescanned += ok ? 1 : 0;
    }
    return rescanned != 0 ? 1 : 0;
}

std::string ShowLastError(const char* routine) {
    // Read before any other call can change it and put back at the end, so that reporting an error
    // does not alter it for the caller.
    const uint32_t error = GetLastError();
    char unknown[32];
    const char* text = SystemErrorText(error);
    if (text == nullptr) {
        std::snprintf(unknown, sizeof unknown, "system error %u", error);
        text = unknown;
    }
    char line[512];
    std::snprintf(line, sizeof line, "Func:%s || Error : %s\r\n", routine != nullptr ? routine : "",
                  text);
    debug::OutputDebugString(line);
    SetLastError(error);
    return line;
}

// This and the routines below return 0 with kErrorNotSupported as the last error. Those with an
// output also set it, so that a caller who ignores the result finds -1 or an empty string and not
// old contents.
int LockVolume9x(intptr_t, int, int, int) {
    return NotSupported();
}
int UnlockVolume9x(intptr_t, int) {
    return NotSupported();
}
int OpenVwin32(intptr_t* handle, char) {
    if (handle != nullptr) *handle = -1;
    return NotSupported();
}
int CloseExplorerWindows() {
    return NotSupported();
}
int CloseExplorerWindowsWait() {
    return NotSupported();
}
int GetWindowsVersion() {
    return NotSupported();
}
int LoadSetupApi() {
    return NotSupported();
}
int FreeSetupApi() {
    return NotSupported();
}
int DeleteInfFiles(const char*) {
    return NotSupported();
}
int DeleteOemInfFiles() {
    return NotSupported();
}
int RemoveUsbStorDriver(int, int, char*) {
    return NotSupported();
}
int ReadInfUpdateSetting(char* buffer512) {
    if (buffer512 != nullptr) buffer512[0] = '\0';
    return NotSupported();
}

}  // namespace platform::system_routines
