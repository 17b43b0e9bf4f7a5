// The SSD information dialog: its form, the reads behind it and its three
// report buttons.
#include "tools/ssd_information_dlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>
#include <vector>

#include "devio/byte_helpers.h"
#include "devio/drive_scan.h"
#include "devio/legacy_transport.h"
#include "devio/transport.h"
#include "devio/vendor_wrappers.h"
#include "settings/quorix_binding.h"
#include "state/run_state.h"
#include "state/setting_flags.h"
#include "tools/cid_settings_decode.h"
#include "tools/display_all_flash_id_dlg.h"
#include "tools/ssd_info_report.h"
#include "ui/prompter.h"

namespace {

constexpr uint32_t kFlashIdBytes = 1024;
constexpr uint32_t kInitCidBytes = 2560;
constexpr uint32_t kSystemPageBytes = 4096;
// The ISP block's page that holds the card-mode information.
constexpr uint8_t kCardModePage = 2;
constexpr uint32_t kUnlockAnswerBytes = 1536;
constexpr size_t kUnlockState = 16;
constexpr size_t kUnlockRequest = 17;
constexpr uint8_t kUnlocked = 1;
constexpr uint32_t kTesterTimeoutSeconds = 30;
// The tester's INQUIRY: the allocation length is the buffer's.
constexpr uint8_t kTesterInquiryBytes = 46;

// What an edit shows when the read that fills it failed.
constexpr const char* kReadFailed = "read fail";

std::string Decimal(long value) {
    return std::to_string(value);
}

// "\r\n" line ends as a text box shows them.
QString BoxText(const std::string& text) {
    QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    shown.remove(QLatin1Char('\r'));
    return shown;
}

}  // namespace

CSSDInformationDlg::CSSDInformationDlg(QWidget* parent) : ui::Dialog(parent) {
    setWindowTitle("SSD Information");
    BuildForm();
    showAllFlashIds = [this](const uint8_t* reply) {
        CDisplayAllFlashIDDlg all(this);
        all.ShowWithData(reply);
    };
}

CSSDInformationDlg::~CSSDInformationDlg() {
    ClosePort();
}

void CSSDInformationDlg::BuildForm() {
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    layout->addLayout(top);

    auto* form = new QGridLayout;
    top->addLayout(form);
    int row = 0;
    const auto addEdit = [&](const char* caption, int id, int column) {
        auto* edit = new QLineEdit(this);
        edit->setReadOnly(true);
        edit->setMinimumWidth(column == 0 ? 240 : 110);
        addControl(id, edit);
        form->addWidget(new QLabel(caption, this), row, column * 2);
        form->addWidget(edit, row, column * 2 + 1);
    };
    addEdit("Serial Number :", IDC_SERIAL, 0);
    addEdit("Original Bad :", IDC_ORIGINAL_BAD, 1);
    ++row;
    addEdit("Model Name :", IDC_MODEL, 0);
    addEdit("Total Bad (w/o Org.) :", IDC_TOTAL_BAD, 1);
    ++row;
    addEdit("FW Version :", IDC_FIRMWARE, 0);
    addEdit("Pretest Bad :", IDC_PRETEST_BAD, 1);
    ++row;
    addEdit("Real ISP Version :", IDC_ISP_VERSION, 0);
    addEdit("Run Time Bad :", IDC_RUN_TIME_BAD, 1);
    ++row;
    addEdit("Tester Version :", IDC_TESTER_VERSION, 0);
    addEdit("Pure Spare Block :", IDC_PURE_SPARE, 1);
    ++row;
    addEdit("Total LBA :", IDC_TOTAL_LBA, 0);
    addEdit("Running Spare Block :", IDC_RUNNING_SPARE, 1);
    ++row;
    addEdit("Current SATA :", IDC_CURRENT_SATA, 0);
    addEdit("Total Die Number :", IDC_TOTAL_DIES, 1);
    ++row;
    addEdit("CID SATA :", IDC_CID_SATA, 0);
    ++row;

    auto* cell = new QLabel(this);
    cell->setStyleSheet("QLabel { color: rgb(0, 0, 200); font-weight: 900; }");
    addControl(IDC_CELL_TYPE, cell);
    auto* name = new QLabel(this);
    name->setStyleSheet("QLabel { color: rgb(255, 0, 0); font-weight: 900; }");
    addControl(IDC_FLASH_NAME, name);
    form->addWidget(new QLabel("Flash :", this), row, 0);
    auto* flashRow = new QHBoxLayout;
    flashRow->addWidget(cell);
    flashRow->addSpacing(12);
    flashRow->addWidget(name, 1);
    form->addLayout(flashRow, row, 1, 1, 3);

    auto* ids = new QGroupBox("Flash ID", this);
    auto* idGrid = new QGridLayout(ids);
    idGrid->addWidget(new QLabel("Select CE:", ids), 0, 0);
    selectCe_ = new QComboBox(ids);
    for (int ce = 0; ce < 8; ++ce) selectCe_->addItem(QString("CE%1").arg(ce));
    addControl(IDC_SELECT_CE, selectCe_);
    idGrid->addWidget(selectCe_, 0, 1, 1, 3);
    for (int ch = 0; ch < 4; ++ch) {
        idGrid->addWidget(new QLabel(QString("CH%1").arg(ch), ids), ch + 1, 0);
        for (int b = 0; b < 6; ++b) {
            auto* edit = new QLineEdit(ids);
            edit->setReadOnly(true);
            edit->setFixedWidth(34);
            edit->setAlignment(Qt::AlignCenter);
            addControl(IDC_FLASH_ID_FIRST + ch * 6 + b, edit);
            idGrid->addWidget(edit, ch + 1, b + 1);
        }
    }
    top->addWidget(ids);

    auto* buttons = new QHBoxLayout;
    const auto addButton = [&](const char* caption, int id) {
        auto* button = new QPushButton(caption, this);
        button->setAutoDefault(false);
        addControl(id, button);
        buttons->addWidget(button);
    };
    addButton("CardMode", IDC_CARD_MODE);
    addButton("CID Setting", IDC_CID_SETTING);
    addButton("Display All", IDC_DISPLAY_ALL);
    addButton("Save Info", IDC_SAVE_INFO);
    buttons->addStretch(1);
    auto* exit = new QPushButton("Exit", this);
    exit->setAutoDefault(false);
    addControl(ui::IDCANCEL, exit);
    buttons->addWidget(exit);
    layout->addLayout(buttons);

    auto* reports = new QHBoxLayout;
    for (int id : {IDC_CARD_MODE_TEXT, IDC_CID_TEXT}) {
        auto* box = new QPlainTextEdit(this);
        box->setReadOnly(true);
        box->setLineWrapMode(QPlainTextEdit::NoWrap);
        box->setMinimumSize(420, 300);
        QFont fixed("Monospace");
        fixed.setStyleHint(QFont::TypeWriter);
        box->setFont(fixed);
        addControl(id, box);
        reports->addWidget(box);
    }
    layout->addLayout(reports, 1);

    onClicked(IDC_CARD_MODE, [this] { OnButtonCardMode(); });
    onClicked(IDC_CID_SETTING, [this] { OnButtonCIDSetting(); });
    onClicked(IDC_DISPLAY_ALL, [this] { OnButtonDisplayAll(); });
    onSelChange(IDC_SELECT_CE, [this] { OnSelchangeSelectCE(); });
    connect(exit, &QPushButton::clicked, this, &ui::Dialog::reject);
}

int CSSDInformationDlg::DoModal() {
    OnInitDialog();
    return exec();
}

bool CSSDInformationDlg::OnInitDialog() {
    ispMode_ = ispKnown_ = cidKnown_ = 1;
    std::memset(flashIds_, 0, sizeof flashIds_);
    SetText(IDC_CELL_TYPE, "");
    SetText(IDC_FLASH_NAME, "");
    ShowDiskInformation();
    return true;
}

// --- Device access ----------------------------------------------------------------

int CSSDInformationDlg::OpenPort() {
    ClosePort();
    // The drive is the dialog's while it reads it: a run started meanwhile
    // leaves it alone.
    if (!drive_.Open(port_)) {
        drive_.Close();
        ui::MessageBox(drive_.NotOpenedText("Open disk fail"), "", ui::MB_OK);
        return 0;
    }
    handle_ = drive_.handle();
    transportMode_ = GetTransportMode(handle_);
    return 1;
}

void CSSDInformationDlg::ClosePort() {
    drive_.Close();
    handle_ = INVALID_HANDLE_VALUE;
}

// --- The form ---------------------------------------------------------------------

std::string CSSDInformationDlg::Text(int id) const {
    QWidget* w = control(id);
    if (auto* edit = dynamic_cast<QLineEdit*>(w)) return edit->text().toStdString();
    if (auto* label = dynamic_cast<QLabel*>(w)) return label->text().toStdString();
    if (auto* box = dynamic_cast<QPlainTextEdit*>(w)) return box->toPlainText().toStdString();
    return {};
}

void CSSDInformationDlg::SetText(int id, const std::string& text) {
    const QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    QWidget* w = control(id);
    if (auto* edit = dynamic_cast<QLineEdit*>(w)) {
        edit->setText(shown);
        edit->setPlaceholderText({});
    } else if (auto* label = dynamic_cast<QLabel*>(w)) {
        label->setText(shown);
    }
}

void CSSDInformationDlg::SetCardModeText(const std::string& text) {
    cardModeText_ = text;
    if (auto* box = control<QPlainTextEdit>(IDC_CARD_MODE_TEXT)) box->setPlainText(BoxText(text));
}

void CSSDInformationDlg::SetCidText(const std::string& text) {
    cidText_ = text;
    if (auto* box = control<QPlainTextEdit>(IDC_CID_TEXT)) box->setPlainText(BoxText(text));
}

void CSSDInformationDlg::DisableButtons() {
    for (int id : {IDC_CID_SETTING, IDC_CARD_MODE, IDC_SAVE_INFO}) {
        if (QWidget* w = control(id)) w->setEnabled(false);
    }
}

void CSSDInformationDlg::ShowFlashIds(int ce) {
    if (ce < 0 || ce > 7) return;
    for (int ch = 0; ch < 4; ++ch) {
        for (int b = 0; b < 6; ++b) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", flashIds_[ce][ch][b]);
            SetText(IDC_FLASH_ID_FIRST + ch * 6 + b, hex);
        }
    }
}

void CSSDInformationDlg::OnSelchangeSelectCE() {
    ShowFlashIds(selectCe_->currentIndex());
}

void CSSDInformationDlg::ShowTesterVersion() {
    SetText(IDC_TESTER_VERSION, " - ");
    const uint32_t kind = g_TesterType.load();
    if (kind == kTesterPlainDisk) return;
    uint8_t cdb[16] = {};
    uint8_t reply[512] = {};
    uint8_t cdbLength = 16;
    uint32_t length = sizeof reply;
    if (kind == kTesterGenesys) {
        cdb[0] = 0x12;
        cdb[4] = kTesterInquiryBytes;
        cdbLength = 6;
        length = kTesterInquiryBytes;
    } else if (kind == kTesterFixture) {
        cdb[0] = 0xF0;
        cdb[1] = 0xFA;
        cdb[2] = 0x01;
        cdb[11] = 1;
    } else {
        cdb[0] = 0xF0;
        cdb[1] = 0x04;
        cdb[11] = 1;
    }
    CmdStatus status{};
    if (!SPTISSD_ReadCMD(&status, cdb, cdbLength, length, reply, kTesterTimeoutSeconds, handle_)) {
        return;
    }
    SetText(IDC_TESTER_VERSION, TesterVersionText(kind, reply, length));
}

void CSSDInformationDlg::ShowDiskInformation() {
    if (!OpenPort()) return;
    ShowTesterVersion();
    if (port_ < 1 || port_ > kMaxPorts || PortCardFlags[port_] != 1) {
        DisableButtons();
        ClosePort();
        return;
    }
    CmdStatus status{};
    uint8_t reply[kFlashIdBytes] = {};
    if (!ReadFlashID(&status, handle_, reply, sizeof reply, transportMode_)) {
        ui::MessageBox("Read disk information fail", "", ui::MB_OK);
        DisableButtons();
        ClosePort();
        return;
    }
    for (int ce = 0; ce < 8; ++ce) {
        for (int ch = 0; ch < 4; ++ch) {
            std::memcpy(flashIds_[ce][ch], reply + kFlashIdTableOffset + 8 * (ce * 4 + ch), 6);
        }
    }
    selectCe_->setCurrentIndex(0);
    ShowFlashIds(0);
    SetText(IDC_TOTAL_LBA, std::to_string(GetBigEndian32(reply + ssdinfo::kTotalLba)));

    const uint8_t fwState = reply[kFlashIdFwStateByte];
    if (fwState != 2 && fwState != 4) {
        ui::MessageBox("It is not ISP mode!!", "", ui::MB_OK);
        ispMode_ = 0;
    }
    const uint8_t validity = reply[ssdinfo::kValidity];
    if (validity & 0x04) {
        cidBlock_ = GetBigEndian16(reply + ssdinfo::kCidBlockCopy1);
    } else if (validity & 0x08) {
        cidBlock_ = GetBigEndian16(reply + ssdinfo::kCidBlockCopy2);
    } else {
        cidKnown_ = 0;
    }
    if (validity & 0x01) {
        ispBlock_ = GetBigEndian16(reply + ssdinfo::kIspBlockCopy1);
    } else if (validity & 0x02) {
        ispBlock_ = GetBigEndian16(reply + ssdinfo::kIspBlockCopy2);
    } else {
        ispKnown_ = 0;
    }
    if (reply[ssdinfo::kSectorsPerPage] == 0) {
        DisableButtons();
        ClosePort();
        return;
    }
    SetText(IDC_CELL_TYPE, CellTypeText(reply[ssdinfo::kCellType]));
    SetText(IDC_PURE_SPARE, Decimal(GetBigEndian16(reply + ssdinfo::kPureSpare)));
    SetText(IDC_RUNNING_SPARE, Decimal(GetBigEndian16(reply + ssdinfo::kRunningSpare)));

    // What comes from the CID page is shown only from a page that was read.
    std::vector<uint8_t> cid(kInitCidBytes, 0);
    bool cidRead = false;
    if (cidKnown_) {
        cidRead = ReadSystemData(&status, handle_, cidBlock_, 0, 0, kSystemDataType, cid.data(),
                                 kInitCidBytes, transportMode_) != 0;
        if (!cidRead) SetCidText("Get CID information fail.");
    }

    const auto markFailed = [this](std::initializer_list<int> ids) {
        for (int id : ids) {
            if (auto* edit = control<QLineEdit>(id)) edit->setPlaceholderText(kReadFailed);
        }
    };
    if (ispMode_) {
        uint8_t identify[512] = {};
        for (int id : {IDC_SERIAL, IDC_MODEL, IDC_FIRMWARE, IDC_ISP_VERSION, IDC_CURRENT_SATA})
            SetText(id, "");
        if (ReadIdentify(&status, handle_, identify, transportMode_)) {
            SetText(IDC_SERIAL, IdentifyText(identify, 10, 10));
            SetText(IDC_MODEL, IdentifyText(identify, 27, 20));
            SetText(IDC_FIRMWARE, IdentifyText(identify, 23, 4));
            if (cidRead) {
                SetText(
                    IDC_ISP_VERSION,
                    std::string(
                        reinterpret_cast<const char*>(cid.data()) + ssdinfo::kCidIspVersion,
                        strnlen(reinterpret_cast<const char*>(cid.data()) + ssdinfo::kCidIspVersion,
                                ssdinfo::kCidIspVersionLength)));
            }
            SetText(IDC_CURRENT_SATA, CurrentSataText(Le16(identify + 154)));
        } else {
            markFailed({IDC_SERIAL, IDC_MODEL, IDC_FIRMWARE, IDC_CURRENT_SATA});
        }

        uint8_t parameter[512] = {};
        for (int id :
             {IDC_ORIGINAL_BAD, IDC_TOTAL_BAD, IDC_PRETEST_BAD, IDC_RUN_TIME_BAD, IDC_CID_SATA})
            SetText(id, "");
        if (ReadParameter(&status, handle_, parameter, transportMode_)) {
            SetText(IDC_ORIGINAL_BAD, Decimal(Le16(parameter + ssdinfo::kOriginalBad)));
            SetText(IDC_TOTAL_BAD, Decimal(Le16(parameter + ssdinfo::kBadWithoutOriginal)));
            SetText(IDC_PRETEST_BAD, Decimal(Le16(parameter + ssdinfo::kPretestBad)));
            SetText(IDC_RUN_TIME_BAD, Decimal(Le16(parameter + ssdinfo::kRunTimeBad)));
        } else {
            markFailed({IDC_ORIGINAL_BAD, IDC_TOTAL_BAD, IDC_PRETEST_BAD, IDC_RUN_TIME_BAD});
        }
        if (cidRead) SetText(IDC_CID_SATA, CidSataText(cid[ssdinfo::kCidSataSpeed]));
        SetText(IDC_TOTAL_DIES, Decimal(GetBigEndian16(reply + ssdinfo::kTotalDies)));
    }

    SetText(IDC_FLASH_NAME, "");
    flashName_.clear();
    if (cidRead) {
        flashName_ = CidFlashName(cid.data());
        SetText(IDC_FLASH_NAME, flashName_);
    }
    ClosePort();
}

// --- CardMode ---------------------------------------------------------------------

void CSSDInformationDlg::OnButtonCardMode() {
    SetCardModeText("");
    if (!OpenPort()) return;
    CmdStatus status{};
    const auto fail = [this](const char* text) {
        SetCardModeText(text);
        ClosePort();
    };

    uint8_t parameter[1024] = {};
    int read = 0;
    if (ispMode_) {
        read = ReadParameter(&status, handle_, parameter, transportMode_);
    } else if (ispKnown_) {
        // Out of ISP, the copy the ISP keeps in its block: page 2, read raw
        // as system data.
        read =
            SendRawVendorReadF00A(handle_, ispBlock_, kCardModePage, parameter, sizeof parameter);
    }
    if (!read) return fail("Get CardMode information fail.");

    std::vector<uint8_t> cid(kSystemPageBytes, 0);
    std::string name;
    bool cidRead = false;
    if (cidKnown_) {
        if (!ReadSystemData(&status, handle_, cidBlock_, 0, 0, kSystemDataType, cid.data(),
                            kSystemPageBytes, transportMode_)) {
            return fail("Get CID information fail.");
        }
        cidRead = true;
        name =
            std::string(reinterpret_cast<const char*>(cid.data()) + ssdinfo::kCidFlashName,
                        strnlen(reinterpret_cast<const char*>(cid.data()) + ssdinfo::kCidFlashName,
                                ssdinfo::kCidFlashNameLength));
    }

    uint8_t infoC4[512] = {};
    if (!ReadInfoC4(&status, handle_, infoC4, sizeof infoC4, transportMode_)) {
        return fail("Get IO Setting fail.");
    }

    // The pretest header is a page of the ISP block: read only when that
    // block is known.
    std::vector<uint8_t> pretest(kSystemPageBytes, 0);
    bool pretestRead = false;
    if (ispKnown_) {
        if (!ReadSystemData(&status, handle_, ispBlock_, 2, 0, kSystemDataType, pretest.data(),
                            kSystemPageBytes, transportMode_)) {
            return fail("Get pretest header information fail.");
        }
        pretestRead = true;
    }

    CardModeInput input;
    input.parameter = parameter;
    input.flashName = cidRead ? name.c_str() : nullptr;
    input.infoC4 = infoC4;
    input.pretestPage = pretestRead ? pretest.data() : nullptr;
    SetCardModeText(BuildCardModeReport(input));
    ClosePort();
}

// --- CID Setting ------------------------------------------------------------------

int CSSDInformationDlg::RSAUnlockHandshake(DriveHandle handle, TransportMode transportMode) {
    CmdStatus status{};
    if (!ReadUnlockChallenge(&status, handle, unlockBlock_, transportMode)) return 0;
    uint8_t answer[kUnlockAnswerBytes] = {};
    std::memcpy(answer, unlockBlock_, sizeof unlockBlock_);
    answer[kUnlockRequest] = kUnlocked;
    const QuorixRsaUnlockFn sign = _Quorix_RSA_Unlock;
    if (sign == nullptr) return 0;
    // The key text's own length: the buffer behind it is not part of the key.
    const int keyLength = static_cast<int>(strnlen(g_PrivateKeyPem, kPrivateKeyPemSize));
    if (sign(answer, g_PrivateKeyPem, keyLength) != 0) return 0;
    if (!WriteUnlockAnswer(&status, handle, answer, sizeof answer, transportMode)) return 0;
    if (!ReadUnlockChallenge(&status, handle, unlockBlock_, transportMode)) return 0;
    return unlockBlock_[kUnlockState] == kUnlocked ? 1 : 0;
}

void CSSDInformationDlg::OnButtonCIDSetting() {
    SetCidText("");
    const std::string flashName = Text(IDC_FLASH_NAME);
    if (!OpenPort()) return;
    const auto fail = [this](const char* text) {
        SetCidText(text);
        ClosePort();
    };
    // Without a CID block there is nothing to decode: all-zero settings
    // would read as a drive with every feature off.
    if (!cidKnown_) return fail("Get CID information fail.");
    CmdStatus status{};
    std::vector<uint8_t> cid(kSystemPageBytes, 0);
    if (!ReadSystemData(&status, handle_, cidBlock_, 0, 0, kSystemDataType, cid.data(),
                        kSystemPageBytes, transportMode_)) {
        return fail("Get CID information fail.");
    }
    const uint8_t* area = cid.data() + kCidSettingsOffset;
    uint8_t psid[512] = {};
    const bool tcg = CidSupportsTcg(area);
    if (tcg) {
        if (!RSAUnlockHandshake(handle_, transportMode_)) return fail("Unlock RSA HandShake fail.");
        if (!ReadPSID(&status, handle_, psid, transportMode_)) {
            return fail("Get PSID/MSID information fail.");
        }
    }
    CidDecodeInput input;
    input.area = area;
    input.flashName = flashName;
    input.intelL06B = SettingFlags.IntelL06B != 0;
    input.psidBlock = tcg ? psid : nullptr;
    SetCidText(DecodeCidSettings(input));
    ClosePort();
}

// --- Display All ------------------------------------------------------------------

void CSSDInformationDlg::OnButtonDisplayAll() {
    if (!OpenPort()) return;
    CmdStatus status{};
    uint8_t reply[kFlashIdBytes] = {};
    if (!ReadFlashID(&status, handle_, reply, sizeof reply, transportMode_)) {
        ui::MessageBox("Read Flash ID fail.", "ERROR", ui::MB_OK | ui::MB_ICONERROR);
        ClosePort();
        return;
    }
    ClosePort();
    if (showAllFlashIds) showAllFlashIds(reply);
}
