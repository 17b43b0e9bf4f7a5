// The debug dialog's tests and compares: the sequential LBA test of a step
// file, the flash copy-and-compare, the bad-block file tools and the SHA-256
// self-test (the TLC page compare and block write are view_cid_tlc.cpp's).
// Work that may run long (a step, a copy-and-compare, a TLC block) runs off
// the window's thread with the progress bar moving and "Cancel" live; only
// its results touch widgets.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <chrono>
#include <fstream>
#include <iterator>

#include "controls/hex_edit.h"
#include "devio/sha256_digest.h"
#include "devio/vendor_wrappers.h"
#include "settings/copy_compare_dlg.h"
#include "tools/view_cid_dlg.h"
#include "ui/prompter.h"
#include "ui/ui_thread.h"

namespace {

// In Qt's filter syntax ";;" parts the choices and the last brackets of a choice hold its
// patterns, so "(*.*)" is only text for the user and "(*)" does the matching.
constexpr const char* kLogFilter = "Log Files (*.Log);;All Files(*.*) (*)";
constexpr const char* kDumpFilter = "BIN Files (*.Bin);;All Files(*.*) (*)";
constexpr const char* kBadFilter = "BAD Files (*.Bad);;All Files(*.*) (*)";
constexpr const char* kBadOpenFilter = "bad Files (*.bad);;All Files(*.*) (*)";
constexpr const char* kDifFilter = "Diff Files (*.Dif *.dif);;All Files(*.*) (*)";
constexpr const char* kBinFilter = "bin Files (*.BIN *.bin);;All Files(*.*) (*)";

// No value means the file could not be opened. An empty file gives an empty string, so callers can
// tell the two apart. Binary mode keeps line ends and zero bytes as they are on disk.
std::optional<std::string> ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Goes through ReadFileText, so the same rule holds: no value for a file that can't be opened, an
// empty vector for an empty one.
std::optional<std::vector<uint8_t>> ReadFileBytes(const std::string& path) {
    auto text = ReadFileText(path);
    if (!text) return std::nullopt;
    return std::vector<uint8_t>(text->begin(), text->end());
}

// Writes the whole text or says which file could not be made.
bool WriteFileText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // One check covers the open, the write and the flush: a stream that failed to open ignores the
    // write and still reports failure here. Callers need not look at the result to tell the user,
    // since the message is shown here.
    if (!out.flush()) {
        ui::MessageBox("Can't create " + path, "ERROR", ui::MB_OK);
        return false;
    }
    return true;
}

// Cuts after the last separator of either kind: "a/b\c.bad" gives "c.bad". A path without a
// separator comes back whole, one that ends in a separator gives an empty name.
std::string FileName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
    // The length test must come first: without it the start position of substr would wrap round
    // for a text shorter than the tail, and substr would throw.
    return text.size() >= tail.size() &&
           QString::fromStdString(text.substr(text.size() - tail.size()))
                   .compare(QString::fromStdString(tail), Qt::CaseInsensitive) == 0;
}

}  // namespace

void CViewCidDlg::BuildTestsPanel(QVBoxLayout* column) {
    auto* box = new QGroupBox(QString::fromStdString(lbatest::StepCaption(nullptr)), this);
    addControl(IDC_LBA_GROUP, box);
    auto* grid = new QGridLayout(box);
    // A "&&" in a caption shows as one "&"; a single one would mark a shortcut key.
    const struct {
        int id;
        const char* caption;
        void (CViewCidDlg::*handler)();
    } buttons[] = {
        {IDC_LOAD_STEPS, "Load File", &CViewCidDlg::OnButtonLoadFile},
        {IDC_NEXT_STEP, "Next Step", &CViewCidDlg::OnButtonNextStep},
        {IDC_PATTERN, "Pattern", &CViewCidDlg::OnButtonPattern},
        {IDC_COPY_CMP, "Copy && Cmp", &CViewCidDlg::OnButtonCopyCompare},
        {IDC_SAVE_INFO, "Save Info File", &CViewCidDlg::OnButtonSaveInfoFile},
        {IDC_CMP_2BAD, "CMP 2BadFiles", &CViewCidDlg::OnButtonCmp2BadFiles},
        {IDC_DMUS_CMP, "DMUS Cmp", &CViewCidDlg::OnButtonDmusCmp},
        {IDC_SHA_TEST, "Sha Test", &CViewCidDlg::OnButtonShaTest},
        {IDC_CANCEL_WORK, "Cancel", &CViewCidDlg::OnButtonCancelWork},
    };
    int n = 0;
    for (const auto& b : buttons) {
        auto* button = new QPushButton(b.caption, box);
        // Push buttons in a QDialog are auto-default, so Enter could otherwise press one of these
        // and start a test.
        button->setAutoDefault(false);
        addControl(b.id, button);
        // The button must already be registered, because onClicked finds it by its id.
        onClicked(b.id, [this, handler = b.handler] { (this->*handler)(); });
        // Five buttons to a row: the nine fill rows 0 and 1, with "Cancel" (n = 8) at row 1,
        // column 3. The status label takes row 2 below, so an eleventh button would land on it.
        grid->addWidget(button, n / 5, n % 5);
        ++n;
    }
    // "Cancel" is live only between the start and the end of RunLongWork.
    control(IDC_CANCEL_WORK)->setEnabled(false);
    auto* status = new QLabel(box);
    addControl(IDC_TEST_STATUS, status);
    grid->addWidget(status, 2, 0, 1, 5);
    column->addWidget(box);
    // This button is not made here. It has to be registered before this panel is built, or
    // onClicked finds nothing to connect.
    onClicked(IDC_CMP_TLC, [this] { OnButtonCmpTlc(); });
}

// ---- long work ----

void CViewCidDlg::RunLongWork(int cancelId, const std::function<void()>& work) {
    // Every button and combo but the panel's Cancel waits until the work
    // ends: they share its port, and a choice made meanwhile would be taken
    // for the work's.
    QAbstractButton* cancel = control<QAbstractButton>(cancelId);
    // Guarded pointers, because the window keeps handling events during the work: a widget deleted
    // meanwhile reads as null and is skipped when the others are enabled again.
    std::vector<QPointer<QWidget>> disabled;
    for (QWidget* w : findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(w) == nullptr && qobject_cast<QComboBox*>(w) == nullptr)
            continue;
        // Only widgets that were enabled are noted, so those already greyed out stay so after the
        // work.
        if (w->isEnabled() && w != cancel) {
            w->setEnabled(false);
            disabled.emplace_back(w);
        }
    }
    // Nor may the port change under it: the work and its close use the
    // port it opened.
    const bool portEditable = portEdit_->isEnabled();
    portEdit_->setEnabled(false);
    // Cleared before the work starts, or a cancel left from an earlier run would stop this one at
    // once.
    cancelWork_ = false;
    busy_ = true;
    cancel->setEnabled(true);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    // This must return only when the work has ended: the callers' lambdas write to their local
    // variables by reference, and the callers read the results and close the port right
    // afterwards.
    ui::RunOffUiThread(work);
    busy_ = false;
    cancel->setEnabled(false);
    portEdit_->setEnabled(portEditable);
    for (auto& w : disabled) {
        if (w) w->setEnabled(true);
    }
}

void CViewCidDlg::WorkProgress(int percent, const QString& text) {
    // The worker waits for the window, so a Cancel pressed here stops it
    // before its next command.
    ui::send([&] {
        progress_->setValue(percent);
        // An empty text leaves the last status standing, so work that reports only a percentage
        // doesn't wipe it.
        if (!text.isEmpty()) control<QLabel>(IDC_TEST_STATUS)->setText(text);
        if (onWorkProgress) onWorkProgress(percent);
    });
}

void CViewCidDlg::OnButtonCancelWork() {
    // Only raises the flag. The running work sees it through the pointer in its hooks and ends by
    // itself, so the port is still closed in the usual way.
    cancelWork_ = true;
}

// ---- the sequential LBA test ----

void CViewCidDlg::ShowStepState() {
    // Steps are found by their own index, not by their place in the list. The edit fields get the
    // current step and the group title the one after it: with currentStep_ at 1, the fields show
    // step 1 and the title step 2. Past the last step the fields keep their old values.
    const lbatest::LbaStep* current = nullptr;
    const lbatest::LbaStep* after = nullptr;
    for (const lbatest::LbaStep& step : steps_) {
        if (step.index == currentStep_) current = &step;
        if (step.index == currentStep_ + 1) after = &step;
    }
    if (current != nullptr) {
        SetEditText(IDC_LBA, QString::asprintf("%d", static_cast<int>(current->lba)));
        SetEditText(IDC_COUNT, QString::asprintf("%d", static_cast<int>(current->length)));
    }
    control<QGroupBox>(IDC_LBA_GROUP)
        ->setTitle(QString::fromStdString(lbatest::StepCaption(after)));
}

void CViewCidDlg::OnButtonLoadFile() {
    auto path = ui::AskOpenFile("Load File", {}, kLogFilter);
    if (!path || path->empty()) return;
    auto text = ReadFileText(*path);
    if (!text) {
        ui::MessageBox("File Can't Open, Please Try Again!", "", ui::MB_OK);
        return;
    }
    steps_ = lbatest::ParseStepFile(*text);
    progress_->setValue(0);
    // Steps count from 1, so a list with no step of index 1 is at its end from the start.
    currentStep_ = 1;
    // Kept apart from the list being empty: after loading a file without steps, "Next Step" says
    // "EOF" and does not ask for a file.
    stepsLoaded_ = true;
    ShowStepState();
}

void CViewCidDlg::OnButtonNextStep() {
    if (!stepsLoaded_) {
        ui::MessageBox("Please Load the File First", "", ui::MB_OK);
        return;
    }
    // The index must match exactly, so a gap ends the run: with steps 1, 2 and 4, "EOF" comes
    // after step 2.
    auto it = std::find_if(steps_.begin(), steps_.end(),
                           [this](const lbatest::LbaStep& s) { return s.index == currentStep_; });
    if (it == steps_.end()) {
        ui::MessageBox("EOF", "", ui::MB_OK);
        return;
    }
    const lbatest::LbaStep step = *it;
    const std::string fill = control<QLineEdit>(IDC_FILL)->text().trimmed().toStdString();
    // Checked before the port is opened, so a bad value sends nothing to the drive. Reads ignore
    // the field, and an empty one is left to RunStep.
    if (step.write && !fill.empty() && !flashaccess::FillPattern(fill, 2)) {
        ui::MessageBox("The fill value must be one to four hex digits", "ERROR", ui::MB_OK);
        return;
    }
    auto* result = control<QLabel>(IDC_RESULT_TEXT);
    result->setText("          ");
    // OpenPortDevice has already told the user why it failed. Once it succeeds, every path must
    // reach ClosePortDevice below.
    if (!OpenPortDevice()) return;
    lbatest::StepResult r;
    const DriveHandle handle = handle_;
    const TransportMode mode = transportMode_;
    // The measured time also holds the worker's waits for the window at each progress report, not
    // just the drive's commands.
    const auto start = std::chrono::steady_clock::now();
    RunLongWork(IDC_CANCEL_WORK, [&] {
        lbatest::StepHooks hooks;
        hooks.cancel = &cancelWork_;
        hooks.progress = [this](int percent) { WorkProgress(percent); };
        r = lbatest::RunStep(handle, mode, step, fill, hooks);
    });
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // Closed before the result is looked at, so cancelled and failed steps release the drive too.
    ClosePortDevice();
    progress_->setValue(0);
    result->setText(
        QString::asprintf(step.write ? "Write : %d" : "Read : %d", static_cast<int>(ms.count())));
    if (!r.shown.empty()) ShowInHexView(r.shown.data(), static_cast<int>(r.shown.size()));
    // Returns before currentStep_ moves on, so "Next Step" runs a cancelled step again from its
    // beginning. A failed step is passed over like a good one: cancelled at 3 stays at 3, failed
    // at 3 goes to 4.
    if (r.cancelled) {
        control<QLabel>(IDC_TEST_STATUS)
            ->setText(QString::asprintf("Step %u cancelled after %u of %u sectors", step.index,
                                        r.sectorsDone, step.length));
        return;
    }
    if (!r.ok) {
        ui::MessageBox(
            QString::asprintf("%s fail at LBA %u", step.write ? "L Write" : "L Read", r.failedLba)
                .toStdString(),
            "", ui::MB_OK);
    }
    ++currentStep_;
    ShowStepState();
}

// ---- copy-and-compare ----

void CViewCidDlg::OnButtonPattern() {
    // At most 128 characters of the stored schedule are taken over.
    std::string schedule = ReadArg("CopyCmpSetting", "CCSCHEDULE", "").left(128).toStdString();
    int32_t mode = 0, method = 0, lbaCount = 1;
    CCopyCompareDlg dlg(this);
    // Leaving the dialog by anything but OK keeps the stored schedule. Only the schedule is
    // written back here; the other three values are dropped on return.
    if (dlg.ShowWithSettings(&schedule, &mode, &method, &lbaCount, argFile_) != ui::IDOK) return;
    WriteArg("CopyCmpSetting", "CCSCHEDULE", QString::fromStdString(schedule));
}

void CViewCidDlg::OnButtonCopyCompare() {
    std::string error;
    // Read afresh on every press and before the port is opened, so unusable settings stop here
    // without touching the drive.
    auto settings = flashcmp::ReadCopyCompareSettings(argFile_, &error);
    if (!settings) {
        ui::MessageBox(error, "ERROR", ui::MB_OK);
        return;
    }
    // "Retry" is the read-retry level of every page command; not a byte: 0.
    settings->retry =
        static_cast<uint8_t>(flashaccess::ParseHex(EditText(IDC_RETRY), 2, 0xFF).value_or(0));
    // Like the retry level, the pause is set after the settings are read and replaces what they
    // held.
    settings->pauseMs = copyComparePauseMs;
    if (!OpenPortDevice()) return;
    const DriveHandle handle = handle_;
    const TransportMode mode = transportMode_;
    flashcmp::CopyCompareResult r;
    RunLongWork(IDC_CANCEL_WORK, [&] {
        flashcmp::CopyCompareHooks hooks;
        hooks.cancel = &cancelWork_;
        hooks.progress = [this](const std::string& text, int percent) {
            WorkProgress(percent, QString::fromStdString(text));
        };
        // The worker calls this in mid-run and needs the answer to go on; anything but Yes counts
        // as no.
        hooks.ask = [](const std::string& question) {
            return ui::MessageBox(question, "", ui::MB_YESNO) == ui::IDYES;
        };
        r = flashcmp::RunCopyCompare(handle, mode, *settings, hooks);
    });
    ClosePortDevice();
    progress_->setValue(0);
    // Kept for cancelled and stopped runs as well, with the counts reached so far.
    lastCopyCompare_ = r;
    QString summary = QString::asprintf(
        "Copy && Cmp: %u pages compared, %u differ; %u erase, %u write, %u read fails",
        r.pagesCompared, r.pagesDiffering, r.eraseFails, r.writeFails, r.readFails);
    if (r.skippedPatterns != 0)
        summary += QString::asprintf("; %u patterns skipped", r.skippedPatterns);
    if (r.cancelled) summary += "; cancelled";
    if (r.stopped) summary += "; terminated";
    control<QLabel>(IDC_TEST_STATUS)->setText(summary);
}

// ---- bad-block files ----

void CViewCidDlg::OnButtonSaveInfoFile() {
    auto dumpPath = ui::AskOpenFile("Save Info File", "BadBlockLog", kDumpFilter);
    if (!dumpPath || dumpPath->empty()) return;
    auto badPath = ui::AskSaveFile("Save Info File", "BadBlockLog", kBadFilter);
    if (!badPath || badPath->empty()) return;
    std::string target = *badPath;
    // Either case of the ending is accepted: "x.BAD" stays, "x" becomes "x.Bad" and "x.bin"
    // becomes "x.bin.Bad".
    if (!EndsWithNoCase(target, ".bad")) target += ".Bad";
    auto dump = ReadFileBytes(*dumpPath);
    if (!dump) {
        ui::MessageBox("Open " + *dumpPath + " fail", "", ui::MB_OK);
        return;
    }
    std::string error;
    // The dump is converted before the target is opened, so a dump that is refused leaves an
    // existing file as it was.
    auto file = flashcmp::BadFileFromDump(*dump, &error);
    if (!file) {
        ui::MessageBox(error, "ERROR", ui::MB_OK);
        return;
    }
    WriteFileText(target, flashcmp::BadFileText(*file));
}

void CViewCidDlg::OnButtonCmp2BadFiles() {
    auto a = ui::AskOpenFile("CMP 2BadFiles", {}, kBadOpenFilter);
    if (!a || a->empty()) return;
    auto b = ui::AskOpenFile("CMP 2BadFiles", {}, kBadOpenFilter);
    if (!b || b->empty()) return;
    auto out = ui::AskSaveFile("CMP 2BadFiles", {}, kDifFilter);
    if (!out || out->empty()) return;
    // Tried here only to name a file that can't be opened; ReadBadEntries takes the path and reads
    // the file again.
    for (const std::string& path : {*a, *b}) {
        if (!ReadFileText(path)) {
            ui::MessageBox("Open " + path + " fail", "", ui::MB_OK);
            return;
        }
    }
    // The plane mode needs Yes to the first question and No to the second. A No to the first skips
    // the second and keeps the address mode, as does Yes to both.
    flashcmp::BadCompareMode mode = flashcmp::BadCompareMode::kAddress;
    if (ui::MessageBox("Ignore the Plane Bits?!", "", ui::MB_YESNO) == ui::IDYES &&
        ui::MessageBox("Compare Address Only?", "", ui::MB_YESNO) != ui::IDYES) {
        mode = flashcmp::BadCompareMode::kPlane;
    }
    WriteFileText(*out,
                  flashcmp::CompareBadEntries(flashcmp::ReadBadEntries(*a), FileName(*a),
                                              flashcmp::ReadBadEntries(*b), FileName(*b), mode));
}

void CViewCidDlg::OnButtonDmusCmp() {
    auto in = ui::AskOpenFile("DMUS Cmp", {}, kBinFilter);
    if (!in || in->empty()) return;
    auto out = ui::AskSaveFile("DMUS Cmp", {}, kDifFilter);
    if (!out || out->empty()) return;
    auto dump = ReadFileBytes(*in);
    if (!dump) {
        ui::MessageBox("Open " + *in + " fail", "", ui::MB_OK);
        return;
    }
    // The dump is fully read by now, so a failed read never empties the output file.
    WriteFileText(*out, flashcmp::DmusCompare(*dump));
}

// ---- SHA-256 ----

void CViewCidDlg::OnButtonShaTest() {
    // Hashes the 32 bytes 00 to 1F and shows the 32-byte digest. No port is opened and no verdict
    // given: the user compares the digest with a known one.
    uint8_t counting[32];
    for (int i = 0; i < 32; ++i) counting[i] = static_cast<uint8_t>(i);
    uint8_t digest[32] = {};
    CalcSHA256(counting, sizeof counting, digest);
    ShowInHexView(digest, sizeof digest);
}
