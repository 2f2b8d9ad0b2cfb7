#pragma once

#include <functional>

namespace moxvale::shell {

// Runs `task` on the GTK main thread, from the event loop, after the caller returns. Any thread.
// A task that never runs (the loop ended first) is still released.
void post_to_main(std::function<void()> task);

// Whether the calling thread is the one that runs the shell's event loop. True from the start of
// run() on that thread, also before the loop itself has started.
bool on_main_thread();

// Marks the calling thread as the shell's main thread for the rest of the process.
void claim_main_thread();

}
