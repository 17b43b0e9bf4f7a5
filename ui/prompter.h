// Message boxes and file/folder questions go through a replaceable Prompter,
// so that tests answer them by script and a run with nobody at the screen
// never blocks on a box.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ui {

// Button sets and answers, numbered as the dialog code expects them.
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// The three questions for a file or a folder.
enum class FileQuestion { Open, Save, Folder };

// Texts a box shows on its buttons in place of the standard ones; an empty
// text keeps the standard caption. The answer stays the button's own (IDOK
// for the button that reads "Continue" in place of OK).
struct ButtonTexts {
    ButtonTexts() = default;
    ButtonTexts(std::string okText, std::string cancelText, std::string yesText = {},
                std::string noText = {})
        : ok(std::move(okText)),
          cancel(std::move(cancelText)),
          yes(std::move(yesText)),
          no(std::move(noText)) {}
    std::string ok;
    std::string cancel;
    std::string yes;
    std::string no;
    bool empty() const { return ok.empty() && cancel.empty() && yes.empty() && no.empty(); }
    bool operator==(const ButtonTexts&) const = default;
};

class Prompter {
  public:
    virtual ~Prompter() = default;
    // Shows text with caption; returns the button pressed.
    virtual int messageBox(std::string_view text, std::string_view caption, unsigned type) = 0;
    // The same box with its buttons renamed. A prompter that shows no
    // buttons answers it as the plain box.
    virtual int messageBox(std::string_view text, std::string_view caption, unsigned type,
                           const ButtonTexts& buttons) {
        (void)buttons;
        return messageBox(text, caption, type);
    }
    // Asks for a file to open or save, or a folder; nullopt when cancelled.
    // filter is "Description (*.ext)" with ";;" between entries.
    virtual std::optional<std::string> askPath(FileQuestion question, std::string_view caption,
                                               std::string_view startPath,
                                               std::string_view filter) {
        (void)question, (void)caption, (void)startPath, (void)filter;
        return std::nullopt;
    }
};

// The prompter in use. Until a window layer installs its own, boxes are
// written to standard error and answered with the safe choice (OK, Cancel, No).
Prompter& prompter();
// Installs p (not owned); nullptr restores the default.
void setPrompter(Prompter* p);

// prompter().messageBox(...), the call the dialog code makes. A box asked
// for after RenameNextBoxButtons on the same thread gets those texts.
int MessageBox(std::string_view text, std::string_view caption, unsigned type = MB_OK);
// The box with its buttons renamed (the texts given win over a pending
// rename, which this box then uses up).
int MessageBox(std::string_view text, std::string_view caption, unsigned type,
               const ButtonTexts& buttons);
// Renames the buttons of the next box this thread asks for, once: the box
// takes the texts as it comes up and the rename is gone after it, as a
// message-box hook of the thread would do. A second call before that box
// replaces the texts.
void RenameNextBoxButtons(const ButtonTexts& buttons);
// Whether a rename waits for this thread's next box.
bool BoxButtonRenamePending();
// prompter().askPath(...), the file and folder questions of the dialog code.
std::optional<std::string> AskOpenFile(std::string_view caption, std::string_view startPath = {},
                                       std::string_view filter = {});
std::optional<std::string> AskSaveFile(std::string_view caption, std::string_view startPath = {},
                                       std::string_view filter = {});
std::optional<std::string> AskFolder(std::string_view caption, std::string_view startPath = {});

// Answers boxes and path questions from queues and records every one asked;
// with a queue empty it gives the safe choice (a cancelled path question).
// Installs itself for its lifetime.
class ScriptedPrompter : public Prompter {
  public:
    struct Shown {
        std::string text;
        std::string caption;
        unsigned type;
        // The texts the box's buttons carried in place of the standard ones.
        ButtonTexts buttons;
    };

    ScriptedPrompter();
    ~ScriptedPrompter() override;
    ScriptedPrompter(const ScriptedPrompter&) = delete;
    ScriptedPrompter& operator=(const ScriptedPrompter&) = delete;

    struct Asked {
        FileQuestion question;
        std::string caption;
        std::string startPath;
        std::string filter;
    };

    void queueAnswer(int answer);
    // nullopt answers the next path question as cancelled.
    void queuePath(std::optional<std::string> path);
    int messageBox(std::string_view text, std::string_view caption, unsigned type) override;
    int messageBox(std::string_view text, std::string_view caption, unsigned type,
                   const ButtonTexts& buttons) override;
    std::optional<std::string> askPath(FileQuestion question, std::string_view caption,
                                       std::string_view startPath,
                                       std::string_view filter) override;
    std::vector<Shown> shown() const;
    std::vector<Asked> asked() const;

  private:
    mutable std::mutex mutex_;
    std::deque<int> answers_;
    std::deque<std::optional<std::string>> paths_;
    std::vector<Shown> shown_;
    std::vector<Asked> asked_;
    Prompter* previous_;
};

// The answer a box gets when nobody can answer it: the one that loses nothing
// and starts nothing (OK for a notice, Cancel or No for a question).
int SafeAnswer(unsigned type);

// Whether anyone can answer a box. Nobody can when the window is drawn off
// screen or when the run starts and closes by itself; the window's prompter
// then answers every box and file question as below instead of waiting.
void SetNobodyAtScreen(bool nobody);
bool NobodyAtScreen();

// A box nobody can answer: said on standard error as "[caption] text",
// counted, the listener told, and the safe choice returned. Any thread.
int AnswerUnattended(std::string_view text, std::string_view caption, unsigned type);
// A line for whoever reads standard error of a run nobody watches, said as a
// box is ("[label] text", one write) but not a box: nothing is counted.
void SayUnattended(std::string_view label, std::string_view text);
// A file or folder question (or another dialog, named by what) nobody can
// answer, said and counted the same way; it is cancelled.
void CancelUnattended(std::string_view caption, std::string_view what = "a file question");
// The boxes and questions answered that way since the program started.
unsigned UnansweredBoxes();
// Called after each of them, on the thread that asked (nullptr: none). A
// listener being replaced is not called any more once this returns.
void SetUnansweredBoxListener(std::function<void()> listener);

}  // namespace ui
