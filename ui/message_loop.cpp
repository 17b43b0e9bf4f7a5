#include "ui/message_loop.h"

namespace ui {

void PumpPendingMessages() {}

}  // namespace ui
