#include "ui/message_loop.h"

#include <QCoreApplication>

#include "ui/ui_thread.h"

namespace ui {

void PumpPendingMessages() {
    // Only the user-interface thread may run its queue; elsewhere this is a no-op.
    if (QCoreApplication::instance() && IsUiThread()) QCoreApplication::processEvents();
}

}  // namespace ui
