#include "app/invoke.hpp"

#include "app/window.hpp"
#include "http/client.hpp"
#include "runtime/worker_pool.hpp"
#include "util/download_folder.hpp"
#include "util/free_file_name.hpp"
#include "util/notices.hpp"
#include "util/staged_download.hpp"

#include <filesystem>
#include <memory>

namespace moxvale {

bool notify_download(shell::Window& window, DownloadNoticeKind kind)
{
    return show_page_toast(window, download_notice_text(kind)).has_value();
}

DownloadEnd fail_with_notice(shell::Window& window, std::string message)
{
    if (!notify_download(window, DownloadNoticeKind::Failure))
        return std::nullopt;
    return DownloadOutcome(fail(std::move(message)));
}

DownloadEnd succeed_with_notice(shell::Window& window)
{
    if (!notify_download(window, DownloadNoticeKind::Success))
        return std::nullopt;
    return DownloadOutcome {};
}

namespace {

    // Where a download goes: the download folder, and the path in it that the file is to have, the final
    // component of the page's file name made free.
    struct Target {
        std::filesystem::path folder;
        std::string path;
    };

    Result<Target> choose_target(std::string_view filename)
    {
        auto folder = download_folder();
        if (!folder)
            return tl::unexpected(folder.error());
        auto target = next_free_file_path((*folder / download_file_name(filename)).string());
        return Target { std::move(*folder), std::move(target) };
    }

    // An HTTP error status is a failed download, not a file to save: the page would otherwise report
    // an error page as the downloaded document.
    std::string status_error_text(const http::Response& response)
    {
        std::string text = "Network Error: HTTP status " + std::to_string(response.status);
        if (!response.reason.empty())
            text += " " + response.reason;
        return text;
    }

    // How a transfer into the private file ends, on a command worker: the file handed over into the
    // download folder when complete; nothing there after a failed transfer or an error status; what
    // was written so far after a failed write.
    DownloadEnd finish_download(
        shell::Window& window, PrivateDownload& body, const std::string& target, http::GetOutcome outcome)
    {
        if (!outcome) {
            if (outcome.error().writer_failed)
                (void)body.hand_over(target);
            return fail_with_notice(window, std::move(outcome.error().message));
        }
        if (outcome->status >= 400)
            return fail_with_notice(window, status_error_text(*outcome));
        if (auto moved = body.hand_over(target); !moved)
            return fail_with_notice(window, moved.error().message);
        return succeed_with_notice(window);
    }

}

void download_file(shell::AppHandle app, DownloadFileParams params, std::function<void(DownloadOutcome)> done)
{
    auto window = app ? app->get_window(main_window_label) : nullptr;
    if (!window) {
        done(fail("main window not found"));
        return;
    }
    if (!notify_download(*window, DownloadNoticeKind::Start))
        return;
    auto end = [&done](DownloadEnd ended) {
        if (ended)
            done(std::move(*ended));
    };
    auto target = choose_target(params.filename);
    if (!target) {
        end(fail_with_notice(*window, target.error().message));
        return;
    }
    auto staged = PrivateDownload::create(target->folder);
    if (!staged) {
        end(fail_with_notice(*window, staged.error().message));
        return;
    }
    auto body = std::make_shared<PrivateDownload>(std::move(*staged));

    // The body is written into the private file on the reactor's thread as it arrives; the end of
    // the download is scheduled back on a command worker, so a slow server holds no worker.
    auto write_body = [body](std::span<const std::uint8_t> piece) { return body->write(piece); };
    auto finish = [window, body = std::move(body), target = std::move(target->path), done = std::move(done)](
                      http::GetOutcome outcome) mutable {
        auto ended = finish_download(*window, *body, target, std::move(outcome));
        // The private file goes before the page hears that the download has ended.
        body.reset();
        if (ended)
            done(std::move(*ended));
    };
    http::Reactor::shared().get(std::move(params.url), http::GetOptions {}, std::move(write_body),
        [finish = std::move(finish)](http::GetOutcome outcome) mutable {
            runtime::command_workers().post(
                [finish = std::move(finish), outcome = std::move(outcome)]() mutable { finish(std::move(outcome)); });
        });
}

DownloadEnd download_file_by_binary(shell::AppHandle app, BinaryDownloadParams params)
{
    auto window = app ? app->get_window(main_window_label) : nullptr;
    if (!window)
        return DownloadOutcome(fail("main window not found"));
    if (!notify_download(*window, DownloadNoticeKind::Start))
        return std::nullopt;
    auto target = choose_target(params.filename);
    if (!target)
        return fail_with_notice(*window, target.error().message);
    auto download = PrivateDownload::create(target->folder);
    if (!download)
        return fail_with_notice(*window, download.error().message);
    // A failed write still hands over what was written, as the download folder is to keep it.
    auto written = download->write(params.binary);
    auto moved = download->hand_over(target->path);
    if (!written)
        return fail_with_notice(*window, written.error().message);
    if (!moved)
        return fail_with_notice(*window, moved.error().message);
    return succeed_with_notice(*window);
}

}
