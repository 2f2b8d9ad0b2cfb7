#include "util/download_folder.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

namespace moxvale {

namespace {

    std::optional<std::string> non_empty_env(const char* name)
    {
        const char* value = std::getenv(name);
        if (!value || !*value)
            return std::nullopt;
        return std::string(value);
    }

    std::optional<std::string> home_directory()
    {
        if (auto home = non_empty_env("HOME"))
            return home;
        std::vector<char> buffer(16384);
        struct passwd entry;
        struct passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir
            && *found->pw_dir)
            return std::string(found->pw_dir);
        return std::nullopt;
    }

    // Reads XDG_DOWNLOAD_DIR the way the desktop's own libraries read user-dirs.dirs: a line
    // XDG_DOWNLOAD_DIR="$HOME/..." or XDG_DOWNLOAD_DIR="/absolute/...", blanks allowed around the
    // "=", the value ending at the line's last quote, one trailing slash dropped; the last valid line
    // wins and other lines are skipped.
    std::optional<std::filesystem::path> read_user_dirs_download(
        const std::filesystem::path& file, const std::optional<std::string>& home)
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
            bool relative = rest.starts_with("$HOME");
            if (relative)
                rest.remove_prefix(5);
            else if (!rest.starts_with('/'))
                continue;
            auto close = rest.rfind('"');
            if (close == std::string_view::npos)
                continue;
            rest = rest.substr(0, close);
            if (rest.ends_with('/'))
                rest.remove_suffix(1);
            if (relative) {
                if (!home || !(rest.empty() || rest.starts_with('/')))
                    continue;
                found = std::filesystem::path(*home + std::string(rest));
            } else {
                found = std::filesystem::path(rest.empty() ? "/" : std::string(rest));
            }
        }
        return found;
    }

    std::string os_error_text(int code)
    {
        char buffer[256];
        const char* message = strerror_r(code, buffer, sizeof buffer);
        return std::string(message) + " (os error " + std::to_string(code) + ")";
    }

    bool is_drive(std::string_view text)
    {
        return text.size() >= 2 && text[1] == ':'
            && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    }

}

Result<std::filesystem::path> download_folder()
{
    auto home = home_directory();
    std::optional<std::filesystem::path> config;
    if (auto config_home = non_empty_env("XDG_CONFIG_HOME"))
        config = std::filesystem::path(*config_home);
    else if (home)
        config = std::filesystem::path(*home) / ".config";
    if (config) {
        if (auto folder = read_user_dirs_download(*config / "user-dirs.dirs", home))
            return *folder;
    }
    if (home)
        return std::filesystem::path(*home) / "Downloads";
    return fail("Failed to find the download folder");
}

std::string download_file_name(std::string_view filename)
{
    auto separator = filename.find_last_of("/\\");
    std::string_view name = separator == std::string_view::npos ? filename : filename.substr(separator + 1);
    if (separator == std::string_view::npos && is_drive(name))
        name.remove_prefix(2);
    if (name.empty() || name == "." || name == "..")
        return "download";
    return std::string(name);
}

Result<std::string> create_new_file(std::string path, std::span<const std::uint8_t> bytes)
{
    if (path.find('\0') != std::string::npos)
        return fail("file name contained an unexpected NUL byte");
    int fd = -1;
    for (;;) {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            break;
        if (errno != EEXIST)
            return fail(os_error_text(errno));
        // Someone took the name after it was chosen: choose again rather than write over theirs.
        path = next_unused_file_path(path);
    }

    std::size_t written = 0;
    while (written < bytes.size()) {
        auto count = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            int code = errno;
            ::close(fd);
            return fail(os_error_text(code));
        }
        written += static_cast<std::size_t>(count);
    }
    if (::close(fd) != 0 && errno != EINTR)
        return fail(os_error_text(errno));
    return path;
}

}
