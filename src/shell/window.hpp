#pragma once

#include "base/result.hpp"
#include "shell/web_downloads.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace moxvale::shell {

class App;

// A window of the shell with its web view. Handles are shared; a handle whose window has been
// destroyed answers every operation with an error and never crashes.
class Window {
public:
    virtual ~Window() = default;

    virtual const std::string& label() const = 0;
    // The application this window belongs to. Any thread.
    virtual std::shared_ptr<App> app() const = 0;

    // Main thread only.
    virtual Result<> show() = 0;
    virtual Result<> hide() = 0;
    virtual Result<> minimize() = 0;
    virtual Result<> set_focus() = 0;
    // The system's visibility flag: a minimized window still counts as visible.
    virtual Result<bool> is_visible() = 0;
    virtual Result<bool> is_fullscreen() = 0;
    virtual Result<> set_fullscreen(bool on) = 0;
    virtual Result<> start_dragging() = 0;

    // Any thread: the request is posted to the event loop and carried out there after the caller
    // returns. Fails only once the event loop no longer takes requests.
    virtual Result<> close() = 0;

    // Any thread. On the main thread the script runs at once; from another thread it is posted to
    // the event loop. Only whether the request was handed over is reported, never the script's result.
    virtual Result<> eval(std::string script) = 0;

    // Any thread: the download is started on the event loop after the caller returns, and `ended`
    // is called there once it has ended, also when it could not start. Fails, without calling
    // `ended`, only once the event loop no longer takes requests.
    virtual Result<> download_address(AddressDownload download) = 0;
};

using WindowHandle = std::shared_ptr<Window>;

// Everything the window builder takes. `url` is in the app-relative form: an absolute address
// resolves to itself, a relative path resolves against the shell's compiled-in asset origin.
struct WindowSpec {
    std::string label;
    std::string url;
    std::string title;
    std::string user_agent;
    bool fullscreen { false };
    bool resizable { true };
    bool visible { true };
    bool always_on_top { false };
    double width { 800 };
    double height { 600 };
    // Run in this order at the start of every top-level document, before the page's own scripts.
    std::vector<std::string> init_scripts;
    // The web view's whole profile (cookies, local storage, cache) lives under this folder.
    std::filesystem::path data_directory;
};

// Builds a window; main thread only. The window placement extension restores its saved state
// while the window is built.
Result<WindowHandle> build_window(App& app, WindowSpec spec);

// What a window reports to the window-event hooks.
enum class WindowEventKind { CloseRequested, Destroyed, Moved, Resized, Focused, Unfocused };

struct WindowEvent {
    WindowEventKind kind;
    // Only for CloseRequested: stops the shell's default handling of this close request.
    void prevent_default() { m_default_prevented = true; }
    bool default_prevented() const { return m_default_prevented; }

private:
    bool m_default_prevented { false };
};

}
