// Handing work to the main thread, which alone may touch GTK and WebKit.
#pragma once

#include <functional>

namespace quenby {

// Runs `work` on the thread that runs the loop of the default main context: at once when called
// from within that loop, otherwise from its next iteration, never on the calling thread. The work
// and what it holds end there too.
void run_on_main_thread(std::function<void()> work);

}  // namespace quenby
