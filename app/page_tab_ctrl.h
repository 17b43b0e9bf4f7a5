// The page host of the top-level window: a tab control whose pages are
// modeless child dialogs. Which pages exist is read from the tool state file
// once, when the host is built; each page is created once, in a fixed order
// with a fixed tab text, and refreshed by its kind when the user switches to
// it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/page_host.h"

namespace ui {
class Dialog;
}

// Page kinds; the numbers are stored and tested (1 and 9 have no page).
enum PageKind : int {
    kPageTest = 0,
    kPageParameter = 2,
    kPageIdTable = 3,
    kPageFlashDiagnosis = 4,
    kPageMarkBadInfo = 5,
    kPageSelfTestResult = 6,
    kPagePhyModify = 7,
    kPageLtsInfo = 8,
    kPage8PortRdtResult = 10,
    kPageAssemblyVerify = 11,
    kPageQcTool = 12,
    kPageClearSmart = 13,
    kPageUpdateCid = 14,
    kPagePeTestResult = 15,
    kPageQcSetting = 16,
    kPageQcTest = 17,
};

// The three exclusive page modes that no setting selects (0 at start).
extern int32_t g_AssemblyVerifyMode;
extern int32_t g_QcToolMode;
extern int32_t g_UpdateCidMode;

class CPageTabCtrl : public ui::PageHost {
  public:
    static constexpr int kSlotCount = 20;
    static constexpr uint8_t kEmptySlot = 0xFF;

    // Clears the page pointers and the configuration list, reads the page
    // flags of "\VUV_IR\Setting.set" and selects the pages.
    explicit CPageTabCtrl(QWidget* parent = nullptr);
    ~CPageTabCtrl() override;

    // `SelectPages`: the page-enable flags from the loaded settings words.
    void SelectPages();
    // `CreatePages`: creates, inserts and shows the selected pages (slot 0 shown).
    void CreatePages();
    // Sets a kind's page flag before CreatePages: no setting sets those of
    // Flash Diagnosis, Mark BAD Info and PE Test Result (tests, screenshots).
    void SetPageFlag(int kind, bool on);

    // The kind's tab text ("QC" for the Test page in the QC mode).
    static const char* TabText(int kind, bool qcMode);
    // The kinds in creation order.
    static const int kCreationOrder[16];

    bool PageEnabled(int kind) const { return kind >= 0 && kind < kSlotCount && flags_[kind]; }
    int PageCount() const { return pageCount_; }
    int CurrentSlot() const { return currentSlot_; }
    // The kind in a slot, or kEmptySlot.
    uint8_t KindOfSlot(int slot) const;
    // The page in a slot; nullptr for an empty slot or a page that could not be made.
    ui::Dialog* PageOfSlot(int slot) const;
    // The first page of a kind, or nullptr.
    ui::Dialog* PageOfKind(int kind) const;

    // `OnLButtonDown`: the user switched to the tab at index. Switching to the
    // shown tab does nothing; otherwise the new page is shown and refreshed.
    void OnTabSelected(int index);

    // Called with the kind of every page refreshed by a switch (tests).
    void SetRefreshObserver(std::function<void(int kind)> observer) {
        refreshObserver_ = std::move(observer);
    }

  private:
    ui::Dialog* MakePage(int kind);
    void RefreshPage(int slot);

    int flags_[kSlotCount] = {};
    ui::Dialog* pages_[kSlotCount] = {};
    uint8_t kinds_[kSlotCount] = {};
    int currentSlot_ = 0;
    int pageCount_ = 0;
    std::string settingFile_;
    bool created_ = false;
    std::function<void(int)> refreshObserver_;
};
