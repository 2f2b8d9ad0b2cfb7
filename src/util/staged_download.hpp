#pragma once

#include "base/file_descriptor.hpp"
#include "base/result.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace moxvale {

// Downloads are written into a private folder of the program until they are complete, and only then
// moved into the download folder. Nothing but the program can create, replace or link entries in that
// folder, so a download is never written through a path another process chose.

// Registers the folder that private download files live in (inside the data directory), and the
// private places to use instead when that one cannot be made (a file stands at the data directory's
// path, say). Called once at start-up before any download starts; `download_staging_folder` makes
// them when they are used.
void set_download_staging_folder(std::filesystem::path folder, std::vector<std::filesystem::path> fallbacks = {});

// The user's other private places for downloads in progress: the product's folder in the cache home
// ($XDG_CACHE_HOME when absolute, else home/.cache) and one in $XDG_RUNTIME_DIR when it is set.
std::vector<std::filesystem::path> fallback_download_staging_folders(std::string_view product_name);

// This process's own private folder inside the registered one, named after the process so that
// another running copy of the program keeps its own. When the registered folder cannot be made, the
// first fallback that can is used, those on the file system of `download_folder` first, so that the
// hand-over stays a rename; missing folders above them are made with mode 0700. Each is made with
// mode 0700 when missing and made private again when its mode lets others in. A folder is refused
// when it is a symbolic link, not a folder, or not the user's own; with none left, the registered
// folder's failure is returned, as it is when no folder was registered.
Result<std::filesystem::path> download_staging_folder(const std::filesystem::path& download_folder);

// Removes what processes that no longer run left in the registered folders: downloads that were
// still in progress when their program ended. Start-up only.
void remove_abandoned_staged_downloads();

// A new private file, open for writing.
struct StagedFile {
    std::filesystem::path path;
    FileDescriptor file;
};

// Creates a new, empty file with an unpredictable name inside `folder`, exclusively and without
// following links.
Result<StagedFile> create_staged_file(const std::filesystem::path& folder);

// Creates a new, empty subfolder with an unpredictable name inside `folder`, for a writer that
// names its own files (the web view).
Result<std::filesystem::path> create_staged_subfolder(const std::filesystem::path& folder);

// What a hand-over that fails part way through a copy leaves in the download folder.
enum class PartialCopy {
    // What was copied, under the name it was given: the page's commands keep what was written.
    Keep,
    // Nothing: the web view's own downloads come whole or not at all.
    Drop,
};

// Moves the file at `staged` into the folder of `target` under the name of `target`, or under the
// next free name after it when that is taken by then. The move never follows, replaces or truncates
// an entry of the download folder: it is a rename that refuses an existing name, and across file
// systems a copy into an unnamed file of the download folder's file system that is linked in under
// a free name (where the file system has no unnamed files, into a file created exclusively).
// `staged` is gone afterwards, whatever happened. Returns the path the file now has. A failure
// carries the system's message and " (os error N)"; what a failed copy leaves is `partial`'s choice.
Result<std::string> hand_over_staged_file(
    const std::filesystem::path& staged, const std::string& target, PartialCopy partial);

// The one road of a page command's download into the download folder: a new private file, written
// as the bytes come, then handed over under a free name. The private file goes with this object
// when it was not handed over, however the download ended.
class PrivateDownload {
public:
    // A new private file for a download into `download_folder`.
    static Result<PrivateDownload> create(const std::filesystem::path& download_folder);

    explicit PrivateDownload(StagedFile staged)
        : m_staged(std::move(staged))
    {
    }
    PrivateDownload(PrivateDownload&& other) noexcept
        : m_staged(std::move(other.m_staged))
        , m_handed_over(std::exchange(other.m_handed_over, true))
    {
    }
    PrivateDownload& operator=(PrivateDownload&&) = delete;
    PrivateDownload(const PrivateDownload&) = delete;
    PrivateDownload& operator=(const PrivateDownload&) = delete;
    ~PrivateDownload();

    Result<> write(std::span<const std::uint8_t> bytes);

    // Closes the file and moves it into the download folder at `target`, or at the next free name
    // when that is taken by then; after a failed write as well, so that what was written reaches the
    // download folder. A copy across file systems that fails keeps what was copied. Returns the path
    // the file now has. Once only.
    Result<std::string> hand_over(const std::string& target);

private:
    StagedFile m_staged;
    bool m_handed_over { false };
};

}
