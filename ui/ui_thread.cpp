#include "ui/ui_thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace ui {

bool IsUiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

void post(std::function<void()> fn) {
    post(QCoreApplication::instance(), std::move(fn));
}

void post(QObject* context, std::function<void()> fn) {
    if (!QCoreApplication::instance() || !context) {
        if (fn) fn();
        return;
    }
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

void send(const std::function<void()>& fn) {
    if (IsUiThread()) {
        fn();
        return;
    }
    // The wait is ours rather than Qt's blocking connection, so that every
    // write fn makes is visibly ordered before send returns. The flag is
    // shared: the user-interface thread may still be waking us when we leave.
    auto done = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&fn, done] {
            fn();
            done->store(true, std::memory_order_release);
            done->notify_one();
        },
        Qt::QueuedConnection);
    while (!done->load(std::memory_order_acquire)) done->wait(false, std::memory_order_acquire);
}

}  // namespace ui
