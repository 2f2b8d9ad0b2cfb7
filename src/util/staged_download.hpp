#pragma once

#include "base/file_descriptor.hpp"
#include "base/result.hpp"

#include <filesystem>
#include <string>

namespace moxvale {

// Downloads are written into a private folder of the program until they are complete, and only then
// moved into the download folder. Nothing but the program can create, replace or link entries in that
// folder, so a download is never written through a path another process chose.

// Registers the folder that private download files live in (inside the data directory). Called once
// at start-up before any download starts; `download_staging_folder` makes it when it is used.
void set_download_staging_folder(std::filesystem::path folder);

// This process's own private folder inside the registered one, named after the process so that
// another running copy of the program keeps its own. Both are made with mode 0700 when missing and
// made private again when their mode lets others in. Refused when one is a symbolic link, not a
// folder, or not the user's own, or when no folder was registered.
Result<std::filesystem::path> download_staging_folder();

// Removes what processes that no longer run left in the registered folder: downloads that were still
// in progress when their program ended. Start-up only.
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

// Moves the file at `staged` into the folder of `target` under the name of `target`, or under the
// next free name after it when that is taken by then. The move never follows, replaces or truncates
// an entry of the download folder: it is a rename that refuses an existing name, and across file
// systems a copy into a file created exclusively. `staged` is gone afterwards, whatever happened.
// Returns the path the file now has. A failure carries the system's message and " (os error N)"; a
// copy that failed part way stays in the download folder with what was copied.
Result<std::string> hand_over_staged_file(const std::filesystem::path& staged, const std::string& target);

}
