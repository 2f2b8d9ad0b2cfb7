#include "app/invoke.hpp"

#include "app/window.hpp"
#include "http/client.hpp"
#include "runtime/worker_pool.hpp"
#include "util.hpp"
#include "util/download_folder.hpp"

#include <span>

namespace moxvale {

namespace {

    void notify(shell::Window& window, DownloadNoticeKind kind) { show_page_toast(window, download_notice_text(kind)); }

    tl::unexpected<Error> fail_with_notice(shell::Window& window, std::string message)
    {
        notify(window, DownloadNoticeKind::Failure);
        return fail(std::move(message));
    }

    // The path a download is going to be written at: the final component of the page's file name in
    // the download folder, made free. Shows the Failure notice when there is no download folder.
    Result<std::string> choose_target(shell::Window& window, std::string_view filename)
    {
        auto folder = download_folder();
        if (!folder)
            return fail_with_notice(window, folder.error().message);
        auto target = (*folder / download_file_name(filename)).string();
        return next_free_file_path(target);
    }

    DownloadOutcome save(shell::Window& window, std::string path, std::span<const std::uint8_t> bytes)
    {
        auto written = create_new_file(std::move(path), bytes);
        if (!written)
            return fail_with_notice(window, written.error().message);
        notify(window, DownloadNoticeKind::Success);
        return {};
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

}

void download_file(shell::AppHandle app, DownloadFileParams params, std::function<void(DownloadOutcome)> done)
{
    auto window = app ? app->get_window(main_window_label) : nullptr;
    if (!window) {
        done(fail("main window not found"));
        return;
    }
    notify(*window, DownloadNoticeKind::Start);
    auto target = choose_target(*window, params.filename);
    if (!target) {
        done(tl::unexpected(target.error()));
        return;
    }

    // The wait for the server happens on the reactor; the rest of the download is scheduled back on
    // a command worker, so a slow server holds no worker.
    auto finish = [window, path = std::move(*target), done = std::move(done)](Result<http::Response> response) mutable {
        if (!response) {
            done(fail_with_notice(*window, response.error().message));
            return;
        }
        if (response->status >= 400) {
            done(fail_with_notice(*window, status_error_text(*response)));
            return;
        }
        done(save(*window, std::move(path), response->body));
    };
    http::Reactor::shared().get(std::move(params.url), http::GetOptions {},
        [finish = std::move(finish)](Result<http::Response> response) mutable {
            runtime::command_workers().post([finish = std::move(finish), response = std::move(response)]() mutable {
                finish(std::move(response));
            });
        });
}

DownloadOutcome download_file_by_binary(shell::AppHandle app, BinaryDownloadParams params)
{
    auto window = app ? app->get_window(main_window_label) : nullptr;
    if (!window)
        return fail("main window not found");
    notify(*window, DownloadNoticeKind::Start);
    auto target = choose_target(*window, params.filename);
    if (!target)
        return tl::unexpected(target.error());
    return save(*window, std::move(*target), params.binary);
}

}
