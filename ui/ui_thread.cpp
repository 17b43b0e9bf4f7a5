#include "ui/ui_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace ui {

namespace {

// Calls travel to the user-interface thread through a queue of our own under
// a standard mutex; Qt's event only wakes that thread. Qt's library is not
// built with the thread sanitizer, so a hand-over through Qt's own queue is
// invisible to it and every captured value would read as a race; this mutex
// orders the hand-over for the sanitizer and for the reader alike.
struct Call {
    bool hasContext = false;
    QPointer<QObject> context;  // dropped when this is gone by the time it runs
    std::function<void()> fn;
};

std::mutex g_mutex;
std::deque<Call> g_calls;
std::mutex g_wakerMutex;  // guards only the making of the waker

const QEvent::Type kWakeEvent = static_cast<QEvent::Type>(QEvent::User + 0x3A1);

void RunQueued() {
    std::deque<Call> calls;
    {
        std::lock_guard lock(g_mutex);
        calls.swap(g_calls);
    }
    for (Call& call : calls) {
        if (call.hasContext && call.context.isNull()) continue;
        if (call.fn) call.fn();
    }
}

// Lives on the user-interface thread and runs the queue on each wake event.
class Waker : public QObject {
  public:
    bool event(QEvent* e) override {
        bool wake = false;
        {
            // The event may come from a worker; the mutex orders its memory.
            std::lock_guard lock(g_mutex);
            wake = e->type() == kWakeEvent;
        }
        if (!wake) return QObject::event(e);
        RunQueued();
        return true;
    }
};

// The waker of the current application, made on first use and moved to the
// application's thread (which sends it an event at once, so g_mutex must not
// be held here).
QObject* WakerOf(QCoreApplication* app) {
    std::lock_guard lock(g_wakerMutex);
    static QCoreApplication* owner = nullptr;
    static Waker* waker = nullptr;
    if (owner != app || waker == nullptr) {
        waker = new Waker;
        if (waker->thread() != app->thread()) waker->moveToThread(app->thread());
        owner = app;
    }
    return waker;
}

void Enqueue(Call call) {
    QCoreApplication* app = QCoreApplication::instance();
    // The wake event is made before the call is queued, so that the
    // user-interface thread, which takes the mutex before it looks at
    // anything, also sees the event's memory as written.
    auto* wake = new QEvent(kWakeEvent);
    QObject* waker = WakerOf(app);
    {
        std::lock_guard lock(g_mutex);
        g_calls.push_back(std::move(call));
    }
    QCoreApplication::postEvent(waker, wake);
}

}  // namespace

bool IsUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void post(std::function<void()> fn) {
    if (!QCoreApplication::instance()) {
        if (fn) fn();
        return;
    }
    Enqueue(Call{false, {}, std::move(fn)});
}

void post(QObject* context, std::function<void()> fn) {
    if (!QCoreApplication::instance() || !context) {
        if (fn) fn();
        return;
    }
    Enqueue(Call{true, QPointer<QObject>(context), std::move(fn)});
}

void send(const std::function<void()>& fn) {
    if (IsUiThread()) {
        fn();
        return;
    }
    // The flag is shared: the user-interface thread may still be waking us
    // when we leave.
    auto done = std::make_shared<std::atomic<bool>>(false);
    Enqueue(Call{false, {}, [&fn, done] {
                     fn();
                     done->store(true, std::memory_order_release);
                     done->notify_one();
                 }});
    while (!done->load(std::memory_order_acquire)) done->wait(false, std::memory_order_acquire);
}

void RunOffUiThread(const std::function<void()>& work) {
    if (!IsUiThread() || QCoreApplication::instance() == nullptr) {
        work();
        return;
    }
    QEventLoop loop;
    std::thread worker([&] {
        work();
        // Queued behind every call the work posted, so they have all run
        // when the caller goes on.
        post([&loop] { loop.quit(); });
    });
    loop.exec();
    worker.join();
}

}  // namespace ui
