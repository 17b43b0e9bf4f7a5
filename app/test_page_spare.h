// Routines of the Test page that the page keeps at hand for its own later
// use: big text drawn straight onto a surface, the hook that renames the
// buttons of the next message box, and the handle check of the found ports
// (CTestPageDlg::CheckPortHandles, in test_page_spare.cpp).
#pragma once

#include <QString>
#include <cstdint>

#include "ui/prompter.h"

class QPainter;

// Draws text with its top-left corner at (x, y) in "Arial" of the given
// height in pixels (the cell height), weight 900, in the colour colorRef
// (0x00BBGGRR) on a transparent background. The painter's font, pen and
// background mode are as before afterwards.
void DrawBigText(QPainter& painter, int x, int y, const QString& text, uint32_t colorRef,
                 int height);

// The texts the hook gives the next box: Yes "&Yes", No "&No", OK
// "Continue", Cancel "Exit".
ui::ButtonTexts MessageBoxHookTexts();
// Renames the buttons of the next message box this thread shows as
// MessageBoxHookTexts says; the hook is gone after that box.
void InstallMessageBoxHook();
