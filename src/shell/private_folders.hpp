#pragma once

#include <filesystem>
#include <system_error>

namespace moxvale::shell {

// Makes `path` a folder, creating each missing folder along it with mode 0700 (only the user may
// enter them) and leaving the existing ones as they are. Links are followed. Returns the system's
// error of the first step that failed, or no error once a folder stands at `path`.
std::error_code create_private_folders(const std::filesystem::path& path);

}
