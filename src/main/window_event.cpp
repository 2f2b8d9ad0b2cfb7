#include "main/window_event.hpp"

#include "base/failure_policy.hpp"

namespace moxvale {

void on_window_event(shell::Window& window, shell::WindowEvent& event)
{
    if (event.kind != shell::WindowEventKind::CloseRequested)
        return;
    // The close is our own request, carried out by the shell after this hook returns; the
    // shell's default close handling must not run on top of it.
    if (auto closed = window.close(); !closed)
        stop_running_program("Failed to close the window: " + closed.error().message);
    event.prevent_default();
}

}
