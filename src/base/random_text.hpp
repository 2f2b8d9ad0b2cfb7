#pragma once

#include "base/result.hpp"

#include <cstddef>
#include <string>

namespace moxvale {

// `byte_count` bytes from the kernel's random source as lowercase hexadecimal text (two digits a
// byte): a name or ticket nobody can guess ahead. Fails with the system's error when the source
// gives nothing.
Result<std::string> random_hex_text(std::size_t byte_count);

}
