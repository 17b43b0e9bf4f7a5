// The prompter of a windowed run: real message boxes and file dialogs, shown
// on the user-interface thread whichever thread asks; while nobody is at the
// screen (NobodyAtScreen) they are said on standard error and answered with
// the safe choice instead.
#pragma once

#include <QString>
#include <string>

#include "ui/prompter.h"

class QWidget;

namespace ui {

class QtPrompter : public Prompter {
  public:
    // Installs itself for its lifetime. appName is the caption of boxes that
    // bring none of their own.
    explicit QtPrompter(QString appName, QWidget* parent = nullptr);
    ~QtPrompter() override;
    QtPrompter(const QtPrompter&) = delete;
    QtPrompter& operator=(const QtPrompter&) = delete;

    int messageBox(std::string_view text, std::string_view caption, unsigned type) override;
    int messageBox(std::string_view text, std::string_view caption, unsigned type,
                   const ButtonTexts& buttons) override;
    std::optional<std::string> askPath(FileQuestion question, std::string_view caption,
                                       std::string_view startPath,
                                       std::string_view filter) override;

  private:
    QString appName_;
    std::string appNameUtf8_;
    QWidget* parent_;
};

}  // namespace ui
