// Walks a dialog (or a page) over every key it writes, through its own
// controls and its own OK: at both ends of what each key's field and its
// control take, OK then a load without a word; an untouched OK leaves the
// file's bytes as they were; and from stored values the load refuses, an
// untouched OK keeps them while working the controls writes what they show.
// The keys come from the dialog's KeyControls() and their fields from the
// key table, so a key added to a dialog is walked without a line of its own.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "settings/config_file.h"
#include "settings/kept_controls.h"
#include "tests/settings_ui/field_walk.h"
#include "tests/support/temp_dir.h"
#include "ui/prompter.h"

namespace pagetest {

// One dialog or page under the walk.
struct DialogWalk {
    const char* name;
    std::vector<KeyControl> controls;
    // Opens it on a configuration with the given option words, ready to edit.
    std::function<std::unique_ptr<ui::Dialog>(const std::string&, const SettingFlagsRecord&)> open;
    // What its own checks want of an edit where the field takes more
    // (empty: the field's end).
    std::function<std::string(const KeyControl&, bool high)> text = {};
    // Controls no pass reaches, each with why.
    std::set<int> unreached = {};
    // Presses its own OK (or Save); true when it took it.
    std::function<bool(ui::Dialog&)> ok = {};
};

// Works every reachable control to the low or high end; the ids worked. A
// control another one enables is reached by the next sweep.
inline std::set<int> WorkAll(ui::Dialog& dlg, const DialogWalk& d, bool high) {
    std::set<int> worked;
    for (int sweep = 0; sweep < 3; ++sweep) {
        const size_t before = worked.size();
        for (const KeyControl& c : d.controls) {
            if (worked.count(c.id)) continue;
            QWidget* w = dlg.control(c.id);
            if (w == nullptr || !w->isVisibleTo(&dlg) || !w->isEnabled()) continue;
            if (auto* radio = dynamic_cast<QRadioButton*>(w)) {
                // Of two radios for one key, the second in the high pass.
                const bool second = std::any_of(
                    d.controls.begin(), d.controls.end(),
                    [&](const KeyControl& o) { return o.field == c.field && o.id < c.id; });
                if (second == high) radio->click();
            } else if (auto* box = dynamic_cast<QAbstractButton*>(w)) {
                // Already at the end: the person clicks it off and on again.
                if (box->isChecked() == high) box->click();
                box->click();
            } else if (auto* list = dynamic_cast<QComboBox*>(w)) {
                const int index = high ? list->count() - 1 : 0;
                list->setCurrentIndex(index);
                emit list->activated(index);
            } else if (auto* edit = dynamic_cast<QLineEdit*>(w)) {
                std::string text = d.text ? d.text(c, high) : std::string();
                if (text.empty()) text = LimitText(*c.field, high, edit->maxLength());
                edit->setText(QString::fromStdString(text));
                emit edit->textEdited(edit->text());
            } else {
                continue;
            }
            worked.insert(c.id);
        }
        if (worked.size() == before) break;
    }
    return worked;
}

inline bool PressOk(ui::Dialog& dlg, const DialogWalk& d) {
    if (d.ok) return d.ok(dlg);
    dlg.accept();
    return dlg.result() == QDialog::Accepted;
}

// The file a walk writes, its option words and the boxes it may see.
struct WalkPlace {
    std::string config;
    SettingFlagsRecord flags;
    const ui::ScriptedPrompter& prompter;

    std::string Read() const { return testsupport::TempDir::read(config); }
    std::string LastBox() const {
        const auto shown = prompter.shown();
        return shown.empty() ? std::string() : shown.back().text;
    }
    void ExpectLoadsWithoutAWord() const {
        ConfigOptions loaded;
        for (const ConfigProblem& p : LoadConfigFile(config, loaded, flags)) {
            ADD_FAILURE() << p.Text();
        }
    }
};

// Both ends of every key: OK, a load without a word, an untouched OK that
// changes no byte; every control reached in one pass or the other.
inline void WalkBothEnds(const DialogWalk& d, const WalkPlace& at) {
    SCOPED_TRACE(d.name);
    std::set<int> worked;
    for (const bool high : {false, true}) {
        SCOPED_TRACE(high ? "high ends" : "low ends");
        const size_t boxes = at.prompter.shown().size();
        {
            auto dlg = d.open(at.config, at.flags);
            const std::set<int> now = WorkAll(*dlg, d, high);
            worked.insert(now.begin(), now.end());
            ASSERT_TRUE(PressOk(*dlg, d)) << at.LastBox();
        }
        ASSERT_EQ(at.prompter.shown().size(), boxes) << at.LastBox();
        at.ExpectLoadsWithoutAWord();
        const std::string saved = at.Read();
        {
            auto dlg = d.open(at.config, at.flags);
            EXPECT_TRUE(PressOk(*dlg, d)) << at.LastBox();
        }
        EXPECT_EQ(at.Read(), saved) << "an untouched OK changes no byte";
        ASSERT_EQ(at.prompter.shown().size(), boxes) << at.LastBox();
    }
    for (const KeyControl& c : d.controls) {
        if (worked.count(c.id) || d.unreached.count(c.id)) continue;
        ADD_FAILURE() << c.field->section << " " << c.field->KeyName(c.index) << " (control "
                      << c.id << ") was never reached";
    }
}

// Every key the walk reaches stored as a value its field refuses: the
// opening says so, an untouched OK keeps every byte, and working the
// controls writes what they show, which the next load takes.
inline void WalkFromRefused(const DialogWalk& d, const WalkPlace& at) {
    SCOPED_TRACE(d.name);
    std::set<int> reachable;
    {
        auto dlg = d.open(at.config, at.flags);
        reachable = WorkAll(*dlg, d, true);
    }
    ASSERT_EQ(platform::ini::Update(at.config,
                                    [&](platform::ini::IniFile& file) {
                                        for (const KeyControl& c : d.controls) {
                                            if (!reachable.count(c.id)) continue;
                                            file.Set(c.field->section, c.field->KeyName(c.index),
                                                     RefusedText(*c.field));
                                        }
                                    }),
              1);
    const std::string refused = at.Read();
    const size_t boxes = at.prompter.shown().size();
    {
        auto dlg = d.open(at.config, at.flags);
        EXPECT_EQ(at.prompter.shown().size(), boxes + 1) << "the opening tells them";
        EXPECT_TRUE(PressOk(*dlg, d)) << at.LastBox();
    }
    EXPECT_EQ(at.prompter.shown().size(), boxes + 1) << at.LastBox();
    EXPECT_EQ(at.Read(), refused) << "an untouched OK keeps every stored value";
    {
        auto dlg = d.open(at.config, at.flags);
        WorkAll(*dlg, d, true);
        EXPECT_TRUE(PressOk(*dlg, d)) << at.LastBox();
    }
    EXPECT_EQ(at.prompter.shown().size(), boxes + 2) << at.LastBox();
    at.ExpectLoadsWithoutAWord();
}

}  // namespace pagetest
