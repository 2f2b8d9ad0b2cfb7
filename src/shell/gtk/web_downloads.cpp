#include "shell/gtk/web_downloads.hpp"

#include "shell/gtk/gobject.hpp"
#include "util.hpp"
#include "util/download_folder.hpp"

namespace moxvale::shell {

namespace {

    gboolean decide_destination(WebKitDownload* download, const gchar* suggested_filename, gpointer)
    {
        try {
            auto folder = download_folder();
            if (!folder) {
                webkit_download_cancel(download);
                return TRUE;
            }
            auto target = next_free_file_path((*folder / download_file_name(suggested_filename)).string());
            // An empty file created exclusively reserves the name; the web view then replaces only
            // that reservation.
            auto reserved = create_new_file(std::move(target), {});
            if (!reserved) {
                webkit_download_cancel(download);
                return TRUE;
            }
            GCharPtr uri(g_filename_to_uri(reserved->c_str(), nullptr, nullptr));
            if (!uri) {
                webkit_download_cancel(download);
                return TRUE;
            }
            webkit_download_set_allow_overwrite(download, TRUE);
            webkit_download_set_destination(download, uri.get());
        } catch (...) {
            webkit_download_cancel(download);
        }
        return TRUE;
    }

    void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer)
    {
        g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), nullptr);
    }

}

void guard_web_view_downloads(WebKitWebContext* context)
{
    g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);
}

}
