#pragma once

#include "json/cursor.hpp"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moxvale {

// One value per platform. The build reads its own member directly (`linux` here); the other two
// must still be present and of the right kind. (`linux` is a macro only in the GNU dialects; the
// project builds as standard C++.)
template <typename T> struct PlatformSpecific {
    T macos {};
    T linux {};
    T windows {};

    bool operator==(const PlatformSpecific&) const = default;
};

// The settings of one window, in declared order (the order of the array form and of the keys
// when the record is written as JSON).
struct WindowConfig {
    std::string url;
    bool hide_title_bar { false };
    bool fullscreen { false };
    double width { 0 };
    double height { 0 };
    bool resizable { false };
    std::string url_type;
    bool always_on_top { false };
    bool disabled_web_shortcuts { false };
    std::string activation_shortcut;

    bool operator==(const WindowConfig&) const = default;
};

// The keys of WindowConfig's fields, in declared order.
inline constexpr std::array<std::string_view, 10> window_config_keys { "url", "hide_title_bar", "fullscreen", "width",
    "height", "resizable", "url_type", "always_on_top", "disabled_web_shortcuts", "activation_shortcut" };

// The app configuration compiled into the program.
struct VexaConfig {
    std::vector<WindowConfig> windows;
    PlatformSpecific<std::string> user_agent;
    PlatformSpecific<bool> system_tray;

    bool operator==(const VexaConfig&) const = default;
};

// Reads a whole configuration text: one VexaConfig, then nothing but whitespace. Every key of
// every record is required; unknown keys are skipped. Stops at the first error.
json::ReadResult<VexaConfig> parse_vexa_config(std::string_view text);

// The readers under parse_vexa_config. Each starts before a value and ends just after it.
json::ReadResult<VexaConfig> read_vexa_config(json::Cursor& cursor);
// The `windows` list: the opening bracket, the entries, the closing bracket.
json::ReadResult<std::vector<WindowConfig>> read_window_config_list(json::Cursor& cursor);
// The entries of the list, the opening bracket already taken; leaves the closing bracket.
json::ReadResult<std::vector<WindowConfig>> collect_window_configs(json::Cursor& cursor);
// The comma or closing bracket before an entry, then the entry; nothing at the end of the list.
json::ReadResult<std::optional<WindowConfig>> next_window_config(json::Cursor& cursor, bool first);
json::ReadResult<WindowConfig> read_window_config(json::Cursor& cursor);
json::ReadResult<PlatformSpecific<std::string>> read_platform_text(json::Cursor& cursor);
json::ReadResult<PlatformSpecific<bool>> read_platform_flag(json::Cursor& cursor);

// The field index that a decoded key names, matched exactly; nothing for a key of no field.
std::optional<std::size_t> match_window_config_key(std::string_view key);
std::optional<std::size_t> match_platform_key(std::string_view key);

// The expectation texts of the records in wrong-kind errors.
std::string_view describe_vexa_config();
std::string_view describe_window_config();
std::string_view describe_platform_specific();

}
