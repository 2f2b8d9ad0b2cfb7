#include "main.hpp"

#include "app/menu.hpp"
#include "app/web_downloads.hpp"
#include "base/failure_policy.hpp"
#include "base/open_file_limit.hpp"
#include "main/dispatch.hpp"
#include "main/setup_hook.hpp"
#include "main/shell_context.hpp"
#include "main/window_event.hpp"
#include "util/embedded_configs.hpp"
#include "util/staged_download.hpp"
#include "util/startup.hpp"

#include <utility>

namespace moxvale {

int program_entry(int, char**)
{
    // A start-up stop ends the process inside app_main with exit code 101, and a normal run ends
    // inside the shell, so coming back here only happens after a stop report.
    app_main();
    return 101;
}

void app_main()
{
    // Before anything opens descriptors or starts threads.
    raise_open_file_limit();
    // The shell configuration text is read twice. This first reading is a start-up step of its own:
    // a damaged text stops the start here, after the app configuration and before anything is made
    // on disk, and only its product name is used, to name the data directory; the rest is dropped
    // below. make_shell_context reads the same compiled-in text again just before the shell runs,
    // because the context is the shell's own value, made whole in one place; the second reading
    // cannot fail where the first one passed.
    auto [config, shell_config] = load_embedded_configs();
    auto data_directory = ensure_data_directory(shell_config);
    // Downloads are written there until they are complete, out of reach of other processes; in
    // another private place of the user's when the data directory cannot hold that folder. The
    // product name is there: the data directory is named after it.
    set_download_staging_folder(data_directory / ".downloads-in-progress",
        fallback_download_staging_folders(shell_config.product_name.value_or("")));
    remove_abandoned_staged_downloads();
    shell_config = {};

    shell::AppBuilder builder;
    // This is the Linux build: its member of the tray switch decides.
    if (config.system_tray.linux) {
        builder.tray = build_tray();
        builder.on_tray_event = on_tray_event_shim;
    }

    if (config.windows.empty())
        stop_program("At least one window configuration is required");
    std::string activation_shortcut = config.windows.front().activation_shortcut;

    builder.extensions.push_back(shell::window_placement_extension(shell::PlacementOptions {}));
    builder.extensions.push_back(shell::sign_in_redirect_extension());
    builder.command_handler = dispatch_command;
    builder.setup
        = [state = AppSetupState { std::move(config), std::move(data_directory), std::move(activation_shortcut) }](
              shell::App& app) mutable { return app_setup_hook(std::move(state), app); };
    builder.window_event_hooks.push_back(on_window_event);
    builder.web_downloads = web_view_downloads();

    auto context = make_shell_context();
    if (auto ran = shell::run(std::move(builder), std::move(context)); !ran)
        stop_program("error while running the application: " + ran.error().message);
}

}

int main(int argc, char** argv) { return moxvale::program_entry(argc, argv); }
