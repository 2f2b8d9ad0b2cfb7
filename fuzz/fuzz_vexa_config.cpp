// Any text given as the app configuration either reads or fails with a reading error whose line
// and column lie inside the text; whitespace after a text that reads changes nothing.
#include "app/config.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what, const moxvale::json::ReadingError& error)
{
    std::fprintf(stderr, "%s: %s\n", what, error.debug().c_str());
    std::abort();
}

// The column counts bytes of the error's line up to the last byte taken, so it can be no more
// than the length of that line without its line feed.
void check_position(std::string_view text, const moxvale::json::ReadingError& error)
{
    if (error.message.empty())
        fault("empty message", error);
    auto lines = static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (error.line < 1 || error.line > lines)
        fault("line outside the text", error);
    std::size_t start = 0;
    for (std::uint64_t line = 1; line < error.line; ++line)
        start = text.find('\n', start) + 1;
    auto end = text.find('\n', start);
    auto length = (end == std::string_view::npos ? text.size() : end) - start;
    if (error.column > length)
        fault("column past the end of its line", error);
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto config = moxvale::parse_vexa_config(text);
    if (!config) {
        check_position(text, config.error());
        return 0;
    }
    std::string padded(text);
    padded += " \t\r\n";
    auto again = moxvale::parse_vexa_config(padded);
    if (!again || *again != *config) {
        std::fprintf(stderr, "trailing whitespace changed the result\n");
        std::abort();
    }
    return 0;
}
