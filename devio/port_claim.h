// A drive held by one holder (state/drive_owners.h: a production run's
// port, one page's one piece of work, one scan) from the work's first
// command to its last. The claim is on the drive the port names when it is
// taken, and it is the only maker of the pass (drive_pass.h) that the raw
// openers of drive_scan.h ask for: no road opens a drive without its claim.
//
// A page, a dialog or a tool reaches a port's drive through PortDrive,
// which takes the claim before it opens the drive and says whose drive it
// is when it is refused.
#pragma once

#include <optional>
#include <string>

#include "devio/drive_pass.h"
#include "devio/drive_scan.h"
#include "state/drive_owners.h"

// The physical drive port 1-16 names now, or -1 when it names none.
int PortPhysicalDrive(int port);

class PortClaim {
  public:
    PortClaim() = default;
    ~PortClaim() { Release(); }
    PortClaim(const PortClaim&) = delete;
    PortClaim& operator=(const PortClaim&) = delete;
    PortClaim(PortClaim&& other) noexcept { *this = std::move(other); }
    PortClaim& operator=(PortClaim&& other) noexcept;

    // Takes the drive on `port` for `holder`. A port that names no drive
    // (a letter whose volume is away) is taken, but its pass opens nothing.
    // False while another holder holds the drive: *heldBy names it. A claim
    // held already by another holder stays that holder's (false, *heldBy
    // names it); held by `holder` itself, it is taken anew.
    bool Take(int port, const DriveHolder& holder, std::string* heldBy = nullptr);
    // The same for physical drive `disk` itself, which a scan reaches
    // before any port names it (reached as `port`, 0 when none yet).
    bool TakeDisk(int disk, int port, const DriveHolder& holder, std::string* heldBy = nullptr);
    void Release();
    bool held() const { return holder_.has_value(); }
    // What the raw openers ask for; it opens this claim's drive only while
    // the claim is held.
    const DrivePass& pass() const { return pass_; }

  private:
    std::optional<DriveHolder> holder_;
    DrivePass pass_;
};

// A page's device work takes the port: false while a production run holds it
// (RunHoldsPort) or any other holder holds its drive. *refusal then says so
// as the page shows it: the run's text, or who holds the drive.
bool TakePortForPage(PortClaim& claim, int port, const DriveHolder& work,
                     std::string* refusal = nullptr);

// What a page shows for a port whose drive its scan left alone because
// other work holds it ("PortN is in use by <owner> !!").
std::string PortInUseText(int port);

// A port's drive opened for one piece of a page's work and closed however
// the work ends. The piece of work is one holder: every opening road takes
// the drive's claim first and keeps it until the drive is closed, so a
// production run started meanwhile leaves the drive alone, and a drive any
// other holder has (another page's work, a scan, a run) is sent nothing.
class PortDrive {
  public:
    // `owner` names the page's work to whoever finds the drive held.
    explicit PortDrive(std::string owner) : holder_(std::move(owner)) {}
    PortDrive(const PortDrive&) = delete;
    PortDrive& operator=(const PortDrive&) = delete;
    ~PortDrive() { Close(); }

    // Takes the port's drive for the page's work and sends it nothing
    // (held already: true). False for a port outside 1-16, or while other
    // work holds the drive: RefusalText() says whose it is.
    bool Claim(int port);
    // Opens the port's drive locked, with the transport mode the scan chose.
    bool Open(int port);
    // Opens the drive the port names by its DriveId, retrying while it does
    // not open (a drive just reset), with the mode the drive reports. A port
    // whose volume is away has its claim taken again at each try, so the
    // drive is held once it is back; false when other work took it first.
    bool OpenRetrying(int port);
    // Whether the port's drive answers the knock and flash-ID read now (the
    // drive is opened and closed again for it).
    bool AnswersKnock(int port);
    // Closes the drive and lets its claim go.
    void Close();

    DriveHandle handle() const { return handle_; }
    TransportMode mode() const { return mode_; }
    // Why the last Claim or open was refused: the run's text or who holds
    // the drive; empty when it was not refused (no port, or no open).
    const std::string& RefusalText() const { return refusal_; }
    // What a page says of an open that did not succeed: whose drive it is
    // when other work holds it, else its own text.
    std::string NotOpenedText(const std::string& openFailure) const {
        return refusal_.empty() ? openFailure : refusal_;
    }

  private:
    // How the open handle is closed again.
    enum class Opened { kNone, kByPort, kByDriveId };
    void CloseHandle();

    DriveHolder holder_;
    // Released after the drive is closed.
    PortClaim claim_;
    int claimedPort_ = 0;
    int port_ = 0;
    Opened opened_ = Opened::kNone;
    DriveHandle handle_ = INVALID_HANDLE_VALUE;
    TransportMode mode_ = kTransportScsi;
    std::string refusal_;
};
