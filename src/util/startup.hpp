#pragma once

#include "app/config.hpp"
#include "base/result.hpp"
#include "shell/config.hpp"

#include <filesystem>
#include <string_view>
#include <utility>

namespace moxvale {

// Start-up stop: writes the message and a line feed to standard error and ends the process with
// exit code 101. Nothing made on disk before is undone.
[[noreturn]] void stop_program(std::string_view message);

// Reads the app configuration text, then the shell configuration text; on failure, the stop
// message with the reading error's debug form.
Result<std::pair<VexaConfig, shell::ShellConfig>> load_configs(std::string_view app_text, std::string_view shell_text);

// Makes sure the per-user data directory (the user's data folder joined with the product name)
// exists, creating it and the missing folders above it with mode 0700; stops the program on failure.
std::filesystem::path ensure_data_directory(const shell::ShellConfig& shell_config);
// The same step, for tests: the stop message on failure.
Result<std::filesystem::path> prepare_data_directory(const shell::ShellConfig& shell_config);

}
