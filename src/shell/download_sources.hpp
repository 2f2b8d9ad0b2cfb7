#pragma once

#include <string>
#include <vector>

namespace moxvale::shell {

// What is known of where a download comes from when the web view asks where to write it.
struct DownloadSource {
    // The program asked the web view for it: it is the program's own.
    bool started_by_program { false };
    // A navigation that the user's click (or key) in the window started asked for this address.
    bool user_gesture { false };
    // The address the download was asked for, and the one its answer came from (empty before an answer).
    std::string request_address;
    std::string response_address;
    // The request's Sec-Fetch-Site and Referer headers, empty when absent. The web engine sets the
    // first itself, from the document that started the load; a page cannot set or remove it.
    std::string fetch_site;
    std::string referrer;
    // Whether the request carries any Sec-Fetch-* header.
    bool fetch_metadata { false };
};

// Whether a download that the web view starts by itself is kept: the program's own and those a user's
// click started always are; any other only when a document of one of `trusted_origins` started it for
// an address of that same origin, and no redirect left the origin. Proof of the document's origin is
// the engine's Sec-Fetch-Site "same-origin"; a markup link with a download name (which the engine
// honours only for an address of the document's own origin) carries no fetch metadata, and counts only
// with a Referer of the origin. A missing header never counts as proof.
bool download_is_kept(const DownloadSource& source, const std::vector<std::string>& trusted_origins);

}
