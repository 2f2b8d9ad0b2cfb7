/*
 * Fills a buffer from getrandom, then spells each byte as two lowercase hex digits.
 */
#include "base/random_text.hpp"

#include "base/os_error.hpp"

#include <sys/random.h>

#include <cerrno>
#include <vector>

namespace moxvale {

Result<std::string> random_hex_text(std::size_t byte_count)
{
    std::vector<unsigned char> bytes(byte_count);
    std::size_t filled = 0;
    // getrandom may give fewer bytes than asked, so it is called until the buffer is full; a
    // byte_count of 0 never calls it.
    while (filled < bytes.size()) {
        auto got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0)
            filled += static_cast<std::size_t>(got);
        else if (errno != EINTR)
            return fail(os_error_text(errno));
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * bytes.size());
    for (unsigned char byte : bytes) {
        // Byte 0xa7 gives 'a' then '7'.
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0xf]);
    }
    return text;
}

}
