// What the raw openers of a drive (drive_scan.h) ask for: the pass of a held
// claim on that drive. Only a claim (PortClaim, port_claim.h) makes one, so
// a road that has not taken the drive's claim cannot even be written: the
// compiler refuses it. The opener also refuses, at run time, a pass whose
// claim has been let go, that was taken for another drive, or that names
// no drive (a claim taken while its port named none guards none, so it
// opens none).
#pragma once

class DrivePass {
  public:
    DrivePass(const DrivePass&) = delete;
    DrivePass& operator=(const DrivePass&) = delete;

    // The physical drive the claim holds (-1: its port named none when it
    // was taken), while the claim is held.
    int drive() const { return drive_; }
    bool held() const { return held_; }
    // The claim is held, and for this drive.
    bool Covers(int drive) const { return held_ && drive == drive_; }
    // The hold the claim is (state/drive_owners.h DriveHold), 0 when it
    // guards no drive: what a drive opened with the pass is told it serves.
    uint64_t hold() const { return held_ ? hold_ : 0; }

  private:
    friend class PortClaim;
    DrivePass() = default;

    int drive_ = -1;
    uint64_t hold_ = 0;
    bool held_ = false;
};
