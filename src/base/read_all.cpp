/*
 * Appends 16 KiB reads until read returns 0, retrying after EINTR.
 */
#include "base/read_all.hpp"

#include "base/os_error.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>

namespace moxvale {

Result<std::string> read_all(int fd, std::size_t largest)
{
    std::string bytes;
    std::array<char, 16 * 1024> buffer;
    for (;;) {
        auto count = ::read(fd, buffer.data(), buffer.size());
        if (count == 0)
            return bytes;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail(os_error_text(errno));
        }
        // Subtracting instead of adding cannot overflow, because the size held never passes
        // largest: with largest 10 and 8 bytes held, a read of 5 fails.
        if (static_cast<std::size_t>(count) > largest - bytes.size())
            return fail("the file holds more than " + std::to_string(largest) + " bytes");
        bytes.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

}
