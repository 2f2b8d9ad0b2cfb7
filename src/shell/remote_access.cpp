/*
 * Decides which page origins may call which commands in a window, and reads the shell's own page
 * interface calls. remote_origins_for_window turns the configuration into a list of grants for one
 * window. origin_of_address reduces a document address to the string those grants are matched
 * against, and authorize_call checks an origin and a command name against the list.
 * read_page_interface_call matches a "shell:" name against four fixed names, checks that name's
 * allow-list flag, and reads its one JSON argument where it has one.
 */
#include "shell/remote_access.hpp"

#include "base/address_scheme.hpp"
#include "shell/command_texts.hpp"
#include "json/messages.hpp"
#include "json/parse.hpp"
#include "json/value.hpp"

#include <algorithm>

namespace moxvale::shell {

namespace {

    // The extension a "plugin:NAME|command" call is for: the text between the prefix and the first "|".
    std::string_view extension_name(std::string_view command)
    {
        // Callers check the prefix first, because the substr skips it without looking. With no
        // "|", find gives npos and the whole rest is the name, so "plugin:store|get" gives "store"
        // and "plugin:store" also gives "store".
        auto rest = command.substr(extension_prefix.size());
        return rest.substr(0, rest.find('|'));
    }

    constexpr std::string_view start_dragging_name = "shell:window|start_dragging";
    constexpr std::string_view is_fullscreen_name = "shell:window|is_fullscreen";
    constexpr std::string_view set_fullscreen_name = "shell:window|set_fullscreen";
    constexpr std::string_view open_name = "shell:open";

    // The member `key` of the call's argument object, which must be of `kind`.
    Result<json::Value> read_argument(std::string_view command, std::string_view arguments_json, std::string_view key,
        json::Value::Kind kind, std::string_view expecting)
    {
        // Each failure names the command and the key, with its own reason for a parse error, a
        // missing key or a value of the wrong kind.
        auto arguments = json::parse(arguments_json);
        if (!arguments)
            return fail(invalid_args_text(command, key, arguments.error().plain()));
        const json::Value* value = arguments->find(key);
        if (!value)
            return fail(invalid_args_text(command, key, missing_key_text(command, key)));
        if (value->kind() != kind)
            return fail(
                invalid_args_text(command, key, json::invalid_type_message(json::describe_found(*value), expecting)));
        return *value;
    }

    Result<> check_allowed(bool allowed, std::string_view name)
    {
        if (allowed)
            return {};
        std::string text = "page interface ";
        text.append(name).append(" is not on the allow-list");
        return fail(std::move(text));
    }

}

std::vector<RemoteOrigin> remote_origins_for_window(const ShellConfig& config, std::string_view label)
{
    std::vector<RemoteOrigin> origins;
    for (const auto& entry : config.remote_domain_access) {
        if (std::find(entry.windows.begin(), entry.windows.end(), label) == entry.windows.end())
            continue;
        std::string origin = entry.scheme.value_or("https") + "://" + entry.domain;
        auto known = std::find_if(
            origins.begin(), origins.end(), [&](const RemoteOrigin& granted) { return granted.origin == origin; });
        if (known == origins.end()) {
            origins.emplace_back(std::move(origin), entry.enable_page_api, entry.plugins);
            continue;
        }
        // A later entry for the same origin only widens the grant: page_api is on if any entry
        // turns it on, and plugins become the union without duplicates, in first-seen order.
        known->page_api = known->page_api || entry.enable_page_api;
        for (const auto& plugin : entry.plugins) {
            if (std::find(known->plugins.begin(), known->plugins.end(), plugin) == known->plugins.end())
                known->plugins.push_back(plugin);
        }
    }
    return origins;
}

std::string origin_of_address(std::string_view address)
{
    auto scheme = address_scheme(address);
    // The +1 skips the ':' after the scheme. A scheme not followed by "//", as in mailto: or
    // data:, has no host.
    if (!scheme || !address.substr(scheme->size() + 1).starts_with("//"))
        return "null";
    auto rest = address.substr(scheme->size() + 3);
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    // Everything up to the last '@' is dropped, which turns "u@h:8080" into "h:8080".
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    // A file address gives "null" even when it names a host.
    if (authority.empty() || *scheme == "file")
        return "null";
    return *scheme + "://" + std::string(authority);
}

Result<> authorize_call(const std::vector<RemoteOrigin>& origins, std::string_view origin, std::string_view command)
{
    auto granted = std::find_if(
        origins.begin(), origins.end(), [&](const RemoteOrigin& candidate) { return candidate.origin == origin; });
    if (granted == origins.end())
        return fail(origin_denied_text(origin));
    // Shell interfaces also need the origin's page_api switch. The program's own commands need
    // only the origin to be on the list.
    if (command.starts_with(page_interface_prefix) && !granted->page_api) {
        std::string text = "page interfaces are not enabled for origin ";
        text.append(origin);
        return fail(std::move(text));
    }
    // An extension command needs its extension's name in the origin's plugin list.
    if (command.starts_with(extension_prefix)) {
        auto name = extension_name(command);
        if (std::find(granted->plugins.begin(), granted->plugins.end(), name) == granted->plugins.end()) {
            std::string text = "plugin ";
            text.append(name).append(" is not allowed for origin ").append(origin);
            return fail(std::move(text));
        }
    }
    return {};
}

Result<PageInterfaceRequest> read_page_interface_call(
    std::string_view name, std::string_view arguments_json, const PageApiAllowlist& allowlist)
{
    if (name == start_dragging_name) {
        // The allow-list flag is checked before any argument is read, so a switched-off interface
        // is refused whatever its arguments are.
        return check_allowed(allowlist.window_start_dragging, name).map([] {
            return PageInterfaceRequest(StartDragging {});
        });
    }
    if (name == is_fullscreen_name)
        return check_allowed(allowlist.window_is_fullscreen, name).map([] {
            return PageInterfaceRequest(IsFullscreen {});
        });
    if (name == set_fullscreen_name) {
        if (auto allowed = check_allowed(allowlist.window_set_fullscreen, name); !allowed)
            return tl::unexpected(allowed.error());
        return read_argument(name, arguments_json, "on", json::Value::Kind::Boolean, json::expecting_boolean)
            .map([](const json::Value& on) { return PageInterfaceRequest(SetFullscreen { on.as_bool() }); });
    }
    if (name == open_name) {
        if (auto allowed = check_allowed(allowlist.shell_open, name); !allowed)
            return tl::unexpected(allowed.error());
        return read_argument(name, arguments_json, "url", json::Value::Kind::String, json::expecting_string)
            .map([](json::Value&& url) { return PageInterfaceRequest(OpenAddress { std::move(url.as_string()) }); });
    }
    // Any other name, including one with a known prefix but an unknown call, is refused as not
    // found.
    std::string text = "page interface ";
    text.append(name).append(" not found");
    return fail(std::move(text));
}

}
