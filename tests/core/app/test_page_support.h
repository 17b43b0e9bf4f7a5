// What the suites that put a Test page on a program folder share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/test_page_dlg.h"
#include "platform/ini.h"
#include "ui/prompter.h"

namespace testpage {

// A new Test page, sized like the window's, through its initialisation;
// false when the initialisation says it failed.
inline bool OpenTestPage(std::unique_ptr<CTestPageDlg>& page) {
    page = std::make_unique<CTestPageDlg>();
    page->resize(1400, 800);
    return page->OnInitDialog();
}

// "caption: text" of each box shown so far.
inline std::vector<std::string> CaptionedBoxes(const ui::ScriptedPrompter& prompter) {
    std::vector<std::string> texts;
    for (const auto& s : prompter.shown()) texts.push_back(s.caption + ": " + s.text);
    return texts;
}

// One key written into an INI file.
inline void WriteKey(const std::filesystem::path& file, const char* section, const char* key,
                     const char* value) {
    ASSERT_EQ(platform::WritePrivateProfileString(section, key, value, file.c_str()), 1) << file;
}

// The serial number of an IDENTIFY block (words 10-19, each word's bytes
// swapped), without its trailing blanks.
inline std::string IdentifySerial(const uint8_t* identify) {
    std::string text;
    for (int w = 10; w < 20; ++w) {
        text += static_cast<char>(identify[2 * w + 1]);
        text += static_cast<char>(identify[2 * w]);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace testpage
