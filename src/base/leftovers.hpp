#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>

namespace moxvale {

// Files and folders that a process leaves for itself in a folder of the program are named after it:
// `prefix`, its process id, and then nothing or "-" and anything (tray-<pid>-<n>.png, <pid>), so
// that a start-up can tell what an ended process left from what a copy still running uses.

// The process named by `name`, or 0 for a name of another form.
pid_t leftover_owner(std::string_view name, std::string_view prefix);

// Removes from `folder` every entry named after a process, other than this one, that no longer
// runs; a folder with all it holds. Links are removed and never followed, so nothing outside
// `folder` is touched, and a `folder` that is a link or not the user's own is left alone.
void remove_leftovers_of_ended_processes(const std::filesystem::path& folder, std::string_view prefix);

}
