/*
 * Sends message boxes and path questions to one process-wide prompter, falling back on a built-in
 * one that prints the box and picks the safe answer. MessageBox first uses up the calling thread's
 * pending button rename, then asks the prompter. Boxes and questions answered unattended share one
 * path: a line is written, the count raised, then the listener called. ScriptedPrompter puts
 * itself in the shared pointer and puts the earlier prompter back when destroyed, so nested ones
 * must end in reverse order.
 */
#include "ui/prompter.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace ui {

namespace {

// Overrides only the plain box. The using declaration keeps the overload with button texts
// visible, which the base class forwards here; path questions get the base's nullopt.
class StderrPrompter : public Prompter {
  public:
    using Prompter::messageBox;
    int messageBox(std::string_view text, std::string_view caption, unsigned type) override {
        return AnswerUnattended(text, caption, type);
    }
};

// The rename that waits for this thread's next box.
thread_local std::optional<ButtonTexts> t_nextBoxButtons;

StderrPrompter g_default;
// Null stands for g_default, so nothing has to be installed before the first box.
std::atomic<Prompter*> g_current{nullptr};

std::atomic<bool> g_nobodyAtScreen{false};
std::atomic<unsigned> g_unanswered{0};
// Guards g_listener and stays locked while the listener runs. It is not recursive, so a listener
// must not replace itself or cause another counted box.
std::mutex g_listenerMutex;
std::function<void()> g_listener;

// The box's text as a terminal shows it: its CR LF line ends become plain
// ones, and the ones at its end go (the line gets exactly one).
std::string PlainLines(std::string_view text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    std::string plain;
    plain.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // A CR is dropped only in front of an LF; a lone CR becomes a line end itself.
        // "a\r\nb\rc\r\n" gives "a\nb\nc", the last pair having gone in the loop above.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        plain += text[i] == '\r' ? '\n' : text[i];
    }
    return plain;
}

// One write per line, so lines from several threads never mix.
void SayLine(std::string_view label, const std::string& text) {
    const std::string line = "[" + std::string(label) + "] " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void SayAndCount(std::string_view caption, const std::string& text) {
    SayLine(caption, text);
    // Raised before the listener runs, so a listener that reads UnansweredBoxes sees this box
    // included.
    g_unanswered.fetch_add(1);
    std::lock_guard lock(g_listenerMutex);
    if (g_listener) g_listener();
}

}  // namespace

void SetNobodyAtScreen(bool nobody) {
    g_nobodyAtScreen.store(nobody);
}

bool NobodyAtScreen() {
    return g_nobodyAtScreen.load();
}

int AnswerUnattended(std::string_view text, std::string_view caption, unsigned type) {
    SayAndCount(caption, PlainLines(text));
    return SafeAnswer(type);
}

void SayUnattended(std::string_view label, std::string_view text) {
    SayLine(label, PlainLines(text));
}

void CancelUnattended(std::string_view caption, std::string_view what) {
    // With the caption "App" and the default what, the line reads "[App] (a file question nobody
    // can answer: cancelled)".
    SayAndCount(caption, "(" + std::string(what) + " nobody can answer: cancelled)");
}

unsigned UnansweredBoxes() {
    return g_unanswered.load();
}

void SetUnansweredBoxListener(std::function<void()> listener) {
    // Waits for a listener call in progress, which is why the old listener cannot run after the
    // return.
    std::lock_guard lock(g_listenerMutex);
    g_listener = std::move(listener);
}

int SafeAnswer(unsigned type) {
    // The low four bits select the buttons; the icon bits above them do not matter. MB_YESNO |
    // MB_ICONWARNING is 0x34, masked to 4, so the answer is IDNO.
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
    if (t_nextBoxButtons) {
        const ButtonTexts buttons = std::move(*t_nextBoxButtons);
        // Moving the texts out leaves the optional engaged, so it is reset by hand, and before the
        // box is shown: a second box raised on this thread while the first is open then keeps its
        // standard buttons.
        t_nextBoxButtons.reset();
        return prompter().messageBox(text, caption, type, buttons);
    }
    return prompter().messageBox(text, caption, type);
}

int MessageBox(std::string_view text, std::string_view caption, unsigned type,
               const ButtonTexts& buttons) {
    t_nextBoxButtons.reset();
    return prompter().messageBox(text, caption, type, buttons);
}

void RenameNextBoxButtons(const ButtonTexts& buttons) {
    t_nextBoxButtons = buttons;
}

bool BoxButtonRenamePending() {
    return t_nextBoxButtons.has_value();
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
    // Restores without checking who is installed now, so a prompter set in the meantime is
    // displaced.
    setPrompter(previous_);
}

void ScriptedPrompter::queueAnswer(int answer) {
    std::lock_guard lock(mutex_);
    answers_.push_back(answer);
}

int ScriptedPrompter::messageBox(std::string_view text, std::string_view caption, unsigned type) {
    // Runs opposite to the base class, where the overload with texts calls this one. Both must
    // stay overridden here, or the two would call each other without end.
    return messageBox(text, caption, type, ButtonTexts{});
}

int ScriptedPrompter::messageBox(std::string_view text, std::string_view caption, unsigned type,
                                 const ButtonTexts& buttons) {
    std::lock_guard lock(mutex_);
    // Recorded before the answer is chosen, so boxes that find the queue empty show up in shown()
    // too.
    shown_.push_back({std::string(text), std::string(caption), type, buttons});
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
    // An empty queue and a queued nullopt both read as cancelled, but the queued one is used up by
    // this question.
    if (paths_.empty()) return std::nullopt;
    std::optional<std::string> path = std::move(paths_.front());
    paths_.pop_front();
    return path;
}

std::vector<ScriptedPrompter::Asked> ScriptedPrompter::asked() const {
    // The copy is made under the lock, so the caller can read it while other threads keep asking.
    std::lock_guard lock(mutex_);
    return asked_;
}

std::vector<ScriptedPrompter::Shown> ScriptedPrompter::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

}  // namespace ui
