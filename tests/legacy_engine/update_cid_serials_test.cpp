// The identity-update run's serial range: which serial each drive gets by
// method, where the range ends, that no serial is ever given twice or past
// the end (also with several ports taking at once), and the vendor text of
// a port record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "legacy_engine/update_cid_run.h"

namespace {

using Settings = UpdateCidSerials::Settings;

// Builds the settings most cases start from and then change. The serial length follows the begin
// serial, so a case that compares fewer characters has to set SnLen again afterwards, as shortLen
// does.
Settings Range(const std::string& begin, const std::string& end, const std::string& mask) {
    Settings s;
    s.Method = kSnFromRange;
    s.Begin = begin;
    s.End = end;
    s.Mask = mask;
    s.SnLen = static_cast<int32_t>(begin.size());
    return s;
}

// What successive ports get; "STOP" for a port the range stops.
std::vector<std::string> Takes(UpdateCidSerials& serials, int ports) {
    std::vector<std::string> got;
    for (int port = 1; port <= ports; ++port) {
        // The text is set beforehand so that a Take that leaves it alone is noticed: methods 1 and
        // 3 expect an empty serial, and a stop must clear it.
        std::string serial = "junk";
        if (serials.Take(static_cast<uint32_t>(port), &serial) == UpdateCidSerials::kRangeStop) {
            EXPECT_TRUE(serial.empty());
            got.push_back("STOP");
        } else {
            got.push_back(serial);
        }
    }
    return got;
}

TEST(UpdateCidSerialsTest, SerialsByRule) {
    auto hex = Range("SN0009", "SN00FF", "SN####");
    hex.Sn16 = true;
    auto noItem = Range("SN0001", "SN0009", "SN####");
    noItem.Increase = false;
    // Begin lies past the end here, so the first port must already be stopped although the date
    // option is on.
    auto autoDate = Range("SN0002", "SN0001", "SN####");
    autoDate.AutoDate = true;
    // Begin also sorts after the end, yet all three ports expect FIXED01: this method does not
    // look at the range.
    auto fixed = Range("FIXED01", "FIXED00", "#######");
    fixed.Method = kSnNoIncrease;
    auto keep = Range("SN0001", "SN0009", "SN####");
    keep.Method = kSnKeep;
    auto none = keep;
    none.Method = kSnNone;
    // Over all seven characters X sorts after A and nothing would be given. Over the first six
    // both are SN0010, so one serial goes out; the step to SN0011X then passes the end.
    auto shortLen = Range("SN0010X", "SN0010A", "SN####");
    shortLen.SnLen = 6;
    struct Case {
        const char* name;
        Settings settings;
        int ports;
        std::vector<std::string> expect;
        // What Current() returns after all the takes. It is the next candidate, not the last
        // serial given: after SN0005 was taken and the range stopped it is SN0006, and with a
        // begin beyond the end it stays at the begin.
        std::string currentAfter;
    } cases[] = {
        {"begin = end: the first port gets it, the second stops",
         Range("SN0005", "SN0005", "SN####"),
         3,
         {"SN0005", "STOP", "STOP"},
         "SN0006"},
        {"a begin beyond the end stops at once",
         Range("SN0010", "SN0009", "SN####"),
         2,
         {"STOP", "STOP"},
         "SN0010"},
        {"hexadecimal stepping: 9 becomes A", hex, 3, {"SN0009", "SN000A", "SN000B"}, "SN000C"},
        {"a decimal carry crosses the fixed characters",
         Range("S19X9", "S99X9", "S##X#"),
         2,
         {"S19X9", "S20X0"},
         "S20X1"},
        {"the counter runs from the end serial's last digit",
         Range("SN0098", "SN0100", "SN####"),
         4,
         {"SN0098", "SN0099", "SN0100", "STOP"},
         "SN0101"},
        // The '#' counter wraps to zeros: the next serial would repeat one.
        {"a wrapped counter stops the range",
         Range("98", "9Z", "##"),
         3,
         {"98", "99", "STOP"},
         "00"},
        // No '#' within the serial: nothing steps, the next one would repeat.
        {"a mask without counter gives one serial",
         Range("ABC", "ABZ", "XYZ"),
         2,
         {"ABC", "STOP"},
         "ABC"},
        {"the range is compared over SnLen characters",
         shortLen,
         2,
         {"SN0010X", "STOP"},
         "SN0011X"},
        {"the serial item off: the serial does not step",
         noItem,
         2,
         {"SN0001", "SN0001"},
         "SN0001"},
        {"AUTODATE never gives a serial past the end", autoDate, 2, {"STOP", "STOP"}, "SN0002"},
        {"method 2 gives the fixed serial to every drive",
         fixed,
         3,
         {"FIXED01", "FIXED01", "FIXED01"},
         "FIXED01"},
        {"method 1 writes no serial", keep, 2, {"", ""}, "SN0001"},
        {"method 3 writes no serial", none, 2, {"", ""}, "SN0001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateCidSerials serials;
        serials.Start(c.settings);
        // Must run before Current() and RangeStop() are checked, since the takes are what move
        // both.
        EXPECT_EQ(Takes(serials, c.ports), c.expect);
        EXPECT_EQ(serials.Current(), c.currentAfter);
        // The flag has to be up exactly when the case expects at least one stopped port.
        const bool stopped = std::count(c.expect.begin(), c.expect.end(), "STOP") != 0;
        EXPECT_EQ(serials.RangeStop(), stopped);
    }
}

// Uses a range of one serial, so the second take stops it, and then compares the two ways of going
// on: clearing the flag and starting anew.
TEST(UpdateCidSerialsTest, StartAndClearBeginAgain) {
    UpdateCidSerials serials;
    serials.Start(Range("SN0001", "SN0001", "SN####"));
    EXPECT_EQ(Takes(serials, 2), (std::vector<std::string>{"SN0001", "STOP"}));
    // Clearing the stop alone does not reopen a used-up range.
    serials.ClearRangeStop();
    EXPECT_FALSE(serials.RangeStop());
    // The used-up position outlives the cleared flag, so the next take stops again.
    EXPECT_EQ(Takes(serials, 1), (std::vector<std::string>{"STOP"}));
    // A new START does.
    serials.Start(Range("SN0001", "SN0002", "SN####"));
    EXPECT_FALSE(serials.RangeStop());
    EXPECT_EQ(Takes(serials, 3), (std::vector<std::string>{"SN0001", "SN0002", "STOP"}));
}

TEST(UpdateCidSerialsTest, RandomSerialsHaveTheLengthAndAlphabet) {
    for (int32_t length : {10, 15, 20}) {
        SCOPED_TRACE(length);
        Settings s;
        s.Method = kSnRandom;
        s.SnLen = length;
        // Seven characters long, unlike any length tried, so the size check below fails if the
        // begin serial is handed out.
        s.Begin = "IGNORED";
        s.End = "A";  // no range applies to random serials
        UpdateCidSerials serials;
        serials.Start(s);
        std::set<std::string> seen;
        for (uint32_t port = 1; port <= 8; ++port) {
            std::string serial;
            ASSERT_EQ(serials.Take(port, &serial), UpdateCidSerials::kTaken);
            ASSERT_EQ(serial.size(), static_cast<size_t>(length));
            for (char c : serial) {
                EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) << serial;
            }
            seen.insert(serial);
        }
        // Ports that ask within one second still get different serials.
        EXPECT_EQ(seen.size(), 8u);
    }
}

// Both ranges hold 256 serials, 0000 to 0255 in decimal and 0000 to 00FF in hexadecimal, so one
// total serves both rounds.
TEST(UpdateCidSerialsTest, EightPortsAtOnceNeverShareOrPassTheEnd) {
    for (bool sn16 : {false, true}) {
        SCOPED_TRACE(sn16 ? "hex" : "decimal");
        auto s = Range("SN0000", sn16 ? "SN00FF" : "SN0255", "SN####");
        s.Sn16 = sn16;
        UpdateCidSerials serials;
        serials.Start(s);
        // Sized before the threads start, and each thread writes only its own slot, so the results
        // need no lock; the serials object is the one thing they contend for.
        std::vector<std::vector<std::string>> got(8);
        std::vector<int> stops(8, 0);
        std::vector<std::thread> threads;
        for (uint32_t t = 0; t < 8; ++t) {
            // The index is captured by value because the loop changes it while threads run. The
            // rest is captured by reference and outlives them thanks to the join.
            threads.emplace_back([&, t] {
                for (;;) {
                    std::string serial;
                    if (serials.Take(t + 1, &serial) == UpdateCidSerials::kRangeStop) {
                        ++stops[t];
                        return;
                    }
                    got[t].push_back(serial);
                }
            });
        }
        // The results may be read only after every thread has ended.
        for (auto& thread : threads) thread.join();
        std::vector<std::string> all;
        for (const auto& list : got) all.insert(all.end(), list.begin(), list.end());
        std::set<std::string> distinct(all.begin(), all.end());
        // A set drops duplicates, so equal sizes mean no serial went to two takers.
        EXPECT_EQ(distinct.size(), all.size()) << "a serial was given twice";
        EXPECT_EQ(all.size(), 256u);
        EXPECT_EQ(*distinct.begin(), "SN0000");
        // The serials have equal width and digits sort before letters, so text order is counting
        // order and the largest must be the end serial itself.
        EXPECT_EQ(*distinct.rbegin(), s.End);
        // Each thread leaves at its first stop, so a count of one shows that it ran until the
        // range was used up.
        for (int stop : stops) EXPECT_EQ(stop, 1);
    }
}

// Each case writes a few bytes into a zeroed buffer, pads it and checks chosen offsets. A blank is
// expected only where an even offset is filled and the odd one after it is zero: V, N, D at 0 to 2
// gains a blank at 3.
TEST(UpdateCidSerialsTest, VendorPairsGetABlank) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, char>> set;
        std::vector<std::pair<int, char>> expect;  // bytes checked afterwards
    } cases[] = {
        {"a lone byte at an even offset gets a blank", {{0, 'A'}}, {{0, 'A'}, {1, ' '}, {2, 0}}},
        {"a full pair is left alone", {{0, 'A'}, {1, 'B'}}, {{0, 'A'}, {1, 'B'}, {3, 0}}},
        {"a byte at an odd offset is not a pair's first", {{3, 'C'}}, {{2, 0}, {3, 'C'}, {4, 0}}},
        {"offset 60 is the last pair padded", {{60, 'X'}}, {{60, 'X'}, {61, ' '}}},
        {"a text ending at an odd length",
         {{0, 'V'}, {1, 'N'}, {2, 'D'}},
         {{0, 'V'}, {1, 'N'}, {2, 'D'}, {3, ' '}, {4, 0}}},
        {"an empty text stays empty", {}, {{0, 0}, {1, 0}, {61, 0}, {62, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char vendor[63] = {};
        for (auto [at, value] : c.set) vendor[at] = value;
        PadVendorPairs(vendor);
        for (auto [at, value] : c.expect) EXPECT_EQ(vendor[at], value) << "offset " << at;
        // The last byte must stay zero in every case so the text remains terminated, even when the
        // pair at 60 and 61 is padded.
        EXPECT_EQ(vendor[62], 0);
    }
}

}  // namespace
