#pragma once

#include "base/result.hpp"

#include <cstdint>
#include <span>

namespace moxvale {

// Writes every one of `bytes` to `fd`, again after a short write or an interrupted one. A failure
// carries the system's message and " (os error N)"; what was written before it stays written.
Result<> write_all(int fd, std::span<const std::uint8_t> bytes);

}
