/*
 * Runs the page's "shell:..." calls. The name and JSON arguments are read and checked against the
 * allow-list into one request variant. Each kind goes to the matching Window call or to the
 * desktop's URI launcher and ends by resolving or rejecting the responder.
 */
#include "shell/gtk/page_api.hpp"

#include "base/failure_policy.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/open_policy.hpp"
#include "shell/remote_access.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <memory>
#include <string>
#include <variant>

namespace moxvale::shell {

namespace {

    template <typename... Ts> struct Overloaded : Ts... {
        using Ts::operator()...;
    };
    template <typename... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

    // A Result with no value answers the page with JSON null; a failure rejects with its message.
    void answer(const Result<>& result, Responder& responder)
    {
        if (result)
            responder.resolve_json("null");
        else
            responder.reject(result.error().message);
    }

    void on_browser_launched(GObject*, GAsyncResult* result, gpointer data)
    {
        // Takes back ownership of the Responder that open_in_browser put on the heap, so it is
        // freed whether the launch succeeded, failed or answering threw.
        std::unique_ptr<Responder> responder(static_cast<Responder*>(data));
        try {
            GError* error = nullptr;
            if (g_app_info_launch_default_for_uri_finish(result, &error)) {
                responder->resolve_json("null");
                return;
            }
            // On failure the GError is owned here and freed on return; its message follows a fixed
            // prefix in the rejection.
            GErrorPtr owned(error);
            responder->reject(std::string("failed to open the address: ") + owned->message);
        } catch (...) {
            stop_in_callback("answering an open-in-browser call failed");
        }
    }

    // Hands the address to the desktop's default handler for its scheme, without waiting for it on the
    // event loop.
    void open_in_browser(const std::string& address, Responder responder)
    {
        if (auto allowed = check_open_address(address); !allowed) {
            responder.reject(allowed.error().message);
            return;
        }
        // Without a default display the launch context stays empty and a null context is passed to
        // the launch.
        GObjectPtr<GdkAppLaunchContext> launch_context;
        if (auto* display = gdk_display_get_default())
            launch_context = GObjectPtr<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(display));
        g_app_info_launch_default_for_uri_async(address.c_str(), G_APP_LAUNCH_CONTEXT(launch_context.get()), nullptr,
            on_browser_launched, new Responder(std::move(responder)));
    }

}

void run_page_interface(std::string_view name, std::string_view arguments_json, const PageApiAllowlist& allowlist,
    Window& window, Responder responder)
{
    auto request = read_page_interface_call(name, arguments_json, allowlist);
    if (!request) {
        responder.reject(request.error().message);
        return;
    }
    // Only the OpenAddress branch moves the responder away, since its answer comes later from the
    // launch callback; the other branches answer at once through the reference.
    std::visit(Overloaded {
                   [&](const StartDragging&) { answer(window.start_dragging(), responder); },
                   [&](const IsFullscreen&) {
                       auto fullscreen = window.is_fullscreen();
                       if (fullscreen)
                           responder.resolve_json(*fullscreen ? "true" : "false");
                       else
                           responder.reject(fullscreen.error().message);
                   },
                   [&](const SetFullscreen& set) { answer(window.set_fullscreen(set.on), responder); },
                   [&](const OpenAddress& open) { open_in_browser(open.address, std::move(responder)); },
               },
        *request);
}

}
