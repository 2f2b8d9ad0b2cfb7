#pragma once

#include <string>
#include <vector>
#include <webkit2/webkit2.h>

namespace moxvale::shell {

// Keeps on `view` the origins whose documents may start downloads without a click, and watches its
// navigations for those a user's click or key started. Main thread; once per view.
void watch_download_sources(WebKitWebView* view, std::vector<std::string> trusted_origins);

// Marks a download that the program itself asked for (webkit_web_view_download_uri): it is always
// kept. Call it right after starting the download, before the main loop runs again. Main thread.
void mark_program_download(WebKitDownload* download);

// Whether the web view may keep `download`: the program's own, or one that download_is_kept allows
// for its view. A download without a view that the program did not mark is not kept. Main thread.
bool web_view_download_is_kept(WebKitDownload* download);

}
