#include "shell/gtk/web_downloads.hpp"

#include "base/failure_policy.hpp"
#include "shell/gtk/address_download.hpp"
#include "shell/gtk/download_sources.hpp"
#include "shell/gtk/gobject.hpp"

#include <cstdio>
#include <libsoup/soup.h>
#include <optional>
#include <string>

namespace moxvale::shell {

namespace {

    using DownloadsPtr = std::shared_ptr<const WebDownloads>;

    // What one download carries from its destination to its end. It lives as long as the download.
    struct DownloadState {
        DownloadsPtr downloads;
        std::optional<std::filesystem::path> destination;
        bool failed { false };
    };

    // Whether the web view received the whole body. It reports a body that the server broke off as
    // finished, so a body shorter (or longer) than its announced length counts as failed. Only a body
    // sent as it is can be measured so: a decoded one has a length of its own.
    bool received_whole_body(WebKitDownload* download)
    {
        auto* response = webkit_download_get_response(download);
        if (!response)
            return true;
        auto announced = webkit_uri_response_get_content_length(response);
        if (announced == 0)
            return true;
        if (auto* headers = webkit_uri_response_get_http_headers(response)) {
            const char* encoding = soup_message_headers_get_one(headers, "Content-Encoding");
            if (encoding && g_ascii_strcasecmp(encoding, "identity") != 0)
                return true;
        }
        return webkit_download_get_received_data_length(download) == announced;
    }

    gboolean decide_destination(WebKitDownload* download, const gchar* suggested_filename, gpointer data)
    {
        auto& state = *static_cast<DownloadState*>(data);
        try {
            // Judged before any folder is made or byte written: a refused download leaves nothing.
            if (!web_view_download_is_kept(download)) {
                auto* request = webkit_download_get_request(download);
                const char* address = request ? webkit_uri_request_get_uri(request) : nullptr;
                std::fprintf(stderr,
                    "The web view's download of %s is refused: neither a click nor a page of the site started it\n",
                    address ? address : "an unknown address");
                webkit_download_cancel(download);
                return TRUE;
            }
            if (!state.downloads->destination) {
                webkit_download_cancel(download);
                return TRUE;
            }
            auto destination = state.downloads->destination(suggested_filename ? suggested_filename : "");
            if (!destination) {
                std::fprintf(stderr, "The web view's download is not saved: %s\n", destination.error().message.c_str());
                webkit_download_cancel(download);
                return TRUE;
            }
            // Known before anything can fail, so a cancelled download's folder is still cleaned up.
            state.destination = *destination;
            GCharPtr uri(g_filename_to_uri(destination->c_str(), nullptr, nullptr));
            if (!uri) {
                webkit_download_cancel(download);
                return TRUE;
            }
            // The destination's folder is new, so there is nothing the web view may replace: with
            // overwriting allowed it would also move aside or write through whatever lies at its
            // working file's name.
            webkit_download_set_allow_overwrite(download, FALSE);
            webkit_download_set_destination(download, uri.get());
        } catch (...) {
            report_failure("choosing where the web view's download goes failed");
            webkit_download_cancel(download);
        }
        return TRUE;
    }

    void mark_failed(DownloadState& state)
    {
        bool first = !state.failed;
        state.failed = true;
        if (first && state.destination && state.downloads->failed)
            state.downloads->failed(*state.destination);
    }

    void on_failed(WebKitDownload*, GError*, gpointer data)
    {
        try {
            // The web view still emits `finished` after this; that one must hand nothing over.
            mark_failed(*static_cast<DownloadState*>(data));
        } catch (...) {
            report_failure("cleaning up after the web view's failed download failed");
        }
    }

    void on_finished(WebKitDownload* download, gpointer data)
    {
        auto& state = *static_cast<DownloadState*>(data);
        try {
            if (state.failed || !state.destination)
                return;
            if (!received_whole_body(download)) {
                std::fprintf(stderr, "The web view's download %s was cut short and is not saved\n",
                    state.destination->filename().c_str());
                mark_failed(state);
                return;
            }
            if (state.downloads->completed)
                state.downloads->completed(*state.destination);
        } catch (...) {
            report_failure("saving the web view's download failed");
        }
    }

    void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data)
    {
        // The program's own downloads of a page's files follow rules of their own.
        if (is_address_download(download))
            return;
        try {
            auto* state = new DownloadState { *static_cast<DownloadsPtr*>(data), std::nullopt, false };
            // The download owns its state; its handlers are gone before the state is freed.
            g_object_set_data_full(G_OBJECT(download), "moxvale-download-state", state,
                [](gpointer state) { delete static_cast<DownloadState*>(state); });
            g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), state);
            g_signal_connect(download, "failed", G_CALLBACK(on_failed), state);
            g_signal_connect(download, "finished", G_CALLBACK(on_finished), state);
        } catch (...) {
            report_failure("watching the web view's download failed");
            webkit_download_cancel(download);
        }
    }

}

void guard_web_view_downloads(WebKitWebContext* context, std::shared_ptr<const WebDownloads> downloads)
{
    g_signal_connect_data(
        context, "download-started", G_CALLBACK(on_download_started), new DownloadsPtr(std::move(downloads)),
        [](gpointer data, GClosure*) { delete static_cast<DownloadsPtr*>(data); }, GConnectFlags {});
}

}
