#pragma once

#include "app/config.hpp"
#include "base/result.hpp"
#include "shell/config.hpp"

#include <filesystem>
#include <string_view>
#include <utility>

namespace moxvale {

// Reads the app configuration text, then the shell configuration text; on failure, the stop
// message with the reading error's debug form.
Result<std::pair<VexaConfig, shell::ShellConfig>> load_configs(std::string_view app_text, std::string_view shell_text);

// Makes sure the per-user data directory (the user's data folder joined with the product name)
// exists, creating it and the missing folders above it with mode 0700; stops the program on failure
// (stop_program).
std::filesystem::path ensure_data_directory(const shell::ShellConfig& shell_config);
// The same step, for tests: the stop message on failure.
Result<std::filesystem::path> prepare_data_directory(const shell::ShellConfig& shell_config);

}
