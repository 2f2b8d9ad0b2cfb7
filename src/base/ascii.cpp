/*
 * Lower-cases ASCII capitals byte by byte, leaving every other byte unchanged, locale or not.
 */
#include "base/ascii.hpp"

namespace moxvale {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Copies the text, then folds each byte in place with the single-character version.
std::string ascii_lower(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        c = ascii_lower(c);
    return lowered;
}

}
