#pragma once

#include "shell/web_downloads.hpp"

#include <webkit2/webkit2.h>

namespace moxvale::shell {

// Starts the web view's download of `download.address` and follows it to its end. Main thread.
void start_address_download(WebKitWebView* view, AddressDownload download);

// Whether the program itself started `download` (start_address_download), so that the watch on the
// web view's own downloads leaves it alone. Main thread.
bool is_address_download(WebKitDownload* download);

}
