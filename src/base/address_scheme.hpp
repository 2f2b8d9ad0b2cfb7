#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace moxvale {

// The scheme of an absolute address, lower-cased: a letter, then letters, digits, "+", "-" or ".",
// up to the first ":". Nothing when the address has no such scheme; nothing else may come first,
// not even a blank.
std::optional<std::string> address_scheme(std::string_view address);

}
