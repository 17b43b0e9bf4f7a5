// The prompter's Qt-free part: scripted answers and the default that never
// blocks. This suite links ui_core alone, so it also proves that part needs no Qt.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "ui/prompter.h"

namespace {

TEST(ScriptedPrompter, AnswersPathQuestionsInOrderThenCancels) {
    ui::ScriptedPrompter script;
    script.queuePath("/tmp/a.ini");
    script.queuePath(std::nullopt);
    EXPECT_EQ(ui::AskOpenFile("Load", "/tmp", "Config (*.ini)"), "/tmp/a.ini");
    EXPECT_EQ(ui::AskSaveFile("Save As"), std::nullopt);
    EXPECT_EQ(ui::AskFolder("Output"), std::nullopt);  // queue empty: cancelled

    auto asked = script.asked();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].question, ui::FileQuestion::Open);
    EXPECT_EQ(asked[0].filter, "Config (*.ini)");
    EXPECT_EQ(asked[1].question, ui::FileQuestion::Save);
    EXPECT_EQ(asked[2].question, ui::FileQuestion::Folder);
}

TEST(ScriptedPrompter, WithoutAScriptNoQuestionBlocks) {
    // The default prompter answers at once: nobody is at the screen.
    EXPECT_EQ(ui::AskOpenFile("Load"), std::nullopt);
    EXPECT_EQ(ui::MessageBox("x", "y", ui::MB_YESNO), ui::IDNO);
}

// The texts a box's buttons carry reach the prompter and are kept with the
// box, so that a test sees what the operator would read.
TEST(ScriptedPrompter, RecordsTheButtonTextsOfABox) {
    ui::ScriptedPrompter script;
    script.queueAnswer(ui::IDOK);
    const ui::ButtonTexts texts("Continue", "Return");
    EXPECT_EQ(ui::MessageBox("Go on?", "Warning!!", ui::MB_OKCANCEL, texts), ui::IDOK);
    EXPECT_EQ(ui::MessageBox("Plain", "", ui::MB_OK), ui::IDOK);
    const auto shown = script.shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].buttons, texts);
    EXPECT_TRUE(shown[1].buttons.empty()) << "a plain box keeps the standard buttons";
}

// A rename asked for beforehand is taken by the next box of the same thread
// only, then it is gone; another thread's boxes never see it.
TEST(ScriptedPrompter, ARenameTakesTheNextBoxOfItsThreadOnce) {
    ui::ScriptedPrompter script;
    const ui::ButtonTexts texts("Continue", "Exit", "&Yes", "&No");
    ui::RenameNextBoxButtons(texts);
    EXPECT_TRUE(ui::BoxButtonRenamePending());
    std::thread other([] {
        EXPECT_FALSE(ui::BoxButtonRenamePending());
        ui::MessageBox("From a worker", "", ui::MB_OK);
    });
    other.join();
    ui::MessageBox("First", "", ui::MB_OKCANCEL);
    EXPECT_FALSE(ui::BoxButtonRenamePending());
    ui::MessageBox("Second", "", ui::MB_OKCANCEL);

    // Texts given with the box win, and the pending rename is used up.
    ui::RenameNextBoxButtons(texts);
    ui::MessageBox("Own", "", ui::MB_OKCANCEL, ui::ButtonTexts("Go", ""));
    EXPECT_FALSE(ui::BoxButtonRenamePending());

    const auto shown = script.shown();
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_TRUE(shown[0].buttons.empty()) << shown[0].text;
    EXPECT_EQ(shown[1].buttons, texts) << shown[1].text;
    EXPECT_TRUE(shown[2].buttons.empty()) << shown[2].text;
    EXPECT_EQ(shown[3].buttons, ui::ButtonTexts("Go", ""));
}

}  // namespace
