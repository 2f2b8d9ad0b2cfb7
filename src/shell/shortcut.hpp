#pragma once

#include "base/result.hpp"

#include <functional>
#include <string>

namespace moxvale::shell {

// Registers a system-wide shortcut for the rest of the process; main thread only. The accelerator
// is "Modifier+...+Key" (see accelerator.hpp). The handler runs on the main thread, once per press.
Result<> register_global_shortcut(const std::string& accelerator, std::function<void()> handler);

}
