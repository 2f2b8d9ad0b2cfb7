#pragma once

#include "base/result.hpp"
#include "shell/web_downloads.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace moxvale {

// The web view's own downloads, kept out of the download folder until they are complete: each is
// written into a new private subfolder of the folder for downloads in progress, under the final
// component of its suggested name; a finished one is then moved into the download folder under a free
// name (never over an entry, never through a link), and the subfolder goes, whichever way the
// download ended. A download is cancelled at once when there is no download folder.
shell::WebDownloads web_view_downloads();

// The steps of that road, for the downloads the program starts in the web view itself.
// A path in a new private subfolder for a download named `name` (its final component). Fails when
// there is no download folder.
Result<std::filesystem::path> private_destination(std::string_view name);
// Moves the complete file at `path` (one private_destination gave) into the download folder under a
// free name, and removes its private subfolder. Returns the path the file now has.
Result<std::string> hand_over_private_download(const std::filesystem::path& path);
// Removes the private subfolder of `path` with whatever was written there.
void remove_private_folder(const std::filesystem::path& path);

}
