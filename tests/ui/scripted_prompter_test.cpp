// The prompter's Qt-free part: scripted answers and the default that never
// blocks. This suite links ui_core alone, so it also proves that part needs no Qt.
#include <gtest/gtest.h>

#include <optional>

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

}  // namespace
