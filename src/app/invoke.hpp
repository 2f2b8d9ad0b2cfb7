#pragma once

#include "base/result.hpp"
#include "shell/app.hpp"
#include "util/notices.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace moxvale {

// The arguments of the page command download_file.
struct DownloadFileParams {
    std::string url;
    std::string filename;
};

// The arguments of the page command download_file_by_binary: the file content the page holds.
struct BinaryDownloadParams {
    std::string filename;
    std::vector<std::uint8_t> binary;
};

// How a download command ends: nothing, or the text the page's call is rejected with.
using DownloadOutcome = Result<>;
// A command whose Start, Success or Failure notice the window no longer takes (its event loop has
// ended) stops at that point and has no outcome: the page's call is never answered.
using DownloadEnd = std::optional<DownloadOutcome>;

// Shows the notice of one moment of a download in the window's page. False when the window no longer
// takes it, which stops the command there, unanswered.
[[nodiscard]] bool notify_download(shell::Window& window, DownloadNoticeKind kind);
// The Failure notice, then the rejection with `message`; no outcome when the notice is refused.
DownloadEnd fail_with_notice(shell::Window& window, std::string message);
// The Success notice, then success; no outcome when the notice is refused.
DownloadEnd succeed_with_notice(shell::Window& window);

// Fetches `params.url` with one GET and saves the whole body in the download folder under a free
// name, with the Start and then the Success or Failure notice in the main window's page. Runs on a
// command worker and never waits: the transfer runs on the HTTP reactor and `done` is called at
// most once, on a command worker, when the download has ended; never for a command stopped by a
// refused notice.
void download_file(shell::AppHandle app, DownloadFileParams params, std::function<void(DownloadOutcome)> done);

// Saves the bytes the page sent in the download folder under a free name, with the Start and then
// the Success or Failure notice in the main window's page. Blocks its worker for the file write.
DownloadEnd download_file_by_binary(shell::AppHandle app, BinaryDownloadParams params);

}
