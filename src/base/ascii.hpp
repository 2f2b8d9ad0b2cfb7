#pragma once

#include <string>
#include <string_view>

namespace moxvale {

// ASCII case folding, as schemes, host names and key names compare: "A" to "Z" become "a" to "z",
// every other byte (UTF-8 included) stays as it is, whatever the locale.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);

}
