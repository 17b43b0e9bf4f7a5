// A port's claim: whose it stays while held, what a claim that names no
// drive opens, and the retrying open that takes the claim again once the
// port's volume is back.
#include "devio/port_claim.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "platform/error.h"
#include "tests/core/devio/scan_support.h"

namespace {

using namespace scantest;

constexpr const char* kLetterDrive =
    "[Drive0]\nController=VX7093\nFwState=2\nIspInstalled=1\nLetter=E\n";

class PortClaimTest : public ScanFixture {
  protected:
    void TearDown() override {
        AtFirstWait() = nullptr;
        ScanFixture::TearDown();
        ResetDriveOwners();
    }
    // Port 1 names its drive by the letter E, whose volume is not there yet.
    void LetterPortWithVolumeAway() {
        ASSERT_NO_FATAL_FAILURE(Load(""));
        std::string error;
        auto parked = sim::Rig::FromText(kLetterDrive, &error);
        ASSERT_TRUE(parked) << error;
        drive_ = parked->drive(0);
        PortDriveTable[1] = 'E';
        PortFoundFlags[1] = 1;
        PortCardFlags[1] = 1;
        ASSERT_EQ(PortPhysicalDrive(1), -1) << "the volume is away";
    }
    void BringVolumeBack() { rig_->Add(0, drive_); }
    // Runs what() at the first wait between two open tries (on the opening
    // thread), once.
    void AtTheFirstWait(std::function<void()> what) {
        AtFirstWait() = std::move(what);
        SetVendorSleep([](uint32_t milliseconds) {
            RecordSleep(milliseconds);
            if (auto once = std::exchange(AtFirstWait(), nullptr)) once();
        });
    }
    static std::function<void()>& AtFirstWait() {
        static std::function<void()> what;
        return what;
    }

    std::shared_ptr<sim::Drive> drive_;
};

// A held claim is its holder's until it lets it go: another holder taking
// that very claim is refused and told whose it is, and the drive stays
// held and open to the holder's pass. The holder itself may take it anew.
TEST_F(PortClaimTest, AHeldClaimIsNeverHandedToAnotherHolder) {
    ASSERT_NO_FATAL_FAILURE(Load("[Drive0]\nController=VX7093\n"));
    PortDriveTable[1] = 0;
    PortDiskTable[1] = 0;
    PortFoundFlags[1] = 1;
    PortCardFlags[1] = 1;
    const DriveHolder run("the production run");
    PortClaim claim;
    ASSERT_TRUE(claim.Take(1, run));
    std::string heldBy;
    EXPECT_FALSE(claim.Take(1, DriveHolder("the production run"), &heldBy));
    EXPECT_EQ(heldBy, "the production run");
    EXPECT_FALSE(claim.TakeDisk(0, 1, DriveHolder("the scan"), &heldBy));
    ASSERT_TRUE(claim.held());
    std::string holder;
    ASSERT_TRUE(DriveHeld(0, &holder));
    EXPECT_EQ(holder, "the production run");
    DriveHandle handle = INVALID_HANDLE_VALUE;
    ASSERT_EQ(OpenDriveHandle(claim.pass(), 1, &handle, 1), 1) << "the pass still opens";
    CloseDriveHandle(1, handle, 1);
    EXPECT_FALSE(PortClaim().Take(1, DriveHolder("the scan")));

    EXPECT_TRUE(claim.Take(1, run)) << "the holder itself";
    claim.Release();
    EXPECT_FALSE(DriveHeld(0));
}

// A claim taken while its port named no drive (its volume away) guards
// none: its pass opens nothing, not even the drive that comes back, which
// another holder may take meanwhile.
TEST_F(PortClaimTest, AClaimThatNamesNoDriveOpensNone) {
    ASSERT_NO_FATAL_FAILURE(LetterPortWithVolumeAway());
    PortClaim claim;
    ASSERT_TRUE(claim.Take(1, DriveHolder("Bar Code")));
    EXPECT_EQ(claim.pass().drive(), -1);
    BringVolumeBack();
    ASSERT_EQ(PortPhysicalDrive(1), 0);
    DriveHandle handle = INVALID_HANDLE_VALUE;
    EXPECT_EQ(OpenDriveHandle(claim.pass(), 1, &handle, 1), 0);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorAccessDenied);
    EXPECT_EQ(OpenDriveHandleRetry(claim.pass(), 'E', &handle), 0);
    EXPECT_EQ(drive_->commandCount(), 0u) << "the drive got nothing";
    EXPECT_FALSE(DriveHeld(0));
}

// A page's retrying open on such a port takes the claim again at each try:
// once the volume is back the drive is the page's before anything reaches
// it, and nobody else's until the page closes it.
TEST_F(PortClaimTest, ARetryingOpenHoldsTheDriveOnceItsVolumeIsBack) {
    ASSERT_NO_FATAL_FAILURE(LetterPortWithVolumeAway());
    AtTheFirstWait([this] { BringVolumeBack(); });
    PortDrive page("Bar Code");
    ASSERT_TRUE(page.OpenRetrying(1));
    EXPECT_EQ(Sleeps().size(), 1u) << "opened at the try after the volume came back";
    std::string holder;
    ASSERT_TRUE(DriveHeld(0, &holder));
    EXPECT_EQ(holder, "Bar Code");
    std::string heldBy;
    EXPECT_FALSE(PortClaim().Take(1, DriveHolder("the production run"), &heldBy));
    EXPECT_EQ(heldBy, "Bar Code");
    page.Close();
    EXPECT_FALSE(DriveHeld(0));
}

// The retrying open gives up, saying whose the drive is, when another
// holder took the drive first as its volume came back: the drive gets
// nothing from the page.
TEST_F(PortClaimTest, ARetryingOpenGivesUpADriveAnotherHolderTookFirst) {
    ASSERT_NO_FATAL_FAILURE(LetterPortWithVolumeAway());
    PortClaim scan;
    AtTheFirstWait([&] {
        BringVolumeBack();
        ASSERT_TRUE(scan.Take(1, DriveHolder("the scan")));
    });
    PortDrive page("Bar Code");
    EXPECT_FALSE(page.OpenRetrying(1));
    EXPECT_EQ(page.RefusalText(), "Port1 is in use by the scan !!");
    EXPECT_EQ(Sleeps().size(), 1u) << "no try after the refusal";
    EXPECT_EQ(drive_->commandCount(), 0u);
    std::string holder;
    ASSERT_TRUE(DriveHeld(0, &holder));
    EXPECT_EQ(holder, "the scan");
}

}  // namespace
