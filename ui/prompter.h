// Message boxes and file/folder questions go through a replaceable Prompter,
// so that tests answer them by script and a run with nobody at the screen
// never blocks on a box.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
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

class Prompter {
  public:
    virtual ~Prompter() = default;
    // Shows text with caption; returns the button pressed.
    virtual int messageBox(std::string_view text, std::string_view caption, unsigned type) = 0;
};

// The prompter in use. Until a window layer installs its own, boxes are
// written to standard error and answered with the safe choice (OK, Cancel, No).
Prompter& prompter();
// Installs p (not owned); nullptr restores the default.
void setPrompter(Prompter* p);

// prompter().messageBox(...), the call the dialog code makes.
int MessageBox(std::string_view text, std::string_view caption, unsigned type = MB_OK);

// Answers boxes from a queue and records every box shown; with the queue empty
// it gives the safe choice. Installs itself for its lifetime.
class ScriptedPrompter : public Prompter {
  public:
    struct Shown {
        std::string text;
        std::string caption;
        unsigned type;
    };

    ScriptedPrompter();
    ~ScriptedPrompter() override;
    ScriptedPrompter(const ScriptedPrompter&) = delete;
    ScriptedPrompter& operator=(const ScriptedPrompter&) = delete;

    void queueAnswer(int answer);
    int messageBox(std::string_view text, std::string_view caption, unsigned type) override;
    std::vector<Shown> shown() const;

  private:
    mutable std::mutex mutex_;
    std::deque<int> answers_;
    std::vector<Shown> shown_;
    Prompter* previous_;
};

// The answer a box gets when nobody can answer it.
int SafeAnswer(unsigned type);

}  // namespace ui
