/*
 * Builds the window for making bad-block files and carries a request from the typed fields to the
 * written file. Each action first has ReadRequest turn the chosen layout's fields into a Request,
 * then asks for its paths, then gives Build a local BankTable to top up with random blocks and
 * write. A refusal shows a message and ends the run; writing comes last, so earlier failures never
 * reach the target. The random generator and the last written path and count outlive a run, the
 * table does not.
 */
#include "pages/bad_block_file_dlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <chrono>
#include <random>

#include "ui/prompter.h"

namespace {

constexpr const char* kFilter = "bad Files (*.bad);;All Files(*.*)";
constexpr const char* kCaption = "Bad Block Information File...";

}  // namespace

CBadBlockFileDlg::CBadBlockFileDlg(QWidget* parent) : ui::Dialog(parent) {
    setObjectName("CBadBlockFileDlg");
    setWindowTitle(kCaption);
    auto* grid = new QGridLayout(this);
    // The helper lambdas register each control under its id, the key by which the handlers below
    // fetch it again with control(id).
    auto radio = [this](int id, const char* caption) {
        auto* r = new QRadioButton(caption, this);
        r->setAutoExclusive(false);  // the handlers keep the pair exclusive
        addControl(id, r);
        return r;
    };
    auto edit = [this](int id, const char* placeholder) {
        auto* e = new QLineEdit(this);
        e->setPlaceholderText(placeholder);
        addControl(id, e);
        return e;
    };
    grid->addWidget(radio(IDC_AGAND, "AGAND"), 0, 0, 1, 2);
    grid->addWidget(new QLabel("Total MU:", this), 1, 0);
    grid->addWidget(edit(IDC_AGAND_TOTAL_MU, ""), 1, 1);
    grid->addWidget(new QLabel("Page No:", this), 2, 0);
    grid->addWidget(edit(IDC_PAGE_NO, "1G:2 4G:4"), 2, 1);
    grid->addWidget(new QLabel("Total BB:", this), 3, 0);
    grid->addWidget(edit(IDC_AGAND_TOTAL_BB, ""), 3, 1);
    grid->addWidget(radio(IDC_NON_AGAND, "Non-AGAND"), 0, 2, 1, 2);
    grid->addWidget(new QLabel("Total MU:", this), 1, 2);
    grid->addWidget(edit(IDC_NON_AGAND_TOTAL_MU, ""), 1, 3);
    grid->addWidget(new QLabel("Total BB:", this), 3, 2);
    grid->addWidget(edit(IDC_NON_AGAND_TOTAL_BB, ""), 3, 3);
    auto button = [this](int id, const char* caption) {
        auto* b = new QPushButton(caption, this);
        addControl(id, b);
        return b;
    };
    grid->addWidget(button(IDC_ADD_BAD_BLOCK, "Add BadBlock"), 4, 0, 1, 2);
    grid->addWidget(button(IDC_CREATE_NEW_BAD_BLOCK, "Create New BadBlock"), 4, 2, 1, 2);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    addControl(IDC_PROGRESS, progress_);
    grid->addWidget(progress_, 5, 0, 1, 4);
    grid->addWidget(button(IDC_EXIT, "Exit"), 6, 3);

    onClicked(IDC_AGAND, [this] { OnAGAND(); });
    onClicked(IDC_NON_AGAND, [this] { OnNonAGAND(); });
    onClicked(IDC_ADD_BAD_BLOCK, [this] { OnAddBadBlock(); });
    onClicked(IDC_CREATE_NEW_BAD_BLOCK, [this] { OnCreateNewBadBlock(); });
    onClicked(IDC_EXIT, [this] { reject(); });

    // The generator sits behind a shared_ptr because std::function needs a copyable callable;
    // copies of `random` then draw from one sequence instead of each repeating it. The clock count
    // is cut to its low 32 bits for the seed.
    auto engine = std::make_shared<std::mt19937>(
        static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count()));
    random = [engine] { return static_cast<uint32_t>((*engine)()); };
}

bool CBadBlockFileDlg::OnInitDialog() {
    // Running the handler also sets which fields are enabled; the constructor leaves both layouts'
    // fields enabled.
    OnAGAND();
    return true;
}

void CBadBlockFileDlg::OnAGAND() {
    // With auto-exclusion off, a click on the button already checked would clear it, so the
    // handler sets it again. setChecked does not emit clicked, so this cannot call itself.
    control<QRadioButton>(IDC_AGAND)->setChecked(true);
    control<QRadioButton>(IDC_NON_AGAND)->setChecked(false);
    for (int id : {IDC_AGAND_TOTAL_MU, IDC_PAGE_NO, IDC_AGAND_TOTAL_BB})
        control(id)->setEnabled(true);
    for (int id : {IDC_NON_AGAND_TOTAL_MU, IDC_NON_AGAND_TOTAL_BB}) control(id)->setEnabled(false);
}

void CBadBlockFileDlg::OnNonAGAND() {
    control<QRadioButton>(IDC_AGAND)->setChecked(false);
    control<QRadioButton>(IDC_NON_AGAND)->setChecked(true);
    for (int id : {IDC_AGAND_TOTAL_MU, IDC_PAGE_NO, IDC_AGAND_TOTAL_BB}) {
        control(id)->setEnabled(false);
    }
    for (int id : {IDC_NON_AGAND_TOTAL_MU, IDC_NON_AGAND_TOTAL_BB}) control(id)->setEnabled(true);
}

std::string CBadBlockFileDlg::EditText(int id) const {
    return control<QLineEdit>(id)->text().toStdString();
}

bool CBadBlockFileDlg::ReadRequest(badblock::Request* request) {
    const bool agand = control<QRadioButton>(IDC_AGAND)->isChecked();
    // Only the checked layout's fields are read, so text left in the disabled ones has no effect.
    // Non-AGAND has no page field and passes an empty text for it.
    const std::string refused =
        agand ? badblock::ParseRequest(true, EditText(IDC_AGAND_TOTAL_MU), EditText(IDC_PAGE_NO),
                                       EditText(IDC_AGAND_TOTAL_BB), request)
              : badblock::ParseRequest(false, EditText(IDC_NON_AGAND_TOTAL_MU), "",
                                       EditText(IDC_NON_AGAND_TOTAL_BB), request);
    if (refused.empty()) return true;
    ui::MessageBox(refused, "ERROR", ui::MB_OK | ui::MB_ICONERROR);
    return false;
}

void CBadBlockFileDlg::OnAddBadBlock() {
    badblock::Request request;
    if (!ReadRequest(&request)) return;
    const std::optional<std::string> source = ui::AskOpenFile("Open", {}, kFilter);
    if (!source) return;
    const std::optional<std::string> target = ui::AskSaveFile("Save As", {}, kFilter);
    if (!target) return;
    // The table is local to this press, so marks from a refused or failed run cannot leak into the
    // next one.
    badblock::BankTable table;
    badblock::Source read;
    const std::string refused = badblock::ReadSource(*source, request, table, &read);
    if (!refused.empty()) {
        ui::MessageBox(refused, "ERROR", ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    // With 12 entries in the source, a total of 0 becomes 12 and adds nothing, a total of 20 adds
    // 8, and a total of 5 is refused below.
    if (request.total < 1) request.total = read.entries;
    // Fewer than the source holds would leave the target empty: say so instead.
    if (request.total < read.entries) {
        ui::MessageBox("Total BB (" + std::to_string(request.total) + ") is below the " +
                           std::to_string(read.entries) + " bad blocks of " + *source +
                           ": nothing was written.",
                       "ERROR", ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    // The false allows a new bad block in a byte whose other half is already bad, as the source
    // may hold such pairs.
    Build(request, table, read.entries, false, *target, read.bankNumber, read.makerId);
}

void CBadBlockFileDlg::OnCreateNewBadBlock() {
    badblock::Request request;
    if (!ReadRequest(&request)) return;
    const std::optional<std::string> target = ui::AskSaveFile("Save As", {}, kFilter);
    if (!target) return;
    badblock::BankTable table;
    // A new file names its banks; it has no maker to name.
    const std::string banks = std::to_string(request.banks);
    // The true keeps byte twins apart: once block 6 is bad, block 7 is not taken, since both live
    // in byte 3 of the bank.
    Build(request, table, 0, true, *target, banks, "");
}

void CBadBlockFileDlg::Build(const badblock::Request& request, badblock::BankTable& table,
                             int existing, bool wholeByte, const std::string& target,
                             const std::string& bankNumber, const std::string& makerId) {
    // Blocks are placed in the caller's table before anything is written, so a total the banks
    // cannot hold stops here with the target untouched.
    const std::string refused =
        badblock::AddRandomBlocks(table, request, existing, wholeByte, random);
    if (!refused.empty()) {
        ui::MessageBox(refused, "ERROR", ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    int written = 0;
    const int ok = badblock::WriteBadBlockFile(
        target, table, request, bankNumber, makerId,
        [this](int percent) { progress_->setValue(percent); }, &written);
    // The bar goes back to empty on success and on failure alike, hence before the result is
    // tested.
    progress_->setValue(0);
    if (!ok) {
        ui::MessageBox("Cannot write " + target + ".", "ERROR", ui::MB_OK | ui::MB_ICONERROR);
        return;
    }
    // Set only after a successful write; after a failure both still describe the previous file.
    lastWritten_ = target;
    lastEntries_ = written;
}
