/*
 * Reads the shell configuration from strict JSON into one ShellConfig. parse_shell_config reads
 * the top object with read_section, which hands the index of each matched key to a callback. The
 * top callback passes the cursor to one section reader per key, and each section reader writes its
 * fields straight into the same ShellConfig; the security section nests a list of remote domain
 * entries. The order of each key array fixes the index its callback acts on, and the
 * optional_fields mask says which keys may be absent. After the top object, only whitespace may
 * follow.
 */
#include "shell/config.hpp"

#include "json/record.hpp"

#include <array>

namespace moxvale::shell {

namespace {

    // Every bit is set, so every key of such a section may be absent, and its field then keeps the
    // default from ShellConfig.
    constexpr std::uint64_t all_fields = ~std::uint64_t { 0 };

    // Reads one section, given only as an object, with `read_field(Cursor&, index)`.
    template <std::size_t N, typename ReadField>
    json::ReadResult<> read_section(json::Cursor& cursor, std::string_view description,
        const std::array<std::string_view, N>& keys, std::uint64_t optional_fields, ReadField&& read_field)
    {
        // Bit i of optional_fields belongs to keys[i], and a set bit lets that key be absent.
        // read_package's 0b01 therefore makes product_name optional and version required.
        json::RecordShape shape { description, {}, keys, optional_fields, false };
        return json::read_record(
            cursor, shape, [&](std::string_view key) { return json::match_key(keys, key); }, read_field);
    }

    // The order of each array is the index its callback switches on. Moving a key without moving
    // its case would write the value into another field.
    constexpr std::array<std::string_view, 2> package_keys { "product_name", "version" };
    constexpr std::array<std::string_view, 2> bundle_keys { "identifier", "icon" };
    constexpr std::array<std::string_view, 2> security_keys { "csp", "remote_domain_access" };
    constexpr std::array<std::string_view, 5> remote_domain_keys { "domain", "scheme", "windows", "enable_page_api",
        "plugins" };
    constexpr std::array<std::string_view, 1> updater_keys { "active" };
    constexpr std::array<std::string_view, 2> tray_keys { "icon_path", "icon_as_template" };
    constexpr std::array<std::string_view, 4> allowlist_keys { "window_start_dragging", "window_is_fullscreen",
        "window_set_fullscreen", "shell_open" };
    constexpr std::array<std::string_view, 5> build_keys { "page_api_global", "dev_path", "dist_dir",
        "before_dev_command", "before_build_command" };
    constexpr std::array<std::string_view, 7> shell_keys { "package", "bundle", "security", "updater", "tray",
        "page_api_allowlist", "build" };

    json::ReadResult<> read_package(json::Cursor& cursor, ShellConfig& config)
    {
        // The product name may be left out; the version is required.
        return read_section(
            cursor, "struct PackageConfig", package_keys, 0b01, [&](json::Cursor& at, std::size_t index) {
                if (index == 0)
                    return json::read_optional_text(at, config.product_name);
                return json::read_text(at, config.version);
            });
    }

    json::ReadResult<> read_bundle(json::Cursor& cursor, ShellConfig& config)
    {
        return read_section(cursor, "struct BundleConfig", bundle_keys, 0b10, [&](json::Cursor& at, std::size_t index) {
            if (index == 0)
                return json::read_text(at, config.bundle_identifier);
            return json::read_text_list(at, config.bundle_icons);
        });
    }

    json::ReadResult<> read_remote_domain(json::Cursor& cursor, RemoteDomainAccess& access)
    {
        // An entry must say which domain it opens to which windows.
        return read_section(
            cursor, "struct RemoteDomainAccess", remote_domain_keys, 0b11010, [&](json::Cursor& at, std::size_t index) {
                // 0b11010 sets bits 1, 3 and 4, so scheme, enable_page_api and plugins may be
                // absent, while domain (bit 0) and windows (bit 2) are required.
                switch (index) {
                case 0:
                    return json::read_text(at, access.domain);
                case 1:
                    return json::read_optional_text(at, access.scheme);
                case 2:
                    return json::read_text_list(at, access.windows);
                case 3:
                    return json::read_flag(at, access.enable_page_api);
                default:
                    return json::read_text_list(at, access.plugins);
                }
            });
    }

    json::ReadResult<> read_security(json::Cursor& cursor, ShellConfig& config)
    {
        return read_section(
            cursor, "struct SecurityConfig", security_keys, all_fields, [&](json::Cursor& at, std::size_t index) {
                if (index == 0)
                    return json::read_optional_text(at, config.content_security_policy);
                // Entries are gathered in a local list and moved into the config only when the
                // whole list reads. A failing entry therefore leaves remote_domain_access as it
                // was, and the failure is returned.
                std::vector<RemoteDomainAccess> entries;
                auto read = json::read_list(at, [&](json::Cursor& element) {
                    RemoteDomainAccess access;
                    // Each element must itself be an object with domain and windows, read through
                    // the same record rules.
                    if (auto entry = read_remote_domain(element, access); !entry)
                        return entry;
                    entries.push_back(std::move(access));
                    return json::ReadResult<> {};
                });
                if (read)
                    config.remote_domain_access = std::move(entries);
                return read;
            });
    }

    json::ReadResult<> read_updater(json::Cursor& cursor, ShellConfig& config)
    {
        return read_section(cursor, "struct UpdaterConfig", updater_keys, all_fields,
            [&](json::Cursor& at, std::size_t) { return json::read_flag(at, config.updater_active); });
    }

    json::ReadResult<> read_tray(json::Cursor& cursor, ShellConfig& config)
    {
        return read_section(
            cursor, "struct TrayConfig", tray_keys, all_fields, [&](json::Cursor& at, std::size_t index) {
                if (index == 0)
                    return json::read_text(at, config.tray_icon_path);
                return json::read_flag(at, config.tray_icon_as_template);
            });
    }

    json::ReadResult<> read_allowlist(json::Cursor& cursor, ShellConfig& config)
    {
        PageApiAllowlist& allowlist = config.allowlist;
        return read_section(
            cursor, "struct PageApiAllowlist", allowlist_keys, all_fields, [&](json::Cursor& at, std::size_t index) {
                // The pointers follow the order of allowlist_keys because index comes from
                // matching against that array; the two must be reordered together.
                bool* flags[] = { &allowlist.window_start_dragging, &allowlist.window_is_fullscreen,
                    &allowlist.window_set_fullscreen, &allowlist.shell_open };
                return json::read_flag(at, *flags[index]);
            });
    }

    json::ReadResult<> read_build(json::Cursor& cursor, ShellConfig& config)
    {
        return read_section(
            cursor, "struct BuildConfig", build_keys, all_fields, [&](json::Cursor& at, std::size_t index) {
                switch (index) {
                case 0:
                    return json::read_flag(at, config.page_api_global);
                case 1:
                    return json::read_text(at, config.dev_path);
                case 2:
                    return json::read_text(at, config.dist_dir);
                case 3:
                    return json::read_text(at, config.before_dev_command);
                default:
                    return json::read_text(at, config.before_build_command);
                }
            });
    }

}

tl::expected<ShellConfig, json::ReadingError> parse_shell_config(std::string_view text)
{
    json::Cursor cursor(text);
    ShellConfig config;
    // The package and bundle sections are required; the others keep their defaults when absent.
    auto read
        = read_section(cursor, "struct ShellConfig", shell_keys, 0b1111100, [&](json::Cursor& at, std::size_t index) {
              // 0b1111100 leaves bits 0 and 1 clear, so package and bundle are required and the
              // five sections from security to build may be absent.
              switch (index) {
              case 0:
                  return read_package(at, config);
              case 1:
                  return read_bundle(at, config);
              case 2:
                  return read_security(at, config);
              case 3:
                  return read_updater(at, config);
              case 4:
                  return read_tray(at, config);
              case 5:
                  return read_allowlist(at, config);
              default:
                  return read_build(at, config);
              }
          });
    if (!read)
        return tl::unexpected(std::move(read.error()));
    // Anything but whitespace after the object, such as a second object, is refused as trailing
    // characters.
    if (cursor.peek_after_whitespace() != json::end_of_text)
        return tl::unexpected(cursor.peek_error(json::syntax::trailing_characters));
    return config;
}

}
