#pragma once

#include "shell/web_downloads.hpp"

namespace moxvale {

// The web view's own downloads, kept out of the download folder until they are complete: each is
// written into a new private subfolder of the folder for downloads in progress, under the final
// component of its suggested name (cut to what that folder takes); a finished one is then moved into
// the download folder under a free name that fits there (never over an entry, never through a link),
// and the subfolder goes, whichever way the download ended. A move that fails part way leaves
// nothing in the download folder. A download is cancelled at once when there is no download folder.
shell::WebDownloads web_view_downloads();

}
