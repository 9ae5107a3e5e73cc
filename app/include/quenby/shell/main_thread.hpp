// Handing work to the main thread, which alone may touch GTK and WebKit.
#pragma once

#include <functional>

namespace quenby {

// Runs `work` on the thread of the default main context: at once when called there,
// otherwise from that context's loop.
void run_on_main_thread(std::function<void()> work);

}  // namespace quenby
