// A small program on the shell alone, for end-to-end tests of the command bridge: it runs the
// shell with one window `vexa` on the given address, grants command access to one loopback origin
// and answers the page's program commands itself, printing one line per call it receives.
//
//   bridge_probe --url U --domain HOST:PORT
//
// The origin http://HOST:PORT may call; it may also call the extensions "sign-in" (registered) and
// "missing" (not registered). Program commands:
//   echo     resolves with the arguments as they arrived
//   fail     rejects with the arguments as they arrived
//   later    resolves with the arguments from a worker thread, a moment later
//   drop     drops the call unanswered, on a worker thread
//   size     resolves with the length of the arguments text and its FNV-1a hash, for large calls
// Any other name is rejected "unknown test command NAME". Each call prints "call NAME ARGS", or
// "call NAME bytes=N" for arguments longer than 4096 bytes.

#include "shell/app.hpp"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

using namespace moxvale;
using namespace moxvale::shell;

namespace {

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

[[noreturn]] void usage(const std::string& problem)
{
    std::fprintf(stderr, "bridge_probe: %s\n", problem.c_str());
    std::exit(2);
}

// 32-bit FNV-1a, which a page can compute as well.
std::uint32_t fnv1a(std::string_view text)
{
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

void answer_call(CommandCall call)
{
    if (call.arguments_json.size() > 4096)
        say("call " + call.name + " bytes=" + std::to_string(call.arguments_json.size()));
    else
        say("call " + call.name + " " + call.arguments_json);

    if (call.name == "echo") {
        call.responder.resolve_json(call.arguments_json);
    } else if (call.name == "fail") {
        call.responder.reject_json(call.arguments_json);
    } else if (call.name == "later") {
        std::thread([call = std::move(call)]() mutable {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            call.responder.resolve_json(call.arguments_json);
        }).detach();
    } else if (call.name == "drop") {
        // The last reference to the call's answer channel goes on a worker thread.
        std::thread([call = std::move(call)]() mutable { CommandCall dropped = std::move(call); }).detach();
    } else if (call.name == "size") {
        call.responder.resolve_json("{\"bytes\":" + std::to_string(call.arguments_json.size())
            + ",\"fnv\":" + std::to_string(fnv1a(call.arguments_json)) + "}");
    } else {
        call.responder.reject("unknown test command " + call.name);
    }
}

}

int main(int argc, char** argv)
{
    WindowSpec spec;
    spec.label = "vexa";
    spec.width = 900;
    spec.height = 600;
    std::string domain;
    for (int i = 1; i < argc; ++i) {
        std::string_view option = argv[i];
        if (i + 1 >= argc)
            usage(std::string(option) + " needs a value");
        if (option == "--url")
            spec.url = argv[++i];
        else if (option == "--domain")
            domain = argv[++i];
        else
            usage("unknown option " + std::string(option));
    }
    if (spec.url.empty() || domain.empty())
        usage("--url and --domain are required");

    Context context;
    context.config.bundle_identifier = "test.moxvale.bridge";
    context.config.product_name = "BridgeProbe";
    context.config.remote_domain_access
        = { RemoteDomainAccess { domain, "http", { "vexa" }, true, { "sign-in", "missing" } } };
    context.config.allowlist = PageApiAllowlist { true, true, true, true };
    context.package.name = "BridgeProbe";
    context.default_window_icon = Icon { std::vector<std::uint8_t>(16 * 16 * 4, 0x80), 16, 16 };

    AppBuilder builder;
    builder.extensions.push_back(sign_in_redirect_extension());
    builder.command_handler = answer_call;
    builder.setup = [spec](App& app) -> Result<> {
        auto window = build_window(app, spec);
        if (!window)
            return fail("Failed to build window: " + window.error().message);
        say("built " + (*window)->label());
        return {};
    };

    auto ran = run(std::move(builder), std::move(context));
    std::fprintf(stderr, "run failed: %s\n", ran.error().message.c_str());
    return 101;
}
