#include "shell/gtk/address_download.hpp"

#include "base/result.hpp"
#include "base/timing_mark.hpp"
#include "shell/gtk/committed_origin.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/gtk/main_loop.hpp"

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace moxvale::shell {

namespace {

    constexpr const char* state_key = "moxvale-address-download";

    // Set while start_address_download asks the web view for the download, in case the web view
    // announces it before the call returns.
    bool g_starting = false;

    // What one download carries from its start to its end; the download owns it.
    struct AddressState {
        AddressDownload download;
        std::optional<std::filesystem::path> destination;
        bool ended { false };
        // The program's reference on the download, dropped once it has ended.
        WebKitDownload* held { nullptr };
    };

    AddressState& state_of(gpointer data) { return *static_cast<AddressState*>(data); }

    void end(AddressState& state, Result<std::filesystem::path> written)
    {
        if (state.ended)
            return;
        state.ended = true;
        if (state.download.ended)
            state.download.ended(std::move(written));
        // The web view may still emit signals of its own after this one; the reference goes later.
        if (auto* held = std::exchange(state.held, nullptr))
            post_to_main([held] { g_object_unref(held); });
    }

    void end_in_callback(AddressState& state, const char* where)
    {
        try {
            throw;
        } catch (const std::exception& error) {
            end(state, fail(std::string(where) + ": " + error.what()));
        } catch (...) {
            end(state, fail(where));
        }
    }

    gboolean decide_destination(WebKitDownload* download, const gchar*, gpointer data)
    {
        auto& state = state_of(data);
        timing_mark("destination");
        try {
            auto destination = state.download.destination ? state.download.destination()
                                                          : Result<std::filesystem::path>(fail("no destination"));
            if (!destination) {
                webkit_download_cancel(download);
                end(state, tl::unexpected(destination.error()));
                return TRUE;
            }
            state.destination = *destination;
            GCharPtr uri(g_filename_to_uri(destination->c_str(), nullptr, nullptr));
            if (!uri) {
                webkit_download_cancel(download);
                end(state, fail("the file name cannot be written: " + destination->filename().string()));
                return TRUE;
            }
            // The destination's folder is new: there is nothing the web view may replace.
            webkit_download_set_allow_overwrite(download, FALSE);
            webkit_download_set_destination(download, uri.get());
        } catch (...) {
            webkit_download_cancel(download);
            end_in_callback(state, "choosing where the download goes failed");
        }
        return TRUE;
    }

    void on_failed(WebKitDownload*, GError* error, gpointer data)
    {
        auto& state = state_of(data);
        try {
            end(state, fail(error && error->message ? error->message : "the download failed"));
        } catch (...) {
            end_in_callback(state, "the download failed");
        }
    }

    void on_finished(WebKitDownload*, gpointer data)
    {
        auto& state = state_of(data);
        timing_mark("finished");
        try {
            // After `failed` the web view still emits `finished`; `end` answers only once.
            if (state.destination)
                end(state, *state.destination);
            else
                end(state, fail("the download ended before it was written"));
        } catch (...) {
            end_in_callback(state, "saving the download failed");
        }
    }

    // A `blob:` address of `origin`: blob:ORIGIN/identifier.
    bool is_blob_address_of(std::string_view address, const std::string& origin)
    {
        constexpr std::string_view scheme = "blob:";
        return origin != "null" && address.starts_with(scheme) && address.substr(scheme.size()).starts_with(origin)
            && address.substr(scheme.size() + origin.size()).starts_with('/');
    }

}

bool is_address_download(WebKitDownload* download)
{
    return g_starting || g_object_get_data(G_OBJECT(download), state_key) != nullptr;
}

void start_address_download(WebKitWebView* view, AddressDownload download)
{
    // Only a file of the document itself: an address of another origin, or of another scheme, would
    // let the page have the program fetch what the page could not read.
    if (!is_blob_address_of(download.address, committed_origin(view))) {
        if (download.ended)
            download.ended(fail("not the address of a file made in the page: " + download.address));
        return;
    }
    g_starting = true;
    WebKitDownload* started = webkit_web_view_download_uri(view, download.address.c_str());
    g_starting = false;
    timing_mark("download_started");
    auto* state = new AddressState { std::move(download), std::nullopt, false, started };
    g_object_set_data_full(
        G_OBJECT(started), state_key, state, [](gpointer state) { delete static_cast<AddressState*>(state); });
    g_signal_connect(started, "decide-destination", G_CALLBACK(decide_destination), state);
    g_signal_connect(started, "failed", G_CALLBACK(on_failed), state);
    g_signal_connect(started, "finished", G_CALLBACK(on_finished), state);
}

}
