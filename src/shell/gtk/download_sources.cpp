/*
 * Decides which downloads a web view may keep. watch_download_sources hangs a ViewSources record
 * and a decide-policy handler on the view, and the handler appends the address of every
 * user-gesture navigation to a bounded queue. web_view_download_is_kept gathers the download's
 * request and response addresses, fetch headers and referrer, and consumes a matching gesture
 * address. It then hands all of it, with the view's trusted origins, to download_is_kept.
 * Downloads the program started are kept before any of this is read.
 */
#include "shell/gtk/download_sources.hpp"

#include "base/failure_policy.hpp"
#include "shell/download_sources.hpp"
#include "shell/gtk/address_download.hpp"

#include <algorithm>
#include <deque>
#include <libsoup/soup.h>

namespace moxvale::shell {

namespace {

    // Object-data key under which each watched view holds its ViewSources; a second watch on the
    // same view finds it and returns.
    constexpr const char* sources_key = "moxvale-download-sources";
    // Enough for the clicks of a few seconds: an address waits here only until its download asks
    // where to go, and a click whose navigation showed a page leaves one that nothing else uses.
    constexpr std::size_t remembered_gestures = 16;

    struct ViewSources {
        std::vector<std::string> trusted_origins;
        // The addresses of the latest navigations that a user's click or key started, oldest first.
        std::deque<std::string> gesture_addresses;
    };

    gboolean on_decide_policy(
        WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data)
    {
        try {
            if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
                return FALSE;
            auto* action
                = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            if (!webkit_navigation_action_is_user_gesture(action))
                return FALSE;
            const char* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            auto& sources = *static_cast<ViewSources*>(data);
            // A null request address is queued as empty, which take_gesture never matches.
            sources.gesture_addresses.push_back(address ? address : "");
            // Past 16 entries the oldest goes, so after 17 clicks and no download the first
            // address is forgotten.
            if (sources.gesture_addresses.size() > remembered_gestures)
                sources.gesture_addresses.pop_front();
        } catch (...) {
            stop_in_callback("noting a click's navigation failed");
        }
        // The decision itself is the web view's own.
        return FALSE;
    }

    // Takes `address` out of the clicked addresses; whether it was there.
    bool take_gesture(ViewSources& sources, const std::string& address)
    {
        auto& addresses = sources.gesture_addresses;
        auto found = std::find(addresses.begin(), addresses.end(), address);
        // An empty address never counts as clicked, even when an empty entry is queued.
        if (address.empty() || found == addresses.end())
            return false;
        // Only the first match is removed, so two clicks on the same address let two downloads of
        // it count as clicked.
        addresses.erase(found);
        return true;
    }

    std::string header(SoupMessageHeaders* headers, const char* name)
    {
        const char* value = headers ? soup_message_headers_get_one(headers, name) : nullptr;
        return value ? value : "";
    }

    bool has_fetch_metadata(SoupMessageHeaders* headers)
    {
        bool found = false;
        if (headers) {
            soup_message_headers_foreach(
                headers,
                [](const char* name, const char*, gpointer data) {
                    // Compares the first 10 characters, the length of "Sec-Fetch-", without regard
                    // to case.
                    if (g_ascii_strncasecmp(name, "Sec-Fetch-", 10) == 0)
                        *static_cast<bool*>(data) = true;
                },
                &found);
        }
        return found;
    }

}

void watch_download_sources(WebKitWebView* view, std::vector<std::string> trusted_origins)
{
    if (g_object_get_data(G_OBJECT(view), sources_key))
        return;
    auto* sources = new ViewSources { std::move(trusted_origins), {} };
    // The view owns its sources; its handler goes with the view, before they are freed.
    g_object_set_data_full(
        G_OBJECT(view), sources_key, sources, [](gpointer data) { delete static_cast<ViewSources*>(data); });
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), sources);
}

bool web_view_download_is_kept(WebKitDownload* download)
{
    DownloadSource source;
    source.started_by_program = is_address_download(download);
    if (source.started_by_program)
        return true;
    auto* view = webkit_download_get_web_view(download);
    auto* sources = view ? static_cast<ViewSources*>(g_object_get_data(G_OBJECT(view), sources_key)) : nullptr;
    // A view never passed to watch_download_sources keeps no downloads other than the program's
    // own.
    if (!sources)
        return false;
    auto* request = webkit_download_get_request(download);
    const char* request_address = request ? webkit_uri_request_get_uri(request) : nullptr;
    source.request_address = request_address ? request_address : "";
    if (auto* response = webkit_download_get_response(download)) {
        const char* response_address = webkit_uri_response_get_uri(response);
        source.response_address = response_address ? response_address : "";
    }
    auto* headers = request ? webkit_uri_request_get_http_headers(request) : nullptr;
    source.fetch_site = header(headers, "Sec-Fetch-Site");
    source.referrer = header(headers, "Referer");
    source.fetch_metadata = has_fetch_metadata(headers);
    // The request address is tried first. The response address is tried only when it is not empty
    // and the request matched nothing, so a redirected download still counts as clicked, and at
    // most one queued address is consumed.
    source.user_gesture = take_gesture(*sources, source.request_address)
        || (!source.response_address.empty() && take_gesture(*sources, source.response_address));
    return download_is_kept(source, sources->trusted_origins);
}

}
