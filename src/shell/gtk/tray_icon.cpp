#include "shell/gtk/tray_icon.hpp"

#include "base/failure_policy.hpp"
#include "base/leftovers.hpp"
#include "base/private_folder.hpp"
#include "shell/gtk/gobject.hpp"

#include <cstdio>
#include <filesystem>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <string>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace moxvale::shell {

namespace {

    // The indicator library takes an icon only as a file name, so the compiled-in image is written as
    // a PNG to the per-user runtime folder. Each file is named after its process, tray-<pid>-<n>.png,
    // so that a start-up can remove what earlier runs left behind without taking the icon of a copy
    // that still runs.
    std::filesystem::path icon_folder() { return std::filesystem::path(g_get_user_runtime_dir()) / "moxvale"; }

    constexpr std::string_view icon_file_prefix = "tray-";

    // Writes the icon and returns its path, or an empty path when it cannot be written.
    std::filesystem::path write_icon_file(const Icon& icon)
    {
        static bool cleaned = false;
        static unsigned next_number = 0;

        auto folder = icon_folder();
        if (!make_private_folder(folder, ExistingFolder::MustBeOwn))
            return {};
        if (!cleaned) {
            remove_leftovers_of_ended_processes(folder, icon_file_prefix);
            cleaned = true;
        }
        if (!is_complete_icon(icon))
            return {};

        // A new name for every icon: a tray host may keep showing what it loaded under an old one.
        auto path = folder
            / (std::string(icon_file_prefix) + std::to_string(getpid()) + "-" + std::to_string(next_number++) + ".png");
        // The pixbuf borrows the pixels only for the save below.
        auto pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
            icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4, nullptr, nullptr));
        GError* raw_error = nullptr;
        if (!gdk_pixbuf_save(pixbuf.get(), path.c_str(), "png", &raw_error, nullptr)) {
            GErrorPtr error(raw_error);
            std::fprintf(stderr, "Cannot write the tray icon %s: %s\n", path.c_str(), error->message);
            return {};
        }
        return path;
    }

    // The indicator's id also names its D-Bus object, which allows only letters, digits and "_".
    std::string indicator_id(const std::string& tray_id)
    {
        const char* program = g_get_prgname();
        std::string id = std::string(program && *program ? program : "moxvale") + "_" + tray_id;
        for (char& c : id) {
            bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
            if (!allowed)
                c = '_';
        }
        return id;
    }

    constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
    constexpr const char* watcher_path = "/StatusNotifierWatcher";

    // Where the indicator library exports its item: its fixed prefix and the id, which holds only
    // letters, digits and "_" already.
    std::string item_path(const std::string& indicator_id) { return "/org/ayatana/NotificationItem/" + indicator_id; }

    bool indicator_connected(AppIndicator* indicator)
    {
        gboolean connected = FALSE;
        g_object_get(indicator, "connected", &connected, nullptr);
        return connected;
    }

}

struct TrayIcon::Impl {
    struct Item {
        Impl* owner;
        std::string id;
    };

    std::function<void(const TrayEvent&)> on_event;
    std::string tray_id;
    // The signal handlers point into these; they outlive the menu (see the destructor).
    std::vector<std::unique_ptr<Item>> items;
    GObjectPtr<GtkWidget> menu;
    GObjectPtr<AppIndicator> indicator;
    std::filesystem::path icon_file;

    // The indicator library looks for the tray host and fetches the session bus as two separate
    // steps. When the host is found first, which a loaded machine does now and then, the library
    // never registers its item and the icon stays missing for the whole run. So the item is also
    // registered from here, with every host that appears, once the library has put it on the bus,
    // unless the library has registered it by then. Both register from the same connection, and a
    // host ignores a second registration of the same item.
    GObjectPtr<GDBusConnection> bus;
    std::string path;
    guint host_watch { 0 };
    std::string host;
    std::string registered_with;
    guint export_retry { 0 };
    GObjectPtr<GCancellable> pending { GObjectPtr<GCancellable>::adopt(g_cancellable_new()) };

    void watch_for_hosts(const std::string& indicator_id)
    {
        GError* raw_error = nullptr;
        bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error));
        if (!bus) {
            // Without a session bus the library shows an X11 tray icon instead.
            GErrorPtr error(raw_error);
            return;
        }
        path = item_path(indicator_id);
        host_watch = g_bus_watch_name_on_connection(
            bus.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE, on_host_appeared, on_host_vanished, this, nullptr);
    }

    void stop_watching_hosts()
    {
        g_cancellable_cancel(pending.get());
        if (export_retry)
            g_source_remove(std::exchange(export_retry, 0));
        if (host_watch)
            g_bus_unwatch_name(std::exchange(host_watch, 0));
    }

    static void on_host_appeared(GDBusConnection*, const char*, const char* owner, gpointer data)
    {
        try {
            auto* self = static_cast<Impl*>(data);
            self->host = owner;
            self->register_when_exported();
        } catch (...) {
            stop_in_callback("registering the tray item failed");
        }
    }

    static void on_host_vanished(GDBusConnection*, const char*, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        self->host.clear();
        self->registered_with.clear();
    }

    // Asks the item itself whether the library has put it on the bus yet; it does so as soon as it
    // has its own connection, which may come after the host was found.
    void register_when_exported()
    {
        if (host.empty() || registered_with == host || export_retry || indicator_connected(indicator.get()))
            return;
        g_dbus_connection_call(bus.get(), g_dbus_connection_get_unique_name(bus.get()), path.c_str(),
            "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Id"),
            nullptr, G_DBUS_CALL_FLAGS_NONE, -1, pending.get(), on_export_checked, this);
    }

    static void on_export_checked(GObject* source, GAsyncResult* result, gpointer data)
    {
        GError* raw_error = nullptr;
        GVariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error));
        GErrorPtr error(raw_error);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED))
            return;
        auto* self = static_cast<Impl*>(data);
        if (error) {
            // Not on the bus yet: ask again shortly.
            self->export_retry = g_timeout_add(100, on_export_retry, self);
            return;
        }
        if (self->host.empty() || self->registered_with == self->host || indicator_connected(self->indicator.get()))
            return;
        try {
            self->registered_with = self->host;
            g_dbus_connection_call(self->bus.get(), self->host.c_str(), watcher_path, watcher_name,
                "RegisterStatusNotifierItem", g_variant_new("(s)", self->path.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE,
                -1, self->pending.get(), nullptr, nullptr);
        } catch (...) {
            stop_in_callback("registering the tray item failed");
        }
    }

    static gboolean on_export_retry(gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        self->export_retry = 0;
        self->register_when_exported();
        return G_SOURCE_REMOVE;
    }

    ~Impl()
    {
        stop_watching_hosts();
        // The indicator goes first: it unregisters from the tray host and drops its hold on the menu.
        if (indicator) {
            app_indicator_set_status(indicator.get(), APP_INDICATOR_STATUS_PASSIVE);
            indicator = {};
        }
        if (menu) {
            gtk_widget_destroy(menu.get());
            menu = {};
        }
        if (!icon_file.empty()) {
            std::error_code ignored;
            std::filesystem::remove(icon_file, ignored);
        }
    }

    static void on_item_activated(GtkMenuItem*, gpointer data)
    {
        auto* item = static_cast<Item*>(data);
        // Nothing may unwind into GTK: a handler that throws ends the program the way any failure
        // on the event loop does.
        try {
            item->owner->on_event(TrayEvent { TrayEventKind::MenuItemClick, item->owner->tray_id, item->id });
        } catch (...) {
            stop_in_callback("the tray handler failed");
        }
    }
};

TrayIcon::TrayIcon(std::unique_ptr<Impl> impl)
    : m_impl(std::move(impl))
{
}

TrayIcon::~TrayIcon() = default;

std::unique_ptr<TrayIcon> create_tray_icon(
    const Tray& tray, const Icon& icon, std::function<void(const TrayEvent&)> on_event)
{
    auto impl = std::make_unique<TrayIcon::Impl>();
    impl->on_event = std::move(on_event);
    impl->tray_id = tray.id;

    // Sunk, so that the menu is ours alone until the indicator takes its own reference.
    impl->menu = GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
    auto* menu_shell = GTK_MENU_SHELL(impl->menu.get());
    for (const auto& entry : tray.menu.items) {
        // A checked item needs the check-item type to show its mark; the others stay plain items, so
        // the exported menu offers no toggle. Accelerators are not shown: a tray menu exported over
        // D-Bus is opened by the tray host, not from this program's keyboard focus.
        GtkWidget* widget = nullptr;
        if (entry.selected) {
            widget = gtk_check_menu_item_new_with_label(entry.title.c_str());
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), TRUE);
        } else {
            widget = gtk_menu_item_new_with_label(entry.title.c_str());
        }
        gtk_widget_set_sensitive(widget, entry.enabled);
        auto& item = impl->items.emplace_back(std::make_unique<TrayIcon::Impl::Item>(impl.get(), entry.id));
        g_signal_connect(widget, "activate", G_CALLBACK(TrayIcon::Impl::on_item_activated), item.get());
        gtk_menu_shell_append(menu_shell, widget);
    }
    // Items that were never shown are exported as invisible.
    gtk_widget_show_all(impl->menu.get());

    impl->icon_file = write_icon_file(icon);
    auto id = indicator_id(tray.id);
    if (impl->icon_file.empty()) {
        // Without the compiled-in image the menu still works, under a stock icon of the theme.
        impl->indicator = GObjectPtr<AppIndicator>::adopt(
            app_indicator_new(id.c_str(), "application-x-executable", APP_INDICATOR_CATEGORY_APPLICATION_STATUS));
    } else {
        impl->indicator
            = GObjectPtr<AppIndicator>::adopt(app_indicator_new_with_path(id.c_str(), impl->icon_file.stem().c_str(),
                APP_INDICATOR_CATEGORY_APPLICATION_STATUS, impl->icon_file.parent_path().c_str()));
    }
    // Where no tray host is on the session bus, the indicator falls back to an X11 tray icon by
    // itself.
    app_indicator_set_menu(impl->indicator.get(), GTK_MENU(impl->menu.get()));
    app_indicator_set_status(impl->indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
    impl->watch_for_hosts(id);
    return std::make_unique<TrayIcon>(std::move(impl));
}

}
