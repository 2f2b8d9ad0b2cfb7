// A small program on the shell alone, for end-to-end tests of the window layer: it runs the shell
// with one window built from its command line and reports what the shell does on standard output,
// one line per happening, so a test can watch it from outside.
//
//   shell_probe --url U [--label L] [--title T] [--user-agent A] [--width W] [--height H]
//               [--data-dir D] [--bundle-id B] [--script JS]... [--asset PATH=HTML]...
//               [--hidden] [--fixed] [--fullscreen] [--on-top] [--prevent-close] [--sign-in]
//               [--allow-origin HOST:PORT]
//
// --prevent-close makes the window-event hook turn a close request into the window's own close,
// the way the program does. --sign-in starts a sign-in redirect listener for the window once it is
// built and prints its port. --allow-origin lets http://HOST:PORT call page commands, the window
// operations of the page-side API and the sign-in commands in the window. SIGUSR1 saves the window states and ends the
// process at once with exit code 0, the path of the tray's Quit. --failing-callbacks ACCEL adds a
// tray with the item "Fail" and the global shortcut ACCEL, whose handlers both throw; a static
// object's destructor then ends the process with exit code 7, so that a stop that runs static
// destructors shows in the exit code. When the window is destroyed, a thread of the probe asks to
// show it and the answer is printed.

#include "shell/app.hpp"
#include "shell/gtk/app_impl.hpp"
#include "shell/shortcut.hpp"

#include <cstdio>
#include <cstdlib>
#include <glib-unix.h>
#include <optional>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>

using namespace moxvale;
using namespace moxvale::shell;

namespace {

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

const char* event_name(WindowEventKind kind)
{
    switch (kind) {
    case WindowEventKind::CloseRequested:
        return "close-requested";
    case WindowEventKind::Destroyed:
        return "destroyed";
    case WindowEventKind::Moved:
        return "moved";
    case WindowEventKind::Resized:
        return "resized";
    case WindowEventKind::Focused:
        return "focused";
    case WindowEventKind::Unfocused:
        return "unfocused";
    }
    return "unknown";
}

struct EndsTheProcessWhenDestroyed {
    ~EndsTheProcessWhenDestroyed() { ::_exit(7); }
};

[[noreturn]] void usage(const std::string& problem)
{
    std::fprintf(stderr, "shell_probe: %s\n", problem.c_str());
    std::exit(2);
}

}

int main(int argc, char** argv)
{
    WindowSpec spec;
    spec.label = "vexa";
    spec.visible = true;
    std::string bundle_identifier = "test.moxvale.probe";
    bool prevent_close = false;
    bool sign_in = false;
    std::optional<std::string> failing_shortcut;
    Context context;

    for (int i = 1; i < argc; ++i) {
        std::string_view option = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(std::string(option) + " needs a value");
            return argv[++i];
        };
        if (option == "--url")
            spec.url = value();
        else if (option == "--label")
            spec.label = value();
        else if (option == "--title")
            spec.title = value();
        else if (option == "--user-agent")
            spec.user_agent = value();
        else if (option == "--width")
            spec.width = std::stod(value());
        else if (option == "--height")
            spec.height = std::stod(value());
        else if (option == "--data-dir")
            spec.data_directory = value();
        else if (option == "--bundle-id")
            bundle_identifier = value();
        else if (option == "--script")
            spec.init_scripts.push_back(value());
        else if (option == "--asset") {
            auto text = value();
            auto equals = text.find('=');
            if (equals == std::string::npos)
                usage("--asset needs PATH=CONTENT");
            // The table holds views; these texts live until the process ends.
            auto* content = new std::string(text.substr(equals + 1));
            context.assets[text.substr(0, equals)] = Asset { "text/html", *content };
        } else if (option == "--hidden")
            spec.visible = false;
        else if (option == "--fixed")
            spec.resizable = false;
        else if (option == "--fullscreen")
            spec.fullscreen = true;
        else if (option == "--on-top")
            spec.always_on_top = true;
        else if (option == "--prevent-close")
            prevent_close = true;
        else if (option == "--sign-in")
            sign_in = true;
        else if (option == "--failing-callbacks")
            failing_shortcut = value();
        else if (option == "--allow-origin") {
            context.config.remote_domain_access.push_back(
                RemoteDomainAccess { value(), "http", { spec.label }, true, { "sign-in" } });
            context.config.allowlist = PageApiAllowlist { true, true, true, false };
        } else
            usage("unknown option " + std::string(option));
    }

    context.config.bundle_identifier = bundle_identifier;
    context.config.product_name = "Probe";
    context.package.name = "Probe";
    context.default_window_icon = Icon { std::vector<std::uint8_t>(16 * 16 * 4, 0x80), 16, 16 };

    AppBuilder builder;
    builder.extensions.push_back(window_placement_extension(PlacementOptions {}));
    builder.extensions.push_back(sign_in_redirect_extension());
    builder.window_event_hooks.push_back([prevent_close](Window& window, WindowEvent& event) {
        say(std::string("event ") + event_name(event.kind) + " " + window.label());
        if (prevent_close && event.kind == WindowEventKind::CloseRequested) {
            if (auto closed = window.close(); !closed)
                say("close failed: " + closed.error().message);
            event.prevent_default();
        }
        if (event.kind == WindowEventKind::Destroyed) {
            std::string answer;
            std::thread([&window, &answer] {
                auto shown = window.show();
                answer = shown ? "shown" : shown.error().message;
            }).join();
            say("show from another thread: " + answer);
        }
    });
    if (failing_shortcut) {
        static EndsTheProcessWhenDestroyed guard;
        Tray tray;
        tray.id = "probe";
        tray.menu.items.push_back(TrayMenuItem { "fail", "Fail", true, false, std::nullopt });
        builder.tray = tray;
        builder.on_tray_event
            = [](App&, const TrayEvent&) { throw std::runtime_error("the probe's tray item throws"); };
    }
    builder.setup = [spec, sign_in, failing_shortcut](App& app) mutable -> Result<> {
        auto window = build_window(app, spec);
        if (!window)
            return fail("Failed to build window: " + window.error().message);
        auto again = build_window(app, spec);
        say(again ? "second build succeeded" : "second build refused: " + again.error().message);
        say("built " + (*window)->label());
        if (sign_in) {
            CommandCall call;
            call.name = "plugin:sign-in|start";
            call.arguments_json = "{}";
            call.window = *window;
            call.responder = Responder([](bool success, std::string json) {
                say(std::string(success ? "sign-in port " : "sign-in failed ") + json);
            });
            if (!route_extension_command(app, call))
                say("sign-in not routed");
        }
        if (failing_shortcut) {
            auto registered = register_global_shortcut(
                *failing_shortcut, [] { throw std::runtime_error("the probe's shortcut throws"); });
            if (!registered)
                return fail("shortcut: " + registered.error().message);
            say("callbacks ready");
        }
        g_unix_signal_add(
            SIGUSR1,
            [](gpointer data) -> gboolean {
                auto* app = static_cast<App*>(data);
                auto saved = app->save_window_states();
                say(saved ? "saved" : "save failed: " + saved.error().message);
                app->exit_now(0);
                return G_SOURCE_REMOVE;
            },
            &app);
        return {};
    };

    auto ran = run(std::move(builder), std::move(context));
    std::fprintf(stderr, "run failed: %s\n", ran.error().message.c_str());
    return 101;
}
