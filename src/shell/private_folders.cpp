#include "shell/private_folders.hpp"

#include <cerrno>
#include <sys/stat.h>

namespace moxvale::shell {

namespace {

    bool is_folder(const std::filesystem::path& path)
    {
        struct stat status { };
        return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }

}

std::error_code create_private_folders(const std::filesystem::path& path)
{
    std::filesystem::path partial;
    for (const auto& part : path) {
        partial /= part;
        struct stat status { };
        // Whatever stands there already is left alone; a file in the way fails the next step.
        if (::stat(partial.c_str(), &status) == 0)
            continue;
        if (::mkdir(partial.c_str(), 0700) == 0)
            continue;
        int code = errno;
        // Another process may make the same folder at the same moment, which is as good.
        if (!(code == EEXIST && is_folder(partial)))
            return std::error_code(code, std::system_category());
    }
    if (!is_folder(path))
        return std::make_error_code(std::errc::not_a_directory);
    return {};
}

}
