// The values between the configuration and the controls: the keyed controls
// filled and read back, the flash selection, and the serial-number, copy-test
// and WWN fields.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "devio/shared_helpers.h"
#include "devio/wwn_table.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "settings/copy_compare_dlg.h"
#include "settings/parameter_page.h"
#include "settings/parameter_page_internal.h"
#include "ui/prompter.h"

using namespace parameter_page_detail;

// --- Flash selection -----------------------------------------------------------

void CParameterPage::OnButtonManual() {
    // The check stands before the first change, so a refused click leaves the buttons, the list
    // and the chosen flash as they were.
    if (RefuseWhileRunning()) return;
    // Both buttons are off while the list is being made, so neither listing can be started from
    // the page until this one has finished and its result is taken over.
    Enable(pp::IDC_FLASH_AUTO, false);
    Enable(pp::IDC_FLASH_MANUAL, false);
    flash_.ListManual(flags_);
    // ListManual changes only the entries held in flash_. This call notices that the control no
    // longer matches them, refills it and takes over the selected flash.
    OnSelchangeFlashList();
    Enable(pp::IDC_FLASH_AUTO, true);
    Enable(pp::IDC_FLASH_MANUAL, true);
}

void CParameterPage::OnButtonAuto() {
    if (RefuseWhileRunning()) return;
    Enable(pp::IDC_FLASH_AUTO, false);
    Enable(pp::IDC_FLASH_MANUAL, false);
    // The count is kept until the end, because the list may drop down only after
    // OnSelchangeFlashList has put the new entries in it.
    const int found = flash_.ListAuto(g_DriveFlashId, flags_);
    OnSelchangeFlashList();
    Enable(pp::IDC_FLASH_AUTO, true);
    Enable(pp::IDC_FLASH_MANUAL, true);
    // The flashes found wait for the operator's choice.
    if (found > 0) ShowDropDown(pp::IDC_FLASH_LIST);
}

void CParameterPage::ShowDropDown(int id) {
    // A counter and not a flag: the dialog compares it with the last count it has shown. Several
    // notices for one request therefore open the list once, while a second request, say from 1 to
    // 2, opens it again.
    ++Control(id).dropDowns;
    Notify(id);
}

void CParameterPage::OnSelchangeFlashList() {
    // Lists refilled by Manual and Auto arrive here with the database's own
    // selection; a user's choice arrives with the list's.
    PageControl& list = Control(pp::IDC_FLASH_LIST);
    // The sizes are compared first, because std::equal reads as many flash entries as the list has
    // items. With 3 items shown and 5 entries in flash_ the list counts as refilled; with equal
    // names in equal order it is the user's choice that counts.
    const bool refilled =
        list.items.size() != flash_.Entries().size() ||
        !std::equal(list.items.begin(), list.items.end(), flash_.Entries().begin(),
                    [](const std::string& a, const FlashListEntry& b) { return a == b.name; });
    int position = refilled ? flash_.Selected() : list.selection;
    if (refilled) {
        ResetContent(pp::IDC_FLASH_LIST);
        for (const FlashListEntry& e : flash_.Entries())
            AddString(pp::IDC_FLASH_LIST, e.name, e.keyIndex);
    }
    // Set and then read back, so that TakeSelectedFlash gets the position the list really holds.
    SetSel(pp::IDC_FLASH_LIST, position);
    position = GetSel(pp::IDC_FLASH_LIST);
    TakeSelectedFlash(position);
    FillOutputStrengthList();
}

void CParameterPage::TakeSelectedFlash(int position) {
    // Cleared before anything else: without a choice, or when SelectFlash fails, no data of the
    // flash chosen before may remain, since ControlsToWords reads the flash id from record_.
    record_ = FlashDBRecord{};
    flashDbInfo_.clear();
    if (position < 0) return;
    if (flash_.SelectFlash(position, flags_, false)) {
        record_ = flash_.Record();
        flashDbInfo_ = flash_.FlashDBInfo();
    }
}

void CParameterPage::ApplyConfigToControls() {
    using namespace pp;
    // Goes through the binding table and copies each configuration word to its control. intWord
    // points to a member of ConfigOptions, so one loop serves all the bound keys. A binding with a
    // closed gate or an unknown key is skipped, and its control keeps what it shows.
    for (const Binding& b : Bindings()) {
        if (!GateOpen(b.gate, flags_)) continue;
        const ConfigKey* row = FindKey(b.section, b.key);
        if (!row) continue;
        const PageControl& c = Control(b.id);
        if (c.kind == K::kCheck) {
            SetCheck(b.id, options_.*row->intWord != 0);
        } else if (c.kind == K::kList) {
            // For a list the stored word is the position of the chosen entry, not its text.
            SetSel(b.id, options_.*row->intWord);
        } else if (IsIntegerEncoding(row->encoding)) {
            SetText(b.id, std::to_string(options_.*row->intWord));
        } else {
            SetText(b.id, row->textWord(options_));
        }
        if (b.id == IDC_CAPACITY) FillDiskSizeList();
        // OnSelchangeSNLen reads the rule, the length and the mask back from the controls and
        // writes them to options_. Their bindings must therefore come before this one in the
        // table; otherwise old control values would replace the words just loaded.
        if (b.id == IDC_HEX_CHAR) OnSelchangeSNLen();
    }
    if (options_.COPYCOMPARETYPE != 0) {
        SetCheck(IDC_COPY_TYPE1, true);
    } else {
        SetCheck(IDC_COPY_TYPE0, true);
    }
    SetPos(IDC_COPY_PERCENT, options_.COPYCOMPAREPERCENTAGE);
    SetPos(IDC_COPY_SIZE, options_.COPYCOMPAREPERCENTAGEMB);
    if (options_.COPYCOMPARE == 0) {
        Enable(IDC_COPY_SET, false);
        Enable(IDC_COPY_PERCENT, false);
        Enable(IDC_COPY_SIZE, false);
    }
    SetSel(IDC_FLASH_SPEED, options_.FlashSpeedIndex);
    SetSel(IDC_OUTPUT_STRENGTH, options_.OutputDriveStrength);
}

int CParameterPage::ReadControlsToOptions(ConfigOptions& o) {
    // The values are checked only when all fields could be read, because && stops at a 0 from
    // ControlsToWords. That call reports an unreadable number itself, as tell is true here.
    return ControlsToWords(o, true) && CheckConfigValues(o);
}

// The way back from ApplyConfigToControls, over the same table and gates. It returns 0 at the
// first integer field that cannot be read; the words before it are already written by then, so o
// must not be used after a 0. With tell false it gives up without a message.
int CParameterPage::ControlsToWords(ConfigOptions& o, bool tell) {
    using namespace pp;
    for (const Binding& b : Bindings()) {
        if (!GateOpen(b.gate, flags_)) continue;
        const ConfigKey* row = FindKey(b.section, b.key);
        if (!row) continue;
        const PageControl& c = Control(b.id);
        if (c.kind == K::kCheck) {
            o.*row->intWord = c.checked ? 1 : 0;
        } else if (c.kind == K::kList) {
            // A list without a choice keeps the word it had.
            if (c.selection >= 0) o.*row->intWord = c.selection;
        } else if (IsIntegerEncoding(row->encoding)) {
            // A typed number is taken whole or not at all: "12abc" is not 12
            // and "abc" is not 0. Its range is checked below and by the save.
            std::string_view typed = c.text;
            // from_chars does not skip blanks, so they are trimmed here: " 40 " is read as 40.
            while (!typed.empty() && (typed.front() == ' ' || typed.front() == '\t'))
                typed.remove_prefix(1);
            while (!typed.empty() && (typed.back() == ' ' || typed.back() == '\t'))
                typed.remove_suffix(1);
            int32_t value = 0;
            const auto [end, error] =
                std::from_chars(typed.data(), typed.data() + typed.size(), value);
            // Refuses three cases: nothing typed, a number that does not fit into 32 bits, such as
            // 99999999999, and characters left over after the digits. A minus sign is accepted, a
            // leading plus is not.
            if (typed.empty() || error != std::errc() || end != typed.data() + typed.size()) {
                if (!tell) return 0;
                const std::string why = row->field->Refusal(typed);
                ui::MessageBox(
                    std::string("[") + row->section + "] " + row->key + ": " +
                        (why.empty() ? "\"" + std::string(typed) + "\" is not a number" : why),
                    "ERROR", ui::MB_ICONERROR);
                return 0;
            }
            o.*row->intWord = value;
        } else {
            // room counts the characters without the terminator, which is written after them, so
            // the target needs room + 1 bytes. A longer text is cut: with a room of 8, ten typed
            // characters keep their first eight.
            const size_t room =
                row->encoding == ConfigEncoding::kSerial ? kSerialBufferSize - 1 : row->textLength;
            char* out = row->textWord(o);
            const std::string text = c.text.substr(0, room);
            std::memcpy(out, text.data(), text.size());
            out[text.size()] = '\0';
        }
    }
    // SNLEN is a list position, not a length: 0 stands for kMinSerialLength characters. It is
    // clamped before SerialLength is derived from it, so the length stays between kMinSerialLength
    // and kMaxSerialLength.
    o.SNLEN = std::clamp(o.SNLEN, 0, kMaxSerialLength - kMinSerialLength);
    o.SerialLength = o.SNLEN + kMinSerialLength;
    for (char* serial : {o.SERIALBEGIN, o.SERIALEND, o.SERIALMASK}) {
        // Cuts the three serials to the chosen length. If SerialLength is 16, a text of 20
        // characters ends after 16; one of 10 gets its terminator where it already is and does not
        // change.
        serial[std::min<size_t>(std::strlen(serial), static_cast<size_t>(o.SerialLength))] = '\0';
    }
    // Only the first radio button is asked; any other state counts as type 1.
    o.COPYCOMPARETYPE = IsChecked(IDC_COPY_TYPE0) ? 0 : 1;
    // Unchecked, the sliders show 0 while the words keep the stored values.
    if (IsChecked(IDC_COPY_TEST)) {
        o.COPYCOMPAREPERCENTAGE = GetPos(IDC_COPY_PERCENT);
        o.COPYCOMPAREPERCENTAGEMB = GetPos(IDC_COPY_SIZE);
    }
    const int diskSize = GetSel(IDC_DISK_SIZE);
    if (diskSize >= 0) {
        // For capacity type 1 the word is the number stored with the entry, otherwise the entry's
        // position. At position 2 with 240 as item data, DISKSIZE becomes 240 or 2, while
        // DiskSizeListIndex is 2 in both cases. Without a choice both words stay as they were.
        o.DISKSIZE = o.CAPACITYTYPE == 1 ? ItemData(IDC_DISK_SIZE, diskSize) : diskSize;
        o.DiskSizeListIndex = diskSize;
    }
    const int speed = GetSel(IDC_FLASH_SPEED);
    if (speed >= 0) {
        o.FlashSpeedIndex = speed;
        o.FlashDDRSpeed = ItemData(IDC_FLASH_SPEED, speed);
    }
    const int strength = GetSel(IDC_OUTPUT_STRENGTH);
    o.OutputStrengthItemData = ItemData(IDC_OUTPUT_STRENGTH, strength);
    // The first byte of the selected flash's id decides whether the strength counts: 0x2C, 0x89
    // and 0xB5 pass its item data on, any other value gives 0. record_ must therefore belong to
    // the flash now selected in the list.
    const uint8_t maker = record_.FlashId()[0];
    o.ODS_VALUE = maker == 0x2C || maker == 0x89 || maker == 0xB5 ? o.OutputStrengthItemData : 0;
    return 1;
}

// --- Serial number, copy test and WWN fields -------------------------------------

void CParameterPage::OnSelchangeSNLen() {
    using namespace pp;
    // The rule is read before its list is emptied below, since the selection is put back from it
    // afterwards.
    const int rule = GetSel(IDC_SN_RULE);
    const int length = GetSel(IDC_SN_LEN);
    if (length < 0) return;
    options_.SNRULE = rule;
    options_.SNLEN = length;
    options_.SerialLength = length + kMinSerialLength;
    const int n = options_.SerialLength;
    // The first entry names the current length, for example "16 Bytes", so the list has to be
    // built anew for each length.
    ResetContent(IDC_SN_RULE);
    for (const std::string& s : {Format("%d Bytes", n), std::string("No Increase"),
                                 std::string("Keep SN"), std::string("Random SN")}) {
        AddString(IDC_SN_RULE, s);
    }
    SetSel(IDC_SN_RULE, options_.SNRULE);
    // The limit stops the user from typing more characters than a serial number of this length
    // has.
    for (int id : {IDC_SERIAL_BEGIN, IDC_SERIAL_END, IDC_SERIAL_MASK, IDC_HEX_CHAR})
        SetLimit(id, n);
    for (int id : {IDC_SERIAL_BEGIN_LABEL, IDC_SERIAL_END_LABEL, IDC_SERIAL_MASK_LABEL}) {
        Control(id).caption = std::to_string(n);
        Notify(id);
    }
    std::string mask = GetText(IDC_SERIAL_MASK, 20);
    // The mask is brought to exactly n characters, because OnChangeSerialMask takes no other
    // length. For n = 16, a mask of 14 characters gets two '#' at its end; one of 18 loses its
    // last two.
    if (mask.size() < static_cast<size_t>(n))
        mask.append(static_cast<size_t>(n) - mask.size(), '#');
    mask.resize(static_cast<size_t>(n));
    // Stored before the edit is set, so that OnChangeSerialMask, when it sees this same text,
    // finds no difference and returns.
    std::snprintf(options_.SERIALMASK, sizeof options_.SERIALMASK, "%s", mask.c_str());
    SetText(IDC_SERIAL_MASK, mask);
    ApplyAutoDateSerial();
}

// Rebuilds the first and last serial number from the words in options_ alone; callers must read
// changed controls into them beforehand. Without a mask nothing is built and both ends stay as
// they are.
void CParameterPage::ApplyAutoDateSerial() {
    ConfigOptions& o = options_;
    if (o.SERIALMASK[0] == '\0') return;
    const int hex = flags_.SN16 ? 1 : 0;
    // strnlen stops at the end of the array, even if the text fills it without a terminator.
    const int letters = static_cast<int>(strnlen(o.HEXCHAR, sizeof o.HEXCHAR));
    FormatSerialNumber(o.SERIALBEGIN, sizeof o.SERIALBEGIN, o.SERIALMASK, o.SerialLength,
                       o.STARTMASKCHAR, o.ENDMASKCHAR, o.AUTODATEMASK, hex, '0', letters,
                       o.HEXCHAR);
    SetText(pp::IDC_SERIAL_BEGIN, o.SERIALBEGIN);
    SetText(pp::IDC_SERIAL_MASK, o.SERIALMASK);
    // The same call as for the first serial number, apart from the target and the digit: '0' for
    // the beginning, and 'F' (with SN16) or '9' for the end.
    FormatSerialNumber(o.SERIALEND, sizeof o.SERIALEND, o.SERIALMASK, o.SerialLength,
                       o.STARTMASKCHAR, o.ENDMASKCHAR, o.AUTODATEMASK, hex, hex ? 'F' : '9',
                       letters, o.HEXCHAR);
    SetText(pp::IDC_SERIAL_END, o.SERIALEND);
}

void CParameterPage::OnCheckAutoDateMask() {
    using namespace pp;
    // The tick alone is not enough; while the editor is locked, these fields stay disabled.
    const bool on = IsChecked(IDC_AUTO_DATE_MASK) && editorUnlocked_ != 0;
    for (int id : {IDC_HEX_CHAR, IDC_MASK_START, IDC_MASK_END, IDC_AUTO_DATE_ADJUST})
        Enable(id, on);
    // Also needed when the mask is switched off: AUTODATEMASK then becomes 0, and the range is
    // rebuilt with that value.
    ReadAutoDateControls();
    ApplyAutoDateSerial();
}

void CParameterPage::ReadAutoDateControls() {
    using namespace pp;
    // The change handlers compare the edits with these words. Updating them here is what makes the
    // next call with the same text count as no change.
    options_.AUTODATEMASK = IsChecked(IDC_AUTO_DATE_MASK) ? 1 : 0;
    options_.AUTODATEADJUST = IsChecked(IDC_AUTO_DATE_ADJUST) ? 1 : 0;
    std::snprintf(options_.HEXCHAR, sizeof options_.HEXCHAR, "%s",
                  GetText(IDC_HEX_CHAR, 20).c_str());
    options_.STARTMASKCHAR = Decimal(GetText(IDC_MASK_START, 2));
    options_.ENDMASKCHAR = Decimal(GetText(IDC_MASK_END, 2));
}

// The auto-date fields count only while the mask is on and both positions
// hold text; then a change that matters rebuilds the range.
void CParameterPage::RebuildRangeWhen(bool changed) {
    using namespace pp;
    // Changing position 5 to 12 passes through an empty field, "1" and "12". The empty step keeps
    // the range; "1" and "12" each differ from the stored word and rebuild it.
    if (!IsChecked(IDC_AUTO_DATE_MASK) || GetText(IDC_MASK_START).empty() ||
        GetText(IDC_MASK_END).empty() || !changed) {
        return;
    }
    ReadAutoDateControls();
    ApplyAutoDateSerial();
}

void CParameterPage::OnChangeMaskStartPos() {
    RebuildRangeWhen(Decimal(GetText(pp::IDC_MASK_START, 2)) != options_.STARTMASKCHAR);
}

void CParameterPage::OnChangeMaskEndPos() {
    RebuildRangeWhen(Decimal(GetText(pp::IDC_MASK_END, 2)) != options_.ENDMASKCHAR);
}

void CParameterPage::OnChangeHexChar() {
    RebuildRangeWhen(IsHexCharAdded(GetText(pp::IDC_HEX_CHAR, 20)) != 0);
}

int CParameterPage::IsHexCharAdded(const std::string& newText) const {
    const std::string current = options_.HEXCHAR;
    // An empty text on either side, or one that has not grown, counts as a change. In a longer
    // text only the last character is looked at: from "AB", "ABC" gives 1 and "ABA" gives 0,
    // because A is already there.
    if (current.empty() || newText.empty() || newText.size() <= current.size()) return 1;
    return current.find(newText.back()) != std::string::npos ? 0 : 1;
}

void CParameterPage::ReadSerialEdits() {
    using namespace pp;
    // snprintf cuts at the size of the array and always ends the text. The "%s" keeps a percent
    // sign in the typed text from being read as a format.
    std::snprintf(options_.SERIALMASK, sizeof options_.SERIALMASK, "%s",
                  GetText(IDC_SERIAL_MASK, 20).c_str());
    std::snprintf(options_.SERIALBEGIN, sizeof options_.SERIALBEGIN, "%s",
                  GetText(IDC_SERIAL_BEGIN, 20).c_str());
    std::snprintf(options_.SERIALEND, sizeof options_.SERIALEND, "%s",
                  GetText(IDC_SERIAL_END, 20).c_str());
}

void CParameterPage::OnChangeSerialMask() {
    const int length = options_.SerialLength;
    if (length <= 0) return;
    const std::string mask = GetText(pp::IDC_SERIAL_MASK, 20);
    // A mask that is still being typed, or is too short, is left alone until it has the full
    // length.
    if (mask.size() != static_cast<size_t>(length)) return;
    // ApplyAutoDateSerial writes the mask back to its edit. This comparison ends the round there,
    // as the text then equals the stored mask.
    if (std::strncmp(mask.c_str(), options_.SERIALMASK, static_cast<size_t>(length)) == 0) return;
    // Both groups of edits are read before the rebuild, which works on options_ and would
    // otherwise use the old mask and positions.
    ReadSerialEdits();
    ReadAutoDateControls();
    ApplyAutoDateSerial();
}

void CParameterPage::EnableCopyTestSet() {
    Enable(pp::IDC_COPY_SET, IsChecked(pp::IDC_COPY_TEST) && editorUnlocked_ != 0);
}

void CParameterPage::EnableQCSettingButton() {
    Enable(pp::IDC_QC_SETTING, IsChecked(pp::IDC_QC) && editorUnlocked_ != 0);
}

void CParameterPage::EnableEarlyMoveControls() {
    // The three thresholds can be edited only while early move is ticked and the editor is
    // unlocked; losing either disables them.
    const bool on = IsChecked(pp::IDC_EARLY_MOVE) && editorUnlocked_ != 0;
    for (int id : {pp::IDC_EARLY_MOVE_TH, pp::IDC_EARLY_RETIRE_TH, pp::IDC_EARLY_RETIRE_PE}) {
        Enable(id, on);
    }
}

void CParameterPage::OnCheckCopyTest() {
    using namespace pp;
    const bool on = IsChecked(IDC_COPY_TEST);
    Enable(IDC_COPY_PERCENT, on);
    Enable(IDC_COPY_SIZE, on);
    Enable(IDC_COPY_SET, on);
    // Without the tick the sliders go to 0, but the words keep their values. With 40 stored,
    // unticking shows 0 and ticking again brings 40 back; ControlsToWords does not read the
    // sliders in between.
    SetPos(IDC_COPY_PERCENT, on ? options_.COPYCOMPAREPERCENTAGE : 0);
    SetPos(IDC_COPY_SIZE, on ? options_.COPYCOMPAREPERCENTAGEMB : 0);
}

void CParameterPage::OnRadioCopyCompareType0() {
    SetCheck(pp::IDC_COPY_TYPE0, true);
    // The radio widgets do not exclude each other, so the other one has to be cleared by hand.
    SetCheck(pp::IDC_COPY_TYPE1, false);
}

void CParameterPage::OnRadioCopyCompareType1() {
    SetCheck(pp::IDC_COPY_TYPE1, true);
    SetCheck(pp::IDC_COPY_TYPE0, false);
}

void CParameterPage::OnCustomDrawCopyPercent() {
    Control(pp::IDC_COPY_PERCENT_TEXT).caption = Format(" %3d%%", GetPos(pp::IDC_COPY_PERCENT));
    Notify(pp::IDC_COPY_PERCENT_TEXT);
}

void CParameterPage::OnCustomDrawCopySize() {
    // The slider counts in steps of 10 MB: position 25 is shown as 250 MB. The stored word is the
    // position, not the megabytes.
    Control(pp::IDC_COPY_SIZE_TEXT).caption = Format(" %3d MB", 10 * GetPos(pp::IDC_COPY_SIZE));
    Notify(pp::IDC_COPY_SIZE_TEXT);
}

void CParameterPage::OnButtonCopyCompareSet() {
    if (RefuseWhileRunning()) return;
    // The dialog edits copies; only a confirmed dialog changes the words,
    // which the save then writes.
    CopyCompareValues values{options_.COPYCOMPAREPATTERNORDER, options_.COPYCOMPAREFAILCOUNT,
                             options_.COPYCOMPARERANDOM, options_.COPYCOMPARELBACOUNT};
    int result;
    // A dialog function set in links_ takes the place of the built-in dialog. Both work on the
    // copies in values, and a result of 1 means confirmed.
    if (links_.copyCompareDialog) {
        result = links_.copyCompareDialog(values, configPath_);
    } else {
        CCopyCompareDlg dlg;
        result = dlg.ShowWithSettings(&values.patternOrder, &values.failCount, &values.random,
                                      &values.lbaCount, configPath_);
    }
    if (result != 1) return;
    // Confirmed: the four are the person's choice, whatever they were.
    for (keys::Cfg id :
         {keys::Cfg::TEST_COPYCOMPAREPATTERNORDER, keys::Cfg::TEST_COPYCOMPAREFAILCOUNT,
          keys::Cfg::TEST_COPYCOMPARERANDOM, keys::Cfg::TEST_COPYCOMPARELBACOUNT}) {
        kept_.Release(id);
    }
    // An empty order is stored as "0", so a confirmed dialog does not leave the word empty.
    options_.COPYCOMPAREPATTERNORDER = values.patternOrder.empty() ? "0" : values.patternOrder;
    options_.COPYCOMPAREFAILCOUNT = values.failCount;
    options_.COPYCOMPARERANDOM = values.random;
    options_.COPYCOMPARELBACOUNT = values.lbaCount;
}

void CParameterPage::OnCheckWWN() {
    if (IsChecked(pp::IDC_WWN)) {
        // Ticking this box alone does not open the text field; the editor must be unlocked as
        // well.
        Enable(pp::IDC_WWN_TEXT, editorUnlocked_ != 0);
        SetCheck(pp::IDC_WWN16, false);
    } else {
        Enable(pp::IDC_WWN_TEXT, false);
    }
}

void CParameterPage::OnCheckWWN16() {
    LoadWWN16();
}

int CParameterPage::LoadWWN16() {
    // Emptied first, so that neither an unticked box nor a failed load leaves the previous table
    // in place.
    std::memset(wwn16_, 0, sizeof wwn16_);
    wwn16Backup_.clear();
    if (!IsChecked(pp::IDC_WWN16)) {
        // Switching the table off is a success, hence the 1; a return of 0 is kept for a WWN.ini
        // that could not be taken.
        options_.WWN16 = 0;
        return 1;
    }
    // The single WWN and the table exclude each other; OnCheckWWN clears this box in the opposite
    // case.
    SetCheck(pp::IDC_WWN, false);
    Enable(pp::IDC_WWN_TEXT, false);
    // Exactly 16 comma-separated pairs: anything else would put a wrong WWN on drives.
    if (!LoadWWNTable()) {
        ui::MessageBox("Please Check the WWN.ini file!\n", kAppCaption);
        return 0;
    }
    std::memcpy(wwn16_, g_WwnTable, sizeof wwn16_);
    options_.WWN16 = 1;
    // Two upper-case hex digits for each byte, with a leading zero: 0x0A becomes "0A". The text is
    // therefore twice as long as wwn16_ has bytes.
    for (uint8_t b : wwn16_) wwn16Backup_ += Format("%02X", b);
    return 1;
}

void CParameterPage::OnCheckAdjustChannelCE() {
    Enable(pp::IDC_CHANNEL_CE_SET, IsChecked(pp::IDC_ADJ_CHANNEL_CE) && editorUnlocked_ != 0);
}
