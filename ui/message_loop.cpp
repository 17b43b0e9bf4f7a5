#include "ui/message_loop.h"

#include <atomic>

namespace ui {

namespace {

// Constant-initialised, so a pump installed from another file's static
// initialiser is never overwritten by this one's.
std::atomic<MessagePump> g_pump{nullptr};

}  // namespace

void PumpPendingMessages() {
    if (MessagePump pump = g_pump.load()) pump();
}

void SetMessagePump(MessagePump pump) {
    g_pump.store(pump);
}

}  // namespace ui
