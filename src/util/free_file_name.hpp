#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace moxvale {

// A path in the same folder as `target` that names no existing entry at the time of the look-up:
// the target itself when free, else the name with "-N" before its extension. Every name it gives
// fits the folder's limit on the length of a name (file_name_limit): a longer one is cut first.
std::string next_free_file_path(const std::string& target);

// Like next_free_file_path, but every directory entry counts as taken, a dangling symbolic link
// included: an exclusive create fails on those as well.
std::string next_unused_file_path(const std::string& target);

// The longest file name, in bytes, that `folder` takes (its file system's NAME_MAX), or 255 when the
// system cannot tell.
std::size_t file_name_limit(const std::string& folder);

// `name` in at most `limit` bytes: the stem is cut at the end, on a UTF-8 character boundary, and the
// extension kept; only a stem cut down to its first character lets the extension's end go too. A
// name that fits comes back unchanged.
std::string fit_file_name(std::string_view name, std::size_t limit);

}
