/*
 * Reads the app configuration from JSON into VexaConfig: parse_vexa_config reads one record and
 * allows only whitespace after it. Each record goes through json::read_record with a key table and
 * a RecordShape; the matcher turns a key into its position in the table and the callback reads
 * that member by position. The window list is read element by element through array_has_next, and
 * the per-platform records share one template that takes the reader of the value. The describe
 * functions expose the shapes' descriptions.
 */
#include "app/config.hpp"

#include "json/record.hpp"

#include <array>

namespace moxvale {

namespace {

    // The position of each key is the index the callback switches on: 0 windows, 1 user_agent, 2
    // system_tray; reordering the table means reordering the cases.
    constexpr std::array<std::string_view, 3> vexa_config_keys { "windows", "user_agent", "system_tray" };
    // Index 0 fills macos, 1 linux and any other index windows.
    constexpr std::array<std::string_view, 3> platform_keys { "macos", "linux", "windows" };

    // The counts in these texts agree with the key tables: three here, and ten for
    // window_config_keys, which the ten cases of read_window_config use.
    const json::RecordShape vexa_config_shape { "struct VexaConfig", "struct VexaConfig with 3 elements",
        vexa_config_keys };
    const json::RecordShape window_config_shape { "struct WindowConfig", "struct WindowConfig with 10 elements",
        window_config_keys };
    const json::RecordShape platform_shape { "struct PlatformSpecific", "struct PlatformSpecific with 3 elements",
        platform_keys };

    template <typename T, typename ReadValue>
    json::ReadResult<PlatformSpecific<T>> read_platform_specific(json::Cursor& cursor, ReadValue read_value)
    {
        PlatformSpecific<T> record;
        auto read
            = json::read_record(cursor, platform_shape, match_platform_key, [&](json::Cursor& at, std::size_t index) {
                  T& member = index == 0 ? record.macos : index == 1 ? record.linux : record.windows;
                  return read_value(at, member);
              });
        // On an error the partly filled record is dropped and only the error is returned.
        if (!read)
            return tl::unexpected(std::move(read.error()));
        return record;
    }

}

json::ReadResult<VexaConfig> parse_vexa_config(std::string_view text)
{
    json::Cursor cursor(text);
    auto config = read_vexa_config(cursor);
    if (!config)
        return config;
    // Once the record is read, anything but whitespace is a trailing_characters error at the next
    // character; `{} x` fails while `{} \n` reads.
    if (cursor.peek_after_whitespace() != json::end_of_text)
        return tl::unexpected(cursor.peek_error(json::syntax::trailing_characters));
    return config;
}

json::ReadResult<VexaConfig> read_vexa_config(json::Cursor& cursor)
{
    VexaConfig config;
    auto match = [](std::string_view key) { return json::match_key(vexa_config_keys, key); };
    auto read = json::read_record(cursor, vexa_config_shape, match, [&](json::Cursor& at, std::size_t index) {
        switch (index) {
        case 0: {
            auto windows = read_window_config_list(at);
            if (!windows)
                return json::ReadResult<>(tl::unexpected(std::move(windows.error())));
            config.windows = std::move(*windows);
            break;
        }
        case 1: {
            auto user_agent = read_platform_text(at);
            if (!user_agent)
                return json::ReadResult<>(tl::unexpected(std::move(user_agent.error())));
            config.user_agent = std::move(*user_agent);
            break;
        }
        // Index 2, system_tray.
        default: {
            auto system_tray = read_platform_flag(at);
            if (!system_tray)
                return json::ReadResult<>(tl::unexpected(std::move(system_tray.error())));
            config.system_tray = *system_tray;
            break;
        }
        }
        // An empty success lets read_record go on to the next key.
        return json::ReadResult<> {};
    });
    if (!read)
        return tl::unexpected(std::move(read.error()));
    return config;
}

json::ReadResult<std::vector<WindowConfig>> read_window_config_list(json::Cursor& cursor)
{
    if (auto opened = json::open_list(cursor); !opened)
        return tl::unexpected(std::move(opened.error()));
    auto windows = collect_window_configs(cursor);
    if (!windows)
        return windows;
    // Reached only after the list was collected; on an error the cursor stays where the failure
    // was found.
    cursor.take();
    return windows;
}

json::ReadResult<std::vector<WindowConfig>> collect_window_configs(json::Cursor& cursor)
{
    std::vector<WindowConfig> windows;
    // first is true only for the first call and is passed on to array_has_next; any element's
    // error abandons the whole list.
    for (bool first = true;; first = false) {
        auto window = next_window_config(cursor, first);
        if (!window)
            return tl::unexpected(std::move(window.error()));
        // No next element ends the list, so `[]` gives an empty vector.
        if (!*window)
            return windows;
        windows.push_back(std::move(**window));
    }
}

json::ReadResult<std::optional<WindowConfig>> next_window_config(json::Cursor& cursor, bool first)
{
    auto has_next = cursor.array_has_next(first);
    if (!has_next)
        return tl::unexpected(std::move(has_next.error()));
    if (!*has_next)
        return std::nullopt;
    auto window = read_window_config(cursor);
    if (!window)
        return tl::unexpected(std::move(window.error()));
    return std::optional<WindowConfig>(std::move(*window));
}

json::ReadResult<WindowConfig> read_window_config(json::Cursor& cursor)
{
    WindowConfig window;
    auto read = json::read_record(
        cursor, window_config_shape, match_window_config_key, [&](json::Cursor& at, std::size_t index) {
            switch (index) {
            case 0:
                // Indices follow window_config_keys: 0 url through 8 disabled_web_shortcuts, and
                // 9, the default, activation_shortcut.
                return json::read_text(at, window.url);
            case 1:
                return json::read_flag(at, window.hide_title_bar);
            case 2:
                return json::read_flag(at, window.fullscreen);
            case 3:
                return json::read_f64(at, window.width);
            case 4:
                return json::read_f64(at, window.height);
            case 5:
                return json::read_flag(at, window.resizable);
            case 6:
                return json::read_text(at, window.url_type);
            case 7:
                return json::read_flag(at, window.always_on_top);
            case 8:
                return json::read_flag(at, window.disabled_web_shortcuts);
            default:
                return json::read_text(at, window.activation_shortcut);
            }
        });
    if (!read)
        return tl::unexpected(std::move(read.error()));
    return window;
}

json::ReadResult<PlatformSpecific<std::string>> read_platform_text(json::Cursor& cursor)
{
    // json::read_text is called for each platform's member as read_value(at, member).
    return read_platform_specific<std::string>(cursor, json::read_text);
}

json::ReadResult<PlatformSpecific<bool>> read_platform_flag(json::Cursor& cursor)
{
    return read_platform_specific<bool>(cursor, json::read_flag);
}

std::optional<std::size_t> match_window_config_key(std::string_view key)
{
    return json::match_key(window_config_keys, key);
}

std::optional<std::size_t> match_platform_key(std::string_view key) { return json::match_key(platform_keys, key); }

// These are the descriptions the shapes above were built with.
std::string_view describe_vexa_config() { return vexa_config_shape.description; }

std::string_view describe_window_config() { return window_config_shape.description; }

std::string_view describe_platform_specific() { return platform_shape.description; }

}
