#include "shell/open_policy.hpp"

#include "base/ascii.hpp"

#include <array>
#include <optional>
#include <string>

namespace moxvale::shell {

namespace {

    bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

    // The scheme of an absolute address, lower-cased: a letter, then letters, digits, "+", "-" or ".",
    // up to the first ":". Nothing else may come first, not even a blank.
    std::optional<std::string> address_scheme(std::string_view address)
    {
        auto colon = address.find(':');
        if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(address[0]))
            return std::nullopt;
        std::string scheme;
        scheme.reserve(colon);
        for (char c : address.substr(0, colon)) {
            if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.')
                return std::nullopt;
            scheme.push_back(ascii_lower(c));
        }
        return scheme;
    }

    constexpr std::array<std::string_view, 4> openable_schemes { "http", "https", "mailto", "tel" };

}

Result<> check_open_address(std::string_view address)
{
    auto scheme = address_scheme(address);
    if (!scheme)
        return fail(
            "refused to open an address without a scheme: only http, https, mailto and tel addresses are opened");
    for (auto allowed : openable_schemes) {
        if (*scheme == allowed)
            return {};
    }
    return fail(
        "refused to open an address of scheme " + *scheme + ": only http, https, mailto and tel addresses are opened");
}

}
