#pragma once

#include "shell/app.hpp"
#include "shell/bridge.hpp"
#include "shell/config.hpp"
#include "shell/remote_access.hpp"
#include "shell/window.hpp"

#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include <webkit2/webkit2.h>

namespace moxvale::shell {

// What the command bridge of one window works with.
struct BridgeTarget {
    std::string label;
    std::weak_ptr<Window> window;
    std::weak_ptr<App> app;
    // Who may call in this window: remote_origins_for_window(config, label). Nobody when empty.
    std::vector<RemoteOrigin> allowed_origins;
    PageApiAllowlist allowlist;
    // The program's command handler. Without one every program command is answered
    // "command NAME not found".
    CommandHandler handler;
};

// Gives the pages of one web view the page-side API `moxvaleHost` and carries its calls to the
// host: "shell:..." calls to the window's page interfaces (allow-list permitting), "plugin:..."
// calls to the extensions, all others to the program's command handler; every handler runs on the
// main thread, and answers come back from any thread. A call from an origin that `allowed_origins`
// does not hold, or from a frame inside the page, is refused and runs nothing.
//
// Main thread only. Call once per user content manager, before adding any other script to it, so
// that the API is there before the page's own scripts and the other initialisation scripts run.
// The bridge lives as long as the manager.
void install_bridge(WebKitUserContentManager* manager, WebKitWebView* view, BridgeTarget target);

}
