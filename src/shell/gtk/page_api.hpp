#pragma once

#include "shell/bridge.hpp"
#include "shell/config.hpp"
#include "shell/window.hpp"

#include <string_view>

namespace moxvale::shell {

// Carries out a "shell:..." call of the page in `window`: start dragging the window, ask whether it
// is full screen, set full screen, or open an address in the system browser. Calls that the
// allow-list does not switch on are refused. The answer goes to `responder`, at once, or for an
// address when the desktop's handler has been launched. Main thread only.
void run_page_interface(std::string_view name, std::string_view arguments_json, const PageApiAllowlist& allowlist,
    Window& window, Responder responder);

}
