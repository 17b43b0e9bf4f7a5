/*
 * Checks the free functions that ask the user something or open an address, using real Qt boxes
 * where a person would answer. Constructing a QtPrompter is enough to route ui::MessageBox and
 * ui::AskOpenFile to it; no call is handed the object. Since a box blocks its caller, each test
 * prepares what will press the button first, as a timer that fires inside the box's own event
 * loop. The nobody-at-screen flag, its listener and the shell opener outlive a single call, so the
 * tests that set them put them back.
 */
#include "ui/prompter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>

#include "ui/qt_prompter.h"
#include "ui/shell_open.h"

namespace {

// Presses the button of the box that opens next.
void PressOnNextBox(QMessageBox::StandardButton which, QString* caption) {
    // Must be queued before the box is asked for. The box must contain the button named by which,
    // since button() returns null for one it lacks, and caption must live until the timer has
    // fired.
    QTimer::singleShot(0, qApp, [which, caption] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        *caption = box->windowTitle();
        box->button(which)->click();
    });
}

TEST(QtPrompter, ShowsARealBoxAndMapsTheButtonPressed) {
    ui::QtPrompter prompter("Mastrel");
    QString caption;
    PressOnNextBox(QMessageBox::Yes, &caption);
    EXPECT_EQ(ui::MessageBox("Continue?", "", ui::MB_YESNO | ui::MB_ICONQUESTION), ui::IDYES);
    EXPECT_EQ(caption, "Mastrel") << "a box without a caption carries the application's name";

    PressOnNextBox(QMessageBox::Cancel, &caption);
    EXPECT_EQ(ui::MessageBox("Save?", "Save As", ui::MB_YESNOCANCEL), ui::IDCANCEL);
    EXPECT_EQ(caption, "Save As");
}

// A box with renamed buttons shows those texts on the real buttons, and
// the button pressed still answers as the standard one it stands for.
TEST(QtPrompter, RenamedButtonsShowTheirTextsAndAnswerAsTheirOwn) {
    ui::QtPrompter prompter("Mastrel");
    QStringList seen;
    QTimer::singleShot(0, qApp, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // Qt orders the buttons by the platform's layout, so the texts are collected as found and
        // sorted before they are compared.
        for (QAbstractButton* b : box->buttons()) seen << b->text();
        box->button(QMessageBox::Cancel)->click();
    });
    EXPECT_EQ(
        ui::MessageBox("One or More Ports Contain No Serial Number! ", "Warning!!",
                       ui::MB_OKCANCEL | ui::MB_ICONWARNING, ui::ButtonTexts("Continue", "Return")),
        ui::IDCANCEL);
    seen.sort();
    EXPECT_EQ(seen, (QStringList{"Continue", "Return"}));

    // The rename of the next box: Yes, No and the rest as the hook names them.
    ui::RenameNextBoxButtons(ui::ButtonTexts("Continue", "Exit", "&Yes", "&No"));
    seen.clear();
    QTimer::singleShot(0, qApp, [&seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* b : box->buttons()) seen << b->text();
        box->button(QMessageBox::Yes)->click();
    });
    // This box has no OK button, so of the four texts given "Continue" goes unused and three
    // remain. In the sorted list '&' comes before letters, which puts "&No" and "&Yes" ahead of
    // "Exit".
    EXPECT_EQ(ui::MessageBox("Go?", "", ui::MB_YESNOCANCEL), ui::IDYES);
    seen.sort();
    EXPECT_EQ(seen, (QStringList{"&No", "&Yes", "Exit"}));
}

TEST(QtPrompter, ABoxAskedFromAWorkerIsShownOnTheUiThread) {
    ui::QtPrompter prompter("Mastrel");
    QString text;
    QThread* shownOn = nullptr;
    // The box runs its own loop on the user-interface thread; a timer inside
    // that loop answers it.
    QTimer answerer;
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The timer repeats every 5 ms and may fire before the worker's box is up; it then just
        // tries again at the next tick.
        if (!box) return;
        text = box->text();
        shownOn = box->thread();
        box->button(QMessageBox::Ok)->click();
    });
    answerer.start(5);
    // Zero means no answer yet, which is what the wait below tests for.
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = ui::MessageBox("Port 3 failed", "ERROR", ui::MB_OK); });
    // Waiting this way keeps the user-interface thread handling events, which the worker's box
    // needs in order to appear. Joining first would block both threads on each other.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.load() != 0; }, 5000));
    worker.join();
    EXPECT_EQ(answer.load(), ui::IDOK);
    EXPECT_EQ(text, "Port 3 failed");
    EXPECT_EQ(shownOn, qApp->thread());
}

TEST(QtPrompter, WithNobodyAtTheScreenEveryBoxIsSaidAndAnsweredWithItsSafeChoice) {
    ui::QtPrompter prompter("Mastrel");
    ui::SetNobodyAtScreen(true);
    // A box that opened anyway would wait for ever: this presses it and tells.
    bool boxOpened = false;
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxOpened = true;
            box->done(0);
        }
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            boxOpened = true;
            dialog->reject();
        }
    });
    watcher.start(5);
    // Atomic because one of the counted boxes is asked from a worker thread.
    std::atomic<int> told{0};
    ui::SetUnansweredBoxListener([&] { ++told; });
    // The count is not reset for each test, so only the difference from this starting value is
    // checked.
    const unsigned before = ui::UnansweredBoxes();

    // One box and what is expected of it: the value returned and the exact text written to stderr.
    struct Case {
        unsigned type;
        const char* caption;
        const char* text;
        int answer;
        const char* said;
    };
    // A box with only OK answers OK; one that offers a choice answers No, or Cancel where it has
    // that button. An empty caption is replaced by the prompter's name, and the "\r\n" pairs come
    // out as "\n" with a single line end at the close.
    const Case cases[] = {
        {ui::MB_OK | ui::MB_ICONWARNING, "WARNNING", "Cannot Open /k/Quorix/private.pem", ui::IDOK,
         "[WARNNING] Cannot Open /k/Quorix/private.pem\n"},
        {ui::MB_YESNO | ui::MB_ICONQUESTION, "", "Program the eFuse?", ui::IDNO,
         "[Mastrel] Program the eFuse?\n"},
        {ui::MB_OKCANCEL, "QUESTION", "Overwrite?", ui::IDCANCEL, "[QUESTION] Overwrite?\n"},
        {ui::MB_YESNOCANCEL, "Save As", "Save?", ui::IDCANCEL, "[Save As] Save?\n"},
        // A text of several lines keeps them, with plain line ends.
        {ui::MB_OK | ui::MB_ICONERROR, "ERROR",
         "Can't create 'MESLOGDIR' folder, please help to create it manually.\r\nPath = /m\r\n",
         ui::IDOK,
         "[ERROR] Can't create 'MESLOGDIR' folder, please help to create it manually.\n"
         "Path = /m\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ui::MessageBox(c.text, c.caption, c.type), c.answer) << c.text;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said);
    }

    ::testing::internal::CaptureStderr();
    // A file question is cancelled in the same way and counts as an unanswered box too.
    EXPECT_EQ(ui::AskOpenFile("Load Config", "/tmp", "Config (*.ini)"), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[Load Config] (a file question nobody can answer: cancelled)\n");

    // A port thread's box is answered on that thread: the window's thread may
    // be the one waiting for the port.
    ::testing::internal::CaptureStderr();
    int fromWorker = 0;
    std::thread worker([&] { fromWorker = ui::MessageBox("Port 3 failed", "ERROR", ui::MB_OK); });
    // Joined without running any events, so this would hang if the answer depended on the
    // user-interface thread.
    worker.join();
    EXPECT_EQ(fromWorker, ui::IDOK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[ERROR] Port 3 failed\n");

    // Gives the watcher a chance to fire before boxOpened is read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(boxOpened);
    // Five boxes from the table, one file question and one box from the worker make 7.
    EXPECT_EQ(ui::UnansweredBoxes() - before, 7u);
    EXPECT_EQ(told.load(), 7);

    // The listener holds a reference to the local told, so it is removed before the test ends.
    ui::SetUnansweredBoxListener(nullptr);
    ui::SetNobodyAtScreen(false);
    // Someone at the screen again: the next box is a real one.
    QString caption;
    PressOnNextBox(QMessageBox::Yes, &caption);
    EXPECT_EQ(ui::MessageBox("Continue?", "Go", ui::MB_YESNO), ui::IDYES);
    EXPECT_EQ(told.load(), 7);
}

TEST(ShellOpen, OnlyAddressesReachTheDesktop) {
    std::vector<std::string> opened;
    // Stands in for the desktop: it records the address and reports success, so nothing is
    // launched.
    ui::setShellOpener([&](const std::string& a) {
        opened.push_back(a);
        return true;
    });
    struct Case {
        const char* target;
        const char* opens;  // nullptr: refused
    };
    const Case cases[] = {
        {"http://example.com/x", "http://example.com/x"},
        {"HTTPS://example.com", "HTTPS://example.com"},
        {"www.example.com", "http://www.example.com"},
        {"mailto:qa@example.com", "mailto:qa@example.com"},
        {"calc.exe", nullptr},
        {"/bin/sh", nullptr},
        {"file:///etc/passwd", nullptr},
        {"mailto:", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        opened.clear();
        EXPECT_EQ(ui::ShellOpen(c.target), c.opens != nullptr) << c.target;
        if (c.opens) {
            // Asserted rather than expected, because the next line reads element 0.
            ASSERT_EQ(opened.size(), 1u) << c.target;
            EXPECT_EQ(opened[0], c.opens);
        } else {
            EXPECT_TRUE(opened.empty()) << c.target;
        }
    }
    // The opener refers to the local vector, so it must not stay installed after the test.
    ui::setShellOpener(nullptr);
}

}  // namespace
