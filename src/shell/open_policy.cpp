/*
 * Allows only addresses whose scheme is one of four fixed ones to be opened. An address with no
 * scheme, and an address with any other scheme, fails with a text that names the four allowed
 * schemes.
 */
#include "shell/open_policy.hpp"

#include "base/address_scheme.hpp"

#include <array>
#include <string>

namespace moxvale::shell {

namespace {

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
