/*
 * Saves and restores window geometry and state as an extension. On start it reads the placement
 * file from the bundle's folder into a map keyed by window label. Each new window that is not
 * excluded is restored from its entry or given a fresh one. Moves, resizes and close requests copy
 * the window's current state into the map, which is written back on exit or by save_window_states.
 * Positions are stored in physical pixels and converted through the window's scale factor both
 * ways, and each kind of state is saved and restored only when its option is on.
 */
#include "shell/app.hpp"

#include "shell/gtk/app_impl.hpp"
#include "shell/gtk/extension_impl.hpp"
#include "shell/gtk/window_impl.hpp"
#include "shell/placement_file.hpp"
#include "shell/window_size.hpp"

#include <algorithm>
#include <gtk/gtk.h>

namespace moxvale::shell {

namespace {

    // Whether a rectangle in logical pixels shares some area with a connected monitor.
    bool touches_a_monitor(GdkDisplay* display, const GdkRectangle& area)
    {
        // With no display no area counts as visible, so the window is left where GTK puts it.
        if (!display)
            return false;
        int monitors = gdk_display_get_n_monitors(display);
        for (int i = 0; i < monitors; ++i) {
            GdkRectangle geometry;
            gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &geometry);
            if (gdk_rectangle_intersect(&area, &geometry, nullptr))
                return true;
        }
        return false;
    }

    // Integer division truncates: 2561 physical pixels at scale 2 give 1280; a scale below 1 is
    // treated as 1.
    int to_logical(std::int32_t physical, int scale) { return static_cast<int>(physical / std::max(scale, 1)); }

    std::int32_t to_physical(int logical, int scale)
    {
        auto value = static_cast<std::int64_t>(logical) * std::max(scale, 1);
        // The product is formed in 64 bits and clamped into the int32 range, so a huge value
        // saturates instead of overflowing; 1280 at scale 2 gives 2560.
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
    }

    class WindowPlacementExtension final : public Extension::Impl {
    public:
        explicit WindowPlacementExtension(PlacementOptions options)
            : m_options(std::move(options))
        {
        }

        void on_start(App& app) override
        {
            auto* shell_app = gtk_app_of(app);
            if (!shell_app)
                return;
            auto folder = placement_folder(shell_app->context().config.bundle_identifier);
            if (!folder)
                return;
            // m_file stays empty when there is no app or no folder, and write then fails.
            m_file = *folder / std::string(placement_file_name);
            // A missing or damaged file is simply no saved state.
            m_states = read_placement_file(m_file);
        }

        void on_window_created(App&, GtkShellWindow& window) override
        {
            if (is_excluded(window.label()))
                return;
            auto* gtk_window = window.gtk_window();
            auto saved = m_states.find(window.label());
            bool has_saved_state = saved != m_states.end();
            // A window whose saved entry says hidden is not shown here; one with no entry is.
            bool show = !has_saved_state || saved->second.visible;
            if (has_saved_state)
                restore(gtk_window, saved->second);
            else
                m_states[window.label()] = initial_state(gtk_window);
            // With the visible option off this extension never shows the window.
            if (m_options.visible && show) {
                gtk_widget_show(GTK_WIDGET(gtk_window));
                gtk_window_present(gtk_window);
            }
        }

        void on_window_event(App&, GtkShellWindow& window, const WindowEvent& event) override
        {
            // Focus changes and destruction change nothing saved; a close request is recorded so
            // the state from just before the window goes is kept.
            switch (event.kind) {
            case WindowEventKind::CloseRequested:
            case WindowEventKind::Moved:
            case WindowEventKind::Resized:
                record(window);
                break;
            case WindowEventKind::Destroyed:
            case WindowEventKind::Focused:
            case WindowEventKind::Unfocused:
                break;
            }
        }

        void on_exit(App&) override
        {
            // A failed write changes nothing about the exit.
            (void)write();
        }

        std::optional<Result<>> save_window_states(App& app) override
        {
            if (auto* shell_app = gtk_app_of(app)) {
                for (const auto& window : shell_app->windows())
                    record(*window);
            }
            return write();
        }

    private:
        bool is_excluded(const std::string& label) const
        {
            return std::find(m_options.excluded_labels.begin(), m_options.excluded_labels.end(), label)
                != m_options.excluded_labels.end();
        }

        WindowPlacement initial_state(GtkWindow* window) const
        {
            WindowPlacement state;
            int width = 0;
            int height = 0;
            gtk_window_get_default_size(window, &width, &height);
            state.width = std::max(width, 0);
            state.height = std::max(height, 0);
            state.decorated = gtk_window_get_decorated(window);
            return state;
        }

        void restore(GtkWindow* window, const WindowPlacement& state)
        {
            int width = 0;
            int height = 0;
            gtk_window_get_default_size(window, &width, &height);
            // A saved size of zero in either direction keeps the window's default size, which the
            // monitor check below then uses.
            if (m_options.size && state.width >= 1 && state.height >= 1) {
                width = window_size_pixels(state.width);
                height = window_size_pixels(state.height);
                gtk_window_set_default_size(window, width, height);
                // A window that cannot be resized also has its child asked for the saved size,
                // besides the default size.
                if (!gtk_window_get_resizable(window)) {
                    if (auto* child = gtk_bin_get_child(GTK_BIN(window)))
                        gtk_widget_set_size_request(child, width, height);
                }
            }
            if (m_options.position) {
                // A maximized window comes back maximized over its old place; its own position is the
                // one it had before it was maximized.
                int scale = gtk_widget_get_scale_factor(GTK_WIDGET(window));
                auto x = to_logical(state.maximized ? state.previous_x : state.x, scale);
                auto y = to_logical(state.maximized ? state.previous_y : state.y, scale);
                // A monitor that has gone since the save would leave the window out of sight.
                if (touches_a_monitor(gtk_widget_get_display(GTK_WIDGET(window)), GdkRectangle { x, y, width, height }))
                    gtk_window_move(window, x, y);
            }
            if (m_options.decorations)
                gtk_window_set_decorated(window, state.decorated);
            if (m_options.maximized && state.maximized)
                gtk_window_maximize(window);
            if (m_options.fullscreen) {
                // Full screen is both entered and left here, so the saved state wins over whatever
                // the window was built with.
                if (state.fullscreen)
                    gtk_window_fullscreen(window);
                else
                    gtk_window_unfullscreen(window);
            }
        }

        // Takes the window's current state into the saved one; the kinds switched off keep what was
        // saved before.
        void record(GtkShellWindow& window)
        {
            auto* gtk_window = window.gtk_window();
            if (!gtk_window || is_excluded(window.label()))
                return;
            // try_emplace leaves an existing entry as it is; a new one starts from the window's
            // initial state before the fields below are copied in.
            auto [entry, added] = m_states.try_emplace(window.label());
            if (added)
                entry->second = initial_state(gtk_window);
            auto& state = entry->second;

            // Without a GDK window, as before the widget is realised, the flags stay empty and the
            // window counts as normal.
            GdkWindowState flags = static_cast<GdkWindowState>(0);
            if (auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(gtk_window)))
                flags = gdk_window_get_state(gdk_window);
            bool minimized = flags & GDK_WINDOW_STATE_ICONIFIED;
            bool maximized = flags & GDK_WINDOW_STATE_MAXIMIZED;
            bool fullscreen = flags & GDK_WINDOW_STATE_FULLSCREEN;
            if (m_options.maximized)
                state.maximized = maximized;
            if (m_options.fullscreen)
                state.fullscreen = fullscreen;
            if (m_options.visible)
                state.visible = gtk_widget_get_visible(GTK_WIDGET(gtk_window));
            if (m_options.decorations)
                state.decorated = gtk_window_get_decorated(gtk_window);
            // A minimized window's geometry says nothing about where it will come back.
            if (minimized)
                return;
            int scale = gtk_widget_get_scale_factor(GTK_WIDGET(gtk_window));
            int x = 0;
            int y = 0;
            gtk_window_get_position(gtk_window, &x, &y);
            bool normal = !maximized && !fullscreen;
            if (m_options.position) {
                state.x = to_physical(x, scale);
                state.y = to_physical(y, scale);
                // previous_x and previous_y follow only a normal window, so while it is maximized
                // they keep the place restore moves it back to.
                if (normal) {
                    state.previous_x = state.x;
                    state.previous_y = state.y;
                }
            }
            // The size kept is the one the window has when it is neither maximized nor full screen,
            // so that leaving either state after a restore gives the window its own size back.
            if (m_options.size && normal) {
                int width = 0;
                int height = 0;
                gtk_window_get_size(gtk_window, &width, &height);
                state.width = width;
                state.height = height;
            }
        }

        Result<> write() const
        {
            // Fails when on_start found no folder; on_exit ignores that, while save_window_states
            // passes it to the caller.
            if (m_file.empty())
                return fail("no folder to keep the window states in");
            return write_placement_file(m_file, m_states);
        }

        PlacementOptions m_options;
        std::filesystem::path m_file;
        WindowPlacements m_states;
    };

}

Extension window_placement_extension(PlacementOptions options)
{
    return Extension { std::make_shared<WindowPlacementExtension>(std::move(options)) };
}

}
