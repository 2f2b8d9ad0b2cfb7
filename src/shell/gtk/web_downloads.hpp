#pragma once

#include <webkit2/webkit2.h>

namespace moxvale::shell {

// Downloads that the web view starts by itself (a markup link with a download name, an attachment
// response) are saved directly inside the user's download folder under a name that was free, like
// the program's own downloads: never over an existing file, never through a link, never outside the
// folder. Main thread.
void guard_web_view_downloads(WebKitWebContext* context);

}
