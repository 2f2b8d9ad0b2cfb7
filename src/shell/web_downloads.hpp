#pragma once

#include "base/result.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace moxvale::shell {

// What the program decides about the downloads that the web view starts by itself (an attachment
// response, a markup link with a download name). The web view writes such a download only to a path
// the program gives it, in a new folder of the program's own, and never replaces an entry it did not
// create there; the program then puts the finished file where it belongs. Without `destination` every
// such download is cancelled. The shell calls each on the main thread, once per download at most.
struct WebDownloads {
    // The path to write this download to, given the file name the web view suggests (as the server
    // or the page sent it). A failure cancels the download.
    std::function<Result<std::filesystem::path>(std::string_view suggested_name)> destination;
    // The web view has written the whole download to `path`, a path that `destination` gave.
    std::function<void(const std::filesystem::path& path)> completed;
    // The download to `path` failed or was cancelled: what was written there is of no use.
    std::function<void(const std::filesystem::path& path)> failed;
};

// A download that the program starts itself, in the web view of a window, of the `blob:` address of a
// file that the window's page made. It goes by the same rules as the web view's own downloads (a path
// of the program's own, nothing replaced there), but it is always kept: the page asked for it through
// the command bridge, which only the trusted top document reaches.
struct AddressDownload {
    // A `blob:` address of the origin of the document that the window shows; any other is refused.
    std::string address;
    // The path to write the download to. A failure ends the download.
    std::function<Result<std::filesystem::path>()> destination;
    // Called once, on the main thread, when the download has ended: with the path that now holds the
    // whole file, or with why it failed (whatever `destination` gave is then of no use).
    std::function<void(Result<std::filesystem::path> written)> ended;
};

}
