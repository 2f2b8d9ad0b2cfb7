#pragma once

#include <string>
#include <webkit2/webkit2.h>

namespace moxvale::shell {

// Adds `source` to the manager as a script that runs at the start of every top-level document, after
// the scripts added before it: in the page's own world, or in the script world named `world` when
// one is given. Main thread only.
void add_script(WebKitUserContentManager* manager, const std::string& source, const char* world);

}
