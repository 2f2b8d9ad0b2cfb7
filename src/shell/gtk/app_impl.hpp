#pragma once

#include "shell/app.hpp"
#include "shell/gtk/extension_impl.hpp"
#include "shell/gtk/gobject.hpp"

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace moxvale::shell {

class GtkShellWindow;

// The application as run() makes it: the table of windows, the extensions, the hooks, the
// compiled-in context and one web context per profile folder.
class GtkApp final : public App {
public:
    using WindowEventHook = std::function<void(Window&, WindowEvent&)>;

    GtkApp(Context context, std::vector<Extension> extensions, CommandHandler command_handler,
        std::vector<WindowEventHook> window_event_hooks, WebDownloads web_downloads);
    ~GtkApp() override;

    WindowHandle get_window(std::string_view label) override;
    Result<> save_window_states() override;
    [[noreturn]] void exit_now(int code) override;

    const Context& context() const { return m_context; }
    const CommandHandler& command_handler() const { return m_command_handler; }
    const std::vector<std::shared_ptr<Extension::Impl>>& extensions() const { return m_extensions; }

    // Every window in the table, in no particular order. Any thread.
    std::vector<std::shared_ptr<GtkShellWindow>> windows();

    // Whether requests posted to the event loop will still be carried out. Any thread.
    bool takes_requests() const { return m_takes_requests.load(); }

    // The web context for a profile folder, made on first use with the asset scheme on it. Main
    // thread only. An empty path gives a profile that is kept in memory only. Fails when the web
    // process guard is missing.
    Result<WebKitWebContext*> web_context(const std::filesystem::path& data_directory);

    // Adds a window to the table; false when its label is taken. Main thread only.
    bool add_window(std::shared_ptr<GtkShellWindow> window);
    // Hands the event to the extensions and then to the program's hooks. Main thread only.
    void dispatch_window_event(GtkShellWindow& window, WindowEvent& event);
    // Takes a destroyed window out of the table; ends the event loop when it was the last.
    void window_destroyed(GtkShellWindow& window);

    // Runs the event loop until the last window is gone. Main thread only.
    void run_loop();
    // Marks the end of the loop: posted requests are refused from here on.
    void stop_taking_requests() { m_takes_requests.store(false); }

    // Lets the web processes write what they still hold and end: closes every window that is left
    // without telling anyone, drops the web contexts and runs the loop until WebKit's helper
    // processes are gone, for two seconds at most. Main thread, once, just before the process ends.
    void finish_web_processes();

private:
    Context m_context;
    std::vector<std::shared_ptr<Extension::Impl>> m_extensions;
    CommandHandler m_command_handler;
    std::vector<WindowEventHook> m_window_event_hooks;
    // Shared with the web contexts, whose downloads may end after the app is gone.
    std::shared_ptr<const WebDownloads> m_web_downloads;

    std::mutex m_windows_lock;
    std::map<std::string, std::shared_ptr<GtkShellWindow>, std::less<>> m_windows;

    std::map<std::filesystem::path, GObjectPtr<WebKitWebContext>> m_web_contexts;
    std::atomic<bool> m_takes_requests { true };
    bool m_loop_running { false };
    bool m_quit_before_loop { false };
};

// The shell's own application behind an App reference, or null for any other App.
GtkApp* gtk_app_of(App& app);

// Offers a "plugin:" page command to the extensions in their order of registration. Returns true
// when one of them took the call, which it then answers; false leaves the call to the caller. For
// the command bridge, on the thread it receives calls on.
bool route_extension_command(App& app, CommandCall& call);

}
