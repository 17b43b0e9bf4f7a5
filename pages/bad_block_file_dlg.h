// "Bad Block Information File..." (`CBadBlockFileDlg`): builds bad-block
// files for tests of the flash tools, either a copy of an existing file with
// random bad blocks added up to a wanted total ("Add BadBlock") or a new
// file of random bad blocks ("Create New BadBlock"), in the AGAND layout
// (per-page marks) or the Non-AGAND one (block only). No control of the
// program opens it; engineers reach it from the examples.
#pragma once

#include <string>

#include "pages/bad_block_file.h"
#include "ui/dialog.h"

class QProgressBar;

class CBadBlockFileDlg : public ui::Dialog {
  public:
    enum : int {
        IDC_PROGRESS = 1133,
        IDC_AGAND = 1240,
        IDC_AGAND_TOTAL_MU = 1241,
        IDC_PAGE_NO = 1242,
        IDC_NON_AGAND = 1243,
        IDC_NON_AGAND_TOTAL_MU = 1244,
        IDC_ADD_BAD_BLOCK = 1245,
        IDC_CREATE_NEW_BAD_BLOCK = 1246,
        IDC_AGAND_TOTAL_BB = 1247,
        IDC_NON_AGAND_TOTAL_BB = 1248,
        IDC_EXIT = 2,
    };

    explicit CBadBlockFileDlg(QWidget* parent = nullptr);

    bool OnInitDialog();
    void OnAGAND();
    void OnNonAGAND();
    void OnAddBadBlock();
    void OnCreateNewBadBlock();

    // Where new bad blocks fall (tests give a fixed sequence).
    badblock::Random random;
    // The last file written, and how many entries it holds.
    const std::string& LastWritten() const { return lastWritten_; }
    int LastEntries() const { return lastEntries_; }

  private:
    // The layout's inputs; false after the message that refuses them.
    bool ReadRequest(badblock::Request* request);
    void Build(const badblock::Request& request, badblock::BankTable& table, int existing,
               bool wholeByte, const std::string& target, const std::string& bankNumber,
               const std::string& makerId);
    std::string EditText(int id) const;

    QProgressBar* progress_ = nullptr;
    std::string lastWritten_;
    int lastEntries_ = 0;
};
