/*
 * Passes an address on only if it begins with one of four schemes, in upper or lower case, and has
 * something after it. The opener set by setShellOpener receives it if there is one, otherwise the
 * desktop does.
 */
#include "ui/shell_open.h"

#include <QDesktopServices>
#include <QUrl>
#include <mutex>

namespace ui {

namespace {

std::mutex g_mutex;
std::function<bool(const std::string&)> g_opener;

// Only s is lowered, so prefix must be given in lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

bool ShellOpen(std::string_view target) {
    std::string address(target);
    if (StartsWithNoCase(target, "www.")) address = "http://" + address;
    bool accepted = false;
    for (std::string_view scheme : {"http://", "https://", "ftp://", "mailto:"}) {
        if (StartsWithNoCase(address, scheme) && address.size() > scheme.size()) accepted = true;
    }
    if (!accepted) return false;
    std::function<bool(const std::string&)> opener;
    {
        std::lock_guard lock(g_mutex);
        // Copied so that the opener runs without the lock and may itself call setShellOpener.
        opener = g_opener;
    }
    if (opener) return opener(address);
    return QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

void setShellOpener(std::function<bool(const std::string&)> opener) {
    std::lock_guard lock(g_mutex);
    g_opener = std::move(opener);
}

}  // namespace ui
