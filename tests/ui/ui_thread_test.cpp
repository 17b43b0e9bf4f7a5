/*
 * Checks what callers of ui::post, ui::send and ui::RunOffUiThread rely on: the thread a function
 * runs on, when it runs and whether the caller waits. The test bodies run on the application's
 * thread, so a posted function gets its turn only once the body lets the event loop run, as
 * QTest::qWaitFor and QTest::qWait do. Functions capture locals of the test by reference, so each
 * test has to wait for its work, or see it dropped, before it returns.
 */
#include "ui/ui_thread.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <memory>
#include <thread>

namespace {

TEST(UiThread, PostFromWorkerRunsOnTheUiThreadLater) {
    QThread* runOn = nullptr;
    std::thread worker([&] {
        EXPECT_FALSE(ui::IsUiThread());
        ui::post([&] { runOn = QThread::currentThread(); });
    });
    // A join does not run the event loop, so the call is still queued when the next line looks at
    // runOn.
    worker.join();
    EXPECT_EQ(runOn, nullptr) << "a posted call must wait for the event loop";
    ASSERT_TRUE(QTest::qWaitFor([&] { return runOn != nullptr; }, 2000));
    EXPECT_EQ(runOn, qApp->thread());
}

TEST(UiThread, PostsRunInTheOrderTheyWereMade) {
    std::vector<int> order;
    for (int i = 0; i < 5; ++i) ui::post([&order, i] { order.push_back(i); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 5; }, 2000));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(UiThread, SendFromWorkerWaitsForTheResult) {
    std::atomic<bool> done{false};
    int value = 0;
    QThread* runOn = nullptr;
    std::thread worker([&] {
        ui::send([&] {
            runOn = QThread::currentThread();
            value = 42;
        });
        // send returns only after the function ran.
        EXPECT_EQ(value, 42);
        done = true;
    });
    // The loop has to run before the join: the worker sits in send until this thread handles its
    // call, so joining first would hang both.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 2000));
    worker.join();
    EXPECT_EQ(runOn, qApp->thread());
}

TEST(UiThread, SendOnTheUiThreadRunsAtOnce) {
    bool ran = false;
    ui::send([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(UiThread, PostToADestroyedContextIsDropped) {
    bool ran = false;
    auto context = std::make_unique<QObject>();
    ui::post(context.get(), [&] { ran = true; });
    context.reset();
    QTest::qWait(50);
    EXPECT_FALSE(ran);
}

// Long work away from the window: the window's own events are handled
// while it runs, and what it posted has run when the caller goes on.
TEST(UiThread, RunOffUiThreadKeepsTheLoopGoingAndDeliversItsPosts) {
    QThread* workOn = nullptr;
    std::atomic<bool> release{false};
    bool timerRan = false;
    bool postRan = false;
    // Fires only if the loop runs while the work waits for it.
    QTimer::singleShot(0, qApp, [&] {
        timerRan = true;
        // The work spins until this is set, so a loop that stood still would show as a hang, not
        // as a failed check.
        release = true;
    });
    ui::RunOffUiThread([&] {
        workOn = QThread::currentThread();
        while (!release.load()) std::this_thread::yield();
        ui::post([&] { postRan = true; });
    });
    EXPECT_NE(workOn, qApp->thread());
    EXPECT_TRUE(timerRan);
    EXPECT_TRUE(postRan) << "the work's last post runs before the caller goes on";
}

TEST(UiThread, RunOffUiThreadOnAWorkerRunsInPlace) {
    std::thread::id ranOn;
    std::thread worker([&] { ui::RunOffUiThread([&] { ranOn = std::this_thread::get_id(); }); });
    // Taken before the join, after which get_id returns the id of no thread.
    const std::thread::id workerId = worker.get_id();
    worker.join();
    EXPECT_EQ(ranOn, workerId);
}

}  // namespace
