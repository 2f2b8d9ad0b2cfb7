#include "app/menu.hpp"

#include "app/window.hpp"

namespace moxvale {

shell::Tray build_tray()
{
    shell::Tray tray;
    tray.menu.items.push_back(shell::TrayMenuItem { "show_app", "Show", true, false, std::nullopt });
    tray.menu.items.push_back(shell::TrayMenuItem { "hide_app", "Hide", true, false, std::nullopt });
    tray.menu.items.push_back(shell::TrayMenuItem { "quit", "Quit", true, false, std::nullopt });
    return tray;
}

void on_tray_event(shell::App& app, const shell::TrayEvent& event)
{
    if (event.kind != shell::TrayEventKind::MenuItemClick)
        return;

    if (event.item_id == "show_app") {
        // The main window lives as long as the program, so a failed look-up or a refused request
        // can only come from a window already being torn down: there is nothing left to show.
        if (auto window = app.get_window(main_window_label))
            (void)window->show();
    } else if (event.item_id == "hide_app") {
        // Minimized, not hidden: the window stays on the taskbar.
        if (auto window = app.get_window(main_window_label))
            (void)window->minimize();
    } else if (event.item_id == "quit") {
        // Quit ends the process at once, without the shell's exit sequence that would otherwise
        // save the placement, so save it here; a failed save does not keep the program running.
        (void)app.save_window_states();
        app.exit_now(0);
    }
}

void on_tray_event_shim(shell::App& app, const shell::TrayEvent& event) { on_tray_event(app, event); }

}
