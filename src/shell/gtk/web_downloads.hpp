#pragma once

#include "shell/web_downloads.hpp"

#include <memory>
#include <webkit2/webkit2.h>

namespace moxvale::shell {

// Downloads that the web view starts by itself (a markup link with a download name, an attachment
// response) are written only where `downloads` says, and it is told how each one ends. The web view
// may replace no entry there, not even its own working file. A download that web_view_download_is_kept
// refuses (one that neither the program, a user's click nor a document of the view's trusted origins
// started) is cancelled before `downloads` hears of it. Main thread.
void guard_web_view_downloads(WebKitWebContext* context, std::shared_ptr<const WebDownloads> downloads);

}
