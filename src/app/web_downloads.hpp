#pragma once

#include "base/result.hpp"
#include "shell/web_downloads.hpp"
#include "util/staged_download.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace moxvale {

// The web view's own downloads, kept out of the download folder until they are complete: each is
// written into a new private subfolder of the folder for downloads in progress, under the final
// component of its suggested name (cut to what that folder takes); a finished one is then moved into
// the download folder under a free name that fits there (never over an entry, never through a link),
// and the subfolder goes, whichever way the download ended. A move that fails part way leaves
// nothing in the download folder. A download is cancelled at once when there is no download folder.
shell::WebDownloads web_view_downloads();

// The steps of that road, also taken by the downloads the program starts in the web view itself.
struct PrivateDestination {
    // Where the web view writes: a new private subfolder, under a name that leaves room there for the
    // web view's working-file ending.
    std::filesystem::path path;
    // The name the file is to have in the download folder, which may be longer than the private one.
    std::string name;
};

// A private destination for a download named `suggested_name` (its final component). Fails when
// there is no download folder.
Result<PrivateDestination> private_destination(std::string_view suggested_name);

// Moves the complete file of `destination` into the download folder under a free name made from its
// name, and removes its private subfolder. `partial` says what a copy that fails part way leaves.
// Returns the path the file now has.
Result<std::string> hand_over_private_download(const PrivateDestination& destination, PartialCopy partial);

// Removes the private subfolder of `path` with whatever was written there.
void remove_private_folder(const std::filesystem::path& path);

}
