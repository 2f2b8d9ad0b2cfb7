#pragma once

#include "shell/app.hpp"

#include <optional>

namespace moxvale::shell {

class GtkShellWindow;

// What an extension can take part in. Every hook but handle_command runs on the main thread; the
// default of each does nothing.
struct Extension::Impl {
    virtual ~Impl() = default;

    // Once, when the application starts, before the setup hook.
    virtual void on_start(App&) { }
    // While build_window makes a window: after its settings are applied, before it is shown.
    virtual void on_window_created(App&, GtkShellWindow&) { }
    // For every event of every window, before the program's window-event hooks.
    virtual void on_window_event(App&, GtkShellWindow&, const WindowEvent&) { }
    // Once, after the event loop has ended, before the tray icon is removed.
    virtual void on_exit(App&) { }

    // A page command whose name begins "plugin:". Returns false when the command is not this
    // extension's, true when it took the call (and so answers it, now or later). Runs on the
    // thread of the bridge; work that takes time or reads the arguments goes to a worker.
    virtual bool handle_command(App&, CommandCall&) { return false; }

    // The write behind App::save_window_states; nothing for an extension that keeps no states.
    virtual std::optional<Result<>> save_window_states(App&) { return std::nullopt; }
};

}
