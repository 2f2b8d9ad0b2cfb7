#pragma once

#include "shell/remote_access.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moxvale::shell {

// The name the sign-in commands go by after "plugin:", as a remote-domain entry lists it.
inline constexpr std::string_view sign_in_extension_name = "sign-in";

// The origins of `granted` whose entry lists the sign-in extension: the documents that may call its
// commands, and so the only ones a redirect is handed to.
std::vector<std::string> sign_in_origins(const std::vector<RemoteOrigin>& granted);

// Whether a request's Host header leaves the parsed request target alone: the HTTP server joins it
// in front of the target before parsing, so a "?", "#", "@" or "/" in it would move the target's text
// into another part of the address. Only a host name or IPv4 address with an optional port passes.
bool is_plain_host_header(std::string_view host);

// The address a redirect arrived at, built from our own loopback origin and the parts of the
// request target, never from the Host header. Nothing when the target does not begin with "/" or
// holds anything but visible ASCII, so the address can be handed to the page as it is.
std::optional<std::string> redirect_address(std::uint16_t port, std::string_view path,
    std::optional<std::string_view> query, std::optional<std::string_view> fragment);

// The script that hands `address` to the page: `delivery_function` is the source of a function
// expression taking (origins, address), called here with both JSON-escaped. It dispatches the
// redirect event only when the document it runs in is of one of `origins`.
std::string redirect_delivery_script(
    std::string_view delivery_function, const std::vector<std::string>& origins, std::string_view address);

}
