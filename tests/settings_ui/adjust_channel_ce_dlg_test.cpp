// The "Adjust which Channel and CE Enable" dialog on the kit's
// configurations and a flash-ID reply as the scan keeps it: which boxes the
// drive's layout allows, what Save refuses and writes, that opening and
// Cancel leave the stored restriction alone, and the Parameter page's Set.
#include "settings/adjust_channel_ce_dlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <cstring>
#include <functional>

#include "state/option_dialog_state.h"
#include "state/scan_state.h"
#include "tests/settings_ui/page_fixture.h"

namespace pagetest {
namespace {

using D = CAdjustChannelCEDlg;

// The refusals are compared as whole strings, so spelling, line breaks and the closing line end
// must match the dialog's text character by character.
constexpr const char* kRuleText =
    "Flash CE selection is illeagal, please select again!\r\nMay violate the beleow rules!\r\n"
    "(1)CE0 of CHx not checked, but CE1-7 of CHx checked\r\n(2)CEx checked need to be "
    "sequential\r\n(3)CE0 of CH0 must be checked\r\n";
constexpr const char* kL06BText =
    "Flash CE selection is illeagal, please select again!\r\nL06B doesn't support 1 CH or 3 CH "
    "and doesn't support unbalance case\r\n";

// A flash-ID reply with a flash at each position of ces (a CE mask per
// channel); the empty positions read as the controller leaves them.
std::vector<uint8_t> Reply(const uint32_t (&ces)[4]) {
    // Zeros everywhere mean that an even CE without flash needs no writing below; its eight ID
    // bytes simply stay 0.
    std::vector<uint8_t> reply(1024, 0);
    reply[4] = 1;  // MPISP running
    const uint8_t id[8] = {0x89, 0xD3, 0xAC, 0x32, 0xE6, 0x00, 0x00, 0x00};
    for (int e = 0; e < 8; ++e) {
        for (int c = 0; c < 4; ++c) {
            // The IDs start at byte 48, with 32 bytes for each CE and 8 for each channel inside
            // it. CE 2 of channel 1 lies at 48 + 64 + 8 = 120, and the last entry, CE 7 of channel
            // 3, ends at byte 303, well inside the 1024.
            uint8_t* at = reply.data() + 48 + 32 * e + 8 * c;
            if ((ces[c] >> e) & 1u) {
                std::memcpy(at, id, 8);
            } else if (e % 2) {
                // Only odd CEs get this form, so a reply with gaps holds both kinds of empty
                // position. With the mask 3, CEs 3, 5 and 7 carry these two bytes while 2, 4 and 6
                // are all zero.
                at[0] = 0x89;  // a maker byte with an empty ID behind it is no flash
                at[1] = 0xFF;
            }
        }
    }
    return reply;
}

// Drives the dialog without showing it: a test stores four masks, opens the dialog on a made-up
// reply, works the boxes, then compares the grid, the prompts and the file. The scan's device
// count and the remembered "No Restriction" choice are globals, so they carry over from one dialog
// to the next within a test.
class ChannelCeTest : public PageTest {
  protected:
    // Runs OnInitDialog directly instead of a modal loop, so the caller gets the dialog back ready
    // to use. The reply is usually a temporary that ends with the calling statement; whatever the
    // dialog needs from it later has to be taken before Open returns.
    std::unique_ptr<D> Open(const std::string& path, const std::vector<uint8_t>& reply,
                            int drives = 1) {
        // The count has to be in place before the dialog fills its grid, because with 0 devices it
        // ignores the reply.
        g_ScanDeviceCount = drives;
        auto dlg = std::make_unique<D>(nullptr, flags_);
        dlg->SetInputs(reply.data(), path);
        dlg->OnInitDialog();
        return dlg;
    }
    // The masks are passed as text, not numbers, so that a test can also store something
    // unreadable such as "x3" or "-1".
    std::string WithMasks(const char* m0, const char* m1, const char* m2, const char* m3) {
        const std::string path = Config("FullProduction");
        const char* values[4] = {m0, m1, m2, m3};
        for (int c = 0; c < 4; ++c) {
            const std::string key = "RestrictCH" + std::to_string(c) + "CE";
            EXPECT_EQ(
                platform::WritePrivateProfileString("CID", key.c_str(), values[c], path.c_str()),
                1);
        }
        return path;
    }
    static QCheckBox* Box(D& dlg, int c, int e) { return dlg.control<QCheckBox>(D::GridId(c, e)); }
    // The grid as four channel masks.
    static std::vector<uint32_t> Grid(D& dlg) {
        // In a channel mask bit e stands for CE e, so 3 means CE 0 and CE 1 of that channel.
        return {dlg.ChannelMask(0), dlg.ChannelMask(1), dlg.ChannelMask(2), dlg.ChannelMask(3)};
    }
    // Sets the grid to the row masks given for CE 0 upwards.
    static void SetRows(D& dlg, std::vector<uint32_t> rows) {
        // Rows that are not given become 0, so boxes checked at opening are cleared and the grid
        // holds exactly the listed selection. A row mask has one bit per channel, the other way
        // round from Grid: the rows {15, 15} read back as the channel masks {3, 3, 3, 3}.
        rows.resize(8, 0);
        for (int e = 0; e < 8; ++e) {
            // Unlike click(), setChecked also works on a disabled box, so the grid can be set
            // whatever the layout allows.
            for (int c = 0; c < 4; ++c) Box(dlg, c, e)->setChecked((rows[e] >> c) & 1u);
        }
    }
    std::vector<std::string> Masks(const std::string& path) {
        const Keys keys = ReadKeys(path);
        std::vector<std::string> out;
        for (int c = 0; c < 4; ++c) {
            auto it = keys.find("[CID] RestrictCH" + std::to_string(c) + "CE");
            // A key that is gone shows as its own word, so it cannot be mistaken for a stored 0.
            out.push_back(it == keys.end() ? "<missing>" : it->second);
        }
        return out;
    }
    const uint32_t kTwoCes[4] = {3, 3, 3, 3};
    const uint32_t kAll[4] = {0xFF, 0xFF, 0xFF, 0xFF};
};

TEST_F(ChannelCeTest, TheDrivesLayoutDecidesTheBoxesAndOpeningWritesNothing) {
    // Four zeros mean that no restriction is stored, so the checks seen below come from the drive
    // alone.
    const std::string path = WithMasks("0", "0", "0", "0");
    const std::string before = Read(path);
    auto dlg = Open(path, Reply(kTwoCes));
    for (int c = 0; c < 4; ++c) {
        for (int e = 0; e < 8; ++e) {
            SCOPED_TRACE(::testing::Message() << "ch " << c << " ce " << e);
            // The flash is on CE 0 and 1. CEs 3, 5 and 7 have a maker byte in the reply and must
            // still be unchecked and disabled.
            EXPECT_EQ(Box(*dlg, c, e)->isChecked(), e < 2);
            EXPECT_EQ(Box(*dlg, c, e)->isEnabled(), e < 2);
        }
    }
    // The restriction the user has not chosen is not stored.
    EXPECT_EQ(Read(path), before);
    EXPECT_TRUE(prompter_.shown().empty()) << LastBox();
}

TEST_F(ChannelCeTest, AStoredRestrictionShowsWhereTheDriveHasFlash) {
    struct Case {
        const char* masks[4];
        uint32_t drive[4];
        std::vector<uint32_t> shown;
    };
    // A mask of 0 counts as "no CE of this channel" as soon as another mask is nonzero, which is
    // why the first case leaves channels 1 to 3 empty. Where a restriction is stored, the grid is
    // that mask cut down to the drive: 15 on a drive with 3 shows 3.
    const Case cases[] = {
        {{"1", "0", "0", "0"}, {3, 3, 3, 3}, {1, 0, 0, 0}},
        {{"15", "15", "15", "15"}, {3, 3, 3, 3}, {3, 3, 3, 3}},  // positions without flash drop out
        {{"255", "3", "0", "1"}, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 3, 0, 1}},
        {{"0", "0", "0", "0"}, {1, 1, 0, 0}, {1, 1, 0, 0}},  // no restriction: the drive as found
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.masks[0]) + "," + c.masks[1] + "," + c.masks[2] + "," +
                     c.masks[3]);
        const std::string path = WithMasks(c.masks[0], c.masks[1], c.masks[2], c.masks[3]);
        auto dlg = Open(path, Reply(c.drive));
        EXPECT_EQ(Grid(*dlg), c.shown);
    }
}

TEST_F(ChannelCeTest, WithNoDriveKnownTheGridShowsTheStoredRestrictionAndTogglesDoNothing) {
    const std::string path = WithMasks("3", "3", "0", "0");
    const std::string before = Read(path);
    // The reply is full of flash on purpose: with no device counted it must neither fill the grid
    // nor limit it.
    auto dlg = Open(path, Reply(kAll), /*drives=*/0);
    EXPECT_EQ(Grid(*dlg), (std::vector<uint32_t>{3, 3, 0, 0}));
    for (int c = 0; c < 4; ++c) {
        for (int e = 0; e < 8; ++e) EXPECT_TRUE(Box(*dlg, c, e)->isEnabled());
    }
    // Channel 2 is empty and CE 5 is unchecked on every channel, so a toggle that did act would
    // change the masks.
    dlg->control<QCheckBox>(D::IDC_CHANNEL_TOGGLE_FIRST + 2)->click();
    dlg->control<QCheckBox>(D::IDC_CE_TOGGLE_FIRST + 5)->click();
    EXPECT_EQ(Grid(*dlg), (std::vector<uint32_t>{3, 3, 0, 0}));
    dlg->control<QPushButton>(ui::IDCANCEL)->click();
    EXPECT_EQ(Read(path), before);

    // Without a stored restriction the grid opens empty; Save then asks for a choice.
    const std::string empty = WithMasks("0", "0", "0", "0");
    auto blank = Open(empty, Reply(kAll), 0);
    EXPECT_EQ(Grid(*blank), (std::vector<uint32_t>{0, 0, 0, 0}));
    // Calling OnOK directly gives its answer: false means that Save refused and the dialog stays
    // open.
    EXPECT_FALSE(blank->OnOK());
    EXPECT_EQ(LastBox(), "No CE is checked, please select again! ");
}

TEST_F(ChannelCeTest, TogglesAndRestoreTouchOnlyPositionsWithFlash) {
    // Channels 0 and 1 have flash on CE 0 to 3, channels 2 and 3 only on CE 0 and 1, so a toggle
    // that ignored the layout would show up as extra bits.
    const uint32_t drive[4] = {0x0F, 0x0F, 0x03, 0x03};
    auto dlg = Open(WithMasks("1", "1", "1", "1"), Reply(drive));
    EXPECT_EQ(Grid(*dlg), (std::vector<uint32_t>{1, 1, 1, 1}));
    dlg->control<QCheckBox>(D::IDC_CE_TOGGLE_FIRST + 1)->click();  // CE 1 on: all four have it
    EXPECT_EQ(Grid(*dlg), (std::vector<uint32_t>{3, 3, 3, 3}));
    // Channel 2 already has both of its CEs checked, so switching it on changes nothing; 0xFF here
    // would mean that positions without flash were checked.
    dlg->control<QCheckBox>(D::IDC_CHANNEL_TOGGLE_FIRST + 2)->click();  // channel 2 on
    EXPECT_EQ(Grid(*dlg), (std::vector<uint32_t>{3, 3, 3, 3}));
    dlg->control<QCheckBox>(D::IDC_CHANNEL_TOGGLE_FIRST + 0)->click();  // channel 0 on
    EXPECT_EQ(Grid(*dlg), (std::vector<uint32_t>{0x0F, 3, 3, 3}));
    dlg->control<QCheckBox>(D::IDC_CHANNEL_TOGGLE_FIRST + 0)->click();  // and off
    EXPECT_EQ(Grid(*dlg), (std::vector<uint32_t>{0, 3, 3, 3}));
    // Restore goes back to the drive's full layout, not to the stored masks of 1 that the dialog
    // opened with.
    dlg->control<QPushButton>(D::IDC_RESTORE_ORIG)->click();
    EXPECT_EQ(Grid(*dlg), (std::vector<uint32_t>{0x0F, 0x0F, 3, 3}));
}

TEST_F(ChannelCeTest, SaveRefusesEveryIllegalSelectionAndWritesNothing) {
    struct Case {
        std::vector<uint32_t> rows;  // CE 0 upwards
        int l06b;
        bool noRestriction;
        const char* text;  // nullptr: saved
        const char* caption;
    };
    const char* noCe = "No CE is checked, please select again! ";
    const char* issue = "Flash CE selection has issue";
    // Row masks have bit 0 for channel 0. {15, 15, 7} differs from CE 0 in one row and is saved as
    // the channel masks 7, 7, 7 and 3. {1, 3} also has one differing row, but channel 1 uses CE 1
    // without CE 0, so it is refused; {13, 3} fails the same way, while {13, 5} only drops channel
    // 3 at CE 1.
    const Case cases[] = {
        {{}, 0, false, noCe, "No CE be checked"},
        {{15, 15, 7}, 0, false, nullptr, nullptr},
        {{15, 7, 3}, 0, false, kRuleText, issue},  // two differing rows
        {{1, 3}, 0, false, kRuleText, issue},
        {{3, 1, 1}, 0, false, kRuleText, issue},  // the same differing mask twice counts twice
        {{13, 5}, 0, false, nullptr, nullptr},
        {{13, 3}, 0, false, kRuleText, issue},
        {{0, 15}, 0, false, kRuleText, issue},  // CE 0 empty with CE 1 in use
        {{2, 2, 2}, 0, false, nullptr, nullptr},
        {{7, 7}, 1, false, kL06BText, issue},  // three channels
        {{5, 5}, 1, false, nullptr, nullptr},
        {{15, 7}, 1, false, kL06BText, issue},  // unbalanced
        {{7, 7}, 1, true, nullptr, nullptr},    // "No Restriction" lifts the L06B rule only
        {{0, 7}, 1, true, kRuleText, issue},
    };
    for (const Case& c : cases) {
        std::string name;
        for (uint32_t r : c.rows) name += std::to_string(r) + " ";
        SCOPED_TRACE(name + "l06b " + std::to_string(c.l06b));
        // The flags and the global are set again for every case, before the dialog is built, so no
        // case inherits the L06B rule or its lifting from the one before.
        flags_.IntelL06B = c.l06b;
        flags_.ShowNoRestriction = 1;
        g_NoRestriction = c.noRestriction ? 1 : 0;
        const std::string path = WithMasks("0", "0", "0", "0");
        const std::string before = Read(path);
        // Flash at every position keeps the drive's layout out of the result, so only the
        // selection rules decide.
        auto dlg = Open(path, Reply(kAll));
        SetRows(*dlg, c.rows);
        // Counted after opening, so that the difference below belongs to Save alone.
        const size_t boxes = prompter_.shown().size();
        // QDialog gives 0 for Rejected and 1 for Accepted, so a result still at -1 shows that the
        // dialog was never closed.
        dlg->setResult(-1);
        dlg->control<QPushButton>(ui::IDOK)->click();
        if (c.text == nullptr) {
            EXPECT_EQ(dlg->result(), QDialog::Accepted);
            EXPECT_EQ(prompter_.shown().size(), boxes);
            std::vector<uint32_t> rows = c.rows;
            rows.resize(8, 0);
            std::vector<std::string> want;
            for (int ch = 0; ch < 4; ++ch) {
                uint32_t mask = 0;
                // Turns the rows into channel masks, since the file stores one mask per channel:
                // {13, 5} gives channel 0 the mask 3, channel 1 the mask 0, channel 2 the mask 3
                // and channel 3 the mask 1.
                for (int e = 0; e < 8; ++e) mask |= ((rows[e] >> ch) & 1u) << e;
                want.push_back(std::to_string(mask));
            }
            EXPECT_EQ(Masks(path), want);
            continue;
        }
        EXPECT_EQ(dlg->result(), -1);
        ASSERT_EQ(prompter_.shown().size(), boxes + 1);
        EXPECT_EQ(LastBox(), c.text);
        EXPECT_EQ(prompter_.shown().back().caption, c.caption);
        EXPECT_EQ(Read(path), before);
    }
}

TEST_F(ChannelCeTest, UnreadableStoredMasksAreSaidAndNeverUsed) {
    struct Case {
        const char* masks[4];
        const char* line;
    };
    // One bad mask sets aside all four, the readable ones too. The text must be a plain decimal
    // number, so "0x3" is refused although it would be a small value in hexadecimal.
    const Case cases[] = {
        {{"256", "0", "0", "0"}, "[CID] RestrictCH0CE: \"256\" is not a CE mask (0 to 255)\n"},
        {{"3", "-1", "3", "3"}, "[CID] RestrictCH1CE: \"-1\" is not a CE mask (0 to 255)\n"},
        {{"3", "3", "x3", "3"}, "[CID] RestrictCH2CE: \"x3\" is not a CE mask (0 to 255)\n"},
        {{"3", "3", "3", "0x3"}, "[CID] RestrictCH3CE: \"0x3\" is not a CE mask (0 to 255)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string path = WithMasks(c.masks[0], c.masks[1], c.masks[2], c.masks[3]);
        const std::string before = Read(path);
        const size_t boxes = prompter_.shown().size();
        auto dlg = Open(path, Reply(kTwoCes));
        ASSERT_EQ(prompter_.shown().size(), boxes + 1);
        EXPECT_EQ(prompter_.shown().back().caption, "WARNING");
        // The box is searched for the line instead of being compared whole, as it may hold more
        // text around it.
        EXPECT_NE(LastBox().find(c.line), std::string::npos) << LastBox();
        // The grid shows the drive as found; the file keeps its text until Save.
        EXPECT_EQ(Grid(*dlg), (std::vector<uint32_t>{3, 3, 3, 3}));
        dlg->reject();
        EXPECT_EQ(Read(path), before);
    }
}

TEST_F(ChannelCeTest, NoRestrictionShowsOnlyForL06BAndIsRemembered) {
    for (int show : {0, 1}) {
        for (int l06b : {0, 1}) {
            flags_.ShowNoRestriction = show;
            flags_.IntelL06B = l06b;
            auto dlg = Open(Config("FullProduction"), Reply(kAll));
            // The dialog itself is never shown, so isVisible() would be false in every case;
            // isVisibleTo asks whether the box would appear along with its dialog.
            EXPECT_EQ(dlg->control(D::IDC_NO_RESTRICTION)->isVisibleTo(dlg.get()),
                      show == 1 && l06b == 1)
                << show << l06b;
        }
    }
    // The loop ended with both flags at 1, so the box is on offer from here on.
    auto dlg = Open(Config("FullProduction"), Reply(kAll));
    EXPECT_FALSE(dlg->control<QCheckBox>(D::IDC_NO_RESTRICTION)->isChecked());
    dlg->control<QCheckBox>(D::IDC_NO_RESTRICTION)->click();
    // The click stores the choice at once, so it outlives the reject that follows and the next
    // dialog opens with it.
    EXPECT_EQ(g_NoRestriction, 1);
    dlg->reject();
    auto again = Open(Config("FullProduction"), Reply(kAll));
    EXPECT_TRUE(again->control<QCheckBox>(D::IDC_NO_RESTRICTION)->isChecked());
}

// The page's Set hands the dialog the scan's reply and the page's
// configuration; a Save reaches the page's words and survives its save.
TEST_F(ChannelCeTest, ThePagesSetButtonOpensTheDialogWithTheLastScan) {
    const uint32_t drive[4] = {0x0F, 0x0F, 0x0F, 0x0F};
    const std::vector<uint8_t> reply = Reply(drive);
    // Copies all 1024 bytes of the reply, so the global buffer must be at least that long.
    std::memcpy(g_ScanFlashIdReply, reply.data(), reply.size());
    g_ScanDeviceCount = 2;
    const std::string path = WithMasks("0", "0", "0", "0");
    auto page = MakeDialog();
    page->control<QPushButton>(pp::IDC_EDIT_CONFIG)->click();
    auto* adjust = page->control<QCheckBox>(pp::IDC_ADJ_CHANNEL_CE);
    // A click flips the box, so it is clicked only when off; the Set button then ends up enabled
    // whichever state the configuration stored.
    if (!adjust->isChecked()) adjust->click();
    auto* set = page->control<QPushButton>(pp::IDC_CHANNEL_CE_SET);
    ASSERT_TRUE(set->isEnabled());
    std::vector<uint32_t> opened;
    // Queued before the click because set->click() does not return until the modal dialog closes;
    // the timer fires inside that dialog's event loop. For the same reason the captured reference
    // to opened is still valid when the lambda runs.
    QTimer::singleShot(0, [&opened] {
        auto* dlg = dynamic_cast<D*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        opened = Grid(*dlg);
        SetRows(*dlg, {15, 15});  // CE 0 and 1 on every channel
        dlg->control<QPushButton>(ui::IDOK)->click();
    });
    set->click();
    EXPECT_EQ(opened, (std::vector<uint32_t>{0x0F, 0x0F, 0x0F, 0x0F}));
    EXPECT_EQ(Masks(path), (std::vector<std::string>{"3", "3", "3", "3"}));
    // The dialog writes to the file, and the page's own word must follow it.
    EXPECT_EQ(page->Page().Options().RestrictCH2CE, 3);

    // A page that still held the old zeros would write them over the dialog's masks here, which
    // the load below would show.
    page->control<QPushButton>(pp::IDC_SAVE_CONFIG)->click();
    ConfigOptions loaded;
    LoadConfigFile(path, loaded, flags_);
    EXPECT_EQ(loaded.RestrictCH0CE, 3);
    EXPECT_EQ(loaded.RestrictCH3CE, 3);
}

}  // namespace
}  // namespace pagetest
