/*
 * Offers Windows-style file calls on top of Linux ones. Names pass through MapPath, which turns
 * drive letters, backslashes and differing case into a real path; the system call then runs on
 * that path, and a failed create, read, write, move or delete leaves a Windows number in the
 * thread's last error. Text streams keep their line-end translation in a TextStream, which
 * fopencookie passes to the read, write, seek and close callbacks. Shared state is the
 * program-folder override, guarded by a mutex, and two values worked out once: the executable's
 * folder and the umask.
 */
#include "platform/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/error.h"
#include "platform/text.h"

namespace platform::fs {

namespace {

std::mutex g_folderMutex;
std::string g_programFolderOverride;

std::string ExecutableFolder() {
    char buf[PATH_MAX + 1] = {};
    ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
    if (n <= 0) return ".";
    std::string path(buf, static_cast<size_t>(n));
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string TrimTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// lstat, so a symbolic link counts as present even when its target is gone.
bool PathExists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `component` ignoring case; the first
// in name order so that the choice never depends on the directory's layout.
bool FindNoCase(const std::string& dir, std::string_view component, std::string& found) {
    DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
    if (!d) return false;
    std::vector<std::string> matches;
    while (dirent* e = ::readdir(d)) {
        if (EqualsNoCase(e->d_name, component)) matches.emplace_back(e->d_name);
    }
    ::closedir(d);
    if (matches.empty()) return false;
    // Plain byte order: of "README" and "Readme" the first wins, because 'E' sorts before 'e'.
    found = *std::min_element(matches.begin(), matches.end());
    return true;
}

void SetErrnoError(int err) {
    SetLastError(ErrorFromErrno(err));
}

// The Windows number for a failed call on path; Windows tells a missing folder
// (3) apart from a missing file (2), where errno says ENOENT for both.
void SetPathError(int err, const std::string& path) {
    if (err != ENOENT) {
        SetErrnoError(err);
        return;
    }
    auto slash = path.rfind('/');
    // For "/a/b/c" the answer is 3 when /a/b is missing and 2 when it is there. The root is not
    // tested, so "/x" gives 2.
    if (slash != std::string::npos && slash > 0 && !PathExists(path.substr(0, slash))) {
        SetLastError(kErrorPathNotFound);
    } else {
        SetLastError(kErrorFileNotFound);
    }
}

}  // namespace

// The override comes first, then MASTREL_HOME, then the folder of the executable. The variable is
// read anew whenever no override is set, the executable's folder only once.
std::string ProgramFolder() {
    {
        std::lock_guard lock(g_folderMutex);
        if (!g_programFolderOverride.empty()) return g_programFolderOverride;
    }
    if (const char* home = std::getenv("MASTREL_HOME"); home && *home) {
        return TrimTrailingSlashes(home);
    }
    static const std::string exeFolder = ExecutableFolder();
    return exeFolder;
}

// An empty folder ends the override, because ProgramFolder skips an empty one.
void SetProgramFolderForTesting(std::string folder) {
    std::lock_guard lock(g_folderMutex);
    g_programFolderOverride = TrimTrailingSlashes(std::move(folder));
}

std::string DriveRoot() {
    if (const char* root = std::getenv("MASTREL_DRIVES"); root && *root) {
        return TrimTrailingSlashes(root);
    }
    return ProgramFolder() + "/drives";
}

// "c:\Data\x.txt" becomes DriveRoot() + "/C/Data/x.txt", with a part taken in the spelling found
// on disk when it differs only in case. Parts that do not exist keep the caller's spelling, so the
// result also serves for files about to be created.
std::string MapPath(std::string_view name) {
    std::string text(name);
    std::replace(text.begin(), text.end(), '\\', '/');

    std::string base;
    size_t pos = 0;
    if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':') {
        base = DriveRoot() + "/" +
               static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        pos = 2;
    } else if (!text.empty() && text[0] == '/' && name[0] == '\\' &&
               (text.size() == 1 || text[1] != '/')) {
        // "\Name" is the root of the current drive, which is C: here; never
        // the root of this machine.
        base = DriveRoot() + "/C";
        pos = 1;
    } else if (!text.empty() && text[0] == '/') {
        // The loop puts a slash before each part, so an empty base rebuilds "/etc/x". This branch
        // also takes names that start with two slashes.
        base = "";
        pos = 0;
    } else {
        base = ".";
    }

    // Walk component by component; once one is missing, the rest cannot exist.
    std::string result = base;
    bool resolving = true;
    while (pos <= text.size()) {
        size_t next = text.find('/', pos);
        if (next == std::string::npos) next = text.size();
        std::string_view component(text.data() + pos, next - pos);
        pos = next + 1;
        if (component.empty() || component == ".") {
            if (next == text.size()) break;
            continue;
        }
        std::string candidate = result + "/" + std::string(component);
        // An exact match wins over one that differs in case, and the folder is searched only when
        // there is none. ".." is never searched for and is not folded away; the kernel resolves
        // it.
        if (resolving && !PathExists(candidate)) {
            std::string found;
            if (component != ".." && FindNoCase(result.empty() ? "/" : result, component, found)) {
                candidate = result + "/" + found;
            } else {
                resolving = false;
            }
        }
        result = std::move(candidate);
        if (next == text.size()) break;
    }
    if (result.empty()) return "/";
    // "x.txt" was built as "./x.txt" and loses the "./" again; a caller who wrote "./x.txt" gets
    // it back.
    if (base == "." && result.size() > 2 && result.compare(0, 2, "./") == 0 &&
        !(text.size() >= 2 && text[0] == '.' && text[1] == '/')) {
        return result.substr(2);
    }
    return result;
}

bool Exists(std::string_view name) {
    struct stat st;
    return ::stat(MapPath(name).c_str(), &st) == 0;
}

bool IsDirectory(std::string_view name) {
    struct stat st;
    return ::stat(MapPath(name).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// -1 stands for a missing file as well as for a folder or device; the last error is not set.
int64_t FileSize(std::string_view name) {
    struct stat st;
    if (::stat(MapPath(name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<int64_t>(st.st_size);
}

int CreateDirectory(std::string_view name) {
    std::string path = MapPath(name);
    if (::mkdir(path.c_str(), 0777) == 0) return 1;
    SetPathError(errno, path);
    return 0;
}

int CreateDirectories(std::string_view name) {
    std::string path = MapPath(name);
    if (path.empty()) return 1;
    // For "/a/b" this makes "/a" at i = 2 and "/a/b" at i = 4. Starting at 1 skips the leading
    // slash, and EEXIST is accepted so that present folders are passed over.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/') continue;
        std::string part = path.substr(0, i);
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            SetErrnoError(errno);
            return 0;
        }
    }
    // EEXIST also comes when a plain file has the name, so the last part is checked to be a
    // folder.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        SetLastError(kErrorAlreadyExists);
        return 0;
    }
    return 1;
}

bool ReadFile(std::string_view name, std::string& out) {
    std::string path = MapPath(name);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetPathError(errno, path);
        return false;
    }
    // out keeps its old content when the open fails; after a read error it holds the bytes read so
    // far.
    out.clear();
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetErrnoError(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

namespace {

// write may take fewer bytes than offered, so the rest is sent again until nothing is left. On
// false, errno still holds the cause for the caller.
bool WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}

// The file a name finally stands for: a settings file reached through a
// symbolic link is replaced where it lives, and the link stays a link.
std::string RealTarget(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string result = real;
    std::free(real);
    return result;
}

// The umask as the kernel reports it: reading it with umask() would change it
// for a moment under every other thread's creates.
mode_t ProcessUmask() {
    // Read once and kept, so a later umask change goes unnoticed. The value is octal text, and 022
    // serves when the line is absent.
    static const mode_t mask = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            unsigned value = 0;
            if (std::sscanf(line.c_str(), "Umask: %o", &value) == 1)
                return static_cast<mode_t>(value);
        }
        return static_cast<mode_t>(022);
    }();
    return mask;
}

// A rename is sure to survive a power loss only once its folder is flushed too. Failures are
// ignored, as the file itself is already in place.
void SyncFolder(const std::string& path) {
    auto slash = path.rfind('/');
    std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

}  // namespace

// The data goes to a temporary file beside the target, is flushed, and is then renamed over it, so
// a reader finds the old content or the new, not a mix. Being in the same folder keeps the rename
// within one file system.
int WriteFileAtomic(std::string_view name, std::string_view data) {
    std::string path = RealTarget(MapPath(name));
    std::string temp = path + ".tmpXXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        SetPathError(errno, path);
        return 0;
    }
    // Keep the permissions of the file being replaced; a new file gets what
    // an ordinary create would give it.
    struct stat st;
    // mkstemp makes the file 0600, so the mode must be set: with a umask of 022 a new file gets
    // 0666 & ~022 = 0644.
    mode_t mode = 0666 & ~ProcessUmask();
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    ::fchmod(fd, mode);

    // The flush must come before the rename, or a crash could leave the name on a file whose data
    // never reached the disk.
    if (!WriteAll(fd, data.data(), data.size()) || ::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        SetErrnoError(err);
        return 0;
    }
    // A failed close stops the rename. It is not repeated, since Linux frees the descriptor even
    // then.
    if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        SetErrnoError(err);
        return 0;
    }
    SyncFolder(path);
    return 1;
}

int CopyFile(std::string_view from, std::string_view to, bool failIfExists) {
    std::string src = MapPath(from);
    std::string dst = MapPath(to);
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        SetPathError(errno, src);
        return 0;
    }
    // No O_TRUNC here: source and target may be one file, and its content must survive until the
    // check below.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : 0);
    int out = ::open(dst.c_str(), flags, 0666);
    if (out < 0) {
        int err = errno;
        ::close(in);
        // 80 here, where ErrorFromErrno would give 183.
        if (err == EEXIST) {
            SetLastError(kErrorFileExists);
        } else {
            SetPathError(err, dst);
        }
        return 0;
    }
    // Copying a file onto itself would empty it; Windows refuses with 32.
    struct stat inSt, outSt;
    // Device and inode together identify a file, so hard links and symbolic links to the source
    // are caught too.
    if (::fstat(in, &inSt) == 0 && ::fstat(out, &outSt) == 0 && inSt.st_dev == outSt.st_dev &&
        inSt.st_ino == outSt.st_ino) {
        ::close(in);
        ::close(out);
        SetLastError(kErrorSharingViolation);
        return 0;
    }
    if (::ftruncate(out, 0) != 0) {
        int err = errno;
        ::close(in);
        ::close(out);
        SetErrnoError(err);
        return 0;
    }
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!WriteAll(out, buf, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    // Saved before the closes can change it. A close that fails after a good copy still fails the
    // call, since late write errors may show up there.
    int err = errno;
    ::close(in);
    if (::close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        SetErrnoError(err);
        return 0;
    }
    return 1;
}

int DeleteFile(std::string_view name) {
    std::string path = MapPath(name);
    if (::unlink(path.c_str()) == 0) return 1;
    SetPathError(errno, path);
    return 0;
}

int MoveFile(std::string_view from, std::string_view to) {
    std::string src = MapPath(from);
    std::string dst = MapPath(to);
    struct stat st;
    // Windows refuses to move over an existing file.
    if (::lstat(dst.c_str(), &st) == 0) {
        SetLastError(kErrorAlreadyExists);
        return 0;
    }
    if (::rename(src.c_str(), dst.c_str()) == 0) return 1;
    SetErrnoError(errno);
    return 0;
}

int RemoveDirectory(std::string_view name) {
    if (::rmdir(MapPath(name).c_str()) == 0) return 1;
    SetErrnoError(errno);
    return 0;
}

namespace {

// Windows text mode on a plain descriptor: "\n" is written as CR LF, CR LF
// reads back as "\n", and a Ctrl-Z ends the input.
struct TextStream {
    int fd = -1;
    bool pendingCr = false;  // a CR read at the end of the last chunk
    bool ended = false;      // Ctrl-Z seen
    std::string out;         // translated bytes not yet handed out
    size_t outPos = 0;
};

ssize_t TextRead(void* cookie, char* buf, size_t size) {
    auto* t = static_cast<TextStream*>(cookie);
    // Loops until there is a byte to hand out, because returning 0 means end of file to stdio, and
    // a chunk of just "\r" yields nothing yet.
    while (t->outPos == t->out.size()) {
        t->out.clear();
        t->outPos = 0;
        if (t->ended) return 0;
        char raw[4096];
        ssize_t n = ::read(t->fd, raw, sizeof raw);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) {
            // A CR held at the end of the file has no LF to join and is delivered as itself.
            if (t->pendingCr) {
                t->pendingCr = false;
                t->out.push_back('\r');
                break;
            }
            return 0;
        }
        for (ssize_t i = 0; i < n && !t->ended; ++i) {
            char c = raw[i];
            // A CR waits for the next byte, even across chunks: "a\r" then "\nb" gives "a\nb",
            // while "\rX" keeps its CR. In "\r\r\n" the first CR is kept and the second joins the
            // LF.
            if (t->pendingCr) {
                t->pendingCr = false;
                if (c == '\n') {
                    t->out.push_back('\n');
                    continue;
                }
                t->out.push_back('\r');
            }
            if (c == '\r') {
                t->pendingCr = true;
            } else if (c == '\x1A') {
                t->ended = true;
            } else {
                t->out.push_back(c);
            }
        }
    }
    size_t n = std::min(size, t->out.size() - t->outPos);
    std::memcpy(buf, t->out.data() + t->outPos, n);
    t->outPos += n;
    return static_cast<ssize_t>(n);
}

ssize_t TextWrite(void* cookie, const char* buf, size_t size) {
    auto* t = static_cast<TextStream*>(cookie);
    std::string translated;
    translated.reserve(size + size / 16 + 2);
    for (size_t i = 0; i < size; ++i) {
        if (buf[i] == '\n') translated.push_back('\r');
        translated.push_back(buf[i]);
    }
    // stdio counts its own bytes, so success returns size and not the longer translated length:
    // "a\n" writes three bytes and reports two.
    return WriteAll(t->fd, translated.data(), translated.size()) ? static_cast<ssize_t>(size) : -1;
}

int TextSeek(void* cookie, off64_t* offset, int whence) {
    auto* t = static_cast<TextStream*>(cookie);
    off64_t pos = ::lseek64(t->fd, *offset, whence);
    if (pos < 0) return -1;
    // Held bytes, a waiting CR and a seen Ctrl-Z belong to the old position; clearing them lets
    // reading start afresh at the new one.
    t->pendingCr = false;
    t->ended = false;
    t->out.clear();
    t->outPos = 0;
    *offset = pos;
    return 0;
}

// Runs from fclose and ends the life of the TextStream made in OpenFile.
int TextClose(void* cookie) {
    auto* t = static_cast<TextStream*>(cookie);
    int rc = ::close(t->fd);
    delete t;
    return rc;
}

}  // namespace

FILE* OpenFile(std::string_view name, const char* mode) {
    std::string path = MapPath(name);
    std::string_view m = mode ? mode : "";
    if (m.empty() || (m[0] != 'r' && m[0] != 'w' && m[0] != 'a')) {
        SetLastError(kErrorInvalidParameter);
        return nullptr;
    }
    if (m.find('b') != std::string_view::npos) {
        std::string plain;
        for (char c : m) {
            if (c != 't') plain.push_back(c);
        }
        FILE* f = std::fopen(path.c_str(), plain.c_str());
        if (!f) SetPathError(errno, path);
        return f;
    }

    const bool update = m.find('+') != std::string_view::npos;
    int flags = O_CLOEXEC;
    switch (m[0]) {
        case 'r':
            flags |= update ? O_RDWR : O_RDONLY;
            break;
        case 'w':
            flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
            break;
        default:
            flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
            break;
    }
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        SetPathError(errno, path);
        return nullptr;
    }
    auto* stream = new TextStream;
    stream->fd = fd;
    cookie_io_functions_t io{TextRead, TextWrite, TextSeek, TextClose};
    // open has already applied create, truncate and append, so the stream needs just the letter
    // and '+'.
    std::string cookieMode(1, m[0]);
    if (update) cookieMode.push_back('+');
    FILE* f = ::fopencookie(stream, cookieMode.c_str(), io);
    if (!f) {
        // Without a stream TextClose will not run, so the descriptor and the state are released
        // here.
        int err = errno;
        ::close(fd);
        delete stream;
        SetErrnoError(err);
    }
    return f;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    // Iterative match with backtracking to the last '*'.
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    auto lower = [](char c) { return std::tolower(static_cast<unsigned char>(c)); };
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            // Lets the last '*' take one character more and tries again. For "*.dll" and "a.b.dll"
            // the first dot matches but 'd' fails against 'b', so the star grows until it holds
            // "a.b" and the rest fits.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Windows lets "*.*" match names without a dot.
    if (pattern.substr(p) == ".*") return true;
    return p == pattern.size();
}

std::vector<DirEntry> FindFiles(std::string_view pattern) {
    std::string text(pattern);
    std::replace(text.begin(), text.end(), '\\', '/');
    std::string folderName, mask;
    // Only the part after the last slash is a mask: "C:\Data\*.txt" lists C:/Data for "*.txt", and
    // wildcards in folder names are not expanded.
    auto slash = text.rfind('/');
    if (slash == std::string::npos) {
        folderName = ".";
        mask = text;
    } else {
        folderName = slash == 0 ? "/" : text.substr(0, slash);
        mask = text.substr(slash + 1);
    }
    std::string folder = MapPath(folderName);
    std::vector<DirEntry> entries;
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
        // Here the missing thing is the folder itself, so ENOENT becomes 3.
        SetLastError(errno == ENOENT ? kErrorPathNotFound : ErrorFromErrno(errno));
        return entries;
    }
    while (dirent* e = ::readdir(d)) {
        std::string_view entryName(e->d_name);
        if (entryName == "." || entryName == "..") continue;
        if (!WildcardMatch(mask, entryName)) continue;
        struct stat st;
        DirEntry entry;
        entry.name = std::string(entryName);
        if (::stat((folder + "/" + entry.name).c_str(), &st) == 0) {
            entry.isDirectory = S_ISDIR(st.st_mode);
            entry.size = static_cast<uint64_t>(st.st_size);
        }
        entries.push_back(std::move(entry));
    }
    ::closedir(d);
    std::sort(entries.begin(), entries.end(),
              [](const DirEntry& a, const DirEntry& b) { return LessNoCase(a.name, b.name); });
    // An empty result thus comes with 2 when the folder was read but nothing matched; the open
    // failure above sets its own number.
    if (entries.empty()) SetLastError(kErrorFileNotFound);
    return entries;
}

FileHandle CreateFile(std::string_view name, Disposition disposition, bool append) {
    std::string path = MapPath(name);
    int flags = O_WRONLY | O_CLOEXEC;
    switch (disposition) {
        case Disposition::kCreateAlways:
            flags |= O_CREAT | O_TRUNC;
            break;
        // Content stays; without append, writing starts at offset 0 and overwrites it.
        case Disposition::kOpenAlways:
            flags |= O_CREAT;
            break;
        case Disposition::kOpenExisting:
            break;
    }
    if (append) flags |= O_APPEND;
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        SetPathError(errno, path);
        return kInvalidFileHandle;
    }
    return fd;
}

int WriteFile(FileHandle handle, const void* data, uint32_t length, uint32_t* written) {
    if (written) *written = 0;
    // A value above INT_MAX would change in the cast and could name another open descriptor.
    if (handle < 0 || handle > INT_MAX) {
        SetLastError(kErrorInvalidHandle);
        return 0;
    }
    const char* p = static_cast<const char*>(data);
    uint32_t done = 0;
    while (done < length) {
        ssize_t n = ::write(static_cast<int>(handle), p + done, length - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            SetErrnoError(errno);
            // Bytes that got through before the failure are reported, so the caller knows where
            // the data stops.
            if (written) *written = done;
            return 0;
        }
        done += static_cast<uint32_t>(n);
    }
    if (written) *written = done;
    return 1;
}

int CloseHandle(FileHandle handle) {
    if (handle < 0 || handle > INT_MAX || ::close(static_cast<int>(handle)) != 0) {
        SetLastError(kErrorInvalidHandle);
        return 0;
    }
    return 1;
}

}  // namespace platform::fs
