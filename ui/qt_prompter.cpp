/*
 * Shows boxes and path questions as Qt dialogs, translating the MB_ flags into Qt buttons and the
 * button pressed back into an ID value. Each question checks NobodyAtScreen first and, if it is
 * set, is answered without any window. Otherwise the strings are converted and the dialog runs in
 * a lambda given to send. The lambda uses the caller's locals by reference and writes the result
 * there, so it must have finished by the time send returns.
 */
#include "ui/qt_prompter.h"

#include <QAbstractButton>
#include <QFileDialog>
#include <QMessageBox>
#include <utility>

#include "ui/ui_thread.h"

namespace ui {

namespace {

QString ToQ(std::string_view s) {
    // The length is passed along because a string_view need not end in a null character.
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The texts of a box's buttons, put on as the box comes up.
void RenameButtons(QMessageBox& box, const ButtonTexts& texts) {
    const std::pair<QMessageBox::StandardButton, const std::string*> renames[] = {
        {QMessageBox::Ok, &texts.ok},
        {QMessageBox::Cancel, &texts.cancel},
        {QMessageBox::Yes, &texts.yes},
        {QMessageBox::No, &texts.no},
    };
    for (const auto& [which, text] : renames) {
        if (text->empty()) continue;
        // button() gives nullptr for a button the box does not have, so texts for absent buttons
        // are ignored.
        if (QAbstractButton* button = box.button(which)) button->setText(ToQ(*text));
    }
}

int AskBox(QWidget* parent, const QString& text, const QString& caption, unsigned type,
           const ButtonTexts& texts) {
    QMessageBox box(parent);
    box.setText(text);
    box.setWindowTitle(caption);
    // Icon and buttons sit in separate groups of four bits: 0x34 is the warning icon (0x30) with
    // Yes and No (0x4).
    switch (type & 0xF0) {
        case MB_ICONERROR:
            box.setIcon(QMessageBox::Critical);
            break;
        case MB_ICONQUESTION:
            box.setIcon(QMessageBox::Question);
            break;
        case MB_ICONWARNING:
            box.setIcon(QMessageBox::Warning);
            break;
        case MB_ICONINFORMATION:
            box.setIcon(QMessageBox::Information);
            break;
        default:
            break;
    }
    // Escape, or closing the box, gives the same answer as SafeAnswer: Cancel where there is one,
    // No for a plain yes/no question, otherwise OK.
    QMessageBox::StandardButton escape = QMessageBox::Ok;
    switch (type & 0xF) {
        case MB_OKCANCEL:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            escape = QMessageBox::Cancel;
            break;
        case MB_YESNOCANCEL:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            escape = QMessageBox::Cancel;
            break;
        case MB_YESNO:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            escape = QMessageBox::No;
            break;
        default:
            box.setStandardButtons(QMessageBox::Ok);
            break;
    }
    box.setEscapeButton(escape);
    // Has to follow setStandardButtons, since the buttons to rename exist only from then on.
    RenameButtons(box, texts);
    switch (box.exec()) {
        case QMessageBox::Ok:
            return IDOK;
        case QMessageBox::Yes:
            return IDYES;
        case QMessageBox::No:
            return IDNO;
        case QMessageBox::Cancel:
            return IDCANCEL;
        default:
            return SafeAnswer(type);
    }
}

}  // namespace

// appNameUtf8_ is made from the member because the parameter has been moved from by then; this
// relies on appName_ being declared first. The UTF-8 copy gives the unattended calls a caption
// they can view without a temporary string.
QtPrompter::QtPrompter(QString appName, QWidget* parent)
    : appName_(std::move(appName)), appNameUtf8_(appName_.toStdString()), parent_(parent) {
    setPrompter(this);
}

QtPrompter::~QtPrompter() {
    // Uninstalls only itself: a prompter installed later stays in use.
    if (&prompter() == this) setPrompter(nullptr);
}

int QtPrompter::messageBox(std::string_view text, std::string_view caption, unsigned type) {
    return messageBox(text, caption, type, ButtonTexts{});
}

int QtPrompter::messageBox(std::string_view text, std::string_view caption, unsigned type,
                           const ButtonTexts& buttons) {
    if (NobodyAtScreen()) {
        return AnswerUnattended(text, caption.empty() ? std::string_view(appNameUtf8_) : caption,
                                type);
    }
    QString qText = ToQ(text);
    QString qCaption = caption.empty() ? appName_ : ToQ(caption);
    // Starts as the safe choice, so that is what the caller gets if the lambda does not run.
    int answer = SafeAnswer(type);
    send([&] { answer = AskBox(parent_, qText, qCaption, type, buttons); });
    return answer;
}

std::optional<std::string> QtPrompter::askPath(FileQuestion question, std::string_view caption,
                                               std::string_view startPath,
                                               std::string_view filter) {
    if (NobodyAtScreen()) {
        CancelUnattended(caption.empty() ? std::string_view(appNameUtf8_) : caption);
        return std::nullopt;
    }
    QString qCaption = caption.empty() ? appName_ : ToQ(caption);
    QString qStart = ToQ(startPath), qFilter = ToQ(filter);
    QString chosen;
    send([&] {
        switch (question) {
            case FileQuestion::Open:
                chosen = QFileDialog::getOpenFileName(parent_, qCaption, qStart, qFilter);
                break;
            case FileQuestion::Save:
                chosen = QFileDialog::getSaveFileName(parent_, qCaption, qStart, qFilter);
                break;
            case FileQuestion::Folder:
                // A folder question has no use for the filter, so qFilter is left out here.
                chosen = QFileDialog::getExistingDirectory(parent_, qCaption, qStart);
                break;
        }
    });
    // Qt's file dialogs return an empty string when cancelled, which becomes nullopt here.
    if (chosen.isEmpty()) return std::nullopt;
    return chosen.toStdString();
}

}  // namespace ui
