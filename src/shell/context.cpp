/*
 * Reads strict semantic versions and checks icon buffers. parse_semantic_version walks the text
 * once with a single index and reads three decimal numbers split by dots; each failure message
 * names the part where reading stopped. is_complete_icon checks that the RGBA buffer holds exactly
 * four bytes for every pixel.
 */
#include "shell/context.hpp"

#include <array>
#include <limits>

namespace moxvale::shell {

Result<SemanticVersion> parse_semantic_version(std::string_view text)
{
    static constexpr std::array<std::string_view, 3> parts { "major", "minor", "patch" };
    if (text.empty())
        return fail("empty string, expected a semantic version");

    std::array<std::uint64_t, 3> numbers {};
    std::size_t at = 0;
    for (std::size_t part = 0; part < parts.size(); ++part) {
        if (part > 0) {
            if (at >= text.size())
                return fail("unexpected end of input while parsing " + std::string(parts[part]) + " version number");
            if (text[at] != '.')
                return fail("unexpected character '" + std::string(1, text[at]) + "' after "
                    + std::string(parts[part - 1]) + " version number, expected '.'");
            ++at;
        }
        std::size_t start = at;
        std::uint64_t value = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            auto digit = static_cast<std::uint64_t>(text[at] - '0');
            // Refuses the digit whenever value*10+digit would pass the largest uint64_t, so an
            // overlong number is reported instead of wrapping around.
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                return fail("value of " + std::string(parts[part]) + " version number is too large");
            value = value * 10 + digit;
            ++at;
        }
        // No digit was read here: either the text ended, as in "1.2.", or another character came
        // first, as in "1.x.3".
        if (at == start) {
            if (at >= text.size())
                return fail("unexpected end of input while parsing " + std::string(parts[part]) + " version number");
            return fail("unexpected character '" + std::string(1, text[at]) + "' while parsing "
                + std::string(parts[part]) + " version number");
        }
        // A part that is a single zero reads, but a longer part starting with zero does not, so
        // "1.02.3" fails on the minor number.
        if (text[start] == '0' && at - start > 1)
            return fail("invalid leading zero in " + std::string(parts[part]) + " version number");
        numbers[part] = value;
    }
    // Nothing may follow the patch number, so "1.2.3-beta" fails on its '-'.
    if (at < text.size())
        return fail("unexpected character '" + std::string(1, text[at]) + "' after patch version number");
    return SemanticVersion { numbers[0], numbers[1], numbers[2] };
}

bool is_complete_icon(const Icon& icon)
{
    // Both sizes are widened to size_t before multiplying. A 16 by 16 icon needs exactly 16*16*4 =
    // 1024 bytes, no more and no fewer.
    return icon.width > 0 && icon.height > 0
        && icon.rgba.size() == static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4;
}

}
