#include "base/private_folder.hpp"

#include "base/file_descriptor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace moxvale {

namespace {

    bool is_folder(const std::filesystem::path& path)
    {
        struct stat status { };
        return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }

    tl::unexpected<FolderFailure> failure(int code) { return tl::unexpected(FolderFailure { code }); }

    // The folder at `path` must be a real folder of the user's, closed to others.
    tl::expected<void, FolderFailure> check_own_folder(const std::filesystem::path& path)
    {
        // Opened without following a link, so the checks and the mode change reach the same folder.
        FileDescriptor folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder)
            return failure(errno == ELOOP || errno == ENOTDIR ? 0 : errno);
        struct stat status { };
        if (::fstat(folder.get(), &status) != 0)
            return failure(errno);
        if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
            return failure(0);
        if ((status.st_mode & 077) != 0 && ::fchmod(folder.get(), 0700) != 0)
            return failure(errno);
        return {};
    }

}

tl::expected<void, FolderFailure> make_private_folder(const std::filesystem::path& path, ExistingFolder existing)
{
    std::filesystem::path partial;
    for (const auto& part : path) {
        partial /= part;
        bool last = partial == path;
        struct stat status { };
        // Whatever stands there already is left alone here; a file in the way fails the next step.
        if (!(last && existing == ExistingFolder::MustBeOwn) && ::stat(partial.c_str(), &status) == 0)
            continue;
        if (::mkdir(partial.c_str(), 0700) == 0)
            continue;
        int code = errno;
        // What stands at `path` itself is checked below, a link that leads nowhere included.
        if (code == EEXIST && last && existing == ExistingFolder::MustBeOwn)
            break;
        // Another process may make the same folder at the same moment, which is as good.
        if (!(code == EEXIST && is_folder(partial)))
            return failure(code);
    }
    if (existing == ExistingFolder::MustBeOwn)
        return check_own_folder(path);
    if (!is_folder(path))
        return failure(ENOTDIR);
    return {};
}

}
