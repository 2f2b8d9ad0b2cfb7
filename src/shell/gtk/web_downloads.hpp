#pragma once

#include "shell/web_downloads.hpp"

#include <memory>
#include <webkit2/webkit2.h>

namespace moxvale::shell {

// Downloads that the web view starts by itself (a markup link with a download name, an attachment
// response) are written only where `downloads` says, and it is told how each one ends. The web view
// may replace no entry there, not even its own working file. Main thread.
void guard_web_view_downloads(WebKitWebContext* context, std::shared_ptr<const WebDownloads> downloads);

}
