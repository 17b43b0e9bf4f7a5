/*
 * Runs the tester update against a simulated board and checks what reached it. A test installs the
 * board with Board, hands the job its images, calls UpdateTesterThread or a smaller part, then
 * compares the tester's memory, the CDB log, the job's codes and the row's last status. Board
 * comes before the images because it sets the job up for port 3. The tests after those check the
 * CRC and the SD date on their own, and the wait for a fixture to give the drive its power back.
 */
#include "legacy_engine/legacy_tester_update.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devio/drive_scan.h"
#include "legacy_engine/legacy_fixture_power.h"
#include "platform/fs.h"
#include "state/legacy_state.h"
#include "state/run_state.h"
#include "tests/legacy_engine/row_recorder.h"
#include "tests/legacy_engine/vx7081_job.h"

namespace {

using namespace legacytest;

// 1000 bytes fill one sector and 488 bytes of a second, which leaves 24 bytes of padding for the
// first test to check.
constexpr uint32_t kEepromLength = 1000;  // no multiple of 512

// The date is a year letter, two month digits and two day digits without a terminator: 'K' gives
// "K0315", which is read back as 2011-03-15.
Bytes SdImage(char yearLetter) {
    Bytes image = Pattern(kTesterSdImageSize, 0x21);
    const char date[5] = {yearLetter, '0', '3', '1', '5'};
    std::memcpy(image.data() + kTesterSdDateOffset, date, 5);
    return image;
}

class TesterUpdateTest : public Vx7081JobTest {
  protected:
    // These tables are globals and outlive the fixture, so port 3's slot (index 2) and the status
    // column go back to 0 here.
    void TearDown() override {
        StatusColumnIndex = 0;
        PortStepCodes[2] = 0;
        PortErrorCodes[2] = 0;
        Vx7081JobTest::TearDown();
    }
    // A drive in a board of the given kind, with the job of port 3 holding
    // the images an update writes.
    void Board(const std::string& keys, uint32_t testerType) {
        Install(keys);
        g_TesterType = testerType;
        job_.PortIndex = 2;
        job_.ListCtrl = &row_;
        StatusColumnIndex = 3;
        // A value no case expects: a 0 after a pass, or 19 or 20 after a failure, shows that the
        // update itself wrote the slot.
        PortErrorCodes[2] = 99;
    }
    void GiveEeprom(const Bytes& image) {
        job_.TesterImage1 = ImageOf(image);
        job_.TesterImage1Size = static_cast<uint32_t>(image.size());
    }
    // The second image is the SD image on a fixture board and the bridge's flash image on a
    // Genesys board.
    void GiveImage2(const Bytes& image) {
        job_.TesterImage2 = ImageOf(image);
        job_.TesterImage2Size = static_cast<uint32_t>(image.size());
    }
    sim::LegacyTester& tester() { return vx().tester(); }
    // With no status recorded this gives an empty text, since back() on an empty vector is
    // undefined.
    std::string LastStatus() const {
        return row_.statuses.empty() ? "" : row_.statuses.back().text;
    }
    // The CDBs the board saw with this opcode pair.
    size_t Sent(uint8_t op0, uint8_t op1) {
        size_t n = 0;
        for (const auto& r : drive().CommandLog()) {
            if (r.cdb[0] == op0 && r.cdb[1] == op1) ++n;
        }
        return n;
    }

    // The job keeps a pointer to this member, so a loop may assign a new recorder to it but must
    // not move it elsewhere.
    RowRecorder row_;
};

TEST_F(TesterUpdateTest, AFixtureTakesItsEepromAndSdImagesAndKeepsItsSettingsText) {
    Board("Tester=Fixture\nTesterSettings=LINE7-B\n", kTesterFixture);
    const Bytes eeprom = Pattern(kEepromLength, 0x10);
    GiveEeprom(eeprom);
    const Bytes sd = SdImage('K');
    GiveImage2(sd);

    // The return value is 0 even on this pass; the result is in ErrorCode and TesterUpdated.
    EXPECT_EQ(UpdateTesterThread(&job_), 0);
    EXPECT_EQ(job_.ErrorCode, 0u);
    EXPECT_EQ(job_.TesterUpdated, 1u);
    EXPECT_EQ(job_.DoneFlag, 1u);
    EXPECT_EQ(std::string(job_.FwDate, 10), "2011-03-15");
    EXPECT_EQ(LastStatus(), "Update Tester Pass FW:2011-03-15");
    EXPECT_EQ(row_.statuses.front().text, "Initial");
    EXPECT_EQ(PortErrorCodes[2], 0u);

    // What the tester holds: the image with the board's settings text at the
    // even bytes from 164, its sum in the last two bytes, the rest of the
    // last sector zero.
    const std::vector<uint8_t>& stored = tester().eeprom();
    const std::string text = "LINE7-B";
    uint16_t sum = 0;
    // The seven letters land on 164, 166 and so on up to 176, and the odd bytes between them keep
    // the image's values. The loop ends before the sum's own two bytes.
    for (uint32_t i = 0; i < kEepromLength - 2; ++i) {
        uint8_t expected = eeprom[i];
        if (i >= 164 && (i - 164) % 2 == 0 && (i - 164) / 2 < text.size()) {
            expected = static_cast<uint8_t>(text[(i - 164) / 2]);
        }
        ASSERT_EQ(stored[i], expected) << "byte " << i;
        // The sum runs over the bytes as stored, settings text included, and wraps at 16 bits. It
        // is kept low byte first.
        sum = static_cast<uint16_t>(sum + expected);
    }
    EXPECT_EQ(stored[kEepromLength - 2], sum & 0xFF);
    EXPECT_EQ(stored[kEepromLength - 1], sum >> 8);
    for (uint32_t i = kEepromLength; i < 1024; ++i) ASSERT_EQ(stored[i], 0) << "padding " << i;
    // Byte 1024 opens the third sector and must still hold the factory content.
    EXPECT_EQ(stored[1024], sim::LegacyTester::FactoryFirmware(8192, 0x31)[1024])
        << "only the image's two sectors were written";
    EXPECT_EQ(tester().sd(), sd);
}

TEST_F(TesterUpdateTest, APlainBoardTakesOnlyItsEepromAndItsDateComesFromTheImage) {
    Board("Tester=Bridge\n", kTesterPlainDisk);
    Bytes eeprom = Pattern(2048, 0x44);
    std::memcpy(eeprom.data() + kTesterEepromDateOffset, "2024-06-30", 10);
    GiveEeprom(eeprom);

    UpdateTesterThread(&job_);
    EXPECT_EQ(job_.ErrorCode, 0u);
    EXPECT_EQ(std::string(job_.FwDate, 10), "2024-06-30");
    EXPECT_EQ(Sent(0xF1, 0x81), 0u) << "no SD on this board";
    // The last two bytes are left out because the sum replaces them.
    EXPECT_TRUE(std::equal(eeprom.begin(), eeprom.end() - 2, tester().eeprom().begin()));
}

TEST_F(TesterUpdateTest, EachFailureEndsWithItsCodeAndAFailureText) {
    struct Case {
        const char* name;
        const char* keys;
        bool sdImage;
        uint32_t code;
    };
    // Writes count from 1: the EEPROM is the first, the SD halves the second and third. Stuck byte
    // 300 lies inside the 1000-byte EEPROM image, while 100000 lies far past it and so shows only
    // in the SD. EEPROM faults end as 19, SD faults and a missing SD image as 20.
    const Case cases[] = {
        {"EEPROM write refused", "TesterFailWrite=1\n", true, 19},
        {"EEPROM reads back otherwise", "TesterStuckByte=300\n", true, 19},
        {"first SD half refused", "TesterFailWrite=2\n", true, 20},
        {"second SD half refused", "TesterFailWrite=3\n", true, 20},
        {"SD reads back otherwise", "TesterStuckByte=100000\n", true, 20},
        {"no SD image", "", false, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each case, so that back() cannot show the failure text of the case
        // before.
        row_ = RowRecorder{};
        Board(std::string("Tester=Fixture\n") + c.keys, kTesterFixture);
        GiveEeprom(Pattern(kEepromLength, 0x10));
        if (c.sdImage) GiveImage2(SdImage('M'));
        UpdateTesterThread(&job_);
        EXPECT_EQ(job_.ErrorCode, c.code);
        EXPECT_EQ(job_.TesterUpdated, 0u);
        EXPECT_EQ(job_.DoneFlag, 1u);
        EXPECT_EQ(PortErrorCodes[2], c.code) << "a failed update never counts as a pass";
        EXPECT_EQ(LastStatus().find("Pass"), std::string::npos) << LastStatus();
        EXPECT_EQ(row_.statuses.back().color, kLegacyFailColor);
    }
}

TEST_F(TesterUpdateTest, AnImageTooShortForItsSumIsNeverSent) {
    Board("Tester=Fixture\n", kTesterFixture);
    // One byte cannot hold the two-byte sum, so the image is refused before an F1 0E CDB goes out.
    GiveEeprom(Bytes(1, 0x5A));
    EXPECT_EQ(UpdateTesterEEPROM(&job_), 0);
    EXPECT_EQ(Sent(0xF1, 0x0E), 0u);
}

TEST_F(TesterUpdateTest, TheSettingsTextStopsBeforeTheSumOfAShortImage) {
    Board("Tester=Fixture\nTesterSettings=ABCDEFGHIJKLMNOPQRSTUVWXYZ\n", kTesterFixture);
    // Bytes 164..169 take text; 170 and 171 are the sum's.
    GiveEeprom(Pattern(172, 0x77));
    // In a 172-byte image the text takes 164, 166 and 168. The fourth letter would fall on 170,
    // the low byte of the sum, so the text is cut after "ABC".
    ASSERT_EQ(UpdateTesterEEPROM(&job_), 1);
    const std::vector<uint8_t>& stored = tester().eeprom();
    EXPECT_EQ(stored[164], 'A');
    EXPECT_EQ(stored[166], 'B');
    EXPECT_EQ(stored[168], 'C');
    uint16_t sum = 0;
    for (int i = 0; i < 170; ++i) sum = static_cast<uint16_t>(sum + stored[i]);
    EXPECT_EQ(stored[170] | stored[171] << 8, sum);
}

Bytes BridgeImage() {
    Bytes image = Pattern(kBridgeImageSize, 0x63);
    std::memcpy(image.data() + kBridgeDateOffset, "1207", 4);
    return image;
}

TEST_F(TesterUpdateTest, TheGenesysBridgeIsProgrammedWithItsOwnDescriptorAndTheCrc) {
    Board("Tester=Genesys\nBridgePort=2\n", kTesterGenesys);
    // A copy, not a reference: the update changes the flash, and the old descriptor is needed for
    // the comparison.
    const std::vector<uint8_t> before = tester().spi();
    const Bytes image = BridgeImage();
    GiveImage2(image);

    UpdateTesterThread(&job_);
    ASSERT_EQ(job_.ErrorCode, 0u);
    EXPECT_EQ(job_.TesterUpdated, 1u);
    EXPECT_EQ(std::string(job_.FwDate, 4), "1207");
    EXPECT_EQ(tester().bridgeRestarts(), 1u);

    const std::vector<uint8_t>& flash = tester().spi();
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + kBridgeDescriptorOffset, flash.begin()));
    EXPECT_TRUE(std::equal(before.begin() + kBridgeDescriptorOffset,
                           before.begin() + kBridgeDescriptorOffset + 64,
                           flash.begin() + kBridgeDescriptorOffset))
        << "the bridge's own descriptor survives its update";
    // The CRC covers the bytes before the descriptor. It is stored high byte first, followed by
    // the low 8 bits of the two bytes' sum: a CRC of B4C8 would give B4, C8, 7C.
    const uint16_t crc = Crc16Usb7081(flash.data(), kBridgeDescriptorOffset);
    EXPECT_EQ(flash[kBridgeCrcOffset], crc >> 8);
    EXPECT_EQ(flash[kBridgeCrcOffset + 1], crc & 0xFF);
    EXPECT_EQ(flash[kBridgeCrcOffset + 2], ((crc >> 8) + (crc & 0xFF)) & 0xFF);

    std::string saved;
    ASSERT_TRUE(
        platform::fs::ReadFile(platform::fs::ProgramFolder() + "\\Log file\\VRX3.bin", saved));
    // The file must match the flash as programmed, with the kept descriptor and the new CRC, and
    // not the image handed in.
    EXPECT_EQ(saved, std::string(flash.begin(), flash.end()));
}

TEST_F(TesterUpdateTest, ABridgeThatFailsMidWriteOrReadsBackWrongFailsTheUpdate) {
    // The first key makes a write fail partway, the second lets the writes through but spoils a
    // byte on reading back. Both must end with 19.
    for (const char* keys : {"TesterFailWrite=500\n", "TesterStuckByte=4000\n"}) {
        SCOPED_TRACE(keys);
        row_ = RowRecorder{};
        Board(std::string("Tester=Genesys\n") + keys, kTesterGenesys);
        GiveImage2(BridgeImage());
        UpdateTesterThread(&job_);
        EXPECT_EQ(job_.ErrorCode, 19u);
        EXPECT_EQ(job_.TesterUpdated, 0u);
        EXPECT_EQ(tester().bridgeRestarts(), 0u) << "the bridge never restarts from a bad flash";
    }
}

TEST_F(TesterUpdateTest, ABridgeImageShorterThanTheFlashIsRefusedBeforeAnyCommand) {
    Board("Tester=Genesys\n", kTesterGenesys);
    GiveImage2(Bytes(kBridgeImageSize - 1, 0));
    EXPECT_EQ(UpdateTester(&job_), 0);
    // The two counts are added, so 0 means that neither opcode pair was sent.
    EXPECT_EQ(Sent(0xE4, 0x00) + Sent(0xF3, 0x06), 0u);
}

TEST(TesterUpdateParts, Crc16UsbOfTheCheckString) {
    const char* check = "123456789";
    // B4C8 is the well-known check value of CRC-16/USB, the inverse of the 4B37 that the same CRC
    // gives without its final inversion. The length 9 leaves out the terminator.
    EXPECT_EQ(Crc16Usb7081(reinterpret_cast<const uint8_t*>(check), 9), 0xB4C8);
}

TEST(TesterUpdateParts, TheSdDateTakesTheLettersOfTheDecadeOnly) {
    struct Case {
        char letter;
        const char* date;  // nullptr: the date stays as it was
    };
    // 'K' and 'S' are the ends of the accepted range, eight letters and so eight years apart; 'J'
    // and 'T' lie just outside it.
    for (Case c : {Case{'K', "2011-03-15"}, Case{'S', "2019-03-15"}, Case{'J', nullptr},
                   Case{'T', nullptr}}) {
        SCOPED_TRACE(c.letter);
        const Bytes image = SdImage(c.letter);
        char date[10];
        // Ten characters fill the buffer without a terminator, so a refused letter must leave each
        // of them as it was.
        std::memcpy(date, "unchanged!", 10);
        EXPECT_EQ(SdImageDate7081(image.data(), date), c.date ? 1 : 0);
        EXPECT_EQ(std::string(date, 10), c.date ? c.date : "unchanged!");
    }
}

class FixturePowerTest : public Vx7081JobTest {};

TEST_F(FixturePowerTest, WaitsUntilTheFixtureHasTheDriveBack) {
    struct Case {
        const char* keys;
        int result;
        size_t polls;
    };
    // The last number is how many 5-second waits are expected. Three unready answers need a fourth
    // poll to succeed, and a fixture that needs ten is given up after six.
    const Case cases[] = {
        {"PowerOnPolls=0\n", 1, 1},
        {"PowerOnPolls=3\n", 1, 4},  // answered, but not ready, three times
        {"PowerOnPolls=10\n", 0, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Install(std::string("Tester=Fixture\n") + c.keys);
        g_sleeps.clear();
        EXPECT_EQ(ForceIDPower7081(&job_), c.result);
        // One wait of 3 seconds comes first, then the polls: with PowerOnPolls=3 that makes 3000
        // and four times 5000, 23 seconds in all.
        std::vector<uint32_t> waits = {3000};
        waits.insert(waits.end(), c.polls, 5000);
        EXPECT_EQ(g_sleeps, waits);
        EXPECT_EQ(vx().tester().powered(), c.result == 1);
    }
}

TEST_F(FixturePowerTest, ABoardThatCannotCutThePowerEndsAtOnce) {
    Install("Tester=None\n");
    g_sleeps.clear();
    // Not even the first 3-second wait may happen when the board cannot switch the power.
    EXPECT_EQ(ForceIDPower7081(&job_), 0);
    EXPECT_TRUE(g_sleeps.empty());
}

}  // namespace
