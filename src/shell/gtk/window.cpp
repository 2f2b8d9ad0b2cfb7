/*
 * Creates and drives a shell window on GTK: build_window checks the spec, makes a WebKit view with
 * its settings, bridge, download watch and init scripts, puts it in a toplevel window, registers
 * the handle with the app, connects the signals, lets extensions see it, and only then loads the
 * start address. GtkShellWindow holds plain pointers to the GTK window and view, and only the main
 * thread reads or writes them. They become null when the window is destroyed or discarded, so
 * every operation checks them first. Requests from other threads, and every close or download, are
 * posted to the main loop holding only a weak reference, so a handle freed meanwhile is skipped.
 * GTK signal handlers get the raw object and call shared_from_this, which keeps it alive while
 * they dispatch events to the app.
 */
#include "shell/window.hpp"

#include "base/failure_policy.hpp"
#include "shell/gtk/address_download.hpp"
#include "shell/gtk/app_impl.hpp"
#include "shell/gtk/bridge.hpp"
#include "shell/gtk/download_sources.hpp"
#include "shell/gtk/main_loop.hpp"
#include "shell/gtk/user_script.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/gtk/window_impl.hpp"
#include "shell/remote_access.hpp"
#include "shell/window_size.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace moxvale::shell {

namespace {

    void set_window_icon(GtkWindow* window, const Icon& icon)
    {
        // An incomplete icon is skipped, and the window keeps whatever icon it already has.
        if (!is_complete_icon(icon))
            return;
        auto bytes = GBytesPtr(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
        // Eight bits per channel with alpha gives a row stride of width times 4, e.g. 128 bytes
        // for a 32 pixel wide icon; the pixbuf holds its own reference to the bytes.
        auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
            bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4));
        gtk_window_set_icon(window, pixbuf.get());
    }

}

// Takes no references to the window or view; the window's lifetime ends through GTK destruction,
// not through this object.
GtkShellWindow::GtkShellWindow(std::string label, std::weak_ptr<GtkApp> app, GtkWindow* window, WebKitWebView* view)
    : m_label(std::move(label))
    , m_app(std::move(app))
    , m_window(window)
    , m_view(view)
{
}

GtkShellWindow::~GtkShellWindow() = default;

std::shared_ptr<App> GtkShellWindow::app() const { return m_app.lock(); }

Result<GtkWindow*> GtkShellWindow::live_window(const char* operation) const
{
    // The thread comes first: the main thread writes m_window when the window goes, so only it may read it.
    if (!on_main_thread())
        return fail(std::string("cannot ") + operation + " the window \"" + m_label + "\" from another thread");
    // A null window means it was destroyed or discarded, giving e.g. cannot show the window
    // "main": it is gone.
    if (!m_window)
        return fail(std::string("cannot ") + operation + " the window \"" + m_label + "\": it is gone");
    return m_window;
}

Result<> GtkShellWindow::show()
{
    auto window = live_window("show");
    if (!window)
        return tl::unexpected(window.error());
    gtk_widget_show(GTK_WIDGET(*window));
    return {};
}

Result<> GtkShellWindow::hide()
{
    auto window = live_window("hide");
    if (!window)
        return tl::unexpected(window.error());
    gtk_widget_hide(GTK_WIDGET(*window));
    return {};
}

Result<> GtkShellWindow::minimize()
{
    auto window = live_window("minimize");
    if (!window)
        return tl::unexpected(window.error());
    gtk_window_iconify(*window);
    return {};
}

Result<> GtkShellWindow::set_focus()
{
    auto window = live_window("focus");
    if (!window)
        return tl::unexpected(window.error());
    // Focus does nothing on a minimized window: present would restore it, and a window that the
    // tray minimized must come back minimized.
    auto* surface = gtk_widget_get_window(GTK_WIDGET(*window));
    if (surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED))
        return {};
    gtk_window_present(*window);
    return {};
}

Result<bool> GtkShellWindow::is_visible()
{
    auto window = live_window("query");
    if (!window)
        return tl::unexpected(window.error());
    // This is the widget's visible flag that show and hide set, so a minimized window still
    // reports true.
    return gtk_widget_get_visible(GTK_WIDGET(*window)) != FALSE;
}

Result<bool> GtkShellWindow::is_fullscreen()
{
    auto window = live_window("query");
    if (!window)
        return tl::unexpected(window.error());
    auto* gdk_window = gtk_widget_get_window(GTK_WIDGET(*window));
    // Before the window is first realized there is no GDK window, so it reports false.
    if (!gdk_window)
        return false;
    return (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Result<> GtkShellWindow::set_fullscreen(bool on)
{
    auto window = live_window("change full screen of");
    if (!window)
        return tl::unexpected(window.error());
    // This is a request to the window manager, so is_fullscreen may report the old state until the
    // change arrives.
    if (on)
        gtk_window_fullscreen(*window);
    else
        gtk_window_unfullscreen(*window);
    return {};
}

Result<> GtkShellWindow::start_dragging()
{
    auto window = live_window("drag");
    if (!window)
        return tl::unexpected(window.error());
    // The page asks after its own mouse-down, so there is no GTK event to take the position from:
    // the drag starts where the pointer is now, with the primary button.
    auto* display = gtk_widget_get_display(GTK_WIDGET(*window));
    auto* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    auto* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return fail("cannot drag the window \"" + m_label + "\": there is no pointer");
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // Button 1 is the primary button; the timestamp is that of the event GTK is handling, or the
    // current time when there is none.
    gtk_window_begin_move_drag(*window, 1, x, y, gtk_get_current_event_time());
    return {};
}

Result<> GtkShellWindow::close()
{
    // Once the app no longer takes requests, nothing would run the posted task, so the call fails
    // here instead of succeeding silently.
    auto app = m_app.lock();
    if (!app || !app->takes_requests())
        return fail("cannot close the window \"" + m_label + "\": the event loop has ended");
    // Closing is always queued, even on the main thread, and success means only that it was
    // queued; a window already gone when the task runs is left alone.
    std::weak_ptr<GtkShellWindow> weak = shared_from_this();
    post_to_main([weak] {
        if (auto self = weak.lock(); self && self->m_window)
            gtk_widget_destroy(GTK_WIDGET(self->m_window));
    });
    return {};
}

Result<> GtkShellWindow::eval(std::string script)
{
    // On the main thread the script runs at once; no callback is given, so its result and any
    // script error go unreported.
    if (on_main_thread()) {
        if (!m_view)
            return fail("cannot run a script in the window \"" + m_label + "\": it is gone");
        webkit_web_view_evaluate_javascript(
            m_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr, nullptr, nullptr);
        return {};
    }
    auto app = m_app.lock();
    if (!app || !app->takes_requests())
        return fail("cannot run a script in the window \"" + m_label + "\": the event loop has ended");
    std::weak_ptr<GtkShellWindow> weak = shared_from_this();
    // The script is moved into the task, so the caller's string need not outlive the call.
    post_to_main([weak, script = std::move(script)] {
        if (auto self = weak.lock(); self && self->m_view)
            webkit_web_view_evaluate_javascript(self->m_view, script.data(), static_cast<gssize>(script.size()),
                nullptr, nullptr, nullptr, nullptr, nullptr);
    });
    return {};
}

Result<> GtkShellWindow::download_address(AddressDownload download)
{
    auto app = m_app.lock();
    if (!app || !app->takes_requests())
        return fail("cannot download in the window \"" + m_label + "\": the event loop has ended");
    std::weak_ptr<GtkShellWindow> weak = shared_from_this();
    // The task is mutable because the download is moved out of it; when the window is gone, its
    // ended callback still hears of the failure.
    post_to_main([weak, download = std::move(download)]() mutable {
        auto self = weak.lock();
        if (self && self->m_view)
            start_address_download(self->m_view, std::move(download));
        else if (download.ended)
            download.ended(fail("the window is gone"));
    });
    return {};
}

void GtkShellWindow::connect_signals()
{
    // Every handler gets the raw this, which discard and on_destroyed later match when
    // disconnecting; call this only after the handle is owned by a shared_ptr, since the handlers
    // use shared_from_this.
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure_event), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(on_focus_in_event), this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(on_focus_out_event), this);
    g_signal_connect(m_view, "close", G_CALLBACK(on_web_view_close), this);
}

void GtkShellWindow::discard()
{
    // A second call, or a call after destruction, does nothing.
    if (!m_window)
        return;
    auto* window = m_window;
    // Disconnecting before the destroy means on_destroy never runs for this window, so the app is
    // not told through window_destroyed.
    g_signal_handlers_disconnect_by_data(m_view, this);
    g_signal_handlers_disconnect_by_data(window, this);
    m_window = nullptr;
    m_view = nullptr;
    gtk_widget_destroy(GTK_WIDGET(window));
}

void GtkShellWindow::emit(WindowEventKind kind)
{
    // Events for a window whose app is gone are dropped.
    auto app = m_app.lock();
    if (!app)
        return;
    WindowEvent event;
    event.kind = kind;
    app->dispatch_window_event(*this, event);
}

// The close button, the window manager's close (wmctrl -c) and any other close request.
gboolean GtkShellWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer data)
{
    try {
        auto self = static_cast<GtkShellWindow*>(data)->shared_from_this();
        auto app = self->m_app.lock();
        WindowEvent event;
        event.kind = WindowEventKind::CloseRequested;
        // Without an app there is no hook to prevent the default, so the window is destroyed.
        if (app)
            app->dispatch_window_event(*self, event);
        // A hook that prevented the default close has taken the close into its own hands.
        if (!event.default_prevented() && self->m_window)
            gtk_widget_destroy(GTK_WIDGET(self->m_window));
    } catch (...) {
        stop_in_callback("handling a close request failed");
    }
    // TRUE stops GTK's own close handling, so only the code above destroys the window.
    return TRUE;
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer data)
{
    try {
        static_cast<GtkShellWindow*>(data)->on_destroyed();
    } catch (...) {
        stop_in_callback("handling a destroyed window failed");
    }
}

void GtkShellWindow::on_destroyed()
{
    // The table's reference goes away below; this one keeps the handle alive until we are done.
    auto self = shared_from_this();
    if (m_view)
        g_signal_handlers_disconnect_by_data(m_view, this);
    if (m_window)
        g_signal_handlers_disconnect_by_data(m_window, this);
    m_window = nullptr;
    m_view = nullptr;
    // Told last, after both pointers are null, so anything the app does with this handle sees a
    // gone window.
    if (auto app = m_app.lock())
        app->window_destroyed(*this);
}

gboolean GtkShellWindow::on_configure_event(GtkWidget*, GdkEventConfigure* event, gpointer data)
{
    try {
        auto self = static_cast<GtkShellWindow*>(data)->shared_from_this();
        // The first configure finds no known geometry and emits both events; after 0,0 at 800x600,
        // a move to 10,0 at 800x600 emits only Moved.
        bool moved = !self->m_geometry_known || event->x != self->m_geometry.x || event->y != self->m_geometry.y;
        bool resized = !self->m_geometry_known || event->width != self->m_geometry.width
            || event->height != self->m_geometry.height;
        self->m_geometry = GdkRectangle { event->x, event->y, event->width, event->height };
        self->m_geometry_known = true;
        if (moved)
            self->emit(WindowEventKind::Moved);
        if (resized)
            self->emit(WindowEventKind::Resized);
    } catch (...) {
        stop_in_callback("handling a window move failed");
    }
    // FALSE lets GTK go on handling the configure event.
    return FALSE;
}

gboolean GtkShellWindow::on_focus_in_event(GtkWidget*, GdkEvent*, gpointer data)
{
    try {
        static_cast<GtkShellWindow*>(data)->shared_from_this()->emit(WindowEventKind::Focused);
    } catch (...) {
        stop_in_callback("handling a focus change failed");
    }
    return FALSE;
}

gboolean GtkShellWindow::on_focus_out_event(GtkWidget*, GdkEvent*, gpointer data)
{
    try {
        static_cast<GtkShellWindow*>(data)->shared_from_this()->emit(WindowEventKind::Unfocused);
    } catch (...) {
        stop_in_callback("handling a focus change failed");
    }
    return FALSE;
}

// The page called window.close(): the window goes at once, without a close request.
void GtkShellWindow::on_web_view_close(WebKitWebView*, gpointer data)
{
    try {
        auto* self = static_cast<GtkShellWindow*>(data);
        // Null once the window is destroyed, which makes a repeated page close do nothing.
        if (self->m_window)
            gtk_widget_destroy(GTK_WIDGET(self->m_window));
    } catch (...) {
        stop_in_callback("closing the window for its page failed");
    }
}

Result<WindowHandle> build_window(App& app, WindowSpec spec)
{
    // Only an app made by the shell's run() yields a GtkApp.
    auto* shell_app = gtk_app_of(app);
    if (!shell_app)
        return fail("the application was not made by the shell's run()");
    if (!on_main_thread())
        return fail("windows can only be built on the main thread");
    if (spec.label.empty())
        return fail("a window needs a label");
    // Labels are unique per app; all these checks come before any widget exists, so a failure
    // leaves nothing behind.
    if (shell_app->get_window(spec.label))
        return fail("a window labelled \"" + spec.label + "\" already exists");
    auto address = resolve_start_address(spec.url);
    if (!address)
        return tl::unexpected(address.error());

    auto web_context = shell_app->web_context(spec.data_directory);
    if (!web_context)
        return tl::unexpected(web_context.error());

    auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
    webkit_settings_set_user_agent(settings.get(), spec.user_agent.c_str());
    // The accelerated renderer costs a large share of the web process's memory and draws these
    // pages no differently.
    webkit_settings_set_hardware_acceleration_policy(settings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    auto content_manager = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The view starts floating; the window's container takes that reference below.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", *web_context, "settings",
        settings.get(), "user-content-manager", content_manager.get(), nullptr));
    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));

    // The handle exists before the bridge is installed, because the bridge target carries it.
    auto handle = std::make_shared<GtkShellWindow>(
        spec.label, std::static_pointer_cast<GtkApp>(shell_app->shared_from_this()), window, view);

    // The bridge's scripts go in first, so the page-side API exists before any other script runs.
    const auto& config = shell_app->context().config;
    install_bridge(content_manager.get(), view,
        BridgeTarget { spec.label, handle, std::static_pointer_cast<App>(shell_app->shared_from_this()),
            remote_origins_for_window(config, spec.label), config.allowlist, shell_app->command_handler() });

    std::vector<std::string> trusted_origins;
    for (const auto& origin : remote_origins_for_window(config, spec.label))
        trusted_origins.push_back(origin.origin);
    // Downloads in this view are judged against this window's configured remote origins.
    watch_download_sources(view, std::move(trusted_origins));

    // Scripts run at the start of every top-level document, in the order they were added.
    for (const auto& source : spec.init_scripts)
        add_script(content_manager.get(), source, nullptr);

    gtk_window_set_title(window, spec.title.c_str());
    gtk_window_set_resizable(window, spec.resizable);
    gtk_window_set_keep_above(window, spec.always_on_top);
    // For a window the user may resize, the default size is its content's first size; a fixed
    // window takes its size from what its content asks for, so the view asks for exactly that.
    int width = window_size_pixels(spec.width);
    int height = window_size_pixels(spec.height);
    gtk_window_set_default_size(window, width, height);
    if (!spec.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(view), width, height);
    set_window_icon(window, shell_app->context().default_window_icon);
    if (spec.fullscreen)
        gtk_window_fullscreen(window);
    // The container takes the view's floating reference, so the view lives as long as the window.
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show(GTK_WIDGET(view));

    // The app's table now holds the reference that keeps the handle alive until the window is
    // destroyed.
    shell_app->add_window(handle);
    handle->connect_signals();

    for (const auto& extension : shell_app->extensions())
        extension->on_window_created(app, *handle);

    // Loading starts only after the extensions' hooks have run, so they see the window before its
    // first page; a hidden window still loads.
    webkit_web_view_load_uri(view, address->c_str());
    if (spec.visible)
        gtk_widget_show(GTK_WIDGET(window));
    return handle;
}

}
