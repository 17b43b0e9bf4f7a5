/*
 * Puts red bold Verdana notices in a Test page label. The two page-level calls differ only in text
 * and size; their shared helper works at once on the user-interface thread and posts the work
 * there from others.
 */
#include "app/page_notices.h"

#include <QColor>
#include <functional>

#include "app/test_page_dlg.h"
#include "controls/color_label.h"
#include "ui/ui_thread.h"

namespace {

void ShowInNoticeLabel(CTestPageDlg& page, const QString& text, int points) {
    auto show = [&page, text, points] {
        auto* label = page.control<controls::CColorLabel>(tp::IDC_BETA);
        if (label == nullptr) return;
        ShowLabelNotice(*label, text, points);
        label->show();
    };
    if (ui::IsUiThread()) {
        show();
    } else {
        // The closure owns a copy of the text but only refers to the page, which must still exist
        // when it runs.
        ui::post(&page, std::move(show));
    }
}

}  // namespace

void ShowLabelNotice(controls::CColorLabel& label, const QString& text, int points) {
    label.SetText(text)
        .SetFontName("Verdana", 0)
        .SetTextColor(QColor(255, 0, 0))
        .SetFontBold(true)
        .SetTransparent(true)
        .SetFontSize(points);
}

void ShowBetaNotice(CTestPageDlg& page) {
    ShowInNoticeLabel(page, "BETA", 40);
}

void ShowB16Warning(CTestPageDlg& page) {
    ShowInNoticeLabel(page, "Warning: B16 do not check same grade", 15);
}
