// The message-pump hook that code below the window layer calls.
#include "ui/message_loop.h"

#include <gtest/gtest.h>

namespace {

int g_pumped = 0;
void CountingPump() {
    ++g_pumped;
}

TEST(MessageLoop, PumpsThroughTheInstalledHookAndIsANoOpWithout) {
    g_pumped = 0;
    ui::SetMessagePump(nullptr);
    ui::PumpPendingMessages();  // no window layer: nothing to run, nothing breaks
    EXPECT_EQ(g_pumped, 0);

    ui::SetMessagePump(&CountingPump);
    ui::PumpPendingMessages();
    ui::PumpPendingMessages();
    EXPECT_EQ(g_pumped, 2);

    ui::SetMessagePump(nullptr);
    ui::PumpPendingMessages();
    EXPECT_EQ(g_pumped, 2);
}

}  // namespace
