#pragma once

#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace moxvale::shell {

// Keeps on `view` the origins whose documents may start downloads without a click, and watches its
// navigations for those a user's click or key started. Main thread; once per view.
void watch_download_sources(WebKitWebView* view, std::vector<std::string> trusted_origins);

// Whether the web view may keep `download`: the program's own (start_address_download), or one
// that download_is_kept allows for its view. A download without a view that the program did not
// start is not kept. Main thread.
bool web_view_download_is_kept(WebKitDownload* download);

}
