#include "util/free_file_name.hpp"

#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace moxvale {

namespace {

    // The counter number in the text after a stem's last hyphen: one or more ASCII digits, optionally
    // after a single "+", at most the largest 32-bit value. Leading zeros are fine.
    std::optional<std::uint32_t> read_counter(std::string_view tail)
    {
        if (tail.starts_with('+'))
            tail.remove_prefix(1);
        if (tail.empty())
            return std::nullopt;
        std::uint64_t value = 0;
        for (char c : tail) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            if (value > std::numeric_limits<std::uint32_t>::max())
                return std::nullopt;
        }
        return static_cast<std::uint32_t>(value);
    }

    // One pass of the rule: the next name to try after `path` was found taken. The folder part is kept
    // byte for byte; only the final component changes.
    std::string next_candidate(const std::string& path, std::uint32_t& counter)
    {
        auto slash = path.rfind('/');
        std::string_view folder
            = slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash + 1);
        std::string_view name = std::string_view(path).substr(folder.size());

        // The extension is what follows the last dot, unless that dot opens the name (.profile).
        std::string_view stem = name;
        std::optional<std::string_view> extension;
        auto dot = name.rfind('.');
        if (dot != std::string_view::npos && dot != 0) {
            stem = name.substr(0, dot);
            extension = name.substr(dot + 1);
        }

        std::string new_stem;
        auto hyphen = stem.rfind('-');
        std::optional<std::uint32_t> tail_counter;
        if (hyphen != std::string_view::npos)
            tail_counter = read_counter(stem.substr(hyphen + 1));
        if (tail_counter) {
            counter = *tail_counter + 1;
            new_stem = std::string(stem.substr(0, hyphen)) + "-" + std::to_string(counter);
        } else {
            counter += 1;
            new_stem = std::string(stem) + "-" + std::to_string(counter);
        }

        std::string result(folder);
        result += new_stem;
        // A name without an extension takes the counter at its end (README-1, .profile-1).
        if (extension) {
            result += '.';
            result += *extension;
        }
        return result;
    }

    template <typename Exists> std::string choose_free_path(const std::string& target, Exists exists)
    {
        std::uint32_t counter = 0;
        std::string path = target;
        while (exists(path))
            path = next_candidate(path, counter);
        return path;
    }

    // A path holding a NUL byte names nothing the system can look up, so it counts as free; creating
    // the file then reports the real error.
    bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

}

std::string next_free_file_path(const std::string& target)
{
    return choose_free_path(target, [](const std::string& path) {
        struct stat info;
        return !has_nul(path) && ::stat(path.c_str(), &info) == 0;
    });
}

std::string next_unused_file_path(const std::string& target)
{
    return choose_free_path(target, [](const std::string& path) {
        struct stat info;
        return !has_nul(path) && ::lstat(path.c_str(), &info) == 0;
    });
}

}
