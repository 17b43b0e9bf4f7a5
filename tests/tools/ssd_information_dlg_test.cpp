// The SSD information dialog on simulated drives: opened from the Test
// page's port tile on a drive fresh from a production run (the form and
// reports against what the run wrote), on drives that are not produced or
// not in ISP mode, with each read refused by the firmware, and the unlock
// handshake that the CID settings need on a TCG drive.
#include "tools/ssd_information_dlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "controls/hover_button.h"
#include "settings/quorix_binding.h"
#include "tests/core/app/run_fixture.h"
#include "tools/cid_settings_decode.h"

namespace runtest {
namespace {

using Dlg = CSSDInformationDlg;

std::string Trimmed(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

bool HasLine(const std::string& text, const std::string& line) {
    return ("\r\n" + text).find("\r\n" + line + "\r\n") != std::string::npos;
}

class SsdInformationTest : public RunTest {
  protected:
    // A drive that was produced before it came here: ISP in the flash and
    // running, its system data written.
    static sim::VxProfile Produced() {
        sim::VxProfile profile = Healthy();
        profile.ispInstalled = true;
        profile.initialState = sim::VxFwState::kIsp;
        return profile;
    }

    void TearDown() override {
        g_TesterType = kTesterPlainDisk;
        SettingFlags.IntelL06B = 0;
        RunTest::TearDown();
    }

    // The dialog for a port, read as it opens (without running it modally).
    std::unique_ptr<Dlg> Open(int port) {
        auto dialog = std::make_unique<Dlg>();
        dialog->SetPort(port);
        dialog->OnInitDialog();
        return dialog;
    }
    static void Press(Dlg& dialog, int id) {
        auto* button = dialog.control<QAbstractButton>(id);
        ASSERT_NE(button, nullptr) << id;
        ASSERT_TRUE(button->isEnabled()) << id;
        button->click();
    }
    static bool Enabled(const Dlg& dialog, int id) { return dialog.control(id)->isEnabled(); }
    static std::string Placeholder(const Dlg& dialog, int id) {
        return dialog.control<QLineEdit>(id)->placeholderText().toStdString();
    }

    // Page 0 of the drive's system block as the flash holds it.
    std::vector<uint8_t> CidPage(int port) {
        sim::VxController& vx = Vx(port);
        std::vector<uint8_t> page(vx.profile().geometry.rawPageBytes());
        EXPECT_TRUE(vx.flash().Read({0, 0, 0, vx.profile().systemBlock, 0}, page.data()));
        page.resize(1024);
        return page;
    }
    // System page 0 written with the TCG bit: what a produced TCG drive
    // keeps, on a drive that got locked after.
    void WriteTcgCidPage(int port) {
        sim::VxController& vx = Vx(port);
        std::vector<uint8_t> page(1024, 0);
        page[kCidTcgByte] = kCidTcgBit;
        const uint16_t block = vx.profile().systemBlock;
        ASSERT_TRUE(vx.flash().Erase(0, 0, 0, block));
        ASSERT_TRUE(vx.flash().Program({0, 0, 0, block, 0}, page.data(), 1024));
    }
    // The command sectors the drive took with this opcode.
    std::vector<sim::VxController::Received> Commands(int port, uint8_t direction, uint8_t opcode) {
        std::vector<sim::VxController::Received> found;
        for (const auto& r : Vx(port).received()) {
            if (r.sector[0] == direction && r.sector[1] == opcode) found.push_back(r);
        }
        return found;
    }
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const auto& s : prompter_.shown()) texts.push_back(s.text);
        return texts;
    }
};

// What an engineer opens after a run: the page's tile brings up the
// dialog, whose form and reports say what the run put on the drive.
TEST_F(SsdInformationTest, TheTileShowsWhatTheProductionRunWrote) {
    AddDrive(1);
    Init();
    SetConfig("SERIALBEGIN", "VX2612000041");
    OnBUTTONStart(*page_);
    ASSERT_TRUE(WaitRunEnd()) << ::testing::PrintToString(Boxes());
    ASSERT_EQ(PortPassFail[1].load(), 1) << RowStatus(1);
    const std::vector<uint8_t> identify = DriveIdentify(1);
    ASSERT_FALSE(identify.empty());
    const std::vector<uint8_t> cid = CidPage(1);
    Vx(1).SetReceivedLog(true);

    struct Seen {
        bool opened = false;
        std::map<int, std::string> texts;
        std::string cardMode, cidText;
        std::vector<uint8_t> allIds;
        bool buttonsEnabled = false;
    } seen;
    QTimer watcher;
    watcher.setInterval(5);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* dialog = dynamic_cast<Dlg*>(QApplication::activeModalWidget());
        if (dialog == nullptr || seen.opened) return;
        seen.opened = true;
        for (int id :
             {Dlg::IDC_SERIAL, Dlg::IDC_MODEL, Dlg::IDC_FIRMWARE, Dlg::IDC_TOTAL_LBA,
              Dlg::IDC_CELL_TYPE, Dlg::IDC_FLASH_NAME, Dlg::IDC_ISP_VERSION, Dlg::IDC_CID_SATA,
              Dlg::IDC_TOTAL_DIES, Dlg::IDC_ORIGINAL_BAD, Dlg::IDC_PURE_SPARE,
              Dlg::IDC_RUNNING_SPARE, Dlg::IDC_TESTER_VERSION, Dlg::IDC_CURRENT_SATA}) {
            seen.texts[id] = dialog->Text(id);
        }
        for (int i = 0; i < 24; ++i)
            seen.texts[Dlg::IDC_FLASH_ID_FIRST + i] = dialog->Text(Dlg::IDC_FLASH_ID_FIRST + i);
        seen.buttonsEnabled =
            Enabled(*dialog, Dlg::IDC_CARD_MODE) && Enabled(*dialog, Dlg::IDC_CID_SETTING);
        dialog->showAllFlashIds = [&](const uint8_t* reply) {
            seen.allIds.assign(reply, reply + 1024);
        };
        dialog->control<QAbstractButton>(Dlg::IDC_CARD_MODE)->click();
        dialog->control<QAbstractButton>(Dlg::IDC_CID_SETTING)->click();
        dialog->control<QAbstractButton>(Dlg::IDC_DISPLAY_ALL)->click();
        seen.cardMode = dialog->CardModeReport();
        seen.cidText = dialog->CidReport();
        dialog->control<QAbstractButton>(ui::IDCANCEL)->click();
    });
    watcher.start();
    page_->PortTile(1)->click();
    watcher.stop();
    ASSERT_TRUE(seen.opened) << "the tile opens the dialog";
    EXPECT_TRUE(prompter_.shown().empty()) << ::testing::PrintToString(Boxes());

    const auto& t = seen.texts;
    EXPECT_EQ(Trimmed(t.at(Dlg::IDC_SERIAL)), std::string(g_PortLaunch[1].serialNumber));
    EXPECT_EQ(Trimmed(t.at(Dlg::IDC_MODEL)), "VX7093 SATA SSD 512GB");
    EXPECT_EQ(Trimmed(t.at(Dlg::IDC_FIRMWARE)), "V1.2.0A");
    EXPECT_EQ(t.at(Dlg::IDC_TOTAL_LBA), "1000215216") << "the capacity the run set";
    EXPECT_EQ(t.at(Dlg::IDC_CELL_TYPE), "TLC");
    EXPECT_EQ(t.at(Dlg::IDC_FLASH_NAME), "B27B_TLC_512Gb_4CE");
    EXPECT_EQ(t.at(Dlg::IDC_ISP_VERSION),
              std::string(reinterpret_cast<const char*>(cid.data()) + 8,
                          strnlen(reinterpret_cast<const char*>(cid.data()) + 8, 8)));
    EXPECT_FALSE(t.at(Dlg::IDC_ISP_VERSION).empty());
    EXPECT_EQ(t.at(Dlg::IDC_CID_SATA), "6Gb/S, Gen3") << "the configuration's MaxSATAspeed 2";
    EXPECT_EQ(t.at(Dlg::IDC_CURRENT_SATA), "6Gb/S, Gen3") << "the link the drive offers";
    EXPECT_EQ(t.at(Dlg::IDC_TOTAL_DIES), "8");
    EXPECT_EQ(t.at(Dlg::IDC_ORIGINAL_BAD), "2");
    EXPECT_EQ(t.at(Dlg::IDC_TESTER_VERSION), " - ") << "a plain disk has no tester";
    const uint8_t* flash = enginekit::SharedKit().flashId;
    for (int ch = 0; ch < 4; ++ch) {
        for (int b = 0; b < 6; ++b) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", flash[b]);
            EXPECT_EQ(t.at(Dlg::IDC_FLASH_ID_FIRST + ch * 6 + b), hex) << ch << "/" << b;
        }
    }
    EXPECT_TRUE(seen.buttonsEnabled);

    EXPECT_TRUE(HasLine(seen.cardMode, "MP Flash Select: B27B_TLC_512Gb_4CE")) << seen.cardMode;
    EXPECT_TRUE(HasLine(seen.cardMode, "Page size : 16k")) << seen.cardMode;
    EXPECT_TRUE(HasLine(seen.cardMode, "Page 576 ")) << seen.cardMode;
    EXPECT_TRUE(HasLine(seen.cardMode, "Total Channel Number : 4 ")) << seen.cardMode;
    EXPECT_TRUE(HasLine(seen.cardMode, "2 Way external Interleave")) << seen.cardMode;
    EXPECT_TRUE(HasLine(seen.cardMode, "DRAM Vendor: Samsung")) << seen.cardMode;

    // The CID settings are the configuration's: HIPM on, the TCG identity
    // the drive keeps, and the area itself in the closing dump.
    EXPECT_TRUE(HasLine(seen.cidText, "Enable HIPM")) << seen.cidText;
    EXPECT_TRUE(HasLine(seen.cidText, "Enable WWN")) << seen.cidText;
    EXPECT_TRUE(HasLine(seen.cidText, "Support TCG Opal")) << seen.cidText;
    EXPECT_TRUE(HasLine(seen.cidText, "Max SATA Speed is Gen3")) << seen.cidText;
    std::string dumpStart;
    for (int i = 0; i < 16; ++i) {
        char cell[4];
        std::snprintf(cell, sizeof cell, "%.2X ", cid[384 + i]);
        dumpStart += cell;
    }
    EXPECT_TRUE(HasLine(seen.cidText, dumpStart)) << seen.cidText;
    ASSERT_EQ(seen.allIds.size(), 1024u);
    EXPECT_EQ(std::memcmp(seen.allIds.data() + 48, flash, 6), 0);

    // The handshake went to the drive: the answer carries the challenge it
    // was given with the unlock request, and the drive took it.
    const auto answers = Commands(1, 0xF1, 0xF1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].data.size(), 1536u);
    EXPECT_EQ(answers[0].data[17], 1);
    EXPECT_FALSE(Vx(1).locked());
}

// A drive not in ISP mode: the box, then only what the flash-ID reply gives;
// no CID block and no ISP copy means nothing to report either.
TEST_F(SsdInformationTest, ARawDriveShowsOnlyItsFlashAndRefusesTheReports) {
    AddDrive(1);
    auto dialog = Open(1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"It is not ISP mode!!"});
    EXPECT_FALSE(dialog->IspMode());
    EXPECT_FALSE(dialog->CidBlockKnown());
    EXPECT_FALSE(dialog->IspBlockKnown());
    for (int id :
         {Dlg::IDC_SERIAL, Dlg::IDC_MODEL, Dlg::IDC_FIRMWARE, Dlg::IDC_ISP_VERSION,
          Dlg::IDC_CURRENT_SATA, Dlg::IDC_ORIGINAL_BAD, Dlg::IDC_TOTAL_BAD, Dlg::IDC_PRETEST_BAD,
          Dlg::IDC_RUN_TIME_BAD, Dlg::IDC_CID_SATA, Dlg::IDC_TOTAL_DIES, Dlg::IDC_FLASH_NAME}) {
        EXPECT_EQ(dialog->Text(id), "") << id;
    }
    EXPECT_EQ(dialog->Text(Dlg::IDC_TOTAL_LBA), std::to_string(Vx(1).profile().romCapacity));
    EXPECT_EQ(dialog->Text(Dlg::IDC_CELL_TYPE), "TLC");
    EXPECT_EQ(dialog->Text(Dlg::IDC_PURE_SPARE), "22");
    EXPECT_EQ(dialog->Text(Dlg::IDC_FLASH_ID_FIRST), "2C");

    Press(*dialog, Dlg::IDC_CARD_MODE);
    EXPECT_EQ(dialog->CardModeReport(), "Get CardMode information fail.");
    // No zeros decoded as a drive with every feature off.
    Press(*dialog, Dlg::IDC_CID_SETTING);
    EXPECT_EQ(dialog->CidReport(), "Get CID information fail.");
}

// Not in ISP mode but produced: the card-mode data comes from the ISP
// block, read raw as system data: its page 2, two sectors, which holds the
// card-mode information the ISP keeps.
TEST_F(SsdInformationTest, CardModeOfADriveOutOfIspReadsTheIspBlock) {
    sim::VxProfile profile = Produced();
    profile.initialState = sim::VxFwState::kRomCode;
    profile.geometry.channels = 3;
    profile.geometry.ces = 4;
    AddDrive(1, profile);
    auto dialog = Open(1);
    ASSERT_FALSE(dialog->IspMode());
    ASSERT_TRUE(dialog->IspBlockKnown());
    EXPECT_EQ(dialog->IspBlock(), 2);
    EXPECT_EQ(dialog->CidBlock(), 1);
    Press(*dialog, Dlg::IDC_CARD_MODE);
    const auto raw = Commands(1, 0xF0, 0x0A);
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0].sector[2] << 8 | raw[0].sector[3], 2) << "the ISP block";
    EXPECT_EQ(raw[0].sector[4], 2) << "its page 2";
    EXPECT_EQ(raw[0].sector[8], 0x11) << "read as system data";
    EXPECT_EQ(raw[0].sector[11], 2) << "two sectors";
    const std::string report = dialog->CardModeReport();
    EXPECT_TRUE(HasLine(report, "Total Channel Number : 3 ")) << report;
    EXPECT_TRUE(HasLine(report, "4 Way external Interleave")) << report;
}

TEST_F(SsdInformationTest, EachFailedReadIsSaidWhereItHappened) {
    struct Case {
        const char* name;
        int opcode;
        uint32_t fromCount;
        int button;  // 0: the reads as the dialog opens
        std::vector<std::string> boxes;
        std::string cardMode;
        std::string cid;
        std::vector<int> emptyFields;
        std::vector<int> failedFields;
        std::vector<int> filledFields;
    };
    const std::vector<Case> cases = {
        {"flash ID",
         0x20,
         1,
         0,
         {"Read disk information fail"},
         "",
         "",
         {Dlg::IDC_TOTAL_LBA, Dlg::IDC_SERIAL, Dlg::IDC_CELL_TYPE},
         {},
         {}},
        {"CID page",
         0x12,
         1,
         0,
         {},
         "",
         "Get CID information fail.",
         {Dlg::IDC_ISP_VERSION, Dlg::IDC_CID_SATA, Dlg::IDC_FLASH_NAME},
         {},
         {Dlg::IDC_SERIAL, Dlg::IDC_ORIGINAL_BAD}},
        {"IDENTIFY",
         0x3F,
         1,
         0,
         {},
         "",
         "",
         {Dlg::IDC_SERIAL, Dlg::IDC_MODEL, Dlg::IDC_FIRMWARE, Dlg::IDC_ISP_VERSION},
         {Dlg::IDC_SERIAL, Dlg::IDC_MODEL, Dlg::IDC_FIRMWARE},
         {Dlg::IDC_ORIGINAL_BAD, Dlg::IDC_CID_SATA}},
        {"parameter block",
         0x04,
         1,
         0,
         {},
         "",
         "",
         {Dlg::IDC_ORIGINAL_BAD, Dlg::IDC_TOTAL_BAD, Dlg::IDC_PRETEST_BAD, Dlg::IDC_RUN_TIME_BAD},
         {Dlg::IDC_ORIGINAL_BAD, Dlg::IDC_PRETEST_BAD},
         {Dlg::IDC_SERIAL, Dlg::IDC_CID_SATA}},
        {"card mode",
         0x04,
         2,
         Dlg::IDC_CARD_MODE,
         {},
         "Get CardMode information fail.",
         "",
         {},
         {},
         {}},
        {"card mode's CID page",
         0x12,
         2,
         Dlg::IDC_CARD_MODE,
         {},
         "Get CID information fail.",
         "",
         {},
         {},
         {}},
        {"IO settings", 0xC4, 1, Dlg::IDC_CARD_MODE, {}, "Get IO Setting fail.", "", {}, {}, {}},
        {"pretest header",
         0x12,
         3,
         Dlg::IDC_CARD_MODE,
         {},
         "Get pretest header information fail.",
         "",
         {},
         {},
         {}},
        {"CID settings",
         0x12,
         2,
         Dlg::IDC_CID_SETTING,
         {},
         "",
         "Get CID information fail.",
         {},
         {},
         {}},
        {"unlock challenge",
         0xF0,
         1,
         Dlg::IDC_CID_SETTING,
         {},
         "",
         "Unlock RSA HandShake fail.",
         {},
         {},
         {}},
        {"unlock status",
         0xF0,
         2,
         Dlg::IDC_CID_SETTING,
         {},
         "",
         "Unlock RSA HandShake fail.",
         {},
         {},
         {}},
        {"unlock answer",
         0xF1,
         1,
         Dlg::IDC_CID_SETTING,
         {},
         "",
         "Unlock RSA HandShake fail.",
         {},
         {},
         {}},
        {"PSID",
         0xCD,
         1,
         Dlg::IDC_CID_SETTING,
         {},
         "",
         "Get PSID/MSID information fail.",
         {},
         {},
         {}},
        {"display all", 0x20, 2, Dlg::IDC_DISPLAY_ALL, {"Read Flash ID fail."}, "", "", {}, {}, {}},
    };
    const int port = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim::VxProfile profile = Produced();
        profile.failOpcode = c.opcode;
        profile.failOnCount = c.fromCount;
        rig_ = std::make_shared<sim::Rig>();
        ps::SetBackend(rig_->MakeBackend());
        AddDrive(port, profile);
        const size_t boxesBefore = prompter_.shown().size();
        auto dialog = Open(port);
        bool shownAll = false;
        dialog->showAllFlashIds = [&](const uint8_t*) { shownAll = true; };
        if (c.button != 0) Press(*dialog, c.button);
        std::vector<std::string> boxes;
        const auto shown = prompter_.shown();
        for (size_t i = boxesBefore; i < shown.size(); ++i) boxes.push_back(shown[i].text);
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(dialog->CardModeReport(), c.cardMode);
        EXPECT_EQ(dialog->CidReport(), c.cid);
        for (int id : c.emptyFields) EXPECT_EQ(dialog->Text(id), "") << id;
        for (int id : c.failedFields) EXPECT_EQ(Placeholder(*dialog, id), "read fail") << id;
        for (int id : c.filledFields) EXPECT_NE(dialog->Text(id), "") << id;
        if (c.opcode == 0x20 && c.button == 0) {
            EXPECT_FALSE(Enabled(*dialog, Dlg::IDC_CARD_MODE));
            EXPECT_FALSE(Enabled(*dialog, Dlg::IDC_CID_SETTING));
            EXPECT_FALSE(Enabled(*dialog, Dlg::IDC_SAVE_INFO));
        }
        if (c.button == Dlg::IDC_DISPLAY_ALL) {
            EXPECT_FALSE(shownAll);
            EXPECT_EQ(prompter_.shown().back().caption, "ERROR");
        }
        dialog.reset();
        drives_.clear();
    }
}

// A locked TCG drive opens for the factory key's answer; a key text is
// handed to Quorix with its own length, and a refused signature sends nothing.
TEST_F(SsdInformationTest, TheUnlockHandshakeOpensALockedDrive) {
    sim::VxProfile profile = Produced();
    profile.locked = true;
    AddDrive(1, profile);
    WriteTcgCidPage(1);
    auto dialog = Open(1);
    ASSERT_TRUE(Vx(1).locked());
    ASSERT_TRUE(dialog->CidBlockKnown());

    static int keyLength = -1;
    static int signResult = 0;
    static QuorixRsaUnlockFn real = nullptr;
    real = _Quorix_RSA_Unlock;
    ASSERT_NE(real, nullptr);
    _Quorix_RSA_Unlock = [](unsigned char* buffer, const char* pem, int length) {
        keyLength = length;
        return signResult != 0 ? signResult : real(buffer, pem, length);
    };
    struct Restore {
        ~Restore() { _Quorix_RSA_Unlock = real; }
    } restore;

    signResult = 3;
    Press(*dialog, Dlg::IDC_CID_SETTING);
    EXPECT_EQ(dialog->CidReport(), "Unlock RSA HandShake fail.");
    EXPECT_TRUE(Commands(1, 0xF1, 0xF1).empty()) << "no answer without a signature";
    EXPECT_TRUE(Vx(1).locked());
    EXPECT_EQ(keyLength, static_cast<int>(std::strlen(g_PrivateKeyPem)));
    EXPECT_LT(keyLength, static_cast<int>(kPrivateKeyPemSize));

    signResult = 0;
    Press(*dialog, Dlg::IDC_CID_SETTING);
    EXPECT_FALSE(Vx(1).locked());
    EXPECT_EQ(dialog->UnlockBlock()[16], 1);
    const auto answers = Commands(1, 0xF1, 0xF1);
    ASSERT_EQ(answers.size(), 1u);
    const auto challenges = Commands(1, 0xF0, 0xF0);
    EXPECT_EQ(challenges.size(), 3u) << "one read for the refused try, two for this one";
    EXPECT_TRUE(HasLine(dialog->CidReport(), "Support TCG Opal")) << dialog->CidReport();
}

// An answer the drive does not take (signed with another key) leaves the
// drive locked, and the handshake says so although every command went through.
TEST_F(SsdInformationTest, AnAnswerTheDriveRefusesFailsTheHandshake) {
    sim::VxProfile profile = Produced();
    profile.locked = true;
    profile.unlockKeyPem =
        "-----BEGIN PUBLIC KEY-----\nnot the factory key\n-----END PUBLIC KEY-----\n";
    AddDrive(1, profile);
    WriteTcgCidPage(1);
    auto dialog = Open(1);
    Press(*dialog, Dlg::IDC_CID_SETTING);
    EXPECT_EQ(dialog->CidReport(), "Unlock RSA HandShake fail.");
    EXPECT_EQ(Commands(1, 0xF1, 0xF1).size(), 1u);
    EXPECT_TRUE(Vx(1).locked());
    EXPECT_TRUE(Commands(1, 0xF0, 0xCD).empty()) << "no PSID read on a locked drive";
}

// A drive without TCG: no handshake and no PSID read.
TEST_F(SsdInformationTest, ADriveWithoutTcgIsNotUnlocked) {
    sim::VxProfile profile = Produced();
    profile.tcgSupported = false;
    AddDrive(1, profile);
    auto dialog = Open(1);
    Press(*dialog, Dlg::IDC_CID_SETTING);
    EXPECT_TRUE(HasLine(dialog->CidReport(), "Not Support TCG Opal")) << dialog->CidReport();
    EXPECT_TRUE(Commands(1, 0xF0, 0xF0).empty());
    EXPECT_TRUE(Commands(1, 0xF0, 0xCD).empty());
}

// The port's card gone since the scan: the form stays empty, no reads.
TEST_F(SsdInformationTest, APortWithoutACardDisablesTheReports) {
    AddDrive(1, Produced());
    PortCardFlags[1] = 0;
    auto dialog = Open(1);
    EXPECT_FALSE(Enabled(*dialog, Dlg::IDC_CARD_MODE));
    EXPECT_FALSE(Enabled(*dialog, Dlg::IDC_CID_SETTING));
    EXPECT_FALSE(Enabled(*dialog, Dlg::IDC_SAVE_INFO));
    EXPECT_EQ(dialog->Text(Dlg::IDC_TOTAL_LBA), "");
    EXPECT_TRUE(Commands(1, 0xF0, 0x20).empty());
}

// A drive the dialog cannot open: one box, nothing read.
TEST_F(SsdInformationTest, ADriveThatCannotBeOpenedLeavesTheFormEmpty) {
    MarkFound(3);  // the scan's tables name a drive the rig does not hold
    auto dialog = Open(3);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Open disk fail"});
    EXPECT_EQ(dialog->Text(Dlg::IDC_TOTAL_LBA), "");
    EXPECT_EQ(dialog->Text(Dlg::IDC_TESTER_VERSION), "");
}

// Behind a Genesys bridge the tester's version is its INQUIRY revision; an
// allocation length larger than the reply buffer would overrun it.
TEST_F(SsdInformationTest, TesterVersionFromTheBridgeInquiry) {
    sim::DriveConfig config;
    config.sectors = 1 << 24;
    config.timeoutMicrosPerSecond = 0;
    config.bridge.kind = sim::BridgeKind::kGenesys;
    auto drive =
        std::make_shared<sim::Drive>(config, std::make_unique<sim::VxController>(Produced()));
    rig_->Add(0, drive);
    drives_[1] = drive;
    MarkFound(1);
    g_TesterType = kTesterGenesys;
    auto dialog = Open(1);
    EXPECT_EQ(dialog->Text(Dlg::IDC_TESTER_VERSION), "P");
}

TEST_F(SsdInformationTest, TheCeChoiceShowsThatCesIds) {
    sim::VxProfile profile = Produced();
    profile.absentDies = {4 + 2};  // CE1, channel 2
    AddDrive(1, profile);
    auto dialog = Open(1);
    auto* ce = dialog->control<QComboBox>(Dlg::IDC_SELECT_CE);
    ASSERT_EQ(ce->count(), 8);
    EXPECT_EQ(ce->itemText(7).toStdString(), "CE7");
    ce->setCurrentIndex(1);
    EXPECT_EQ(dialog->Text(Dlg::IDC_FLASH_ID_FIRST + 12), "00") << "no die at CE1/CH2";
    EXPECT_EQ(dialog->Text(Dlg::IDC_FLASH_ID_FIRST + 18), "2C");
    ce->setCurrentIndex(2);  // the drive has two CEs
    for (int i = 0; i < 24; ++i) EXPECT_EQ(dialog->Text(Dlg::IDC_FLASH_ID_FIRST + i), "00") << i;
    ce->setCurrentIndex(0);
    EXPECT_EQ(dialog->Text(Dlg::IDC_FLASH_ID_FIRST + 12), "2C");
    EXPECT_EQ(dialog->Text(Dlg::IDC_TOTAL_DIES), "7");
}

}  // namespace
}  // namespace runtest
