/*
 * Builds the main window from the moved-in configuration, shows it, then registers the activation
 * shortcut if one is configured, with stop_program on each failure.
 */
#include "main/setup_hook.hpp"

#include "main/activation_shortcut.hpp"

#include "app/window.hpp"
#include "base/failure_policy.hpp"
#include "shell/shortcut.hpp"

namespace moxvale {

Result<> app_setup_hook(AppSetupState state, shell::App& app)
{
    auto window = build_main_window(app, std::move(state.config), state.data_directory);
    if (!window)
        stop_program(window.error().message);

    // Shown whatever visibility the placement extension restored.
    if (auto shown = (*window)->show(); !shown)
        stop_program(shown.error().message);
    // Drops this function's hold on the window once it is shown.
    window->reset();

    if (!state.activation_shortcut.empty()) {
        auto registered = shell::register_global_shortcut(
            state.activation_shortcut, [app = app.handle()] { on_activation_shortcut(app); });
        if (!registered)
            stop_program("Error registering global evoke shortcuts!: " + registered.error().message);
    }
    return {};
}

}
