// The Qt pump behind ui::PumpPendingMessages. The ui library forces this file
// into every program that links it (see ui/CMakeLists.txt), so code below the
// window layer keeps the window alive without knowing Qt.
#include <QCoreApplication>

#include "ui/message_loop.h"
#include "ui/ui_thread.h"

namespace {

void PumpQtEvents() {
    // Only the user-interface thread may run its queue; elsewhere this is a no-op.
    if (QCoreApplication::instance() && ui::IsUiThread()) QCoreApplication::processEvents();
}

}  // namespace

// Referenced by name from the link line; installing happens at start-up.
extern "C" const bool mastrel_ui_qt_message_pump = [] {
    ui::SetMessagePump(&PumpQtEvents);
    return true;
}();
