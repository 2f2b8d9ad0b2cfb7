/*
 * Runs a loopback sign-in listener for a page and passes the redirect it catches back to that
 * page. A start command opens a listener on the main thread, files it in a port-keyed table and
 * answers with the port. When the redirect comes, the listener's callback removes the entry and
 * sends the address to the window, but only if the window's committed origin is allowed. A cancel
 * command reads its port off the main thread and then stops that listener on the main thread. On
 * exit, every listener still waiting is stopped.
 */
#include "shell/app.hpp"

#include "shell/command_texts.hpp"
#include "shell/gtk/app_impl.hpp"
#include "shell/gtk/committed_origin.hpp"
#include "shell/gtk/extension_impl.hpp"
#include "shell/gtk/main_loop.hpp"
#include "shell/gtk/sign_in_listener.hpp"
#include "shell/gtk/window_impl.hpp"
#include "shell/remote_access.hpp"
#include "shell/sign_in_redirect.hpp"
#include "json/parse.hpp"

#include <algorithm>
#include <embedded/shell/gtk/sign_in_redirect_script.hpp>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace moxvale::shell {

namespace {

    constexpr std::string_view start_command = "plugin:sign-in|start";
    constexpr std::string_view cancel_command = "plugin:sign-in|cancel";

    // How long one connection may take to send its request, from its first moment.
    constexpr std::chrono::milliseconds request_deadline { 10'000 };

    // The waiting listeners by port. Main thread only.
    struct Listeners {
        // Each entry is the table's reference to its listener; erasing it on redirect or cancel
        // releases that reference.
        std::map<std::uint16_t, std::shared_ptr<SignInListener>> by_port;
    };

    // Hands the redirect to the window's page when its committed document is of an origin that may use
    // the sign-in commands; for any other document the redirect, and the code it carries, is dropped.
    void deliver_redirect(
        const std::weak_ptr<Window>& target, const std::vector<std::string>& origins, const std::string& address)
    {
        // The redirect is dropped if the window is gone, is not a GTK shell window, or has no web
        // view.
        auto window = std::dynamic_pointer_cast<GtkShellWindow>(target.lock());
        if (!window || !window->web_view())
            return;
        auto origin = committed_origin(window->web_view());
        if (std::find(origins.begin(), origins.end(), origin) == origins.end())
            return;
        (void)window->eval(redirect_delivery_script(embedded::sign_in_redirect_script, origins, address));
    }

    void start_listener(App& app, const std::shared_ptr<Listeners>& listeners, CommandCall call)
    {
        std::vector<std::string> origins;
        // Without a shell app or a window, origins stays empty, so any redirect for this listener
        // is later dropped at the origin check.
        if (auto* shell_app = gtk_app_of(app); shell_app && call.window)
            origins = sign_in_origins(remote_origins_for_window(shell_app->context().config, call.window->label()));
        // Shared because the callback is built before the port is known; it is filled in below, on
        // the same main thread that later runs the callback.
        auto port = std::make_shared<std::uint16_t>(0);
        std::weak_ptr<Listeners> weak_listeners = listeners;
        std::weak_ptr<Window> window = call.window;
        auto started = SignInListener::start(
            [weak_listeners, port, window, origins = std::move(origins)](std::string address) {
                // The lock fails once the extension's table is gone; the redirect is still
                // delivered.
                if (auto table = weak_listeners.lock())
                    table->by_port.erase(*port);
                deliver_redirect(window, origins, address);
            },
            request_deadline);
        if (!started) {
            call.responder.reject(started.error().message);
            return;
        }
        *port = (*started)->port();
        listeners->by_port[*port] = std::move(*started);
        // Resolves with the port as a bare JSON number, for example 43125 becomes "43125".
        call.responder.resolve_json(std::to_string(*port));
    }

    void stop_listener(Listeners& listeners, std::uint16_t port)
    {
        auto found = listeners.by_port.find(port);
        if (found == listeners.by_port.end())
            return;
        // Moved out before erasing, so the listener stays alive through stop() even though its
        // entry is already gone.
        auto listener = std::move(found->second);
        listeners.by_port.erase(found);
        listener->stop();
    }

    // Reads the arguments on a thread of its own, since the page decides how long they are, and stops
    // the listener on the main thread, where it is served.
    void cancel_listener(std::weak_ptr<Listeners> listeners, CommandCall call)
    {
        auto arguments = json::parse(call.arguments_json);
        const json::Value* port = arguments ? arguments->find("port") : nullptr;
        // The bound makes the uint16 cast below exact; 70000, a negative number or a missing field
        // is rejected.
        if (!port || port->kind() != json::Value::Kind::Unsigned || port->as_unsigned() > 65535) {
            call.responder.reject(invalid_args_text("cancel", "port", "expected a port number"));
            return;
        }
        auto number = static_cast<std::uint16_t>(port->as_unsigned());
        post_to_main([listeners, number, responder = call.responder]() mutable {
            if (auto table = listeners.lock())
                stop_listener(*table, number);
            // Resolves even when no listener had that port, so cancelling twice is harmless.
            responder.resolve_json("null");
        });
    }

    class SignInRedirectExtension final : public Extension::Impl {
    public:
        void on_window_created(App&, GtkShellWindow& window) override { track_committed_origin(window.web_view()); }

        bool handle_command(App& app, CommandCall& call) override
        {
            if (call.name == start_command) {
                // Called directly on the main thread; from any other thread the call is posted
                // there.
                if (on_main_thread()) {
                    start_listener(app, m_listeners, std::move(call));
                    return true;
                }
                post_to_main([app = app.handle(), listeners = m_listeners, call = std::move(call)]() mutable {
                    start_listener(*app, listeners, std::move(call));
                });
                return true;
            }
            if (call.name != cancel_command)
                return false;
            // Copied before the call is moved into the thread, so a thread that cannot be created
            // can still be rejected.
            auto responder = call.responder;
            try {
                std::thread(cancel_listener, std::weak_ptr<Listeners>(m_listeners), std::move(call)).detach();
            } catch (const std::system_error& error) {
                responder.reject(std::string("cannot cancel the sign-in listener: ") + error.what());
            }
            return true;
        }

        void on_exit(App&) override
        {
            // The map is emptied first, so the table stays empty while each listener stops.
            auto waiting = std::move(m_listeners->by_port);
            for (auto& [port, listener] : waiting)
                listener->stop();
        }

    private:
        // Shared so that listener callbacks and cancel threads hold only weak references, which no
        // longer resolve once the extension is destroyed.
        std::shared_ptr<Listeners> m_listeners { std::make_shared<Listeners>() };
    };

}

Extension sign_in_redirect_extension() { return Extension { std::make_shared<SignInRedirectExtension>() }; }

}
