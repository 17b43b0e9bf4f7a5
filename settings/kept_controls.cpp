/*
 * Each registered callback holds kept by reference, so kept must outlive the dialog's callbacks.
 */
#include "settings/kept_controls.h"

void ReleaseWhenWorked(ui::Dialog& dialog, std::span<const KeyControl> controls, KeptValues& kept) {
    for (const KeyControl& c : controls) {
        dialog.onUserChange(c.id, [&kept, c] { kept.Release(*c.field, c.index); });
    }
}
