// The user-interface thread's message queue, as far as code outside the
// window layer needs it. Qt-free: the window layer installs the pump.
#pragma once

namespace ui {

// Handles every pending event of the calling (user-interface) thread, so a
// long loop there keeps the window alive. Without a window layer running it
// does nothing.
void PumpPendingMessages();

// What PumpPendingMessages runs. The Qt part of ui installs its pump when it
// is linked in; tests may install their own. nullptr makes the pump a no-op.
using MessagePump = void (*)();
void SetMessagePump(MessagePump pump);

}  // namespace ui
