#pragma once

#include "base/result.hpp"
#include "shell/config.hpp"

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace moxvale::shell {

// One origin that may call page commands in a window, and what it may call besides the program's
// own commands: the shell's page interfaces ("shell:...") when `page_api` is on, and the commands
// of the extensions named in `plugins` ("plugin:NAME|...").
struct RemoteOrigin {
    RemoteOrigin(std::string origin, bool page_api = true, std::vector<std::string> plugins = {})
        : origin(std::move(origin))
        , page_api(page_api)
        , plugins(std::move(plugins))
    {
    }

    // "scheme://host" or "scheme://host:port", compared byte for byte with a document's origin.
    std::string origin;
    bool page_api;
    std::vector<std::string> plugins;

    bool operator==(const RemoteOrigin&) const = default;
};

// The origins that may call page commands in the window with this label: for each remote-domain
// entry whose window list holds the label, its scheme (https when none is given), "://" and its
// domain. Entries for the same origin are merged. In the order of the configuration.
std::vector<RemoteOrigin> remote_origins_for_window(const ShellConfig& config, std::string_view label);

// The origin of an address in the canonical form that the web view reports: "scheme://host[:port]",
// without user information, path, query or fragment. Addresses without a host (about:blank, data:,
// file:, blob:) have no origin that can be granted anything and give "null".
std::string origin_of_address(std::string_view address);

// The page interfaces of the shell and the extensions' commands go by these prefixes; every other
// name is a command of the program.
inline constexpr std::string_view page_interface_prefix = "shell:";
inline constexpr std::string_view extension_prefix = "plugin:";

// Whether the top document of `origin` may call `command` in a window that grants `origins`. The
// failure text is the page's rejection; a refused call runs nothing.
Result<> authorize_call(const std::vector<RemoteOrigin>& origins, std::string_view origin, std::string_view command);

// The shell's page interfaces, as the page-side API calls them.
struct StartDragging {
    bool operator==(const StartDragging&) const = default;
};
struct IsFullscreen {
    bool operator==(const IsFullscreen&) const = default;
};
struct SetFullscreen {
    bool on { false };
    bool operator==(const SetFullscreen&) const = default;
};
struct OpenAddress {
    std::string address;
    bool operator==(const OpenAddress&) const = default;
};
using PageInterfaceRequest = std::variant<StartDragging, IsFullscreen, SetFullscreen, OpenAddress>;

// Reads a "shell:..." call: its name, whether the allow-list switches it on, and its arguments
// ({on: boolean} for set_fullscreen, {url: string} for open). The arguments of these calls are a few
// bytes, so they are read where the call arrives. The failure text is the page's rejection.
Result<PageInterfaceRequest> read_page_interface_call(
    std::string_view name, std::string_view arguments_json, const PageApiAllowlist& allowlist);

}
