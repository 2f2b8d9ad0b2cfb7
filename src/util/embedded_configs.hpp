#pragma once

#include "app/config.hpp"
#include "shell/config.hpp"

#include <string_view>
#include <utility>

namespace moxvale {

// The two configuration texts compiled into this program. Each program target defines its own
// pair, so test builds can carry variants without any file read at run time.
extern const std::string_view compiled_app_config;
extern const std::string_view compiled_shell_config;

// Reads the compiled-in app configuration, then the compiled-in shell configuration (load_configs);
// a failure of either stops the program with its message.
std::pair<VexaConfig, shell::ShellConfig> load_embedded_configs();

}
