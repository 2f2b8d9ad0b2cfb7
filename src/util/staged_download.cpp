#include "util/staged_download.hpp"

#include "base/leftovers.hpp"
#include "base/os_error.hpp"
#include "base/private_folder.hpp"
#include "base/random_text.hpp"
#include "base/write_all.hpp"
#include "shell/user_folders.hpp"
#include "util/download_folder.hpp"
#include "util/free_file_name.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace moxvale {

namespace {

    std::mutex staging_mutex;
    std::optional<std::filesystem::path> staging_folder;
    std::vector<std::filesystem::path> staging_fallbacks;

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

    // Removes the entry `name` of `folder` when it still is the file `ours`, and leaves alone whatever
    // another process put there instead.
    void remove_if_ours(int folder, const std::string& name, const struct stat& ours)
    {
        struct stat found { };
        if (::fstatat(folder, name.c_str(), &found, AT_SYMLINK_NOFOLLOW) == 0 && found.st_dev == ours.st_dev
            && found.st_ino == ours.st_ino)
            ::unlinkat(folder, name.c_str(), 0);
    }

    // Gives the unnamed file `file` the name of `path` in `folder`, or the next unused name when that is
    // taken: a link refuses an existing name, a link included. Returns the path it now has.
    Result<std::string> link_unnamed_file(int file, int folder, std::string path)
    {
        auto through_proc = "/proc/self/fd/" + std::to_string(file);
        for (;;) {
            auto name = std::filesystem::path(path).filename();
            if (::linkat(AT_FDCWD, through_proc.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0)
                return path;
            int code = errno;
            // Without /proc, the descriptor itself (which needs the right to look files up by it).
            if (code == ENOENT && ::linkat(file, "", folder, name.c_str(), AT_EMPTY_PATH) == 0)
                return path;
            if (code == ENOENT)
                code = errno;
            if (code != EEXIST)
                return fail(os_error_text(code));
            path = next_unused_file_path(path);
        }
    }

    // Copies into a file created exclusively at `path` in `folder` (a name taken by then, a link
    // included, makes the next name be tried), for a file system without unnamed files.
    Result<std::string> copy_into_named_file(int source, int folder, std::string path, PartialCopy partial)
    {
        FileDescriptor copy;
        std::string name;
        for (;;) {
            name = std::filesystem::path(path).filename().string();
            copy = FileDescriptor(
                ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (copy)
                break;
            if (errno != EEXIST)
                return fail(os_error_text(errno));
            path = next_unused_file_path(path);
        }
        struct stat ours { };
        ::fstat(copy.get(), &ours);
        auto copied = copy_bytes(source, copy.get());
        auto closed = copy.close();
        if (copied && closed)
            return path;
        if (partial == PartialCopy::Drop)
            remove_if_ours(folder, name, ours);
        return tl::unexpected(!copied ? copied.error() : closed.error());
    }

    // The download folder is on another file system than the private folder: copy into an unnamed
    // file there, which gets its name only once the copy is complete (or, to keep what was copied,
    // after a failed one), so a failed copy that is dropped never shows in the folder.
    Result<std::string> copy_into_folder(
        const std::filesystem::path& staged, int folder, std::string path, PartialCopy partial)
    {
        FileDescriptor source(::open(staged.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!source)
            return fail(os_error_text(errno));
        FileDescriptor copy(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (!copy) {
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                return fail(os_error_text(errno));
            return copy_into_named_file(source.get(), folder, std::move(path), partial);
        }
        auto copied = copy_bytes(source.get(), copy.get());
        if (!copied && partial == PartialCopy::Drop)
            return tl::unexpected(copied.error());
        struct stat ours { };
        ::fstat(copy.get(), &ours);
        auto linked = link_unnamed_file(copy.get(), folder, std::move(path));
        if (!copied)
            return tl::unexpected(copied.error());
        if (!linked)
            return linked;
        if (auto closed = copy.close(); !closed) {
            if (partial == PartialCopy::Drop)
                remove_if_ours(folder, std::filesystem::path(*linked).filename().string(), ours);
            return tl::unexpected(closed.error());
        }
        return linked;
    }

    Result<> make_staging_folder(const std::filesystem::path& folder)
    {
        auto made = make_private_folder(folder, ExistingFolder::MustBeOwn);
        if (made)
            return {};
        if (made.error().code != 0)
            return fail(os_error_text(made.error().code));
        return fail("the private folder for downloads in progress is not the user's own folder: " + folder.string());
    }

    // The folder of this process inside `folder`, both made private, and any missing folder above
    // them with mode 0700.
    Result<std::filesystem::path> own_private_folder(const std::filesystem::path& folder)
    {
        if (auto shared = make_staging_folder(folder); !shared)
            return tl::unexpected(shared.error());
        auto own = folder / std::to_string(::getpid());
        if (auto made = make_staging_folder(own); !made)
            return tl::unexpected(made.error());
        return own;
    }

    // The file system that `path` is or would be made on: that of the nearest folder along it that
    // exists.
    std::optional<dev_t> device_of_nearest_folder(std::filesystem::path path)
    {
        for (;;) {
            struct stat status { };
            if (::stat(path.c_str(), &status) == 0)
                return S_ISDIR(status.st_mode) ? std::optional(status.st_dev) : std::nullopt;
            if (!path.has_relative_path())
                return std::nullopt;
            path = path.parent_path();
        }
    }

    // Removes the private file when the hand-over ends, whichever way it ends.
    struct StagedFileRemover {
        const std::filesystem::path& path;
        ~StagedFileRemover() { ::unlink(path.c_str()); }
    };

}

void set_download_staging_folder(std::filesystem::path folder, std::vector<std::filesystem::path> fallbacks)
{
    std::lock_guard lock(staging_mutex);
    staging_folder = std::move(folder);
    staging_fallbacks = std::move(fallbacks);
}

std::vector<std::filesystem::path> fallback_download_staging_folders(std::string_view product_name)
{
    auto environment = shell::current_user_environment();
    std::vector<std::filesystem::path> folders;
    if (auto cache = shell::cache_home_folder(environment))
        folders.push_back(*cache / product_name / ".downloads-in-progress");
    if (auto runtime = shell::runtime_folder(environment))
        folders.push_back(*runtime / (std::string(product_name) + "-downloads-in-progress"));
    return folders;
}

Result<std::filesystem::path> download_staging_folder(const std::filesystem::path& download_folder)
{
    std::filesystem::path folder;
    std::vector<std::filesystem::path> fallbacks;
    {
        std::lock_guard lock(staging_mutex);
        if (!staging_folder)
            return fail("no private folder for downloads in progress");
        folder = *staging_folder;
        fallbacks = staging_fallbacks;
    }
    auto own = own_private_folder(folder);
    if (own || fallbacks.empty())
        return own;

    // On the download folder's file system the hand-over is a rename; elsewhere it is a copy.
    struct stat target { };
    if (::stat(download_folder.c_str(), &target) == 0)
        std::stable_partition(fallbacks.begin(), fallbacks.end(), [&](const std::filesystem::path& fallback) {
            auto device = device_of_nearest_folder(fallback);
            return device && *device == target.st_dev;
        });
    for (const auto& fallback : fallbacks) {
        if (auto made = own_private_folder(fallback))
            return made;
    }
    return own;
}

void remove_abandoned_staged_downloads()
{
    std::vector<std::filesystem::path> folders;
    {
        std::lock_guard lock(staging_mutex);
        if (!staging_folder)
            return;
        folders.push_back(*staging_folder);
        folders.insert(folders.end(), staging_fallbacks.begin(), staging_fallbacks.end());
    }
    // Each process's folder is named by its process id alone.
    for (const auto& folder : folders)
        remove_leftovers_of_ended_processes(folder, "");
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

Result<std::string> hand_over_staged_file(
    const std::filesystem::path& staged, const std::string& target, PartialCopy partial)
{
    StagedFileRemover remover { staged };
    if (auto refused = refuse_nul_in_file_name(target); !refused)
        return tl::unexpected(refused.error());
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
            return copy_into_folder(staged, folder.get(), std::move(path), partial);
        return fail(os_error_text(code));
    }
}

Result<PrivateDownload> PrivateDownload::create(const std::filesystem::path& download_folder)
{
    auto folder = download_staging_folder(download_folder);
    if (!folder)
        return tl::unexpected(folder.error());
    auto staged = create_staged_file(*folder);
    if (!staged)
        return tl::unexpected(staged.error());
    return PrivateDownload(std::move(*staged));
}

PrivateDownload::~PrivateDownload()
{
    if (!m_handed_over)
        ::unlink(m_staged.path.c_str());
}

Result<> PrivateDownload::write(std::span<const std::uint8_t> bytes) { return write_all(m_staged.file.get(), bytes); }

Result<std::string> PrivateDownload::hand_over(const std::string& target)
{
    auto closed = m_staged.file.close();
    m_handed_over = true;
    auto moved = hand_over_staged_file(m_staged.path, target, PartialCopy::Keep);
    if (!closed)
        return tl::unexpected(closed.error());
    return moved;
}

}
