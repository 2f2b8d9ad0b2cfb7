#pragma once

#include <string>
#include <webkit2/webkit2.h>

namespace moxvale::shell {

// Keeps on `view` the origin of the document that its last load committed. It is taken when a load
// commits, never from the view's own address, which moves on as soon as a navigation starts: to a
// redirect's address, or to that of a load that then fails. Main thread; calls after the first for
// the same view change nothing.
void track_committed_origin(WebKitWebView* view);

// The origin that track_committed_origin keeps for `view`; "null" before the first commit or when
// the view is not tracked. Main thread.
std::string committed_origin(WebKitWebView* view);

}
