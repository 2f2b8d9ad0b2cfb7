#pragma once

#include <string_view>

namespace moxvale {

// The two configuration texts compiled into this program. Each program target links its own pair,
// so test builds can carry variants without any file read at run time.
extern const std::string_view compiled_app_config;
extern const std::string_view compiled_shell_config;

}
