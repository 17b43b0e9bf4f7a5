// One holder per drive: who is refused, who may nest, and what a release by
// anyone but the holder does.
#include "state/drive_owners.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class DriveOwnersTest : public ::testing::Test {
  protected:
    void TearDown() override { ResetDriveOwners(); }
};

// Holders of the same kind are no more one holder than holders of two
// kinds: each is refused the other's drive and told its name. A copy of a
// holder is that holder.
TEST_F(DriveOwnersTest, OnlyTheHolderItselfMayTakeItsDriveAgain) {
    const DriveHolder qc("the QC check");
    const DriveHolder idTable("ID Table");
    const DriveHolder run("the production run");
    const DriveHolder scan("the scan");
    ASSERT_TRUE(TakeDrive(3, 1, qc));
    for (const DriveHolder* other : {&idTable, &run, &scan}) {
        std::string heldBy = "unchanged";
        EXPECT_FALSE(TakeDrive(3, 1, *other, &heldBy)) << other->name();
        EXPECT_EQ(heldBy, "the QC check") << other->name();
        ReleaseDrive(3, *other);  // not theirs to let go
        EXPECT_TRUE(DriveHeld(3)) << other->name();
    }
    const DriveHolder sameWork = qc;
    EXPECT_TRUE(TakeDrive(3, 2, sameWork)) << "the holder nests";
    std::string name;
    int port = 0;
    ASSERT_TRUE(DriveHeld(3, &name, &port));
    EXPECT_EQ(name, "the QC check");
    EXPECT_EQ(port, 1) << "the port of the first hold";
    ReleaseDrive(3, qc);
    EXPECT_FALSE(TakeDrive(3, 1, idTable)) << "one hold is left";
    ReleaseDrive(3, sameWork);
    EXPECT_FALSE(DriveHeld(3));
    EXPECT_TRUE(TakeDrive(3, 1, idTable));
    // Another drive is another matter; a number outside the table guards nothing.
    EXPECT_TRUE(TakeDrive(4, 2, qc));
    EXPECT_TRUE(TakeDrive(-1, 2, run));
    EXPECT_TRUE(TakeDrive(-1, 2, scan));
    EXPECT_FALSE(DriveHeld(-1));
}

// Two holders made with one name are still two.
TEST_F(DriveOwnersTest, EveryHolderMadeIsANewOne) {
    const DriveHolder first("the scan");
    const DriveHolder second("the scan");
    EXPECT_NE(first.id(), second.id());
    ASSERT_TRUE(TakeDrive(0, 1, first));
    EXPECT_FALSE(TakeDrive(0, 1, second));
}

}  // namespace
