#pragma once

#include "app/config.hpp"
#include "shell/app.hpp"

#include <filesystem>
#include <string>

namespace moxvale {

// The process entry: runs app_main; returns 101 after a start-up stop, otherwise never returns.
int program_entry(int argc, char** argv);
void app_main();

// What the setup hook owns, moved in by app_main.
struct AppSetupState {
    VexaConfig config;
    std::filesystem::path data_directory;
    std::string activation_shortcut;
};

// Builds and shows the main window and registers the activation shortcut; stops the program on
// any failure. Main thread.
Result<> app_setup_hook(AppSetupState state, shell::App& app);

// Turns a close request into the program's own close. Main thread.
void on_window_event(shell::Window& window, shell::WindowEvent& event);

// Hides the visible main window, or shows and focuses it. Main thread.
void on_activation_shortcut(const shell::AppHandle& app);

// The command handler: starts a detached task for the two download commands, answers any other
// name with "command {name} not found". Never waits and reads no argument on the calling thread.
void dispatch_command(shell::CommandCall call);

}
