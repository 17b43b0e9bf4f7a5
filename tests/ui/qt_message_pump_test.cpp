// Linking the Qt part of ui installs its pump: a long loop on the
// user-interface thread that calls ui::PumpPendingMessages keeps the window's
// queue moving, and a worker's call never runs that queue.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <thread>

#include "ui/message_loop.h"

namespace {

TEST(QtMessagePump, RunsTheUiThreadsQueueOnlyOnTheUiThread) {
    bool ran = false;
    QTimer::singleShot(0, qApp, [&] { ran = true; });

    std::thread worker([] { ui::PumpPendingMessages(); });
    worker.join();
    EXPECT_FALSE(ran);  // a worker must not run the user-interface thread's queue

    for (int i = 0; i < 100 && !ran; ++i) ui::PumpPendingMessages();
    EXPECT_TRUE(ran);
}

}  // namespace
