// Every key the Parameter page writes, walked through the page's own controls
// and its own Save: at both ends of the key's field, saved and loaded again
// without a word; an untouched save leaves the file's bytes as they were; and
// from a stored value the load refuses, an untouched save keeps it while a
// control the person works writes the person's choice. The keys come from the
// page's binding tables and their fields from the key table, so a key added
// there is walked without a line of its own.
#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "settings/config_writes.h"
#include "settings/parameter_page_internal.h"
#include "tests/settings/settings_support.h"
#include "tests/settings_ui/field_walk.h"
#include "tests/settings_ui/page_fixture.h"

namespace pagetest {
namespace {

using namespace parameter_page_detail;

// A control of the page and the key it shows.
struct Walked {
    int id;
    const keys::Field* field;
    bool bound;  // the binding table's: the key holds what the control shows
};

// Where the page's own save checks take less than the key's field (their
// messages are the page's): the ends a walk chooses instead.
struct PageRange {
    int id;
    const char* low;
    const char* high;
};
constexpr PageRange kPageRanges[] = {
    {pp::IDC_OUTPUT_STRENGTH, "1", nullptr},  // "Please selected Flash Output Strength!"
    {pp::IDC_STAGE1, "20", "100"},            // Stage1/Stage2 20~100, Stage3 20~120,
    {pp::IDC_STAGE2, "20", "100"},            // in rising order
    {pp::IDC_STAGE3, "20", "120"},
    {pp::IDC_MANUAL_CAP, "1", nullptr},  // "Manual Disk Size, it must > 0 !!"
};

// Controls no pass of the walk can reach, each with why.
const std::set<int> kNotWalked = {
    pp::IDC_ASYNC_MODE,  // no setting shows it
};

class PageWalkTest : public PageTest {
  protected:
    void SetUp() override {
        PageTest::SetUp();
        flags_ = settingstest::AllGatesOpen();
        flags_.ShowBarcodePSIDMSID = 0;
        flags_.ShowForceDramECC = 1;
        flags_.ShowSSCRange = 1;
        flags_.ShowManualFlashDriving = 1;
        config_ = Config("FullProduction");
        // "No RAID ISP" wants its images in the package.
        dir_.write("Firmware/7093/OriginalFW/ISP7093NR.bin", "NR");
        dir_.write("Firmware/7093/OriginalFW/PTEST7093NR.bin", "NR");
        // "WWN 16byte" reads its table when checked.
        dir_.write("WWN.ini", "[WWN]\r\nWWN16=50,00,00,00,00,00,00,01,00,00,00,00,00,00,AB,CD\r\n");
        // The boxes that enable other controls, on: the walk reaches them all.
        platform::ini::Update(config_, [](platform::ini::IniFile& file) {
            for (const auto& [section, key] :
                 std::vector<std::pair<const char*, const char*>>{{"TEST", "PRETEST"},
                                                                  {"TEST", "COPYCOMPARE"},
                                                                  {"TEST", "QC"},
                                                                  {"TEST", "AUTODATEMASK"},
                                                                  {"TEST", "ManualFlashDriving"},
                                                                  {"TEST", "AdjustChannelCE"},
                                                                  {"TEST", "EnProgramMTP"},
                                                                  {"CID", "ENEARLYMOVERETIRE"},
                                                                  {"CID", "DoLTS"},
                                                                  {"CID", "EnThermalThrottling"},
                                                                  {"CID", "WWN"}}) {
                file.Set(section, key, "1");
            }
        });
        for (const Binding& b : Bindings()) {
            if (!GateOpen(b.gate, flags_)) continue;
            const ConfigKey* row = FindKey(b.section, b.key);
            ASSERT_NE(row, nullptr) << b.section << " " << b.key;
            walked_.push_back({b.id, row->field, true});
        }
        for (const HandBinding& b : HandBindings()) {
            walked_.push_back({b.id, &keys::FieldOf(b.key), false});
        }
    }

    std::unique_ptr<CParameterPage> Unlocked() {
        auto page = MakePage();
        page->Click(pp::IDC_EDIT_CONFIG);
        return page;
    }

    // Works every control of the walk to the low or high end of what its key
    // (and the page's own check) takes; returns the ids it could work. A
    // control another one enables is reached by the next sweep.
    std::set<int> WorkAll(CParameterPage& page, bool high) {
        std::set<int> worked;
        for (int sweep = 0; sweep < 3; ++sweep) {
            const size_t before = worked.size();
            Sweep(page, high, worked);
            if (worked.size() == before) break;
        }
        return worked;
    }

    void Sweep(CParameterPage& page, bool high, std::set<int>& worked) {
        for (const Walked& w : walked_) {
            if (worked.count(w.id)) continue;
            const PageControl& c = page.Control(w.id);
            if (!c.enabled || !c.visible) continue;
            const PageRange* range = nullptr;
            for (const PageRange& r : kPageRanges) {
                if (r.id == w.id) range = &r;
            }
            const char* own = range ? (high ? range->high : range->low) : nullptr;
            switch (c.kind) {
                case K::kCheck:
                    // Already at the end: the person clicks it off and on again.
                    if (c.checked == high) page.Click(w.id);
                    page.Click(w.id);
                    break;
                case K::kRadio:
                    // The second of a pair in the high pass, the first in the low.
                    if ((w.id == pp::IDC_COPY_TYPE1) == high) page.Click(w.id);
                    break;
                case K::kList: {
                    const int last = static_cast<int>(c.items.size()) - 1;
                    int index = high ? last : 0;
                    if (w.bound && w.field->number()) {
                        index = high ? std::min<int64_t>(last, w.field->shape.high)
                                     : std::max<int64_t>(0, w.field->shape.low);
                    }
                    if (own) index = std::stoi(own);
                    page.SelectItem(w.id, index);
                    break;
                }
                case K::kEdit:
                    page.TypeText(w.id, own ? own : LimitText(*w.field, high, c.limit));
                    break;
                case K::kSlider:
                    page.MoveSlider(w.id, high ? c.rangeMax : 0);
                    break;
                default:
                    continue;
            }
            worked.insert(w.id);
        }
    }

    // Each bound key of a worked control as the file holds it against what
    // the control shows.
    void ExpectTheFileHoldsWhatTheControlsShow(const CParameterPage& page,
                                               const std::set<int>& worked) {
        for (const Walked& w : walked_) {
            if (!w.bound || !worked.count(w.id)) continue;
            const PageControl* c = page.FindControl(w.id);
            std::string shown;
            if (c->kind == K::kCheck) {
                shown = c->checked ? "1" : "0";
            } else if (c->kind == K::kList) {
                if (c->selection < 0) continue;
                shown = std::to_string(c->selection);
            } else {
                shown = c->text;
            }
            const std::string stored = Stored(config_, *w.field);
            EXPECT_TRUE(keys::SameValue(*w.field, stored, shown))
                << w.field->section << " " << w.field->key << ": the file holds " << stored
                << ", the control shows " << shown;
        }
    }

    void ExpectLoadsWithoutAWord() {
        ConfigOptions loaded;
        for (const ConfigProblem& p : LoadConfigFile(config_, loaded, flags_)) {
            ADD_FAILURE() << p.Text();
        }
    }

    // Opens the page, unlocks it and saves without touching a control.
    void UntouchedSaveKeepsEveryByte() {
        const std::string before = Read(config_);
        const size_t boxes = prompter_.shown().size();
        auto page = Unlocked();
        page->Click(pp::IDC_SAVE_CONFIG);
        EXPECT_EQ(page->ConfigSaved(), 1) << LastBox();
        // The only box an untouched save may bring is the load's own.
        EXPECT_LE(prompter_.shown().size(), boxes + 1) << LastBox();
        EXPECT_EQ(Read(config_), before);
    }

    std::string config_;
    std::vector<Walked> walked_;
};

TEST_F(PageWalkTest, EveryKeyAtBothEndsSavesLoadsAndAnUntouchedSaveKeepsItsBytes) {
    std::set<int> worked;
    for (const bool high : {false, true}) {
        SCOPED_TRACE(high ? "high ends" : "low ends");
        const size_t boxes = prompter_.shown().size();
        auto page = Unlocked();
        const std::set<int> now = WorkAll(*page, high);
        worked.insert(now.begin(), now.end());
        page->Click(pp::IDC_SAVE_CONFIG);
        ASSERT_EQ(prompter_.shown().size(), boxes) << LastBox();
        ASSERT_EQ(page->ConfigSaved(), 1);
        ExpectTheFileHoldsWhatTheControlsShow(*page, now);
        page.reset();
        ExpectLoadsWithoutAWord();
        ASSERT_EQ(prompter_.shown().size(), boxes) << LastBox();
        UntouchedSaveKeepsEveryByte();
        ASSERT_EQ(prompter_.shown().size(), boxes) << LastBox();
    }
    auto page = MakePage();
    for (const Walked& w : walked_) {
        if (worked.count(w.id) || kNotWalked.count(w.id)) continue;
        if (page->Control(w.id).kind == K::kButton) continue;
        ADD_FAILURE() << w.field->section << " " << w.field->key << " (control " << w.id
                      << ") was never reached";
    }
}

TEST_F(PageWalkTest, StoredRefusedValuesStayUntilTheirControlIsWorked) {
    std::set<const keys::Field*> refusedFields;
    for (const Walked& w : walked_) {
        if (w.bound && !kNotWalked.count(w.id)) refusedFields.insert(w.field);
    }
    ASSERT_EQ(platform::ini::Update(config_,
                                    [&](platform::ini::IniFile& file) {
                                        for (const keys::Field* f : refusedFields) {
                                            file.Set(f->section, f->key, RefusedText(*f));
                                        }
                                    }),
              1);
    {
        ConfigOptions loaded;
        EXPECT_GE(LoadConfigFile(config_, loaded, flags_).size(), refusedFields.size());
    }
    UntouchedSaveKeepsEveryByte();
    ASSERT_EQ(prompter_.shown().size(), 1u) << "the load's box only: " << LastBox();

    auto page = Unlocked();
    const std::set<int> worked = WorkAll(*page, true);
    page->Click(pp::IDC_SAVE_CONFIG);
    ASSERT_EQ(prompter_.shown().size(), 2u) << LastBox();
    EXPECT_EQ(page->ConfigSaved(), 1);
    ExpectTheFileHoldsWhatTheControlsShow(*page, worked);
    page.reset();
    ExpectLoadsWithoutAWord();
}

}  // namespace
}  // namespace pagetest
