/*
 * Finds the user's home, data, cache, runtime and download folders. current_user_environment takes
 * one snapshot of the environment variables, and of the password entry's home when HOME is unset
 * or empty. The folder look-ups then work only from that record; download_folder is the exception,
 * as it also reads user-dirs.dirs from disk on each call. Home is $HOME, else the password entry's
 * home. An XDG variable counts only when it is an absolute path; otherwise the look-up falls back
 * to a folder under home.
 */
#include "shell/user_folders.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace moxvale::shell {

namespace {

    std::optional<std::string> variable(const char* name)
    {
        const char* value = std::getenv(name);
        if (!value)
            return std::nullopt;
        return std::string(value);
    }

    // Unset, empty and relative values all fail here, so each look-up then takes its folder under
    // home.
    bool is_absolute(const std::optional<std::string>& value) { return value && value->starts_with('/'); }

    std::optional<std::string> password_entry_home()
    {
        // sysconf gives -1 when the system names no size, so the buffer starts at 16384 bytes
        // then.
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
        passwd entry {};
        passwd* found = nullptr;
        int status = 0;
        // getpwuid_r reports ERANGE while the buffer is too small; each retry doubles it, 16384 to
        // 32768 and so on, until the entry fits or another status comes back.
        while ((status = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
            buffer.resize(buffer.size() * 2);
        // An error, a user with no entry, or an entry with an empty home all give none, so
        // home_folder fails instead of returning an empty path.
        if (status != 0 || !found || !found->pw_dir || !*found->pw_dir)
            return std::nullopt;
        return std::string(found->pw_dir);
    }

    // Reads XDG_DOWNLOAD_DIR the way the desktop's own libraries read user-dirs.dirs: a line
    // XDG_DOWNLOAD_DIR="$HOME/..." or XDG_DOWNLOAD_DIR="/absolute/...", blanks allowed around the
    // "=", the value ending at the line's last quote, one trailing slash dropped; the last valid line
    // wins and other lines are skipped. A "$HOME" line counts only when a home folder is known.
    std::optional<std::filesystem::path> read_user_dirs_download(
        const std::filesystem::path& file, const std::optional<std::filesystem::path>& home)
    {
        std::ifstream input(file);
        if (!input)
            return std::nullopt;
        std::optional<std::filesystem::path> found;
        std::string line;
        while (std::getline(input, line)) {
            std::string_view rest(line);
            auto skip_blanks = [&rest] {
                while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
                    rest.remove_prefix(1);
            };
            skip_blanks();
            if (!rest.starts_with("XDG_DOWNLOAD_DIR"))
                continue;
            rest.remove_prefix(std::string_view("XDG_DOWNLOAD_DIR").size());
            skip_blanks();
            if (!rest.starts_with('='))
                continue;
            rest.remove_prefix(1);
            skip_blanks();
            if (!rest.starts_with('"'))
                continue;
            rest.remove_prefix(1);
            // For "$HOME/Downloads/" the prefix is dropped here, leaving /Downloads/ and the
            // closing quote; the quote and the trailing slash go below, and with home /home/u the
            // result is /home/u/Downloads.
            bool relative = rest.starts_with("$HOME");
            if (relative)
                rest.remove_prefix(5);
            else if (!rest.starts_with('/'))
                continue;
            // The last quote on the line ends the value, so any quote inside it stays part of the
            // path; a line with no closing quote is skipped.
            auto close = rest.rfind('"');
            if (close == std::string_view::npos)
                continue;
            rest = rest.substr(0, close);
            if (rest.ends_with('/'))
                rest.remove_suffix(1);
            if (relative) {
                // After "$HOME" the rest must be empty or start with "/", so "$HOMEX" is skipped
                // rather than read as a folder named "/home/uX".
                if (!home || !(rest.empty() || rest.starts_with('/')))
                    continue;
                found = std::filesystem::path(home->string() + std::string(rest));
            } else {
                // A value of "/" is empty after its slash is dropped, so it becomes "/" again
                // here.
                found = std::filesystem::path(rest.empty() ? "/" : std::string(rest));
            }
        }
        return found;
    }

}

UserEnvironment current_user_environment()
{
    UserEnvironment environment;
    environment.home = variable("HOME");
    environment.xdg_data_home = variable("XDG_DATA_HOME");
    environment.xdg_config_home = variable("XDG_CONFIG_HOME");
    environment.xdg_cache_home = variable("XDG_CACHE_HOME");
    environment.xdg_runtime_dir = variable("XDG_RUNTIME_DIR");
    // A fresh session without HOME (a service, `env -i`) still has a home in its password entry.
    if (!environment.home || environment.home->empty())
        environment.password_home = password_entry_home();
    return environment;
}

Result<std::filesystem::path> home_folder(const UserEnvironment& environment)
{
    // An empty HOME counts as unset, so the password entry's home is tried.
    if (environment.home && !environment.home->empty())
        return std::filesystem::path(*environment.home);
    if (environment.password_home && !environment.password_home->empty())
        return std::filesystem::path(*environment.password_home);
    return fail("no home folder");
}

Result<std::filesystem::path> data_home_folder(const UserEnvironment& environment)
{
    if (is_absolute(environment.xdg_data_home))
        return std::filesystem::path(*environment.xdg_data_home);
    auto home = home_folder(environment);
    // The home failure is passed on unchanged.
    if (!home)
        return home;
    return *home / ".local" / "share";
}

Result<std::filesystem::path> cache_home_folder(const UserEnvironment& environment)
{
    if (is_absolute(environment.xdg_cache_home))
        return std::filesystem::path(*environment.xdg_cache_home);
    auto home = home_folder(environment);
    if (!home)
        return home;
    return *home / ".cache";
}

Result<std::filesystem::path> runtime_folder(const UserEnvironment& environment)
{
    if (is_absolute(environment.xdg_runtime_dir))
        return std::filesystem::path(*environment.xdg_runtime_dir);
    // No fallback under home exists for this folder.
    return fail("no runtime folder");
}

Result<std::filesystem::path> download_folder(const UserEnvironment& environment)
{
    // A missing home is not an error yet: an absolute XDG_CONFIG_HOME whose file names an absolute
    // download folder still gives a result.
    std::optional<std::filesystem::path> home;
    if (auto found = home_folder(environment))
        home = *found;
    std::optional<std::filesystem::path> config;
    if (is_absolute(environment.xdg_config_home))
        config = std::filesystem::path(*environment.xdg_config_home);
    else if (home)
        config = *home / ".config";
    if (config) {
        if (auto folder = read_user_dirs_download(*config / "user-dirs.dirs", home))
            return *folder;
    }
    // Reached when there is no config folder, the file cannot be opened, or it has no valid line.
    if (home)
        return *home / "Downloads";
    return fail("Failed to find the download folder");
}

}
