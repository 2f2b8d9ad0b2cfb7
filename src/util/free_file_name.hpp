#pragma once

#include <string>

namespace moxvale {

// A path in the same folder as `target` that names no existing entry at the time of the look-up:
// the target itself when free, else the name with "-N" before its extension.
std::string next_free_file_path(const std::string& target);

// Like next_free_file_path, but every directory entry counts as taken, a dangling symbolic link
// included: an exclusive create fails on those as well.
std::string next_unused_file_path(const std::string& target);

}
