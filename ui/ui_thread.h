// Messages from worker threads to the user-interface thread. A worker never
// touches a widget: it hands the user-interface thread a function instead.
#pragma once

#include <functional>

class QObject;

namespace ui {

// True on the thread that runs the application's event loop (and, while no
// application object exists, on every thread: there is no window to guard).
bool IsUiThread();

// Queues fn to run on the user-interface thread and returns at once, like
// PostMessage. With a context object the call is dropped when the context is
// destroyed before it runs. Without an application object fn runs at once.
void post(std::function<void()> fn);
void post(QObject* context, std::function<void()> fn);

// Runs fn on the user-interface thread and waits for it, like SendMessage.
// Called on the user-interface thread itself it runs fn directly.
void send(const std::function<void()>& fn);

// Runs work on a thread of its own when called on the user-interface thread,
// handling that thread's events until work ends, so that long work never
// freezes the window; anywhere else (or without an application object) it
// runs work directly. What work posts is handled before this returns. The
// caller keeps the window's own handlers away from what work uses meanwhile.
void RunOffUiThread(const std::function<void()>& work);

}  // namespace ui
