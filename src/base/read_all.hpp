#pragma once

#include "base/result.hpp"

#include <cstddef>
#include <string>

namespace moxvale {

// Reads `fd` from where it stands to the end of the file, again after an interrupted read. The size
// a file reports is not trusted: files of the system's process folder report none, and a file can
// grow or shrink while it is read. A failure carries the system's message and " (os error N)", or
// says that more than `largest` bytes came; what was read before it is dropped.
Result<std::string> read_all(int fd, std::size_t largest);

}
