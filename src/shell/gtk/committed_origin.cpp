/*
 * Records on a web view, under one object-data key, the origin of the document its last load
 * committed. Tracking stores "null" and hooks load-changed, each commit overwrites the stored
 * string, and committed_origin reads back a copy of it.
 */
#include "shell/gtk/committed_origin.hpp"

#include "base/failure_policy.hpp"
#include "shell/remote_access.hpp"

namespace moxvale::shell {

namespace {

    constexpr const char* committed_origin_key = "moxvale-committed-origin";

    void keep_origin(WebKitWebView* view, std::string origin)
    {
        // Setting the key again frees the string stored before it through the same deleter, so
        // each view holds one string and it goes with the view.
        g_object_set_data_full(G_OBJECT(view), committed_origin_key, new std::string(std::move(origin)),
            [](gpointer data) { delete static_cast<std::string*>(data); });
    }

    void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer)
    {
        if (event != WEBKIT_LOAD_COMMITTED)
            return;
        try {
            // At the commit the view's address is the new document's own.
            const char* address = webkit_web_view_get_uri(view);
            keep_origin(view, origin_of_address(address ? address : ""));
        } catch (...) {
            stop_in_callback("recording the committed document failed");
        }
    }

}

void track_committed_origin(WebKitWebView* view)
{
    if (g_object_get_data(G_OBJECT(view), committed_origin_key))
        return;
    keep_origin(view, "null");
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

std::string committed_origin(WebKitWebView* view)
{
    const auto* origin = static_cast<const std::string*>(g_object_get_data(G_OBJECT(view), committed_origin_key));
    return origin ? *origin : "null";
}

}
