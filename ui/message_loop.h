// The user-interface thread's message queue, as far as code outside the
// window layer needs it.
#pragma once

namespace ui {

// Handles every pending event of the calling (user-interface) thread, so a
// long loop there keeps the window alive. Without a window layer running it
// does nothing.
void PumpPendingMessages();

}  // namespace ui
