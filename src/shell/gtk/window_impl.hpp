#pragma once

#include "shell/window.hpp"

#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <webkit2/webkit2.h>

namespace moxvale::shell {

class GtkApp;

// A shell window: a GtkWindow holding one WebKitWebView. The GTK objects are owned by GTK (the
// window by the toolkit's list of top-levels, the view by the window); this handle only points at
// them and forgets them when the window is destroyed, after which every operation fails.
class GtkShellWindow final : public Window, public std::enable_shared_from_this<GtkShellWindow> {
public:
    GtkShellWindow(std::string label, std::weak_ptr<GtkApp> app, GtkWindow* window, WebKitWebView* view);
    ~GtkShellWindow() override;

    const std::string& label() const override { return m_label; }
    std::shared_ptr<App> app() const override;

    Result<> show() override;
    Result<> hide() override;
    Result<> minimize() override;
    Result<> set_focus() override;
    Result<bool> is_visible() override;
    Result<bool> is_fullscreen() override;
    Result<> set_fullscreen(bool on) override;
    Result<> start_dragging() override;
    Result<> close() override;
    Result<> eval(std::string script) override;
    Result<> download_address(AddressDownload download) override;

    // The GTK objects, or null once the window is destroyed. Main thread only.
    GtkWindow* gtk_window() const { return m_window; }
    WebKitWebView* web_view() const { return m_view; }

    // Connects the window's and the view's signals to this handle. Main thread, once, by the builder.
    void connect_signals();
    // Destroys the window without any event reaching the extensions or the hooks, for the end of
    // the process. Main thread only.
    void discard();

private:
    Result<GtkWindow*> live_window(const char* operation) const;
    void emit(WindowEventKind kind);
    void on_destroyed();

    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_configure_event(GtkWidget*, GdkEventConfigure*, gpointer self);
    static gboolean on_focus_in_event(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out_event(GtkWidget*, GdkEvent*, gpointer self);
    static void on_web_view_close(WebKitWebView*, gpointer self);

    std::string m_label;
    std::weak_ptr<GtkApp> m_app;
    GtkWindow* m_window;
    WebKitWebView* m_view;
    // The last geometry reported by the window system, to tell moves from resizes.
    GdkRectangle m_geometry { -1, -1, -1, -1 };
    bool m_geometry_known { false };
};

}
