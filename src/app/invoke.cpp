#include "app/invoke.hpp"

#include "app/window.hpp"
#include "base/write_all.hpp"
#include "http/client.hpp"
#include "runtime/worker_pool.hpp"
#include "util/download_folder.hpp"
#include "util/free_file_name.hpp"
#include "util/notices.hpp"
#include "util/staged_download.hpp"

#include <unistd.h>

#include <memory>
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

    // The body of one download in the program's private folder, written as it arrives. It is removed
    // when the download ends without handing it over, however it ends.
    class PrivateBody {
    public:
        explicit PrivateBody(StagedFile staged)
            : m_staged(std::move(staged))
        {
        }
        ~PrivateBody()
        {
            if (!m_handed_over)
                ::unlink(m_staged.path.c_str());
        }
        PrivateBody(const PrivateBody&) = delete;
        PrivateBody& operator=(const PrivateBody&) = delete;

        Result<> write(std::span<const std::uint8_t> piece) { return write_all(m_staged.file.get(), piece); }

        // Closes the file and moves it into the download folder at `target`, or at the next free name
        // when that is taken by then. Returns the path it now has.
        Result<std::string> hand_over(const std::string& target)
        {
            auto closed = m_staged.file.close();
            m_handed_over = true;
            auto moved = hand_over_staged_file(m_staged.path, target);
            if (!closed)
                return tl::unexpected(closed.error());
            return moved;
        }

    private:
        StagedFile m_staged;
        bool m_handed_over { false };
    };

    // How a transfer into the private file ends, on a command worker: the file handed over into the
    // download folder when complete; nothing there after a failed transfer or an error status; what
    // was written so far after a failed write.
    DownloadOutcome finish_download(
        shell::Window& window, PrivateBody& body, const std::string& target, http::GetOutcome outcome)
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
        notify(window, DownloadNoticeKind::Success);
        return {};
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
    auto staged = download_staging_folder().and_then(
        [](const std::filesystem::path& folder) { return create_staged_file(folder); });
    if (!staged) {
        done(fail_with_notice(*window, staged.error().message));
        return;
    }
    auto body = std::make_shared<PrivateBody>(std::move(*staged));

    // The body is written into the private file on the reactor's thread as it arrives; the end of
    // the download is scheduled back on a command worker, so a slow server holds no worker.
    auto write_body = [body](std::span<const std::uint8_t> piece) { return body->write(piece); };
    auto finish = [window, body = std::move(body), target = std::move(*target), done = std::move(done)](
                      http::GetOutcome outcome) mutable {
        auto ended = finish_download(*window, *body, target, std::move(outcome));
        // The private file goes before the page hears that the download has ended.
        body.reset();
        done(std::move(ended));
    };
    http::Reactor::shared().get(std::move(params.url), http::GetOptions {}, std::move(write_body),
        [finish = std::move(finish)](http::GetOutcome outcome) mutable {
            runtime::command_workers().post(
                [finish = std::move(finish), outcome = std::move(outcome)]() mutable { finish(std::move(outcome)); });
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
