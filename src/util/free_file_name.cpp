#include "util/free_file_name.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

    // Cuts `text` to at most `size` bytes without splitting a UTF-8 character: the cut backs off over
    // continuation bytes.
    std::string_view cut_at_character(std::string_view text, std::size_t size)
    {
        if (text.size() <= size)
            return text;
        while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80)
            --size;
        return text.substr(0, size);
    }

    std::size_t first_character_size(std::string_view text)
    {
        std::size_t size = text.empty() ? 0 : 1;
        while (size < text.size() && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80)
            ++size;
        return size;
    }

    // The stem, the suffix, then "." and the extension, in at most `limit` bytes. The suffix (a
    // counter) always stays; the stem gives way first, down to its first character, then the end of
    // the extension.
    std::string joined_within(
        std::string_view stem, std::string_view suffix, std::optional<std::string_view> extension, std::size_t limit)
    {
        std::size_t tail = suffix.size() + (extension ? extension->size() + 1 : 0);
        if (stem.size() + tail > limit) {
            std::size_t room = limit > tail ? limit - tail : 0;
            stem = cut_at_character(stem, std::max(room, first_character_size(stem)));
            if (extension) {
                std::size_t used = stem.size() + suffix.size() + 1;
                extension = cut_at_character(*extension, limit > used ? limit - used : 0);
            }
        }
        std::string name(stem);
        name += suffix;
        // A name without an extension takes the counter at its end (README-1, .profile-1).
        if (extension) {
            name += '.';
            name += *extension;
        }
        return name;
    }

    struct NameParts {
        std::string_view folder;
        std::string_view stem;
        std::optional<std::string_view> extension;
    };

    // The folder part (up to and with the last "/"), and the stem and extension of the final
    // component. The extension is what follows the last dot, unless that dot opens the name
    // (.profile).
    NameParts split_path(std::string_view path)
    {
        auto slash = path.rfind('/');
        NameParts parts;
        parts.folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
        std::string_view name = path.substr(parts.folder.size());
        parts.stem = name;
        auto dot = name.rfind('.');
        if (dot != std::string_view::npos && dot != 0) {
            parts.stem = name.substr(0, dot);
            parts.extension = name.substr(dot + 1);
        }
        return parts;
    }

    // One pass of the rule: the next name to try after `path` was found taken, cut to `limit`. The
    // folder part is kept byte for byte; only the final component changes.
    std::string next_candidate(const std::string& path, std::uint32_t& counter, std::size_t limit)
    {
        auto [folder, stem, extension] = split_path(path);
        std::string_view base = stem;
        auto hyphen = stem.rfind('-');
        std::optional<std::uint32_t> tail_counter;
        if (hyphen != std::string_view::npos)
            tail_counter = read_counter(stem.substr(hyphen + 1));
        if (tail_counter) {
            counter = *tail_counter + 1;
            base = stem.substr(0, hyphen);
        } else {
            counter += 1;
        }
        return std::string(folder) + joined_within(base, "-" + std::to_string(counter), extension, limit);
    }

    // The path with its final component cut to `limit` bytes, or the very text given when it fits.
    std::string fitted_path(const std::string& path, std::size_t limit)
    {
        auto [folder, stem, extension] = split_path(path);
        if (path.size() - folder.size() <= limit)
            return path;
        return std::string(folder) + joined_within(stem, "", extension, limit);
    }

    template <typename Exists> std::string choose_free_path(const std::string& target, Exists exists)
    {
        auto limit = file_name_limit(std::string(split_path(target).folder));
        std::uint32_t counter = 0;
        std::string path = fitted_path(target, limit);
        while (exists(path))
            path = next_candidate(path, counter, limit);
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

std::size_t file_name_limit(const std::string& folder)
{
    long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

std::string fit_file_name(std::string_view name, std::size_t limit)
{
    if (name.size() <= limit)
        return std::string(name);
    auto [folder, stem, extension] = split_path(name);
    return joined_within(stem, "", extension, limit);
}

}
