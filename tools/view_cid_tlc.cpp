// The debug dialog's TLC tools: "Cmp TLC" compares a page range of one
// block with a file (or the fill value), and "Write Block" with "TLC"
// checked writes the range from a file, both through the drive's TLC table.
// The checks and the table read run here; the walk runs on the dialog's long
// work runner, so that the window answers and "Cancel" stops it between two
// commands. Every page that differs is said with its own message.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <fstream>
#include <iterator>

#include "tools/tlc_block.h"
#include "tools/view_cid_dlg.h"
#include "tools/view_cid_port_session.h"
#include "ui/prompter.h"

namespace fa = flashaccess;

namespace {

constexpr const char* kBinFilter = "bin Files (*.bin);;All Files(*.*) (*)";

}  // namespace

void CViewCidDlg::OnButtonCmpTlc() {
    RunTlcBlock(false);
}

void CViewCidDlg::WriteTlcBlock() {
    RunTlcBlock(true);
}

void CViewCidDlg::RunTlcBlock(bool write) {
    auto text = [this](int id) { return control<QLineEdit>(id)->text().trimmed().toStdString(); };
    const std::string startText = text(IDC_START_PAGE);
    const std::string endText = text(IDC_END_PAGE);
    if (startText.empty()) {
        ui::MessageBox("Please input Start Page address!", "", ui::MB_OK);
        return;
    }
    if (endText.empty()) {
        ui::MessageBox("Please input End Page address!", "", ui::MB_OK);
        return;
    }
    auto start = fa::ParseHex(startText, 10, 0xFFFF);
    auto end = fa::ParseHex(endText, 10, 0xFFFF);
    if (!start || !end || *start > *end) {
        ui::MessageBox("Please Check Start and End Page address!", "", ui::MB_OK);
        return;
    }
    // A fill value turns the compare into one against that value; the
    // write always takes a file.
    const std::string fill = write ? std::string() : text(IDC_FILL);
    if (!fill.empty() && !fa::FillPattern(fill, 1)) {
        ui::MessageBox("The fill value must be one to four hex digits", "ERROR", ui::MB_OK);
        return;
    }
    auto fields = GetFlashRWArgs();
    if (!fields) return;
    control<QLabel>(IDC_TEST_STATUS)->clear();

    PortSession port(*this);
    if (!port) return;
    if (!ReadFlashIdOpen()) {
        ui::MessageBox("Read Flash ID fail!", "", ui::MB_OK);
        return;
    }
    if (!(flashId_[9] & 0x80)) {
        ui::MessageBox("It is not ISP mode!", "", ui::MB_OK);
        return;
    }
    const std::optional<flashcmp::TlcTable> table = tlcblock::ReadTlcTable(handle_, transportMode_);
    if (!table) {
        ui::MessageBox("Read TLC Table fail!", "", ui::MB_OK);
        return;
    }
    std::string error;
    const auto steps = tlcblock::PlanSteps(*table, fa::SectorsPerPage(flashId_), fields->block,
                                           *start, *end, &error);
    if (!steps) {
        ui::MessageBox(error, "", ui::MB_OK);
        return;
    }
    std::vector<uint8_t> file;
    if (fill.empty()) {
        auto path = ui::AskOpenFile(write ? "Write Block" : "Cmp TLC", {}, kBinFilter);
        if (!path || path->empty()) return;
        std::ifstream in(*path, std::ios::binary);
        if (!in) {
            ui::MessageBox("Open " + *path + " fail", "", ui::MB_OK);
            return;
        }
        file.assign(std::istreambuf_iterator<char>(in), {});
    }

    tlcblock::Result r;
    const DriveHandle handle = handle_;
    const TransportMode mode = transportMode_;
    RunLongWork(IDC_CANCEL_WORK, [&] {
        tlcblock::Hooks hooks;
        hooks.cancel = &cancelWork_;
        hooks.progress = [this](int percent) { WorkProgress(percent); };
        hooks.differs = [](const std::string& message) {
            return ui::MessageBox(message, "", ui::MB_OKCANCEL) == ui::IDOK;
        };
        r = tlcblock::Walk(handle, mode, write ? tlcblock::Mode::kWrite : tlcblock::Mode::kCompare,
                           *fields, *steps, file, fill, hooks);
    });
    ClosePortDevice();
    progress_->setValue(0);
    QString summary =
        write ? QString::asprintf("Write Block: %u of %zu pages written", r.done, steps->size())
              : QString::asprintf("Cmp TLC: %u of %zu pages compared, %u differ", r.done,
                                  steps->size(), r.differing);
    if (r.stopped) summary += "; stopped";
    if (r.cancelled) summary += "; cancelled";
    if (!r.failure.empty()) summary += "; " + QString::fromStdString(r.failure);
    control<QLabel>(IDC_TEST_STATUS)->setText(summary);
    if (!r.failure.empty()) {
        ui::MessageBox(r.failure, "", ui::MB_OK);
    } else if (write && !r.cancelled) {
        ui::MessageBox("Write Block Success!", "", ui::MB_OK);
    }
}
