#include "util/download_folder.hpp"
#include "util/free_file_name.hpp"

#include "base/os_error.hpp"
#include "base/write_all.hpp"
#include "shell/user_folders.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace moxvale {

namespace {

    bool is_drive(std::string_view text)
    {
        return text.size() >= 2 && text[1] == ':'
            && ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
    }

}

Result<std::filesystem::path> download_folder() { return shell::download_folder(shell::current_user_environment()); }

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

Result<> refuse_nul_in_file_name(std::string_view name)
{
    if (name.find('\0') != std::string_view::npos)
        return fail("file name contained an unexpected NUL byte");
    return {};
}

Result<std::string> create_new_file(std::string path, std::span<const std::uint8_t> bytes)
{
    if (auto refused = refuse_nul_in_file_name(path); !refused)
        return tl::unexpected(refused.error());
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

    if (auto written = write_all(fd, bytes); !written) {
        ::close(fd);
        return tl::unexpected(written.error());
    }
    if (::close(fd) != 0 && errno != EINTR)
        return fail(os_error_text(errno));
    return path;
}

}
