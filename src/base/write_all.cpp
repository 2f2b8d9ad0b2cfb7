/*
 * Calls write until the span is used up, retrying after EINTR.
 */
#include "base/write_all.hpp"

#include "base/os_error.hpp"

#include <unistd.h>

#include <cerrno>

namespace moxvale {

Result<> write_all(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        auto count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return fail(os_error_text(errno));
        }
        // A short write drops only the bytes written; the rest goes out in the next call.
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return {};
}

}
