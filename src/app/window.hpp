#pragma once

#include "app/config.hpp"
#include "shell/app.hpp"

#include <filesystem>
#include <string>

namespace moxvale {

// The label of the program's only window; the tray, the activation shortcut, the download
// commands and the shell configuration's command access all name it.
inline constexpr std::string_view main_window_label = "vexa";

// "window.vexaConfig = " followed by the window configuration as compact JSON.
std::string config_init_script(const WindowConfig& window);

// Builds the main window from the first window configuration, hidden, with the five
// initialisation scripts. On failure the error holds the whole stop message. Main thread.
Result<shell::WindowHandle> build_main_window(
    shell::App& app, VexaConfig config, const std::filesystem::path& data_directory);

}
