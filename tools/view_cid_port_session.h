// The debug dialog's drive port stays open only while one of its tools runs:
// opened on construction, closed when the tool's scope ends.
#pragma once

#include "tools/view_cid_dlg.h"

class PortSession {
  public:
    explicit PortSession(CViewCidDlg& dlg) : dlg_(dlg), open_(dlg.OpenPortDevice() != 0) {}
    ~PortSession() { dlg_.ClosePortDevice(); }
    PortSession(const PortSession&) = delete;
    PortSession& operator=(const PortSession&) = delete;
    explicit operator bool() const { return open_; }

  private:
    CViewCidDlg& dlg_;
    bool open_;
};
