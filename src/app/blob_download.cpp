#include "app/blob_download.hpp"

#include "app/web_downloads.hpp"
#include "app/window.hpp"
#include "base/timing_mark.hpp"
#include "runtime/worker_pool.hpp"
#include "util/download_folder.hpp"
#include "util/notices.hpp"

#include <memory>
#include <optional>
#include <system_error>
#include <utility>

namespace moxvale {

namespace {

    // How the web view's download ended, on a command worker: the complete file handed over into the
    // download folder, or the private folder removed.
    DownloadEnd finish(shell::Window& window, Result<std::filesystem::path> written,
        const std::optional<PrivateDestination>& destination)
    {
        // A copy that fails part way keeps what was written, as the binary command's write does.
        Result<std::string> saved = written
            ? hand_over_private_download(
                destination.value_or(PrivateDestination { *written, written->filename().string() }), PartialCopy::Keep)
            : tl::unexpected(written.error());
        if (!written && destination)
            remove_private_folder(destination->path);
        timing_mark("handed_over");
        return saved ? succeed_with_notice(window) : fail_with_notice(window, saved.error().message);
    }

}

void download_file_by_blob(shell::AppHandle app, DownloadFileParams params, std::function<void(DownloadOutcome)> done)
{
    auto window = app ? app->get_window(main_window_label) : nullptr;
    if (!window) {
        done(fail("main window not found"));
        return;
    }
    // A notice the window no longer takes stops the command there, unanswered.
    auto answer = [done](DownloadEnd end) {
        if (end)
            done(std::move(*end));
    };
    if (!notify_download(*window, DownloadNoticeKind::Start))
        return;
    if (auto refused = refuse_nul_in_file_name(params.filename); !refused) {
        answer(fail_with_notice(*window, refused.error().message));
        return;
    }
    // Written on the main thread by the destination step, read on a worker after the end.
    auto destination = std::make_shared<std::optional<PrivateDestination>>();
    shell::AddressDownload download;
    download.address = std::move(params.url);
    download.destination = [destination, name = std::move(params.filename)]() -> Result<std::filesystem::path> {
        auto chosen = private_destination(name);
        if (!chosen)
            return tl::unexpected(chosen.error());
        *destination = *chosen;
        return chosen->path;
    };
    download.ended = [window, destination, answer](Result<std::filesystem::path> written) {
        runtime::command_workers().post([window, destination, answer, written = std::move(written)]() mutable {
            answer(finish(*window, std::move(written), *destination));
        });
    };
    if (auto started = window->download_address(std::move(download)); !started)
        answer(fail_with_notice(*window, started.error().message));
}

}
