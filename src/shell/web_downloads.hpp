#pragma once

#include "base/result.hpp"

#include <filesystem>
#include <functional>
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

}
