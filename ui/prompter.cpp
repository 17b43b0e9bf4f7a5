#include "ui/prompter.h"

#include <atomic>
#include <cstdio>

namespace ui {

namespace {

class StderrPrompter : public Prompter {
  public:
    int messageBox(std::string_view text, std::string_view caption, unsigned type) override {
        std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(caption.size()), caption.data(),
                     static_cast<int>(text.size()), text.data());
        return SafeAnswer(type);
    }
};

StderrPrompter g_default;
std::atomic<Prompter*> g_current{nullptr};

}  // namespace

int SafeAnswer(unsigned type) {
    switch (type & 0xF) {
        case MB_OKCANCEL:
        case MB_YESNOCANCEL:
            return IDCANCEL;
        case MB_YESNO:
            return IDNO;
        default:
            return IDOK;
    }
}

Prompter& prompter() {
    Prompter* p = g_current.load();
    return p ? *p : g_default;
}

void setPrompter(Prompter* p) {
    g_current.store(p);
}

int MessageBox(std::string_view text, std::string_view caption, unsigned type) {
    return prompter().messageBox(text, caption, type);
}

std::optional<std::string> AskOpenFile(std::string_view caption, std::string_view startPath,
                                       std::string_view filter) {
    return prompter().askPath(FileQuestion::Open, caption, startPath, filter);
}

std::optional<std::string> AskSaveFile(std::string_view caption, std::string_view startPath,
                                       std::string_view filter) {
    return prompter().askPath(FileQuestion::Save, caption, startPath, filter);
}

std::optional<std::string> AskFolder(std::string_view caption, std::string_view startPath) {
    return prompter().askPath(FileQuestion::Folder, caption, startPath, {});
}

ScriptedPrompter::ScriptedPrompter() : previous_(g_current.load()) {
    setPrompter(this);
}

ScriptedPrompter::~ScriptedPrompter() {
    setPrompter(previous_);
}

void ScriptedPrompter::queueAnswer(int answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
}

int ScriptedPrompter::messageBox(std::string_view text, std::string_view caption, unsigned type) {
    std::lock_guard lock(mutex_);
    shown_.push_back({std::string(text), std::string(caption), type});
    if (answers_.empty()) return SafeAnswer(type);
    int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void ScriptedPrompter::queuePath(std::optional<std::string> path) {
    std::lock_guard lock(mutex_);
    paths_.push_back(std::move(path));
}

std::optional<std::string> ScriptedPrompter::askPath(FileQuestion question,
                                                     std::string_view caption,
                                                     std::string_view startPath,
                                                     std::string_view filter) {
    std::lock_guard lock(mutex_);
    asked_.push_back({question, std::string(caption), std::string(startPath), std::string(filter)});
    if (paths_.empty()) return std::nullopt;
    std::optional<std::string> path = std::move(paths_.front());
    paths_.pop_front();
    return path;
}

std::vector<ScriptedPrompter::Asked> ScriptedPrompter::asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
}

std::vector<ScriptedPrompter::Shown> ScriptedPrompter::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

}  // namespace ui
