#include "util/staged_download.hpp"

#include "base/os_error.hpp"
#include "base/random_text.hpp"
#include "base/write_all.hpp"
#include "util/download_folder.hpp"
#include "util/free_file_name.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace moxvale {

namespace {

    std::mutex staging_mutex;
    std::optional<std::filesystem::path> staging_folder;

    // A path in `folder` whose name is `prefix` and sixteen hex digits: a name nobody can guess ahead.
    Result<std::filesystem::path> unguessable_path(const std::filesystem::path& folder, std::string_view prefix)
    {
        auto random = random_hex_text(8);
        if (!random)
            return tl::unexpected(random.error());
        return folder / (std::string(prefix) + *random);
    }

    Result<> copy_bytes(int from, int to)
    {
        for (;;) {
            auto count = ::copy_file_range(from, nullptr, to, nullptr, 1 << 30, 0);
            if (count == 0)
                return {};
            if (count > 0)
                continue;
            if (errno == EINTR)
                continue;
            if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
                return fail(os_error_text(errno));
            break;
        }
        // The kernel cannot copy between these two file systems by itself: copy through a buffer.
        std::vector<std::uint8_t> buffer(1 << 17);
        for (;;) {
            auto count = ::read(from, buffer.data(), buffer.size());
            if (count == 0)
                return {};
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                return fail(os_error_text(errno));
            }
            if (auto written = write_all(to, std::span(buffer).first(static_cast<std::size_t>(count))); !written)
                return written;
        }
    }

    // The download folder is on another file system than the private folder: copy into a file that
    // is created exclusively (a name taken by then, a link included, makes the next name be tried).
    Result<std::string> copy_into_folder(const std::filesystem::path& staged, int folder, std::string path)
    {
        FileDescriptor source(::open(staged.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!source)
            return fail(os_error_text(errno));
        FileDescriptor copy;
        for (;;) {
            auto name = std::filesystem::path(path).filename();
            copy = FileDescriptor(
                ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (copy)
                break;
            if (errno != EEXIST)
                return fail(os_error_text(errno));
            path = next_unused_file_path(path);
        }
        if (auto copied = copy_bytes(source.get(), copy.get()); !copied)
            return tl::unexpected(copied.error());
        if (auto closed = copy.close(); !closed)
            return tl::unexpected(closed.error());
        return path;
    }

    Result<> make_private_folder(const std::filesystem::path& folder)
    {
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return fail(os_error_text(errno));
        struct stat status { };
        if (::lstat(folder.c_str(), &status) != 0)
            return fail(os_error_text(errno));
        if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
            return fail(
                "the private folder for downloads in progress is not the user's own folder: " + folder.string());
        if ((status.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
            return fail(os_error_text(errno));
        return {};
    }

    // Removes the private file when the hand-over ends, whichever way it ends.
    struct StagedFileRemover {
        const std::filesystem::path& path;
        ~StagedFileRemover() { ::unlink(path.c_str()); }
    };

}

void set_download_staging_folder(std::filesystem::path folder)
{
    std::lock_guard lock(staging_mutex);
    staging_folder = std::move(folder);
}

Result<std::filesystem::path> download_staging_folder()
{
    std::filesystem::path folder;
    {
        std::lock_guard lock(staging_mutex);
        if (!staging_folder)
            return fail("no private folder for downloads in progress");
        folder = *staging_folder;
    }
    if (auto shared = make_private_folder(folder); !shared)
        return tl::unexpected(shared.error());
    auto own = folder / std::to_string(::getpid());
    if (auto made = make_private_folder(own); !made)
        return tl::unexpected(made.error());
    return own;
}

void remove_abandoned_staged_downloads()
{
    std::filesystem::path folder;
    {
        std::lock_guard lock(staging_mutex);
        if (!staging_folder)
            return;
        folder = *staging_folder;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        auto name = entry.path().filename().string();
        pid_t owner = 0;
        auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), owner);
        if (parsed != std::errc() || end != name.data() + name.size() || owner <= 0 || owner == ::getpid())
            continue;
        if (::kill(owner, 0) == -1 && errno == ESRCH) {
            std::error_code ignored;
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
}

Result<StagedFile> create_staged_file(const std::filesystem::path& folder)
{
    for (;;) {
        auto path = unguessable_path(folder, "download-");
        if (!path)
            return tl::unexpected(path.error());
        FileDescriptor file(::open(path->c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (file)
            return StagedFile { std::move(*path), std::move(file) };
        if (errno != EEXIST)
            return fail(os_error_text(errno));
    }
}

Result<std::filesystem::path> create_staged_subfolder(const std::filesystem::path& folder)
{
    for (;;) {
        auto path = unguessable_path(folder, "web-");
        if (!path)
            return path;
        if (::mkdir(path->c_str(), 0700) == 0)
            return path;
        if (errno != EEXIST)
            return fail(os_error_text(errno));
    }
}

Result<std::string> hand_over_staged_file(const std::filesystem::path& staged, const std::string& target)
{
    StagedFileRemover remover { staged };
    if (target.find('\0') != std::string::npos)
        return fail("file name contained an unexpected NUL byte");
    auto parent = std::filesystem::path(target).parent_path();
    FileDescriptor folder(::open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return fail(os_error_text(errno));

    std::string path = target;
    for (;;) {
        auto name = std::filesystem::path(path).filename();
        if (::renameat2(AT_FDCWD, staged.c_str(), folder.get(), name.c_str(), RENAME_NOREPLACE) == 0)
            return path;
        int code = errno;
        if (code == EINVAL || code == ENOSYS) {
            // A file system without a no-replace rename: a hard link refuses an existing name just
            // the same, and the private name goes with the remover.
            if (::linkat(AT_FDCWD, staged.c_str(), folder.get(), name.c_str(), 0) == 0)
                return path;
            code = errno;
            if (code == EPERM)
                code = EXDEV;
        }
        if (code == EEXIST) {
            path = next_unused_file_path(path);
            continue;
        }
        if (code == EXDEV)
            return copy_into_folder(staged, folder.get(), std::move(path));
        return fail(os_error_text(code));
    }
}

}
