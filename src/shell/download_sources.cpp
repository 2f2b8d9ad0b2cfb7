/*
 * Decides whether a download the web view starts on its own is kept: trusted request origin first,
 * then the response's origin, then Sec-Fetch-Site or, without fetch metadata, the Referer.
 */
#include "shell/download_sources.hpp"

#include "shell/remote_access.hpp"

#include <algorithm>

namespace moxvale::shell {

namespace {

    bool of_origin(const std::string& address, const std::string& origin)
    {
        // An empty address never matches, so a missing header or answer is no proof.
        return !address.empty() && origin_of_address(address) == origin;
    }

}

bool download_is_kept(const DownloadSource& source, const std::vector<std::string>& trusted_origins)
{
    if (source.started_by_program || source.user_gesture)
        return true;
    auto origin = origin_of_address(source.request_address);
    // An opaque origin ("null") is nobody's, even when it is listed.
    if (origin == "null" || std::find(trusted_origins.begin(), trusted_origins.end(), origin) == trusted_origins.end())
        return false;
    // A response from another origin means a redirect left it.
    if (!source.response_address.empty() && !of_origin(source.response_address, origin))
        return false;
    // With fetch metadata present, a Referer cannot stand in for Sec-Fetch-Site.
    if (source.fetch_metadata)
        return source.fetch_site == "same-origin";
    return of_origin(source.referrer, origin);
}

}
