// The web process's document.domain guard: a WebKit web-process extension that the shell's web
// contexts load. WebKit emits window-object-cleared for a frame as the window object of a script
// world is made, synchronously, before any script can touch it: for every frame, of any origin, and
// also for the empty document a frame holds before its first load, which no user script reaches. The
// guard then runs domain-guard.js in that realm, so no realm of any frame keeps the real setter of
// document.domain.

#include "base/failure_policy.hpp"
#include "shell/gtk/gobject.hpp"

#include <cstdio>
#include <embedded/shell/gtk/domain_guard_script.hpp>
#include <webkit2/webkit-web-extension.h>

namespace {

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer)
{
    try {
        auto context
            = moxvale::shell::GObjectPtr<JSCContext>::adopt(webkit_frame_get_js_context_for_script_world(frame, world));
        if (!context)
            return;
        const auto& source = moxvale::embedded::domain_guard_script;
        auto result = moxvale::shell::GObjectPtr<JSCValue>::adopt(jsc_context_evaluate_with_source_uri(
            context.get(), source.data(), static_cast<gssize>(source.size()), "moxvale/domain-guard.js", 1));
        if (JSCException* exception = jsc_context_get_exception(context.get())) {
            std::fprintf(stderr, "the document.domain guard failed: %s\n", jsc_exception_get_message(exception));
            jsc_context_clear_exception(context.get());
        }
    } catch (...) {
        moxvale::report_failure("the document.domain guard failed");
    }
}

}

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*)
{
    // Only the page's own world: the host's private worlds run no script of the page, and a frame's
    // scripts reach no realm of another world.
    g_signal_connect(
        webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared), nullptr);
}
