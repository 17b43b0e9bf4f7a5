// The bar-code dialog's entry rules: what one Enter press does with the
// scanned text in each mode (the checks, a port's re-entry, the identity
// items in turn and the owner of a repeated value).
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <algorithm>
#include <cstring>

#include "devio/serial_numbers.h"
#include "pages/barcode_dlg.h"
#include "platform/debug.h"
#include "state/run_state.h"
#include "state/setting_flags.h"
#include "ui/prompter.h"

using namespace barcode;

namespace {

// Copies text into a fixed slot, zeroed first and always terminated.
template <size_t N>
void StoreText(char (&slot)[N], const std::string& text) {
    // Zeroing the whole slot first means a short value leaves no tail of a longer one stored
    // before it.
    std::memset(slot, 0, N);
    // Text longer than N - 1 characters is cut, so the last byte stays zero as the terminator.
    std::memcpy(slot, text.data(), std::min(text.size(), N - 1));
}

const char* ItemName(Item item) {
    switch (item) {
        case Item::kSerial:
            return "SN";
        case Item::kWwn:
            return "WWN";
        case Item::kPpid:
            return "PPID";
        case Item::kPsid:
            return "PSID";
        case Item::kMsid:
            return "MSID";
        case Item::kWorkOrder:
            return "Work Order Number";
    }
    return "";
}

// PPID and PSID can share column 3 because a variant asks for one or the other. The serial and the
// work-order number both fall to column 1, the column that FirstRowsUnique compares.
int ColumnOf(Item item) {
    switch (item) {
        case Item::kWwn:
            return 2;
        case Item::kPpid:
        case Item::kPsid:
            return 3;
        case Item::kMsid:
            return 4;
        default:
            return 1;
    }
}

// The text with its "%s" replaced by value.
std::string Format(const char* format, const std::string& value) {
    // Only the first "%s" is replaced, and by plain text substitution, so a percent sign in the
    // scanned value does no harm. A format without "%s" comes back unchanged.
    std::string text = format;
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, value);
    return text;
}

}  // namespace

// --- Enter -----------------------------------------------------------------------------

bool CBarCodeDlg::OnOK() {
    platform::debug::OutputDebugString("ONOK (ENTER)");
    // Counted before the item is worked out, so the count starts at 1 and item 0 is the last of a
    // row: with three items per row, presses 1, 2, 3 give items 1, 2, 0. An identity entry that is
    // refused takes its press back through StepBackEntry.
    ++EnterCount;
    if (mode_ == Mode::kIdentity) {
        CurrentItem = EnterCount % ItemsPerRow();
        AcceptIdentityEntry();
    } else if (mode_ == Mode::kStatus) {
        AcceptSingleEntry();
    } else {
        // Only a sequential pass runs out of rows; a port picked for
        // re-entry can always take its value again.
        const int row = BarcodeResumeMode ? g_BarcodeResumeRow : RowIndex;
        if (inputItem_->currentIndex() > 0 || row < SequentialLimit()) {
            AcceptSingleEntry();
        } else {
            ui::MessageBox(mode_ == Mode::kWorkOrder
                               ? "The input Work Order number over port number"
                               : "The input serial number over port number",
                           "");
        }
    }
    return false;  // Enter never closes the dialog
}

// Takes one value for the status, work-order and serial modes. With no port picked it fills the
// next row and moves the position on; with a port picked it replaces that row's value and leaves
// the position alone.
void CBarCodeDlg::AcceptSingleEntry() {
    const bool status = mode_ == Mode::kStatus;
    const bool workOrder = mode_ == Mode::kWorkOrder && !BarcodeResumeMode;
    bool tooSoon = false;
    if (status) {
        // The gap is read before this press restarts the timer and updates the scan-gap fields;
        // read afterwards, it would no longer be about the previous press. Presses that are
        // refused later restart the timer too.
        tooSoon = ScanGapElapsed() == 0;
        onTimer(kScanGapTimer, kScanGapMs, [this] { OnTimer(kScanGapTimer); });
        ScanGapLastBlink = ScanGapBlink;
        ++ScanGapCount;
    }
    const int selected = inputItem_->currentIndex();
    // These are references, so the increments and rollbacks below change the resume globals or the
    // dialog's own fields directly. The slot counts ports and the row counts list lines; they
    // drift apart when a port that isn't ready is skipped.
    int32_t& slotIndex = BarcodeResumeMode ? g_BarcodeResumeSlot : SlotIndex;
    int32_t& rowIndex = BarcodeResumeMode ? g_BarcodeResumeRow : RowIndex;
    auto slotText = [&](int slot) {
        return workOrder ? FieldText(WorkOrderNumbers[slot], kWorkOrderSlot)
                         : FieldText(SerialNumbers[slot], kSerialSlot);
    };
    auto store = [&](int slot, const std::string& text) {
        if (workOrder) {
            StoreText(WorkOrderNumbers[slot], text);
        } else {
            StoreText(SerialNumbers[slot], text);
        }
    };
    // A refusal here leaves the text in the entry field, where the operator can correct it; a
    // repeated value is cleared instead.
    auto formatOk = [&](const std::string& text) {
        const int ok = mode_ == Mode::kWorkOrder ? CheckWorkOrderNumber(text)
                       : status                  ? CheckStatusModeSerial(text)
                                                 : HasNonBlank(text);
        if (!ok) {
            ui::MessageBox(mode_ == Mode::kWorkOrder ? "Please check inputting Work Order Number!"
                                                     : "Please check inputting SN!",
                           "");
            return false;
        }
        // A serial goes into the drive as text: a scanner's control byte
        // would be written with it.
        if (const std::string why = UnprintableSerialText(text); !workOrder && !why.empty()) {
            ui::MessageBox("Please check inputting SN!\r\nThe scanned SN " + why + ".", "");
            return false;
        }
        return true;
    };
    const char* repeat = BarcodeResumeMode ? "The input serial number is repeat" : RepeatText();

    if (selected <= 0) {
        // The status mode comes here without OnOK's limit check, so a press past the last row is
        // dropped without a message.
        if (rowIndex >= SequentialLimit()) return;
        const std::string text = EntryText();
        if (!formatOk(text)) return;
        // The first value is taken whatever the gap says, as there is no earlier one it could be a
        // second read of.
        if (slotIndex > 0) {
            if (status && tooSoon) {
                ClearEntryField();
                return;
            }
            // Compares with the slots already passed, including those of skipped ports. Values in
            // later rows are caught by FirstRowsUnique after the cell is written.
            for (int slot = 0; slot < slotIndex && slot < kMaxPorts; ++slot) {
                if (slotText(slot) == text) {
                    ui::MessageBox(repeat, "");
                    ClearEntryField();
                    return;
                }
            }
        }
        if (!status) {
            // Only the listed ports: the work-order rows end at port 8.
            const int lastPort = workOrderRows_ ? 8 : kMaxPorts;
            // Ports are numbered from 1 and slots from 0. With slotIndex 0 and ports 1 and 2 not
            // ready, the search stops at port 3, so slot 2 is filled while the row is still 0.
            int port = slotIndex + 1;
            while (port <= lastPort && !ReadyPort(port)) ++port;
            if (port > lastPort) {
                ui::MessageBox(
                    BarcodeResumeMode ? "Serial Number Assign Fail!" : AssignFailText(false), "");
                return;
            }
            slotIndex = port - 1;
        }
        if (slotIndex >= kMaxPorts || rowIndex >= RowCount) return;
        const int slot = slotIndex;
        const int row = rowIndex;
        // Both old values are kept because the uniqueness check reads the list cells, so the new
        // text has to be in place before it can be checked.
        const std::string oldSlot = slotText(slot);
        const std::string oldRow = CellText(row, 1);
        store(slot, text);
        SetCell(row, 1, text);
        ++slotIndex;
        ++rowIndex;
        ClearEntryField();
        // On a repeat the position, the cell and the slot all go back together; undoing only some
        // of them would leave the list and the value table in disagreement. The entry field has
        // been cleared by then in either case.
        if (!FirstRowsUnique()) {
            --slotIndex;
            --rowIndex;
            SetCell(row, 1, oldRow);
            store(slot, oldSlot);
            ui::MessageBox(repeat, "");
        }
        return;
    }

    // Re-entry of one row.
    const int row = selected - 1;
    if (row >= RowCount) return;
    const std::string text = EntryText();
    if (status && tooSoon) {
        ClearEntryField();
        return;
    }
    for (int slot = 0; slot < kMaxPorts; ++slot) {
        if (slotText(slot) == text) {
            ui::MessageBox(status ? "The input serial number is repeat" : repeat, "");
            ClearEntryField();
            return;
        }
    }
    if (!formatOk(text)) return;
    // In the status mode the row is the slot. In the others RowPort gives the port, and an unset 0
    // there becomes slot -1, which the next test refuses.
    const int slot = status ? row : RowPort[row] - 1;
    if (slot < 0 || slot >= kMaxPorts || (!status && !ReadyPort(slot + 1))) {
        ui::MessageBox(AssignFailText(true), "");
        return;
    }
    const std::string oldRow = CellText(row, 1);
    SetCell(row, 1, text);
    // Here the slot is written only after the check has passed, so a repeat needs just the cell
    // put back.
    if (!FirstRowsUnique()) {
        SetCell(row, 1, oldRow);
        ui::MessageBox(repeat, "");
        return;
    }
    store(slot, text);
    ClearEntryField();
}

// Looks at column 1 of the list and not at the value tables, so a caller must write the new cell
// first and restore it when the result is 0.
int CBarCodeDlg::FirstRowsUnique() const {
    // Every row, not only the first eight: a repeat on port 9 is as wrong.
    for (int a = 0; a < RowCount; ++a) {
        const std::string first = CellText(a, 1);
        if (first.empty()) continue;
        for (int b = a + 1; b < RowCount; ++b) {
            if (CellText(b, 1) == first) return 0;
        }
    }
    return 1;
}

// Compares with the value as it was entered, so padding or packing in the tables doesn't hide a
// repeat. The lowest matching port is reported, and it may be the very port being entered; the
// caller tells the two cases apart.
int CBarCodeDlg::FindItemOwner(const std::string& text, int* ownerPort) const {
    const Item item = ItemOf(CurrentItem);
    for (int port = 1; port <= kMaxPorts; ++port) {
        const std::string value = EnteredValue(item, port);
        if (!value.empty() && value == text) {
            if (ownerPort) *ownerPort = port;
            return 0;
        }
    }
    return 1;
}

// Takes back the count OnOK added, so the next press asks for the same item of the same row.
// CurrentItem needs no repair because OnOK derives it again. An open cell editor stays open and
// gets the focus.
void CBarCodeDlg::StepBackEntry() {
    --EnterCount;
    QLineEdit* source = CellEditActive ? cellEditor_ : entry_;
    source->clear();
    source->setFocus();
}

void CBarCodeDlg::StoreIdentityValue(Item item, int port, int row, const std::string& text) {
    const int i = port - 1;
    switch (item) {
        case Item::kSerial: {
            std::string value = text.substr(0, kSerialChars);
            // The cut above keeps the size within kSerialChars, so the padding count can't go
            // below zero. A 12-character serial gets 8 leading spaces to fill its 20 characters.
            if (SettingFlags.BarcodeSNRightJustify) {
                value.insert(0, kSerialChars - value.size(), ' ');
            }
            StoreText(SerialNumbers[i], value);
            break;
        }
        case Item::kWwn:
            StoreText(Wwns[i], text.substr(0, kWwnChars));
            break;
        case Item::kPpid:
            PackPpid(std::string_view(text).substr(0, kPpidChars), Ppids[i]);
            break;
        case Item::kPsid:
            StoreText(Psids[i], text.substr(0, kPsidChars));
            break;
        case Item::kMsid:
            StoreText(Msids[i], text.substr(0, kMsidChars));
            break;
        case Item::kWorkOrder:
            StoreText(WorkOrderNumbers[i], text.substr(0, kWorkOrderChars));
            break;
    }
    // The cell shows the text as entered, not the cut, padded or packed form in the table.
    SetCell(row, ColumnOf(item), text);
}

// Gives the field length for the value that follows the item just taken. Item 1 is followed by the
// WWN, and item 0, the last of a row, by the next row's serial. Item 2 leads to the PSID or the
// PPID, depending on the variant.
int CBarCodeDlg::LimitAfter(int item) const {
    switch (item) {
        case 0:
            return kSerialChars;
        case 1:
            return kWwnChars;
        case 2:
            return variant_ == Variant::kPsidMsid ? kPsidChars
                   : variant_ == Variant::kPpid   ? kPpidChars
                                                  : kSerialChars;
        default:
            return kMsidChars;
    }
}

// EnterCount alone decides both the item and, in a sequential pass, the row. Each refusal
// therefore has to go through StepBackEntry before returning, or later values would land one item
// further on.
void CBarCodeDlg::AcceptIdentityEntry() {
    const int k = ItemsPerRow();
    const Item item = ItemOf(CurrentItem);
    const std::string text = EntryText();
    if (!HasNonBlank(text)) {
        ui::MessageBox(Format(" Please check inputting %s, don't input all space key or "
                              "nothing.\r\n Please input again.",
                              ItemName(item)),
                       "");
        StepBackEntry();
        return;
    }
    // Every item reaches the drive as text (the serial and the identity
    // strings alike): a scanner's control byte or a byte past 0x7E would be
    // written with it.
    if (const std::string why = UnprintableSerialText(text); !why.empty()) {
        const std::string name = ItemName(item);
        ui::MessageBox(" Please check inputting " + name + ", the scanned " + name + " " + why +
                           ".\r\n Please input again.",
                       "");
        StepBackEntry();
        return;
    }
    const int selected = inputItem_->currentIndex();
    if (selected <= 0) {
        // With three items per row, presses 1 to 3 give row 0 and press 4 gives row 1.
        RowIndex = (EnterCount - 1) / k;
        if (RowIndex >= RowCount) {
            ui::MessageBox("Data Assign overflow!!", "");
            StepBackEntry();
            return;
        }
    } else {
        RowIndex = selected - 1;
    }
    if (RowIndex < 0 || RowIndex >= RowCount) {
        StepBackEntry();
        return;
    }
    const int port = RowPort[RowIndex];

    // With default WWNs the entries of every second Enter press may repeat:
    // the WWN, and in the PSID/MSID form the MSID. In the PPID form that
    // parity would fall on the serial numbers of every other row, so there
    // only the WWN is let through.
    const bool skipOwner =
        SettingFlags.ENABLEDEFAULTWWN && (item == Item::kWwn || item == Item::kMsid);
    int owner = 0;
    if (!skipOwner && FindItemOwner(text, &owner) == 0) {
        // The port's own old value may be kept after a confirmation; a value that belongs to
        // another port is refused outright.
        if (owner == port) {
            const int answer = ui::MessageBox(
                Format(" The input %s is the same old value.\r\n Do yow want to use it?",
                       ItemName(item)),
                "Question", ui::MB_YESNO | ui::MB_ICONQUESTION);
            if (answer != ui::IDYES) {
                StepBackEntry();
                return;
            }
        } else {
            ui::MessageBox(
                Format(item == Item::kPsid ? " The input %s is repeat, please check and retry."
                                           : "The input %s is repeat, please check and retry.",
                       ItemName(item)),
                "");
            StepBackEntry();
            return;
        }
    }
    if (item == Item::kWwn && !IsHexText(text)) {
        ui::MessageBox(
            " The input WWN is invalid, please check and retry.\r\n Input characters "
            "must be 0~9, A~F, a~f",
            "");
        StepBackEntry();
        return;
    }
    StoreIdentityValue(item, port, RowIndex, text);

    // Only a sequential pass asks the MES client; for a picked port the WWN still comes from the
    // operator. The extra count stands for the WWN's press: with three items the serial is press
    // 1, the count becomes 2, and the next press is 3, item 0.
    if (SettingFlags.ENABLEMES && selected <= 0 && item == Item::kSerial) {
        GetWWNFromMES(RowIndex);
        ++EnterCount;
        CurrentItem = EnterCount % k;
    }

    // Read before the flag is dropped at the end. Only an accepted cell edit returns the combo to
    // the sequential entry; a port picked from the combo stays selected.
    const bool fromCell = CellEditActive != 0;
    cellEditor_->clear();
    cellEditor_->hide();
    ClearEntryField();
    if (fromCell) SelectInputItem(0);
    // Must follow the MES step, which may have moved CurrentItem past the WWN, so that the limit
    // fits the value really asked for next.
    entry_->setMaxLength(LimitAfter(CurrentItem));
    CellEditActive = 0;
}
