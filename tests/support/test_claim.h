// A test that opens a drive itself does it as every road of the program
// must: through the drive's claim, whose pass the raw openers ask for. The
// claim is the test's own holder's and is let go with it.
#pragma once

#include "devio/port_claim.h"

namespace testsupport {

class TestClaim {
  public:
    // The drive port 1-16 names now.
    explicit TestClaim(int port, const char* who = "the test") : holder_(who) {
        held_ = claim_.Take(port, holder_);
    }
    // Physical drive `disk` itself.
    static TestClaim OfDisk(int disk, const char* who = "the test") {
        return TestClaim(Disk{disk}, who);
    }
    TestClaim(TestClaim&&) = default;

    bool held() const { return held_; }
    const DrivePass& pass() const { return claim_.pass(); }
    void Release() { claim_.Release(); }

  private:
    struct Disk {
        int number;
    };
    TestClaim(Disk disk, const char* who) : holder_(who) {
        held_ = claim_.TakeDisk(disk.number, 0, holder_);
    }

    DriveHolder holder_;
    PortClaim claim_;
    bool held_ = false;
};

}  // namespace testsupport
