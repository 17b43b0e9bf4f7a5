// The engineers' debug dialog: its frame (Arg.set, command files, buffer
// size, extended window, duplicate view) and the fields it reads.
#include "tools/view_cid_dlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMoveEvent>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "controls/hex_edit.h"
#include "devio/drive_scan.h"
#include "devio/vendor_wrappers.h"
#include "platform/fs.h"
#include "platform/ini.h"
#include "platform/side_file.h"
#include "state/run_state.h"
#include "state/setting_flags.h"
#include "ui/prompter.h"

namespace {

// Both sections use the key names ARG0, ARG1 and so on, so only the section keeps the
// flash-address fields apart from the command bytes.
constexpr const char* kFlashSection = "ARGFlashRW";
constexpr const char* kCmdSection = "ARG";
// A docked view counts as docked from 19 pixels left of the dialog's right
// edge to 20 pixels right of it.
constexpr int kDockLeft = 19, kDockRight = 20;

// Joins the prefix and a plain decimal index without padding: Key("ARG", 3) gives "ARG3".
QString Key(const char* prefix, int i) {
    return QString("%1%2").arg(prefix).arg(i);
}

}  // namespace

// ---- CDuplicateDataDlg ----

CDuplicateDataDlg::CDuplicateDataDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("Duplicate Data");
    auto* layout = new QVBoxLayout(this);
    hex_ = new controls::CHexEdit(this);
    hex_->setMinimumSize(560, 400);
    addControl(IDC_HEX, hex_);
    layout->addWidget(hex_);
}

CDuplicateDataDlg::~CDuplicateDataDlg() = default;

void CDuplicateDataDlg::ShowData(const uint8_t* buffer, int length, int row) {
    hex_->SetOptions(true, true, true, true);
    hex_->SetData(buffer, length, row * 16);
    hex_->viewport()->update();
}

void CDuplicateDataDlg::CancelDialog() {
    close();
}

// ---- CViewCidDlg: construction ----

CViewCidDlg::CViewCidDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("View CID");
    BuildLayout();
}

// The duplicate view is created without a parent, so Qt does not delete it with this dialog and it
// has to be deleted here. The port number is stored only once argFile_ is set; a dialog that was
// built but never initialised leaves the stored port alone.
CViewCidDlg::~CViewCidDlg() {
    ClosePortDevice();
    if (duplicate_ != nullptr) {
        duplicate_->CancelDialog();
        delete duplicate_;
        duplicate_ = nullptr;
    }
    if (!argFile_.empty()) WriteArg(kCmdSection, "PORTIDX", QString::number(portIndex_));
}

// ---- initialisation and the first paint ----

bool CViewCidDlg::OnInitDialog() {
    // Two hex digits reach FF, the largest Retry that GetFlashRWArgs accepts.
    control<QLineEdit>(IDC_RETRY)->setMaxLength(2);
    control<QLineEdit>(IDC_FILL)->setMaxLength(4);
    control<QLineEdit>(IDC_DRAM_ADDR)->setMaxLength(8);
    transportMode_ = kTransportScsi;
    control(IDC_CMP_TLC)->setEnabled(control<QCheckBox>(IDC_TLC)->isChecked());
    auto* softMode = control<QComboBox>(IDC_SOFT_MODE);
    auto* stepSz = control<QComboBox>(IDC_STEP_SZ);
    softMode->clear();
    stepSz->clear();
    for (int i = 0; i <= 3; ++i) softMode->addItem(QString::asprintf("%d", i));
    for (int i = 0; i <= 8; ++i) stepSz->addItem(QString::asprintf("%d", i));
    softMode->setCurrentIndex(0);
    stepSz->setCurrentIndex(0);
    argFile_ = platform::fs::ProgramFolder() + "\\VUV_IR\\Arg.set";
    // The signed downloads need the signing library, bound only with Vavira.
    const bool vavira = SettingFlags.Vavira != 0;
    control(IDC_DL_DRAMSET)->setVisible(vavira);
    control(IDC_DL_PRETEST)->setVisible(vavira);
    return true;
}

// OnInitDialog comes first because it sets the path that FirstPaint reads from. FirstPaint then
// sets painted_, so the paint that follows in exec does not load the fields a second time.
int CViewCidDlg::DoModal() {
    OnInitDialog();
    // The first paint's work, done before the window shows, so that nothing
    // pressed early meets fields that are not loaded yet.
    FirstPaint();
    return exec();
}

// Covers a dialog shown without DoModal: its first paint loads the fields, and later paints find
// painted_ set.
void CViewCidDlg::paintEvent(QPaintEvent* e) {
    if (!painted_) FirstPaint();
    ui::Dialog::paintEvent(e);
}

QString CViewCidDlg::ReadArg(const char* section, const char* key, const char* fallback) const {
    char text[256] = {};
    platform::ini::SideFileReader(platform::ini::SideFile::kDebugArguments, argFile_)
        .String(section, key, fallback, text, sizeof text);
    return QString::fromLatin1(text);
}

// Written as Latin-1 because ReadArg decodes the file as Latin-1; the two have to stay the same.
// Before the path is set, the call does nothing.
void CViewCidDlg::WriteArg(const char* section, const char* key, const QString& text) const {
    if (argFile_.empty()) return;
    platform::WritePrivateProfileString(section, key, text.toLatin1().constData(),
                                        argFile_.c_str());
}

void CViewCidDlg::FirstPaint() {
    if (painted_) return;
    // Set before the work starts, so a paint arriving during the loading cannot start it again.
    painted_ = true;
    // The path is still empty when this runs without OnInitDialog, from a paint or a direct call.
    if (argFile_.empty()) argFile_ = platform::fs::ProgramFolder() + "\\VUV_IR\\Arg.set";
    // The fields as stored; each edit writes its key back when it changes.
    for (int i = 0; i < kFlashArgs; ++i) {
        // Relies on the edit ids being consecutive and in key order: ARG4 goes to 1104, IDC_INTLV.
        // SetEditText skips an id that has no edit, so gaps in the range do no harm.
        SetEditText(IDC_FLASH_ARG0 + i,
                    ReadArg(kFlashSection, Key("ARG", i).toLatin1().constData(), "0"));
    }
    for (int i = 0; i < kCmdArgs; ++i) {
        SetEditText(IDC_CMD_ARG0 + i,
                    ReadArg(kCmdSection, Key("ARG", i).toLatin1().constData(), "0"));
    }
    // The two key spellings for the LBA differ only in case, so the lookup has to ignore case for
    // the stored address to come back.
    const struct {
        int id;
        const char* section;
        const char* readKey;
        const char* writeKey;
        const char* fallback;
    } kept[] = {{IDC_START_BLOCK, "CopyCmpSetting", "STARTBLOCK", "STARTBLOCK", "0"},
                {IDC_END_BLOCK, "CopyCmpSetting", "ENDBLOCK", "ENDBLOCK", "0"},
                {IDC_CC_START_PAGE, "CopyCmpSetting", "STARTPAGE", "STARTPAGE", "0"},
                {IDC_CC_END_PAGE, "CopyCmpSetting", "ENDPAGE", "ENDPAGE", "0"},
                {IDC_TEST_LOOP, "CopyCmpSetting", "TESTLOOP", "TESTLOOP", "1"},
                {IDC_LBA, "LBAREADWRITE", "LBAAddress", "LBAADDRESS", ""},
                {IDC_COUNT, "LBAREADWRITE", "LBACOUNT", "LBACOUNT", ""}};
    for (const auto& k : kept) {
        SetEditText(k.id, ReadArg(k.section, k.readKey, k.fallback));
        auto* edit = control<QLineEdit>(k.id);
        // Copied out of the table because the lambda outlives it. The pointers refer to string
        // literals, which stay valid after this function returns.
        const char* section = k.section;
        const char* key = k.writeKey;
        // textEdited fires for the user's typing but not for setText, so filling a field from the
        // file does not write it back.
        connect(edit, &QLineEdit::textEdited, this,
                [this, section, key](const QString& text) { WriteArg(section, key, text); });
    }
    SetEditText(IDC_OFFSET, ReadArg(kCmdSection, "OFFSET", "0"));
    const platform::ini::SideFileReader args(platform::ini::SideFile::kDebugArguments, argFile_);
    int port = args.Int(kCmdSection, "PORTIDX", 0);
    // An out-of-range port becomes 0, which stands for no port chosen.
    if (port < 0 || port > kMaxPorts) port = 0;
    portIndex_ = port;
    portEdit_->setText(QString::number(port));

    // The stored size: flip the stored flag, then toggle it back.
    const int stored = args.Int("UISETTING", "EXTENDWINDOW", 0);
    // With 1 stored, extended_ becomes false here and OnButtonExtend turns it to true, shows the
    // panel and writes "1" again. With 0 stored, it goes from true to false in the same way. The
    // button's own code thus does all the layout work.
    extended_ = stored == 0;
    WriteArg("UISETTING", "EXTENDWINDOW", extended_ ? "1" : "0");
    OnButtonExtend();

    bufferSize_->blockSignals(true);
    bufferSize_->clear();
    for (int k : {1, 2, 4, 8, 16, 32}) bufferSize_->addItem(QString::asprintf("%dK", k));
    int choice = args.Int("UISETTING", "BUFFER1K2K", 0);
    // The bound keeps a hand-edited or damaged value from indexing past the six entries of
    // kBufferSectors.
    if (choice < 0 || choice > 5) choice = 0;
    bufferSize_->setCurrentIndex(choice);
    bufferSectors_ = kBufferSectors[choice];
    bufferSize_->blockSignals(false);
    // Attached only after the stored choice is back in place, so filling the list cannot write
    // index 0 over it.
    onSelChange(IDC_BUFFER_SIZE, [this] { OnSelchangeBufferSize(); });

    handle_ = INVALID_HANDLE_VALUE;
    transportMode_ = kTransportScsi;
    lastOpen_ = -1;

    // The sample hierarchy the template's tree carries.
    tree_->clear();
    const struct {
        const char* state;
        std::vector<const char*> cities;
    } states[] = {{"Pennsylvania", {"Pittsburgh", "Harrisburg", "Altoona"}},
                  {"Washington", {"Seattle", "Kalaloch", "Yakima"}}};
    // Each item is created with its parent, which puts it in the tree and gives the tree
    // ownership; clear() deletes them.
    auto* country = new QTreeWidgetItem(tree_, QStringList{"United States"});
    for (const auto& s : states) {
        auto* state = new QTreeWidgetItem(country, QStringList{s.state});
        for (const char* city : s.cities) new QTreeWidgetItem(state, QStringList{city});
    }
    tree_->expandAll();
}

// ---- window size, buffer size ----

void CViewCidDlg::OnButtonExtend() {
    // The flag flips first, and the panel, caption, stored value and width all follow from its new
    // state. The height stays the same.
    extended_ = !extended_;
    extendedPanel_->setVisible(extended_);
    extend_->setText(extended_ ? "<<" : ">>");
    WriteArg("UISETTING", "EXTENDWINDOW", extended_ ? "1" : "0");
    resize(extended_ ? kExtendedWidth : kNormalWidth, kHeight);
}

void CViewCidDlg::OnSelchangeBufferSize() {
    const int choice = bufferSize_->currentIndex();
    // The index is -1 when the list has no selection. Returning here keeps both the sector count
    // and the stored choice as they were.
    if (choice < 0 || choice > 5) return;
    bufferSectors_ = kBufferSectors[choice];
    // 32K is kept too, so that the size chosen is the size the dialog reopens with.
    WriteArg("UISETTING", "BUFFER1K2K", QString::number(choice));
}

// The index must be 0 to 4, one for each hidden button; it is not checked here. Index 2 gives 8
// sectors, checks button 1022 and unchecks the other four. The choice goes to the same key as the
// combo's, but the combo's selection is not moved.
void CViewCidDlg::OnBufferButton(int index) {
    bufferSectors_ = kBufferSectors[index];
    for (int i = 0; i < 5; ++i) {
        control<QPushButton>(IDC_BUFFER_1K + i)->setChecked(i == index);
    }
    WriteArg("UISETTING", "BUFFER1K2K", QString::number(index));
}

// ---- command files ----

void CViewCidDlg::OnButtonSaveCmd() {
    auto path =
        ui::AskSaveFile("Save CMD", platform::fs::ProgramFolder(), "CMD Files (*.CMD *.cmd)");
    if (!path || path->empty()) return;
    std::string file = *path;
    // The length test is needed because size() - 4 would wrap around on a shorter name and substr
    // would throw. "run" becomes "run.CMD", "run.cmd" stays as it is, and "run.txt" becomes
    // "run.txt.CMD".
    const std::string tail = file.size() >= 4 ? file.substr(file.size() - 4) : "";
    if (QString::fromStdString(tail).compare(".cmd", Qt::CaseInsensitive) != 0) file += ".CMD";
    for (int i = 0; i < kCmdArgs; ++i) {
        // The keys run from CMD00 to CMD15. The texts are saved as typed, without a check that
        // they are hex bytes.
        platform::WritePrivateProfileString("COMMAND",
                                            QString::asprintf("CMD%.2d", i).toLatin1().constData(),
                                            EditText(IDC_CMD_ARG0 + i).c_str(), file.c_str());
    }
}

void CViewCidDlg::OnButtonLoadCmd() {
    auto path =
        ui::AskOpenFile("Load CMD", platform::fs::ProgramFolder(), "CMD Files (*.CMD *.cmd)");
    if (!path || path->empty()) return;
    const platform::ini::SideFileReader commands(platform::ini::SideFile::kDebugCommands, *path);
    for (int i = 0; i < kCmdArgs; ++i) {
        // Room for 64 characters and the terminator. The text goes into the edit unchecked;
        // GetCommandBlockArgs parses it when a command block is built.
        char text[65] = {};
        commands.String("COMMAND", QString::asprintf("CMD%.2d", i).toLatin1().constData(), "0",
                        text, sizeof text);
        SetEditText(IDC_CMD_ARG0 + i, QString::fromLatin1(text));
    }
}

// ---- the duplicate view ----

void CViewCidDlg::OnButtonDuplicateData() {
    const std::vector<uint8_t> copy = HexViewData();
    const bool created = duplicate_ == nullptr;
    if (created) {
        // No parent makes it a window of its own, which the destructor must delete.
        duplicate_ = new CDuplicateDataDlg(nullptr);
        duplicate_->setModal(false);
    }
    duplicate_->show();
    // Docked after show(), since the frame size that the docking uses is only known once the
    // window is up. Later presses leave the view where the user has put it.
    if (created) DockDuplicateView();
    // This row is hex, unlike the decimal one in OffsetRow: "10" is row 16, so the caret goes to
    // byte 256. Text that does not parse gives row 0.
    const auto row = flashaccess::ParseHex(EditText(IDC_OFFSET2), 8, 0x7FFFFFF);
    duplicate_->ShowData(copy.data(), static_cast<int>(copy.size()), row.value_or(0));
}

void CViewCidDlg::DockDuplicateView() {
    const QRect mine = frameGeometry();
    const QSize size = duplicate_->frameGeometry().size();
    int x = mine.right() + 1;
    // A view that would leave the screen pushes the dialog left, as far as
    // the screen's left edge.
    if (const QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // QRect::right() is the last pixel inside, hence the + 1 and - 1. On a screen spanning 0
        // to 1919, with the dialog at 300 to 1299 and a view 700 wide, x is 1300 and over is 80.
        // The dialog moves to 220 and the view then ends exactly at 1919.
        const int over = x + size.width() - 1 - area.right();
        const int shift = std::min(over, mine.left() - area.left());
        // Zero or negative when the view already fits, or when the dialog has no room left of it;
        // then the dialog stays put.
        if (shift > 0) {
            move(pos().x() - shift, pos().y());
            x -= shift;
        }
    }
    duplicate_->move(x, frameGeometry().top());
}

void CViewCidDlg::moveEvent(QMoveEvent* e) {
    ui::Dialog::moveEvent(e);
    if (duplicate_ == nullptr || !duplicate_->isVisible()) return;
    const int edge = frameGeometry().right() + 1;
    const int left = duplicate_->frameGeometry().left();
    // The view is compared with the dialog's new edge. For an edge at 1300, a view whose left is
    // between 1281 and 1320 snaps to 1300 and to the dialog's top; one further away is left alone.
    if (left >= edge - kDockLeft && left <= edge + kDockRight) {
        duplicate_->move(edge, frameGeometry().top());
    }
}

// ---- the fields ----

std::string CViewCidDlg::EditText(int id) const {
    auto* edit = control<QLineEdit>(id);
    return edit ? edit->text().toStdString() : std::string();
}

void CViewCidDlg::SetEditText(int id, const QString& text) {
    if (auto* edit = control<QLineEdit>(id)) edit->setText(text);
}

int CViewCidDlg::OffsetRow() const {
    // The limit keeps row x 16 within an int: 0x7FFFFFF x 16 is 2147483632. Empty or invalid text
    // gives row 0 without a message.
    return flashaccess::ParseDecimal(EditText(IDC_OFFSET), 0x7FFFFFF).value_or(0);
}

std::optional<flashaccess::FlashFields> CViewCidDlg::GetFlashRWArgs() {
    // All ten texts are stored before any is checked, so even a rejected entry is kept for the
    // next opening.
    for (int i = 0; i < kFlashArgs; ++i) {
        WriteArg(kFlashSection, Key("ARG", i).toLatin1().constData(),
                 QString::fromStdString(EditText(IDC_FLASH_ARG0 + i)));
    }
    const struct {
        int id;
        const char* name;
        uint32_t max;
    } fields[] = {{IDC_BLOCK, "Block", 0xFFFF}, {IDC_PAGE, "Page", 0xFFFF},
                  {IDC_CHUNK, "Chunk", 0xFF},   {IDC_RETRY, "Retry", 0xFF},
                  {IDC_INTLV, "Intlv", 0xFF},   {IDC_GP, "G.P", 0xFFFF},
                  {IDC_OPTION, "Option", 0xFF}};
    uint32_t values[7] = {};
    // Stops at the first bad field, so the user gets one message at a time. The order of the table
    // fixes the indexes used below, and its limits match the field widths, so the casts lose
    // nothing.
    for (int i = 0; i < 7; ++i) {
        auto value = flashaccess::ParseHex(EditText(fields[i].id), 10, fields[i].max);
        if (!value) {
            ui::MessageBox(QString::asprintf("%s must be a hex number from 0 to %X", fields[i].name,
                                             fields[i].max)
                               .toStdString(),
                           "ERROR", ui::MB_OK);
            return std::nullopt;
        }
        values[i] = *value;
    }
    flashaccess::FlashFields f;
    f.block = static_cast<uint16_t>(values[0]);
    f.page = static_cast<uint16_t>(values[1]);
    f.chunk = static_cast<uint8_t>(values[2]);
    f.retry = static_cast<uint8_t>(values[3]);
    f.intlv = static_cast<uint8_t>(values[4]);
    f.gp = static_cast<uint16_t>(values[5]);
    f.option = static_cast<uint8_t>(values[6]);
    return f;
}

std::optional<VendorCmdBlock> CViewCidDlg::GetCommandBlockArgs() {
    VendorCmdBlock block{};
    for (int i = 0; i < kCmdArgs; ++i) {
        const std::string text = EditText(IDC_CMD_ARG0 + i);
        // Stored before its own check, byte by byte: if byte 5 is invalid, ARG0 to ARG5 have been
        // written and ARG6 onwards keep their old values.
        WriteArg(kCmdSection, Key("ARG", i).toLatin1().constData(), QString::fromStdString(text));
        auto value = flashaccess::ParseHex(text, 64, 0xFF);
        if (!value) {
            ui::MessageBox(
                QString::asprintf("Command byte %d must be a hex byte (0 to FF)", i).toStdString(),
                "ERROR", ui::MB_OK);
            return std::nullopt;
        }
        block.bytes[i] = static_cast<uint8_t>(*value);
    }
    return block;
}

// Puts the count into the command edits with the high byte first: 300 is 12C hex, so byte 10 shows
// "1" and byte 11 "2C". Bits above the low 16 are dropped, so 65536 would show as 0 in both.
void CViewCidDlg::WriteSectorCountArgs(uint32_t sectors) {
    SetEditText(IDC_CMD_ARG0 + 11, QString::asprintf("%X", sectors & 0xFF));
    SetEditText(IDC_CMD_ARG0 + 10, QString::asprintf("%X", (sectors >> 8) & 0xFF));
}

// Accepts the full 32-bit range. Zero is a valid result, so callers must test whether there is a
// value, not whether it is nonzero. The user has already seen the message when nullopt comes back.
std::optional<uint32_t> CViewCidDlg::DecimalField(int id, const char* name) {
    auto value = flashaccess::ParseDecimal(EditText(id), 0xFFFFFFFFu);
    if (!value) {
        ui::MessageBox(QString::asprintf("%s must be a decimal number", name).toStdString(),
                       "ERROR", ui::MB_OK);
    }
    return value;
}
