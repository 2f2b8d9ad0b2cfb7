#pragma once

#include <filesystem>
#include <string_view>
#include <sys/types.h>

namespace moxvale::shell {

// The processes listed under `proc_root` (the system's process folder, /proc) whose parent is
// `parent`, that have not ended (zombies are left out) and whose command name begins with
// `name_prefix`. The listing changes while it is read: a process that ends between being listed and
// being read is left out, and no error is reported or thrown.
int count_running_children(const std::filesystem::path& proc_root, pid_t parent, std::string_view name_prefix);

}
