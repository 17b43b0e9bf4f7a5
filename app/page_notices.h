// The notices of the Test page's two colour labels: red bold Verdana over the
// page's own background, each in its own size.
#pragma once

#include <QString>

class CTestPageDlg;
namespace controls {
class CColorLabel;
}

// Shows a notice in a label through the one chain every notice takes (text,
// face, colour, weight, transparency, size). User-interface thread.
void ShowLabelNotice(controls::CColorLabel& label, const QString& text, int points);

// "BETA" in 40 points, or "Warning: B16 do not check same grade" in 15, in
// the label beside the run-time box. Safe from any thread.
void ShowBetaNotice(CTestPageDlg& page);
void ShowB16Warning(CTestPageDlg& page);
