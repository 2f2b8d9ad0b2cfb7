#include "shell/app.hpp"

#include "base/failure_policy.hpp"
#include "shell/child_processes.hpp"
#include "shell/gtk/app_impl.hpp"
#include "shell/gtk/main_loop.hpp"
#include "shell/gtk/tray_icon.hpp"
#include "shell/gtk/web_context.hpp"
#include "shell/gtk/window_impl.hpp"

#include <filesystem>
#include <functional>
#include <gtk/gtk.h>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace moxvale::shell {

GtkApp::GtkApp(Context context, std::vector<Extension> extensions, CommandHandler command_handler,
    std::vector<WindowEventHook> window_event_hooks, WebDownloads web_downloads)
    : m_context(std::move(context))
    , m_command_handler(std::move(command_handler))
    , m_window_event_hooks(std::move(window_event_hooks))
    , m_web_downloads(std::make_shared<const WebDownloads>(std::move(web_downloads)))
{
    for (auto& extension : extensions) {
        if (extension.impl)
            m_extensions.push_back(std::move(extension.impl));
    }
}

GtkApp::~GtkApp() = default;

WindowHandle GtkApp::get_window(std::string_view label)
{
    std::lock_guard lock(m_windows_lock);
    auto found = m_windows.find(label);
    if (found == m_windows.end())
        return nullptr;
    return found->second;
}

std::vector<std::shared_ptr<GtkShellWindow>> GtkApp::windows()
{
    std::lock_guard lock(m_windows_lock);
    std::vector<std::shared_ptr<GtkShellWindow>> list;
    for (const auto& [label, window] : m_windows)
        list.push_back(window);
    return list;
}

Result<> GtkApp::save_window_states()
{
    for (const auto& extension : m_extensions) {
        if (auto saved = extension->save_window_states(*this))
            return *saved;
    }
    return {};
}

void GtkApp::exit_now(int code)
{
    // Waiting for the web processes is a courtesy to their last writes: whatever goes wrong in it
    // leaves the exit code as it is, and nothing may unwind out of a callback from C or out of the
    // end sequence.
    if (on_main_thread()) {
        try {
            finish_web_processes();
        } catch (...) {
            drop_failure();
        }
    }
    end_process(code);
}

void GtkApp::finish_web_processes()
{
    // Local storage and cookies reach the disk from the network process some time after the page
    // wrote them. Ending the process while it still runs loses the last writes; dropping the web
    // contexts makes WebKit shut its processes down in order, and they write everything first.
    for (const auto& window : windows())
        window->discard();
    m_web_contexts.clear();
    auto deadline = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
    while (count_running_children("/proc", ::getpid(), "WebKit") > 0 && g_get_monotonic_time() < deadline) {
        while (g_main_context_iteration(nullptr, FALSE)) { }
        g_usleep(2000);
    }
}

Result<WebKitWebContext*> GtkApp::web_context(const std::filesystem::path& data_directory)
{
    auto found = m_web_contexts.find(data_directory);
    if (found != m_web_contexts.end())
        return found->second.get();
    auto assets = std::make_shared<const AssetTable>(m_context.assets);
    auto context = make_web_context(data_directory, std::move(assets), m_web_downloads);
    if (!context)
        return tl::unexpected(context.error());
    auto* raw = context->get();
    m_web_contexts.emplace(data_directory, std::move(*context));
    return raw;
}

bool GtkApp::add_window(std::shared_ptr<GtkShellWindow> window)
{
    std::lock_guard lock(m_windows_lock);
    auto label = window->label();
    return m_windows.emplace(std::move(label), std::move(window)).second;
}

void GtkApp::dispatch_window_event(GtkShellWindow& window, WindowEvent& event)
{
    for (const auto& extension : m_extensions)
        extension->on_window_event(*this, window, event);
    for (const auto& hook : m_window_event_hooks) {
        if (hook)
            hook(window, event);
    }
}

void GtkApp::window_destroyed(GtkShellWindow& window)
{
    bool last = false;
    {
        std::lock_guard lock(m_windows_lock);
        auto found = m_windows.find(window.label());
        if (found != m_windows.end() && found->second.get() == &window)
            m_windows.erase(found);
        last = m_windows.empty();
    }
    WindowEvent event;
    event.kind = WindowEventKind::Destroyed;
    dispatch_window_event(window, event);
    // The tray does not keep the program running: with no window left the loop ends.
    if (last) {
        if (m_loop_running)
            gtk_main_quit();
        else
            m_quit_before_loop = true;
    }
}

void GtkApp::run_loop()
{
    if (m_quit_before_loop)
        return;
    m_loop_running = true;
    gtk_main();
    m_loop_running = false;
}

namespace {

    // The tray's making, waiting for its idle turn of the loop.
    struct PendingTray {
        std::function<void()> make;
        guint source { 0 };

        static gboolean run(gpointer data)
        {
            auto* self = static_cast<PendingTray*>(data);
            self->source = 0;
            try {
                self->make();
            } catch (...) {
                stop_in_callback("showing the tray icon failed");
            }
            return G_SOURCE_REMOVE;
        }

        // A loop that ended before the idle turn shows no tray.
        void cancel()
        {
            if (source)
                g_source_remove(std::exchange(source, 0));
        }
    };

}

GtkApp* gtk_app_of(App& app) { return dynamic_cast<GtkApp*>(&app); }

bool route_extension_command(App& app, CommandCall& call)
{
    auto* shell_app = gtk_app_of(app);
    if (!shell_app)
        return false;
    for (const auto& extension : shell_app->extensions()) {
        if (extension->handle_command(app, call))
            return true;
    }
    return false;
}

Result<> run(AppBuilder builder, Context context)
{
    claim_main_thread();
    if (!gtk_init_check(nullptr, nullptr))
        return fail("cannot open the display: GTK could not be initialised");

    auto app = std::make_shared<GtkApp>(std::move(context), std::move(builder.extensions),
        std::move(builder.command_handler), std::move(builder.window_event_hooks), std::move(builder.web_downloads));

    for (const auto& extension : app->extensions())
        extension->on_start(*app);

    if (builder.setup) {
        auto done = builder.setup(*app);
        if (!done)
            return tl::unexpected(done.error());
    }

    // The tray icon is made by the loop's first idle turn rather than before the loop: the web
    // view's processes, started by the setup hook, are answered first, and the icon still follows
    // the window. Both live on this frame until the process ends.
    std::unique_ptr<TrayIcon> tray_icon;
    PendingTray pending_tray;
    if (builder.tray) {
        pending_tray.make
            = [&tray_icon, &app, tray = std::move(*builder.tray), on_tray_event = std::move(builder.on_tray_event)]() {
                  tray_icon = create_tray_icon(tray, app->context().tray_icon,
                      [weak_app = std::weak_ptr<GtkApp>(app), on_tray_event](const TrayEvent& event) {
                          if (auto app = weak_app.lock(); app && on_tray_event)
                              on_tray_event(*app, event);
                      });
              };
        pending_tray.source = g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, &PendingTray::run, &pending_tray, nullptr);
    }

    app->run_loop();

    // The end sequence: the loop has ended because the last window is gone.
    pending_tray.cancel();
    app->stop_taking_requests();
    for (const auto& extension : app->extensions())
        extension->on_exit(*app);
    tray_icon.reset();
    app->exit_now(0);
}

}
