// The rules by which the Parameter page's controls enable, check and fill
// one another, the serial-number range, the copy-test sliders and the
// 16-byte WWN.
#include <QApplication>
#include <QGridLayout>
#include <QLineEdit>

#include "tests/settings_ui/page_fixture.h"

namespace pagetest {
namespace {

// Drives the page object by control id, mostly with no widgets, and reads the effect back from the
// controls, from the option values and, after a save, from the configuration file. Keys and flags
// that a test needs at load are written before MakePage, because the page takes them in while it
// is built. Most tests then click Edit Config, since the editor starts locked, and click it again
// after a save, which locks it. Files, flags and message boxes belong to the fixture. The small
// readers use FindControl's result unchecked, so they need an id that the page has.
bool Enabled(const CParameterPage& p, int id) {
    return p.FindControl(id)->enabled;
}
bool Checked(const CParameterPage& p, int id) {
    return p.FindControl(id)->checked;
}
int Sel(const CParameterPage& p, int id) {
    return p.FindControl(id)->selection;
}
std::string Text(const CParameterPage& p, int id) {
    return p.FindControl(id)->text;
}
// Clicks only when the box is not yet in the wanted state, so the page's own click handler runs as
// it would for a user. A box that already stands right gets no click, and its handler does not
// run.
void Set(CParameterPage& p, int id, bool on) {
    if (Checked(p, id) != on) p.Click(id);
}

// Walks Pretest through three states: locked editor, unlocked with the box checked, unlocked with
// the box clear. A dependent control may open only when the editor is unlocked and Pretest is
// checked.
TEST_F(PageTest, PretestRuleEnablesItsControlsOnlyWhileChecked) {
    auto page = MakePage();
    for (int id : {pp::IDC_FORM_FACTOR, pp::IDC_RUN_2_PLANE, pp::IDC_PRETEST_OPTION}) {
        EXPECT_FALSE(Enabled(*page, id)) << id << ": locked editor";
    }
    page->Click(pp::IDC_EDIT_CONFIG);
    // The next click on Pretest has to clear it. A configuration loaded with the box clear would
    // turn the rest of the test round, so it stops here.
    ASSERT_TRUE(Checked(*page, pp::IDC_PRETEST));
    EXPECT_TRUE(Enabled(*page, pp::IDC_FORM_FACTOR));
    page->Click(pp::IDC_PRETEST);
    for (int id : {pp::IDC_FORM_FACTOR, pp::IDC_RUN_2_PLANE, pp::IDC_PRETEST_OPTION,
                   pp::IDC_EXTEND_ERASE, pp::IDC_ADJ_CHANNEL_CE}) {
        EXPECT_FALSE(Enabled(*page, id)) << id;
    }
    // Unlocking again with Pretest clear keeps them disabled.
    page->EnableConfigControls(0);
    // This locks and unlocks the controls directly, without the Edit Config button. An unlock that
    // simply opened everything would bring the form factor back although Pretest is clear.
    page->EnableConfigControls(1);
    EXPECT_FALSE(Enabled(*page, pp::IDC_FORM_FACTOR));
}

// Do RDT, Do LTS and the ISP type list drive one another in both directions: a box selects the RDT
// image at index 1, and selecting the normal image at index 0 clears the boxes. The steps build on
// one another, so their order matters.
TEST_F(PageTest, RdtLtsAndIspTypeRules) {
    auto page = MakePage();
    page->Click(pp::IDC_EDIT_CONFIG);
    // These three settings give a known start whatever the configuration holds: Download ISP on,
    // the normal image chosen, Standby off.
    Set(*page, pp::IDC_DOWNLOAD_ISP, true);
    page->SelectItem(pp::IDC_ISP_TYPE, 0);
    Set(*page, pp::IDC_STANDBY, false);
    page->Click(pp::IDC_DO_RDT);
    // The selection is an index, so the text is looked up in the list's items. The blank at the
    // end of the expected text belongs to the item and is compared too.
    EXPECT_EQ(page->FindControl(pp::IDC_ISP_TYPE)
                  ->items[static_cast<size_t>(Sel(*page, pp::IDC_ISP_TYPE))],
              "RDT - SelfTest7093.bin ");
    // Standby was cleared above, so a check found here can only come from the click on Do RDT.
    EXPECT_TRUE(Checked(*page, pp::IDC_STANDBY));
    EXPECT_TRUE(Enabled(*page, pp::IDC_RDT_SET));

    // Both boxes are on from here. Clearing RDT first leaves index 1 because LTS still holds it,
    // and clearing LTS as well brings the list back to index 0.
    page->Click(pp::IDC_DO_LTS);
    EXPECT_TRUE(Enabled(*page, pp::IDC_LTS_SETUP_TIME)) << "LTS times open with Do LTS";
    page->Click(pp::IDC_DO_RDT);
    EXPECT_EQ(Sel(*page, pp::IDC_ISP_TYPE), 1) << "LTS still wants the RDT image";
    page->Click(pp::IDC_DO_LTS);
    EXPECT_EQ(Sel(*page, pp::IDC_ISP_TYPE), 0);
    EXPECT_FALSE(Enabled(*page, pp::IDC_LTS_SETUP_TIME));

    // Choosing the normal image clears both.
    page->Click(pp::IDC_DO_RDT);
    page->SelectItem(pp::IDC_ISP_TYPE, 0);
    EXPECT_FALSE(Checked(*page, pp::IDC_DO_RDT));
    EXPECT_FALSE(Enabled(*page, pp::IDC_RDT_SET));

    // Without Download ISP the list and both boxes are off.
    page->Click(pp::IDC_DOWNLOAD_ISP);
    EXPECT_FALSE(Enabled(*page, pp::IDC_ISP_TYPE));
    EXPECT_FALSE(Enabled(*page, pp::IDC_DO_RDT));
    EXPECT_FALSE(Enabled(*page, pp::IDC_DO_LTS));
}

// No RAID ISP is accepted only when its two images are in the firmware folder, and it excludes
// Download ISP. The flag is set before the page is built.
TEST_F(PageTest, NoRaidIspNeedsItsImages) {
    flags_.ShowNoRAIDISP = 1;
    auto page = MakePage();
    page->Click(pp::IDC_EDIT_CONFIG);
    // No image has been written yet, so the click is turned down: the page reports it, takes the
    // check back and leaves Download ISP as it was.
    page->Click(pp::IDC_NO_RAID_ISP);
    EXPECT_EQ(LastBox(), "Please Check Package!\r\nThere is No RAID ISP bin in the package\r\n");
    EXPECT_FALSE(Checked(*page, pp::IDC_NO_RAID_ISP));
    EXPECT_TRUE(Checked(*page, pp::IDC_DOWNLOAD_ISP));

    // Both images are written before the second click. Two bytes of content are enough for the
    // click to be accepted.
    dir_.write("Firmware/7093/OriginalFW/ISP7093NR.bin", "nr");
    dir_.write("Firmware/7093/OriginalFW/PTEST7093NR.bin", "nr");
    page->Click(pp::IDC_NO_RAID_ISP);
    EXPECT_TRUE(Checked(*page, pp::IDC_NO_RAID_ISP));
    EXPECT_FALSE(Checked(*page, pp::IDC_DOWNLOAD_ISP));
    // Accepting the box also moves the type list to index 2, beside the normal image at 0 and the
    // RDT image at 1.
    EXPECT_EQ(Sel(*page, pp::IDC_ISP_TYPE), 2);
}

// The stored DISKSIZE means different things under different capacity modes, so each case writes
// the pair into the file, builds a page and reads which entry it shows.
TEST_F(PageTest, CapacityModesFillTheDiskSizeList) {
    struct Case {
        int capacity;
        // In mode 1 this is matched with an entry's item data: 6 finds "256GB". In mode 0 it is a
        // position: 3 is the fourth entry, "512GB". A value that matches nothing shows a default
        // instead of leaving the list without a selection.
        int32_t diskSize;
        const char* shown;
        // The manual capacity field is expected in the opposite state, so one of the two inputs is
        // open and the other closed in each case.
        bool listEnabled;
        const char* unit;
    };
    const Case cases[] = {
        {1, 6, "256GB", true, "sectors"},    // item data 6
        {1, 17, "24GB", true, "sectors"},    // item data 17, the list's first entry
        {1, 99, "60GB", true, "sectors"},    // outside the field: told, and its default 0 shown
        {0, 3, "512GB", true, "sectors"},    // index
        {0, 20, "Auto", true, "sectors"},    // index out of the list
        {4, 18, "1920GB", true, "sectors"},  // the longest list's last entry
        {2, 0, "Auto", false, "sectors"},    // manual sectors
        {3, 0, "Auto", false, "GB"},         // manual IDEMA
    };
    flags_.ENHPESSDCAPA = 1;  // the fifth mode's list entry
    for (const Case& c : cases) {
        // The keys go in before MakePage because the page reads them at load. A page kept from the
        // round before would still show the older pair.
        platform::WritePrivateProfileString("TEST", "CAPACITYTYPE",
                                            std::to_string(c.capacity).c_str(),
                                            Config("FullProduction").c_str());
        platform::WritePrivateProfileString("TEST", "DISKSIZE", std::to_string(c.diskSize).c_str(),
                                            Config("FullProduction").c_str());
        auto page = MakePage();
        page->Click(pp::IDC_EDIT_CONFIG);
        const PageControl& list = *page->FindControl(pp::IDC_DISK_SIZE);
        // The selection becomes an unsigned index in the next check. With nothing selected, -1
        // would turn into a huge index and read outside the items, so the test stops first.
        ASSERT_GE(list.selection, 0);
        EXPECT_EQ(list.items[static_cast<size_t>(list.selection)], c.shown)
            << c.capacity << "/" << c.diskSize;
        EXPECT_EQ(list.enabled, c.listEnabled);
        EXPECT_EQ(Enabled(*page, pp::IDC_MANUAL_CAP), !c.listEnabled);
        EXPECT_EQ(page->FindControl(pp::IDC_MANUAL_CAP_UNIT)->caption, c.unit);
    }
}

// One page serves the whole sequence, so each group of checks first puts its own boxes into a
// known state.
TEST_F(PageTest, SmallRulesBetweenControls) {
    auto page = MakePage();
    page->Click(pp::IDC_EDIT_CONFIG);
    // Zero padding of the thermal calibration fields, letters in upper case.
    flags_.ShowVARIZIzozavuCustomization = 1;
    // The text is typed and the field then left before it is read, because leaving is what
    // completes it. Field B is filled to four digits, "7" giving "0007", and field A to two, "a"
    // giving "0A" and an empty text "00".
    page->TypeText(pp::IDC_THRML_CLBRT_B, "7");
    page->LeaveField(pp::IDC_THRML_CLBRT_B);
    EXPECT_EQ(Text(*page, pp::IDC_THRML_CLBRT_B), "0007");
    page->TypeText(pp::IDC_THRML_CLBRT_A, "a");
    page->LeaveField(pp::IDC_THRML_CLBRT_A);
    EXPECT_EQ(Text(*page, pp::IDC_THRML_CLBRT_A), "0A");
    page->TypeText(pp::IDC_THRML_CLBRT_A, "");
    page->LeaveField(pp::IDC_THRML_CLBRT_A);
    EXPECT_EQ(Text(*page, pp::IDC_THRML_CLBRT_A), "00");

    // Fix and peak temperature exclude each other and name the field.
    Set(*page, pp::IDC_FIX_TEMPERATURE, false);
    Set(*page, pp::IDC_SET_PEAK_TEMP, true);
    EXPECT_EQ(page->FindControl(pp::IDC_TEMPERATURE_LABEL)->caption, "Peak Temperature");
    // Peak is on at this point, so the click must both check Fix and clear Peak. The second click
    // clears Fix without bringing Peak back, which is why the label ends at the neutral "Adjust
    // Temperature".
    page->Click(pp::IDC_FIX_TEMPERATURE);
    EXPECT_FALSE(Checked(*page, pp::IDC_SET_PEAK_TEMP));
    EXPECT_EQ(page->FindControl(pp::IDC_TEMPERATURE_LABEL)->caption, "Fix Temperature");
    page->Click(pp::IDC_FIX_TEMPERATURE);
    EXPECT_EQ(page->FindControl(pp::IDC_TEMPERATURE_LABEL)->caption, "Adjust Temperature");

    // The thermal stages follow their box.
    Set(*page, pp::IDC_THERMAL_THROTTLING, false);
    EXPECT_FALSE(Enabled(*page, pp::IDC_STAGE2));
    // The value the page reports must follow the box in both directions, 0 while it is clear and 1
    // once it is checked.
    EXPECT_EQ(page->ThermalThrottlingShown(), 0);
    page->Click(pp::IDC_THERMAL_THROTTLING);
    EXPECT_TRUE(Enabled(*page, pp::IDC_STAGE2));
    EXPECT_EQ(page->ThermalThrottlingShown(), 1);

    // A flash speed with item data 0 turns ODT off.
    page->SelectItem(pp::IDC_FLASH_SPEED, 0);
    EXPECT_FALSE(Checked(*page, pp::IDC_ODT_DIFF_CLOCK));
    EXPECT_FALSE(Enabled(*page, pp::IDC_ODT_DIFF_CLOCK));
    // Moving to the next speed checks the ODT box again without a click on it, so the list sets
    // the box both ways.
    page->SelectItem(pp::IDC_FLASH_SPEED, 1);
    EXPECT_TRUE(Checked(*page, pp::IDC_ODT_DIFF_CLOCK));

    // "Not support" warns when chosen.
    page->SelectItem(pp::IDC_OUTPUT_STRENGTH, 0);
    EXPECT_EQ(LastBox(), "Please selected Flash Output Strength!");
    // The caption is read from the last box shown, the same one that LastBox has just given the
    // text of.
    EXPECT_EQ(prompter_.shown().back().caption, "Warning!!");
}

// Switching the copy test off moves the sliders to zero, yet the stored numbers must outlive that
// and a save made meanwhile. The values 35 and 12 are followed through the captions, the file and
// the sliders.
TEST_F(PageTest, CopyTestSlidersShowZeroWhileOffAndKeepTheStoredValues) {
    platform::WritePrivateProfileString("TEST", "COPYCOMPARE", "1",
                                        Config("FullProduction").c_str());
    platform::WritePrivateProfileString("TEST", "COPYCOMPAREPERCENTAGE", "35",
                                        Config("FullProduction").c_str());
    platform::WritePrivateProfileString("TEST", "COPYCOMPAREPERCENTAGEMB", "12",
                                        Config("FullProduction").c_str());
    auto page = MakePage();
    // The stored 12 is shown as 120 MB, so one step of this slider stands for ten megabytes. Both
    // captions pad the number to four places, hence one blank before 120 and two before 35.
    EXPECT_EQ(page->FindControl(pp::IDC_COPY_SIZE_TEXT)->caption, " 120 MB");
    EXPECT_EQ(page->FindControl(pp::IDC_COPY_PERCENT_TEXT)->caption, "  35%");
    page->Click(pp::IDC_EDIT_CONFIG);
    page->Click(pp::IDC_COPY_TEST);
    EXPECT_EQ(page->FindControl(pp::IDC_COPY_PERCENT)->position, 0);
    EXPECT_FALSE(Enabled(*page, pp::IDC_COPY_SET));
    // The sliders stand at zero during this save. A save that took its numbers from them would
    // write 0 over the stored 35 and 12.
    page->Click(pp::IDC_SAVE_CONFIG);
    const Keys saved = ReadKeys(Config("FullProduction"));
    EXPECT_EQ(saved.at("[TEST] COPYCOMPARE"), "0");
    EXPECT_EQ(saved.at("[TEST] COPYCOMPAREPERCENTAGE"), "35");
    EXPECT_EQ(saved.at("[TEST] COPYCOMPAREPERCENTAGEMB"), "12");
    // The save locked the editor, so it has to be opened again before the box can be clicked.
    page->Click(pp::IDC_EDIT_CONFIG);
    page->Click(pp::IDC_COPY_TEST);
    // Position 12 comes back from the kept value, since the slider itself was at 0 just before.
    EXPECT_EQ(page->FindControl(pp::IDC_COPY_SIZE)->position, 12);
    // The two type boxes exclude each other: choosing type 1 clears type 0, and the save writes
    // the choice as COPYCOMPARETYPE 1.
    page->Click(pp::IDC_COPY_TYPE1);
    EXPECT_FALSE(Checked(*page, pp::IDC_COPY_TYPE0));
    page->Click(pp::IDC_SAVE_CONFIG);
    EXPECT_EQ(ReadKeys(Config("FullProduction")).at("[TEST] COPYCOMPARETYPE"), "1");
}

// Choosing a length fits the mask to it and carries the length into the other serial controls.
// Index 5 stands for 15 characters and index 0 for 10, so "VX##" with index 0 gains six more #
// signs.
TEST_F(PageTest, SerialLengthFitsTheMaskAndRebuildsTheRange) {
    auto page = MakePage();
    page->Click(pp::IDC_EDIT_CONFIG);
    struct Case {
        const char* mask;
        int lengthIndex;
        const char* fitted;
    };
    const Case cases[] = {
        {"AB##", 5, "AB#############"},                  // padded to 15
        {"ABCDEFGHIJKLMNOPQRST", 5, "ABCDEFGHIJKLMNO"},  // cut to 15
        {"VX##", 0, "VX########"},
    };
    for (const Case& c : cases) {
        page->TypeText(pp::IDC_SERIAL_MASK, c.mask);
        page->SelectItem(pp::IDC_SN_LEN, c.lengthIndex);
        EXPECT_EQ(Text(*page, pp::IDC_SERIAL_MASK), c.fitted) << c.mask;
        // The fitted mask's own length is the expectation for the label, the rule text, the typing
        // limit and the end serial. With "AB##" and index 5 they are "15", "15 Bytes", 15 and 15
        // characters.
        const size_t n = std::strlen(c.fitted);
        EXPECT_EQ(page->FindControl(pp::IDC_SERIAL_BEGIN_LABEL)->caption, std::to_string(n));
        EXPECT_EQ(page->FindControl(pp::IDC_SN_RULE)->items[0], std::to_string(n) + " Bytes");
        EXPECT_EQ(page->FindControl(pp::IDC_SERIAL_BEGIN)->limit, static_cast<int>(n));
        EXPECT_EQ(Text(*page, pp::IDC_SERIAL_END).size(), n);
    }
    // The end of the range fills with 9, or F with hexadecimal counters.
    page->TypeText(pp::IDC_SERIAL_MASK, "VX########");
    page->SelectItem(pp::IDC_SN_LEN, 0);
    // The first two characters are the fixed prefix VX. The remaining eight are counter places,
    // each filled with 9.
    EXPECT_EQ(Text(*page, pp::IDC_SERIAL_END).substr(2), "99999999");
}

// Counter positions without a digit take the fill: 0 at the beginning of the
// range, 9 at its end, or F with hexadecimal counters.
TEST_F(PageTest, TheRangeFillsTheCounterFromTheMask) {
    // Both stored serials hold the prefix and ten dashes. A dash is no digit, so none of the ten
    // counter places has a value to keep and each one takes the fill.
    for (const std::string key : {"SERIALBEGIN", "SERIALEND"}) {
        platform::WritePrivateProfileString("TEST", key.c_str(), "VX----------",
                                            Config("FullProduction").c_str());
    }
    // The flag is set before each page is built, since the filled serials are expected on the page
    // straight after its start. It changes the end from 9s to Fs and leaves the beginning at 0s.
    for (int sn16 : {0, 1}) {
        flags_.SN16 = sn16;
        auto page = MakePage();
        EXPECT_EQ(Text(*page, pp::IDC_SERIAL_BEGIN), "VX0000000000");
        EXPECT_EQ(Text(*page, pp::IDC_SERIAL_END), sn16 ? "VXFFFFFFFFFF" : "VX9999999999");
    }
    // An empty mask leaves the serials as they are.
    auto page = MakePage();
    page->Options().SERIALMASK[0] = '\0';
    // Two characters are far shorter than a full serial, so padding or a rebuilt counter would
    // show at once in the comparison.
    std::snprintf(page->Options().SERIALEND, sizeof page->Options().SERIALEND, "AB");
    page->ApplyAutoDateSerial();
    EXPECT_EQ(page->Options().SERIALEND, std::string("AB"));
}

// A mask typed to the serial length that differs from the stored one takes
// the three serial edits as they stand and rebuilds the range from them;
// a shorter mask, or the same mask again, leaves everything as it was.
TEST_F(PageTest, AFullMaskThatDiffersReadsTheSerialEditsAndRebuildsTheRange) {
    auto page = MakePage();
    const size_t n = static_cast<size_t>(page->Options().SerialLength);
    // The texts below are cut and padded with n - 2 and n - 1. These are unsigned, so a very small
    // length would wrap round to a huge count.
    ASSERT_GE(n, 10u);
    const std::string before = page->Options().SERIALBEGIN;
    // The edits as the operator left them; their own handlers do not run.
    auto put = [&](int id, const std::string& text) { page->Control(id).text = text; };
    // With a length of 12 this is QA and ten # signs. The prefix differs from the stored mask,
    // which is what makes the page rebuild the range.
    const std::string mask = "QA" + std::string(n - 2, '#');
    put(pp::IDC_SERIAL_BEGIN, "QA");
    put(pp::IDC_SERIAL_END, "QA");
    // One character is left off, so the mask does not reach the serial length and the handler must
    // not touch the stored serials yet.
    put(pp::IDC_SERIAL_MASK, mask.substr(0, n - 1));
    page->OnChangeSerialMask();
    EXPECT_EQ(page->Options().SERIALBEGIN, before) << "a mask still being typed";

    put(pp::IDC_SERIAL_MASK, mask);
    page->OnChangeSerialMask();
    EXPECT_EQ(page->Options().SERIALMASK, mask);
    EXPECT_EQ(page->Options().SERIALBEGIN, "QA" + std::string(n - 2, '0'));
    EXPECT_EQ(page->Options().SERIALEND, "QA" + std::string(n - 2, '9'));
    // The rebuilt range must also go back into the edits, which held just "QA" until now.
    // Otherwise the page would show something other than what it stores.
    EXPECT_EQ(Text(*page, pp::IDC_SERIAL_BEGIN), page->Options().SERIALBEGIN);
    EXPECT_EQ(Text(*page, pp::IDC_SERIAL_END), page->Options().SERIALEND);

    // The mask equals the stored one now, so the changed beginning must not be read in. QB stays
    // in the edit while the stored value keeps its QA prefix.
    put(pp::IDC_SERIAL_BEGIN, "QB");
    page->OnChangeSerialMask();
    EXPECT_EQ(page->Options().SERIALBEGIN, "QA" + std::string(n - 2, '0')) << "the same mask";

    // The edits are read as they stand, 20 characters at most.
    put(pp::IDC_SERIAL_MASK, "MMMMMMMMMMMMMMMMMMMMMMMM");
    put(pp::IDC_SERIAL_BEGIN, "B");
    put(pp::IDC_SERIAL_END, "E");
    // This step only reads: "B" and "E" arrive without padding, since the filling belongs to the
    // handler of the mask. The mask is longer than 20 characters and is cut there.
    page->ReadSerialEdits();
    EXPECT_EQ(page->Options().SERIALMASK, std::string(20, 'M'));
    EXPECT_EQ(page->Options().SERIALBEGIN, std::string("B"));
    EXPECT_EQ(page->Options().SERIALEND, std::string("E"));
}

// Two controls change places on the shown page: each sits in the other's
// frame, in the other's cell and at the other's place in that frame, and
// stays there when the page is laid out again.
TEST_F(PageTest, SwapControlPositionsPutsEachControlInTheOthersPlace) {
    // Frames, cells and pixel positions exist on real widgets only, so this test needs the dialog
    // and has to show it.
    auto dlg = MakeDialog();
    dlg->resize(1400, 900);
    dlg->show();
    // Qt carries out showing and layout through events. Without handling them here, the positions
    // read below could be from before the layout.
    QApplication::processEvents();
    QWidget* rdt = dlg->control(pp::IDC_RDT_SET);
    QWidget* copy = dlg->control(pp::IDC_COPY_SET);
    ASSERT_TRUE(rdt && copy);
    ASSERT_TRUE(rdt->isVisible() && copy->isVisible());
    QWidget* rdtFrame = rdt->parentWidget();
    QWidget* copyFrame = copy->parentWidget();
    // With a shared frame the parent check after the swap would pass even if no control had moved
    // to another frame.
    ASSERT_NE(rdtFrame, copyFrame);
    // The cell is the same at any window size, while the pixel position can be compared only
    // between two layouts of the same size.
    struct Place {
        int row = -1, column = -1;
        QPoint at;
    };
    auto placeOf = [](QWidget* w) {
        // The cast is unchecked and relies on the frames of these two controls being laid out by a
        // QGridLayout.
        auto* grid = static_cast<QGridLayout*>(w->parentWidget()->layout());
        Place place;
        int rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(w), &place.row, &place.column, &rows, &columns);
        place.at = w->pos();
        return place;
    };
    // Both places must be recorded before the swap, as they are the expectation for everything
    // after it.
    const Place rdtWas = placeOf(rdt), copyWas = placeOf(copy);

    dlg->SwapControlPositions(pp::IDC_RDT_SET, pp::IDC_COPY_SET);
    // The window goes to another size and back. That forces new layouts, which would undo a swap
    // that had moved the widgets without moving their layout cells.
    for (QSize size : {QSize(1400, 900), QSize(1300, 850), QSize(1400, 900)}) {
        dlg->resize(size);
        QApplication::processEvents();
        ASSERT_EQ(rdt->parentWidget(), copyFrame);
        ASSERT_EQ(copy->parentWidget(), rdtFrame);
        const Place rdtNow = placeOf(rdt), copyNow = placeOf(copy);
        EXPECT_EQ(rdtNow.row, copyWas.row);
        EXPECT_EQ(rdtNow.column, copyWas.column);
        EXPECT_EQ(copyNow.row, rdtWas.row);
        EXPECT_EQ(copyNow.column, rdtWas.column);
        // The recorded pixel positions belong to the starting size, so they are not compared at
        // 1300 by 850.
        if (size == QSize(1400, 900)) {
            EXPECT_EQ(rdtNow.at, copyWas.at);
            EXPECT_EQ(copyNow.at, rdtWas.at);
        }
        // Giving a Qt widget a new parent hides it. The swap therefore has to show it again
        // wherever the page's own state says that it is visible.
        EXPECT_EQ(rdt->isVisible(), dlg->Page().FindControl(pp::IDC_RDT_SET)->visible);
        EXPECT_EQ(copy->isVisible(), dlg->Page().FindControl(pp::IDC_COPY_SET)->visible);
    }
}

// The result tells whether the typed text calls for a rebuild. With "ABC" stored, "ABCB" adds a
// letter already held and gives 0, "ABCD" adds a new one and gives 1, and a shortened or emptied
// text gives 1.
TEST_F(PageTest, IsHexCharAddedTable) {
    auto page = MakePage();
    std::snprintf(page->Options().HEXCHAR, sizeof page->Options().HEXCHAR, "%s", "ABC");
    EXPECT_EQ(page->IsHexCharAdded("ABCB"), 0) << "a letter the set holds";
    EXPECT_EQ(page->IsHexCharAdded("ABCD"), 1);
    EXPECT_EQ(page->IsHexCharAdded("AB"), 1) << "deleting rebuilds";
    EXPECT_EQ(page->IsHexCharAdded(""), 1);
    // With an empty set no letter can be held already, so the very first one counts as added.
    page->Options().HEXCHAR[0] = '\0';
    EXPECT_EQ(page->IsHexCharAdded("A"), 1);
}

// Follows the 16 bytes from WWN.ini through the check box into memory, and into the configuration
// only when Save Config is clicked.
TEST_F(PageTest, Wwn16ReadsExactlySixteenPairsAndSavesTheBackupOnlyWithTheConfiguration) {
    auto page = MakePage();
    page->Click(pp::IDC_EDIT_CONFIG);
    struct Case {
        const char* wwn16;  // nullptr: no WWN.ini
        bool accepted;
    };
    // The order matters. The case without a file has to come first, since the later ones write
    // WWN.ini, and the accepted one comes last because its bytes are checked and saved after the
    // loop.
    const Case cases[] = {
        {nullptr, false},
        {"50,00,00,00,00,00,00,01,00,00,00,00,00,00", false},  // 14 tokens
        {"50,00,00,00,00,00,00,01,00,00,00,00,00,00,00,0G", false},
        {"50,00,00,00,00,00,00,01,00,00,00,00,00,00,AB,CD", true},
    };
    // The file's bytes are taken once before the loop, so a write by any round would show in that
    // round and in those after it.
    const std::string config = Read(Config("FullProduction"));
    for (const Case& c : cases) {
        if (c.wwn16) dir_.write("WWN.ini", std::string("[WWN]\r\nWWN16=") + c.wwn16 + "\r\n");
        // The box is cleared first so that the click is sure to turn it on, which is the action
        // under test.
        Set(*page, pp::IDC_WWN16, false);
        page->Click(pp::IDC_WWN16);
        // The loader is called directly as well, because a click gives no result to check. The
        // third text has sixteen tokens but is refused for the G, which is no hexadecimal digit.
        EXPECT_EQ(page->LoadWWN16(), c.accepted ? 1 : 0) << (c.wwn16 ? c.wwn16 : "no file");
        if (!c.accepted) {
            EXPECT_EQ(LastBox(), "Please Check the WWN.ini file!\n");
            EXPECT_EQ(page->Wwn16()[0], 0);
        }
        // WWN and WWN16 exclude each other, and WWN stays clear even when the file was refused.
        EXPECT_FALSE(Checked(*page, pp::IDC_WWN));
        EXPECT_EQ(Read(Config("FullProduction")), config) << "nothing is written by the box";
    }
    EXPECT_EQ(page->Wwn16()[0], 0x50);
    EXPECT_EQ(page->Wwn16()[15], 0xCD);
    page->Click(pp::IDC_SAVE_CONFIG);
    const Keys saved = ReadKeys(Config("FullProduction"));
    // The backup is the sixteen bytes as 32 hexadecimal digits without the commas: 50 comes first
    // and ABCD ends it.
    EXPECT_EQ(saved.at("[CID] WWN16StrBackup"), "5000000000000001000000000000ABCD");
    EXPECT_EQ(saved.at("[CID] WWN16"), "1");
    EXPECT_EQ(saved.at("[CID] WWN"), "0");
}

}  // namespace
}  // namespace pagetest

namespace pagetest {
namespace {

// The dialog link gets the values to edit and returns 1 to keep them or 0 to drop them. The first
// round cancels and the second confirms, so the cancelled round is checked against what was
// loaded.
TEST_F(PageTest, CopyCompareSetChangesTheValuesOnlyWhenConfirmed) {
    platform::WritePrivateProfileString("TEST", "COPYCOMPARE", "1",
                                        Config("FullProduction").c_str());
    auto page = MakePage();
    page->Click(pp::IDC_EDIT_CONFIG);
    const std::string order = page->Options().COPYCOMPAREPATTERNORDER;
    std::string pathSeen;
    for (int confirm : {0, 1}) {
        // The flag is captured by value because the page keeps this function beyond the loop
        // round, when a reference to the loop's variable would no longer be valid. The values are
        // changed before a cancel too, so the page has something to undo.
        page->Links().copyCompareDialog = [&, confirm](CopyCompareValues& v,
                                                       const std::string& path) {
            pathSeen = path;
            v.patternOrder = "432";
            v.failCount = 2;
            v.random = 1;
            v.lbaCount = 64;
            return confirm;
        };
        page->Click(pp::IDC_COPY_SET);
        EXPECT_EQ(pathSeen, page->ConfigPath());
        if (!confirm) {
            EXPECT_EQ(page->Options().COPYCOMPAREPATTERNORDER, order) << "cancelled: restored";
            EXPECT_NE(page->Options().COPYCOMPARELBACOUNT, 64);
        }
    }
    // The page holds the second, confirmed round here, and the save must bring its four values
    // into the file.
    page->Click(pp::IDC_SAVE_CONFIG);
    EXPECT_TRUE(prompter_.shown().empty()) << LastBox();
    const Keys saved = ReadKeys(Config("FullProduction"));
    EXPECT_EQ(saved.at("[TEST] COPYCOMPAREPATTERNORDER"), "432");
    EXPECT_EQ(saved.at("[TEST] COPYCOMPAREFAILCOUNT"), "2");
    EXPECT_EQ(saved.at("[TEST] COPYCOMPARERANDOM"), "1");
    EXPECT_EQ(saved.at("[TEST] COPYCOMPARELBACOUNT"), "64");
}

// The start-up keeps what the load read of DOWNLOADSPI and DownloadNoRaidISP,
// so a save right after start-up writes them back unchanged.
TEST_F(PageTest, StartUpKeepsTheLoadedSpiAndNoRaidWords) {
    flags_.ShowDownloadSPI = 1;
    flags_.ShowNoRAIDISP = 1;
    platform::WritePrivateProfileString("TEST", "DOWNLOADSPI", "1",
                                        Config("FullProduction").c_str());
    platform::WritePrivateProfileString("TEST", "DownloadNoRaidISP", "1",
                                        Config("FullProduction").c_str());
    // No RAID ISP and Download ISP exclude each other on the page, so the file is given a pair
    // that fits together.
    platform::WritePrivateProfileString("TEST", "DOWNLOADISP", "0",
                                        Config("FullProduction").c_str());
    auto page = MakePage();
    // Read straight after the start and before any click, so a start-up step that reset the words
    // would show here and not be mistaken for an effect of the save.
    EXPECT_EQ(page->Options().DOWNLOADSPI, 1);
    EXPECT_EQ(page->Options().DownloadNoRaidISP, 1);
    EXPECT_TRUE(Checked(*page, pp::IDC_DOWNLOAD_SPI));
    page->Click(pp::IDC_EDIT_CONFIG);
    page->Click(pp::IDC_SAVE_CONFIG);
    const Keys saved = ReadKeys(Config("FullProduction"));
    EXPECT_EQ(saved.at("[TEST] DOWNLOADSPI"), "1");
    EXPECT_EQ(saved.at("[TEST] DownloadNoRaidISP"), "1");
}

}  // namespace
}  // namespace pagetest
