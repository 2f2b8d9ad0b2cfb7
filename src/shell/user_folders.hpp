#pragma once

#include "base/result.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace moxvale::shell {

// What the user's folders are found from: the process environment and, when it names no home,
// the password database. Each member is as read, or none when unset.
struct UserEnvironment {
    std::optional<std::string> home;
    std::optional<std::string> xdg_data_home;
    std::optional<std::string> xdg_config_home;
    // The home folder of the user's password entry; read only when `home` is unset or empty.
    std::optional<std::string> password_home;
    // Read only by the look-ups of the cache and the runtime folder; none in a record made without them.
    std::optional<std::string> xdg_cache_home {};
    std::optional<std::string> xdg_runtime_dir {};
};

// The environment of this process and user. Any thread, as long as nothing changes the environment.
UserEnvironment current_user_environment();

// The home folder: $HOME when set and not empty, else the password entry's home folder. Fails when
// neither names one.
Result<std::filesystem::path> home_folder(const UserEnvironment& environment);

// The per-user data folder: $XDG_DATA_HOME when it is an absolute path, else home/.local/share.
// A relative or empty value is ignored, as the base directory rules say. Fails without a home.
Result<std::filesystem::path> data_home_folder(const UserEnvironment& environment);

// The per-user cache folder: $XDG_CACHE_HOME when it is an absolute path, else home/.cache. Fails
// without a home.
Result<std::filesystem::path> cache_home_folder(const UserEnvironment& environment);

// The user's runtime folder: $XDG_RUNTIME_DIR when it is an absolute path. Fails otherwise, as there
// is no default.
Result<std::filesystem::path> runtime_folder(const UserEnvironment& environment);

// The user's download folder: the XDG_DOWNLOAD_DIR line of user-dirs.dirs in $XDG_CONFIG_HOME (when
// absolute, else home/.config), "$HOME" standing for the home folder; home/Downloads when the file
// is missing or names none. Reads the file on every call. Fails when no folder can be named.
Result<std::filesystem::path> download_folder(const UserEnvironment& environment);

}
