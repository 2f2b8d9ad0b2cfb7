#pragma once

#include "shell/app.hpp"
#include "shell/tray.hpp"

namespace moxvale {

// The tray with its menu: Show (`show_app`), Hide (`hide_app`) and Quit (`quit`), in this order,
// all enabled, none checked, no accelerators. No icon, tooltip or title of its own: the shell shows
// the compiled-in tray image.
shell::Tray build_tray();

// Show makes a hidden main window visible (a minimized one stays minimized), Hide minimizes it,
// Quit saves the placement of every window and ends the process with exit code 0. Any other event
// or item id does nothing, and so does a missing window or a refused request. Main thread.
void on_tray_event(shell::App& app, const shell::TrayEvent& event);

// The tray-event callback handed to the shell: passes both arguments on to on_tray_event.
void on_tray_event_shim(shell::App& app, const shell::TrayEvent& event);

}
