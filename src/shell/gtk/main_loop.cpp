/*
 * Posts tasks to the GLib default main context as one-shot idle sources and keeps the identity of
 * the thread claimed as main.
 */
#include "shell/gtk/main_loop.hpp"

#include "base/failure_policy.hpp"

#include <atomic>
#include <glib.h>
#include <thread>

namespace moxvale::shell {

namespace {

    // Until claim_main_thread stores an id, this holds the default id, which equals no thread's,
    // so on_main_thread is false on every thread.
    std::atomic<std::thread::id> main_thread_id;

}

// g_idle_add_full, not g_main_context_invoke: before the loop runs, invoke would execute the task
// on the calling thread.
void post_to_main(std::function<void()> task)
{
    using Task = std::function<void()>;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            try {
                (*static_cast<Task*>(data))();
            } catch (...) {
                stop_in_callback("a task on the event loop failed");
            }
            return G_SOURCE_REMOVE;
        },
        new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
}

bool on_main_thread() { return main_thread_id.load() == std::this_thread::get_id(); }

void claim_main_thread() { main_thread_id.store(std::this_thread::get_id()); }

}
