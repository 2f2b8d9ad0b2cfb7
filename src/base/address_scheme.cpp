/*
 * Extracts the scheme of an address by scanning up to its first colon, checking every character
 * against the scheme alphabet and lower-casing it on the way. Any character outside that alphabet,
 * an empty scheme or a missing colon yields nothing rather than a partial scheme.
 */
#include "base/address_scheme.hpp"

#include "base/ascii.hpp"

namespace moxvale {

namespace {

    bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

}

std::optional<std::string> address_scheme(std::string_view address)
{
    auto colon = address.find(':');
    // A leading blank or digit fails here: " http:x" and "1a:x" give nothing.
    if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(address[0]))
        return std::nullopt;
    std::string scheme;
    scheme.reserve(colon);
    // For "Mail-To:x" the loop yields "mail-to"; a "/" or "?" before the colon ends with nothing.
    for (char c : address.substr(0, colon)) {
        if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
        scheme.push_back(ascii_lower(c));
    }
    return scheme;
}

}
