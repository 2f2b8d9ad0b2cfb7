#include "main/activation_shortcut.hpp"

#include "app/window.hpp"

namespace moxvale {

void on_activation_shortcut(const shell::AppHandle& app)
{
    if (!app)
        return;
    // The main window lives as long as the program; should the look-up or a request still fail,
    // the press does nothing.
    auto window = app->get_window(main_window_label);
    if (!window)
        return;
    auto visible = window->is_visible();
    if (!visible)
        return;
    // Visibility alone decides, never focus or stacking: a minimized window still counts as visible
    // and is hidden, and a visible window behind others is hidden rather than raised.
    if (*visible) {
        (void)window->hide();
        return;
    }
    if (window->show())
        (void)window->set_focus();
}

}
