#pragma once

#include "shell/bridge.hpp"
#include "shell/context.hpp"
#include "shell/tray.hpp"
#include "shell/web_downloads.hpp"
#include "shell/window.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace moxvale::shell {

// The running application: the shell's table of windows and its extensions.
class App : public std::enable_shared_from_this<App> {
public:
    virtual ~App() = default;

    // Looks a window up by label under the shell's own lock; any thread. Null when there is none.
    virtual WindowHandle get_window(std::string_view label) = 0;

    // Asks the window placement extension to write the state of every window now, all state kinds.
    // Main thread. Does nothing when no placement extension is registered.
    virtual Result<> save_window_states() = 0;

    // Ends the process at once with this exit code, without the shell's exit sequence.
    [[noreturn]] virtual void exit_now(int code) = 0;

    std::shared_ptr<App> handle() { return shared_from_this(); }
};

using AppHandle = std::shared_ptr<App>;

// An extension of the shell. Made by the factories below; opaque to the program.
struct Extension {
    struct Impl;
    std::shared_ptr<Impl> impl;
};

// Which window states the placement extension saves and restores.
struct PlacementOptions {
    bool size { true };
    bool position { true };
    bool maximized { true };
    bool visible { true };
    bool decorations { true };
    bool fullscreen { true };
    std::vector<std::string> excluded_labels;
};

// Saves the size, position and display mode of windows at exit (and on request) in the folder named
// after the bundle identifier, and restores them when a window is built.
Extension window_placement_extension(PlacementOptions options);

// Offers the page the commands "plugin:sign-in|start" (listens on a loopback port for one sign-in
// redirect and reports its address) and "plugin:sign-in|cancel".
Extension sign_in_redirect_extension();

// What the program hands to the shell before running it.
struct AppBuilder {
    std::optional<Tray> tray;
    std::function<void(App&, const TrayEvent&)> on_tray_event;
    std::vector<Extension> extensions;
    CommandHandler command_handler;
    // Called once on the main thread after the extensions have started and before the event loop
    // runs. A failure stops the start.
    std::function<Result<>(App&)> setup;
    std::vector<std::function<void(Window&, WindowEvent&)>> window_event_hooks;
    // Where the web view's own downloads are written and what becomes of them.
    WebDownloads web_downloads;
};

// Builds the application and runs the GTK event loop on this thread. On success it does not return:
// when the last window is gone the loop ends, the extensions get the exit event, the tray icon is
// removed and the process exits with code 0. A failure to start is returned.
Result<> run(AppBuilder builder, Context context);

}
