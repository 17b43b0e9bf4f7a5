// The debug dialog on one simulated controller (ISP running) on port 1, for
// the dump and child-dialog suites: the controller's log of what it took,
// the fields, the buttons and the boxes they showed.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "sim/drive/vx_controller.h"
#include "tests/core/devio/scan_support.h"
#include "tools/view_cid_dlg.h"

namespace dumptest {

using Bytes = std::vector<uint8_t>;

// A test calls Start first; Vx, Of, Set and Press work on the rig and dialog it builds. The rig,
// the prompter and the temporary folder come from ScanFixture.
class DumpFixture : public scantest::ScanFixture {
  protected:
    // The dialog is destroyed before the base fixture is torn down, so it doesn't outlive the
    // state it was built on.
    void TearDown() override {
        dlg_.reset();
        ScanFixture::TearDown();
    }

    // Static, since Start calls it in a default argument, where there is no object to call it on.
    static sim::VxProfile IspProfile() {
        sim::VxProfile profile;
        profile.initialState = sim::VxFwState::kIsp;
        profile.ispInstalled = true;
        profile.parameterFlag = true;
        return profile;
    }
    // `drives` drives of the profile, disk n found on port n + 1.
    void Start(sim::VxProfile profile = IspProfile(), int drives = 1) {
        sim::DriveConfig config;
        config.timeoutMicrosPerSecond = 0;
        rig_ = std::make_shared<sim::Rig>();
        for (int disk = 0; disk < drives; ++disk) {
            rig_->Add(disk, std::make_shared<sim::Drive>(
                                config, std::make_unique<sim::VxController>(profile)));
        }
        // Both backends must be in place before Scan, which finds the drives through them, and the
        // dialog is built only once the ports are known.
        platform::storage::SetBackend(rig_->MakeBackend());
        platform::usb::SetBackend(rig_->MakeUsbBackend());
        Scan();
        for (int port = 1; port <= drives; ++port) ASSERT_EQ(PortCardFlags[port], 1);
        dlg_ = std::make_unique<CViewCidDlg>();
        dlg_->OnInitDialog();
        dlg_->FirstPaint();
    }

    sim::VxController& Vx(int disk = 0) {
        // The cast is unchecked; it holds because Start gives each drive a VxController.
        return static_cast<sim::VxController&>(rig_->drive(disk)->controller());
    }
    // Looks at disk 0 alone. The pointers lead into the controller's own log, so collect them
    // after the commands of interest have been sent.
    std::vector<const sim::VxController::Received*> Of(uint8_t opcode) {
        std::vector<const sim::VxController::Received*> out;
        for (const auto& r : Vx().received()) {
            if (r.sector[1] == opcode) out.push_back(&r);
        }
        return out;
    }
    void Set(int id, const QString& text) { dlg_->control<QLineEdit>(id)->setText(text); }
    void Press(int id) { dlg_->control<QAbstractButton>(id)->click(); }
    std::vector<std::string> Boxes() const {
        // One entry stands ahead of the boxes, so the first box is at index 1 and back() is valid
        // even when none was shown.
        std::vector<std::string> texts{""};
        for (const auto& s : prompter_.shown()) texts.push_back(s.text);
        return texts;
    }
    std::string Folder() const { return dir_.path(); }
    // A file that can't be opened gives empty Bytes, the same as an empty file.
    static Bytes ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    std::unique_ptr<CViewCidDlg> dlg_;
};

}  // namespace dumptest
