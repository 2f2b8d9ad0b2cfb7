#pragma once

#include "base/result.hpp"

#include <string_view>

namespace moxvale::shell {

// Whether an address from the page may be handed to the desktop's default handler. Only http,
// https, mailto and tel addresses are: anything else (file:, javascript:, data:, custom schemes,
// relative or malformed addresses) could run or open something on this machine that the page has
// no business reaching. Schemes are compared without regard to case. The failure text is the
// page's rejection.
Result<> check_open_address(std::string_view address);

}
