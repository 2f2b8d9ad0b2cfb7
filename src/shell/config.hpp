#pragma once

#include "base/result.hpp"
#include "json/reading_error.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moxvale::shell {

// Which origin may call page commands, in which windows. `domain` is a host, or host:port;
// `scheme` defaults to https when not given. The origin that may call is exactly scheme://domain.
struct RemoteDomainAccess {
    std::string domain;
    std::optional<std::string> scheme;
    std::vector<std::string> windows;
    bool enable_page_api { false };
    std::vector<std::string> plugins;
};

// The page interfaces that are switched on; all others are refused.
struct PageApiAllowlist {
    bool window_start_dragging { false };
    bool window_is_fullscreen { false };
    bool window_set_fullscreen { false };
    bool shell_open { false };
};

// The shell's build configuration (config/shell.json).
struct ShellConfig {
    std::optional<std::string> product_name;
    std::string version;
    std::string bundle_identifier;
    std::vector<std::string> bundle_icons;
    std::optional<std::string> content_security_policy;
    std::vector<RemoteDomainAccess> remote_domain_access;
    bool updater_active { false };
    std::string tray_icon_path;
    bool tray_icon_as_template { false };
    PageApiAllowlist allowlist;
    bool page_api_global { true };
    std::string dev_path;
    std::string dist_dir;
    std::string before_dev_command;
    std::string before_build_command;
};

// Strict JSON, with the same reading errors as the app configuration.
tl::expected<ShellConfig, json::ReadingError> parse_shell_config(std::string_view text);

}
