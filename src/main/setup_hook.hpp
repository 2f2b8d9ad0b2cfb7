#pragma once

#include "app/config.hpp"
#include "base/result.hpp"
#include "shell/app.hpp"

#include <filesystem>
#include <string>

namespace moxvale {

// What the setup hook owns, moved in by app_main.
struct AppSetupState {
    VexaConfig config;
    std::filesystem::path data_directory;
    std::string activation_shortcut;
};

// Builds and shows the main window and registers the activation shortcut; stops the program on
// any failure. Main thread.
Result<> app_setup_hook(AppSetupState state, shell::App& app);

}
