#pragma once

#include "shell/app.hpp"

namespace moxvale {

// Hides the visible main window, or shows and focuses it. Main thread.
void on_activation_shortcut(const shell::AppHandle& app);

}
