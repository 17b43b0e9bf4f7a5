// The LTS Info page.
#include "pages/lts_info_page.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "devio/port_claim.h"
#include "devio/vendor_wrappers.h"
#include "pages/port_combo.h"
#include "pages/port_drive.h"
#include "ui/prompter.h"

namespace {

constexpr uint32_t kResultByte = 0;
constexpr uint32_t kRunTimeAt = 4;
constexpr uint32_t kMarkAt = 12;
// Who holds the drive while the page reads it.
constexpr const char* kPageOwner = "LTS Info";

}  // namespace

CLTSInfoPage::Reading CLTSInfoPage::Decode(const uint8_t* info) {
    Reading r;
    // The mark decides whether there is a record at all: a test recorded
    // with under a second of run time is still a result.
    r.present = std::memcmp(info + kMarkAt, "LTS", 3) == 0;
    r.passed = info[kResultByte] != 0;
    const uint32_t tenths = static_cast<uint32_t>(info[kRunTimeAt]) |
                            static_cast<uint32_t>(info[kRunTimeAt + 1]) << 8 |
                            static_cast<uint32_t>(info[kRunTimeAt + 2]) << 16 |
                            static_cast<uint32_t>(info[kRunTimeAt + 3]) << 24;
    r.seconds = tenths / 10;
    r.result = !r.present ? "LTS Info is not exist !" : r.passed ? "LTS PASS !" : "LTS Fail !";
    return r;
}

CLTSInfoPage::CLTSInfoPage(QWidget* parent) : ui::Dialog(parent) {
    setObjectName("CLTSInfoPage");
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* disk = new PortCombo(this);
    disk->setMinimumWidth(160);
    disk->onDropDown = [this] { FillDiskCombo(); };
    addControl(IDC_DISK, disk);
    top->addWidget(disk);
    auto* show = new QPushButton("Show LTS Info Result", this);
    addControl(IDC_SHOW_LTS_INFO_RESULT, show);
    top->addWidget(show);
    top->addStretch(1);
    layout->addLayout(top);

    auto* time = new QHBoxLayout;
    time->addWidget(new QLabel("Total Run Time :", this));
    auto* runTime = new QLineEdit(this);
    runTime->setReadOnly(true);
    runTime->setFixedWidth(120);
    addControl(IDC_RUN_TIME, runTime);
    time->addWidget(runTime);
    time->addWidget(new QLabel("seconds", this));
    time->addStretch(1);
    layout->addLayout(time);

    auto* resultRow = new QHBoxLayout;
    resultRow->addWidget(new QLabel("LTS Result:", this));
    auto* result = new QLabel(this);
    QFont font("MS Sans Serif");
    font.setPixelSize(16);
    font.setWeight(QFont::Black);
    result->setFont(font);
    result->setMinimumWidth(260);
    addControl(IDC_RESULT, result);
    resultRow->addWidget(result);
    resultRow->addStretch(1);
    layout->addLayout(resultRow);
    layout->addStretch(1);

    onClicked(IDC_SHOW_LTS_INFO_RESULT, [this] { OnButtonShowLTSInfoResult(); });
    ColourResult();
}

PortCombo* CLTSInfoPage::DiskCombo() const {
    return control<PortCombo>(IDC_DISK);
}

QLabel* CLTSInfoPage::ResultLabel() const {
    return control<QLabel>(IDC_RESULT);
}

QLineEdit* CLTSInfoPage::RunTimeEdit() const {
    return control<QLineEdit>(IDC_RUN_TIME);
}

bool CLTSInfoPage::OnInitDialog() {
    present_ = false;
    passed_ = false;
    ColourResult();
    return true;
}

void CLTSInfoPage::showEvent(QShowEvent* event) {
    ui::Dialog::showEvent(event);
    if (!filled_) {
        filled_ = true;
        FillDiskCombo();
    }
}

void CLTSInfoPage::FillDiskCombo() {
    FillPortCombo(DiskCombo());
}

void CLTSInfoPage::SetResult(const QString& text) {
    ResultLabel()->setText(text);
    ColourResult();
    ResultLabel()->repaint();
}

void CLTSInfoPage::ColourResult() {
    QPalette palette = ResultLabel()->palette();
    palette.setColor(QPalette::WindowText,
                     present_ && passed_ ? QColor(0, 0, 200) : QColor(200, 0, 0));
    ResultLabel()->setPalette(palette);
}

int CLTSInfoPage::ReadLTSInfo(PortDrive& drive) {
    // A drive just reset may not be back yet: the open tries again.
    return OpenPagePort(drive, ChosenPort(DiskCombo()), "Open Drive Fail !!", "",
                        PageOpen::kRetrying)
               ? 1
               : 0;
}

void CLTSInfoPage::OnButtonShowLTSInfoResult() {
    present_ = false;
    passed_ = false;
    // Nothing of the last drive stays next to this one's result.
    RunTimeEdit()->clear();
    SetResult("");
    // The drive is the page's from its first command to its last: a drive
    // other work holds is sent nothing.
    PortDrive drive(kPageOwner);
    if (!ReadLTSInfo(drive)) return;
    const DriveHandle handle = drive.handle();
    const TransportMode mode = drive.mode();
    CmdStatus status{};
    uint8_t reply[kFlashIdReplySize] = {};
    // The flash-ID read only proves that the drive answers vendor commands.
    if (!ReadFlashID(&status, handle, reply, sizeof reply, mode)) {
        drive.Close();
        ui::MessageBox("Read Flash ID Fail !!", "", ui::MB_OK);
        return;
    }
    uint8_t info[kInfoBytes] = {};
    if (!ReadMarkBadInfo(&status, handle, info, sizeof info, mode)) {
        drive.Close();
        ui::MessageBox("Read Mark Bad Info Fail !!", "", ui::MB_OK);
        return;
    }
    drive.Close();
    const Reading r = Decode(info);
    present_ = r.present;
    passed_ = r.passed;
    // A run time stands beside the result even without the mark; a marked
    // record shows its time even under a second.
    if (r.present || r.seconds != 0) RunTimeEdit()->setText(QString::number(r.seconds));
    SetResult(r.result);
}
