#include "shell/sign_in_redirect.hpp"

#include "json/value.hpp"
#include "json/writer.hpp"

#include <algorithm>

namespace moxvale::shell {

namespace {

    bool is_visible_ascii(std::string_view text)
    {
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x21 && c <= 0x7e; });
    }

    bool is_host_character(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    }

}

std::vector<std::string> sign_in_origins(const std::vector<RemoteOrigin>& granted)
{
    std::string command = std::string(extension_prefix) + std::string(sign_in_extension_name) + "|start";
    std::vector<std::string> origins;
    for (const auto& entry : granted) {
        // An origin qualifies exactly when authorize_call lets it call the extension's "start"
        // command.
        if (authorize_call(granted, entry.origin, command))
            origins.push_back(entry.origin);
    }
    return origins;
}

bool is_plain_host_header(std::string_view host)
{
    auto colon = host.find(':');
    auto name = host.substr(0, colon);
    // The name part may hold only letters, digits, '.' and '-', so "localhost:8080" passes while
    // ":80" fails. The port's value is not checked, so "99999" passes.
    if (name.empty() || !std::all_of(name.begin(), name.end(), is_host_character))
        return false;
    if (colon == std::string_view::npos)
        return true;
    auto port = host.substr(colon + 1);
    return !port.empty() && port.size() <= 5
        && std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> redirect_address(std::uint16_t port, std::string_view path,
    std::optional<std::string_view> query, std::optional<std::string_view> fragment)
{
    std::string target(path);
    if (query)
        target.append("?").append(*query);
    if (fragment)
        target.append("#").append(*fragment);
    if (target.empty() || target.front() != '/' || !is_visible_ascii(target))
        return std::nullopt;
    return "http://127.0.0.1:" + std::to_string(port) + target;
}

std::string redirect_delivery_script(
    std::string_view delivery_function, const std::vector<std::string>& origins, std::string_view address)
{
    json::Array list;
    for (const auto& origin : origins)
        list.push_back(json::Value(origin));
    std::string script = "(";
    script.append(delivery_function);
    script += ")(";
    json::write_compact(script, json::Value(std::move(list)));
    script += ", ";
    json::write_string(script, address);
    script += ");";
    return script;
}

}
