#pragma once

#include <string_view>

namespace moxvale::json {

// The short type names that end the wrong-kind messages of numeric fields, kept here so that the
// configuration readers and the page-command readers say the same thing.
inline constexpr std::string_view f64_type_name = "f64";
inline constexpr std::string_view u8_type_name = "u8";

}
