#pragma once

#include "shell/window.hpp"

namespace moxvale {

// Turns a close request into the program's own close. Main thread.
void on_window_event(shell::Window& window, shell::WindowEvent& event);

}
