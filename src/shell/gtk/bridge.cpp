#include "shell/gtk/bridge.hpp"

#include "base/failure_policy.hpp"
#include "base/timing_mark.hpp"
#include "shell/command_texts.hpp"
#include "shell/gtk/app_impl.hpp"
#include "shell/gtk/committed_origin.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/gtk/main_loop.hpp"
#include "shell/gtk/page_api.hpp"
#include "shell/gtk/user_script.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

#include <embedded/shell/gtk/bridge_page_script.hpp>
#include <embedded/shell/gtk/bridge_world_script.hpp>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace moxvale::shell {

namespace {

    // The script world of the bridge: its scripts and its message handler are invisible to the page's
    // own scripts and to frames inside the page.
    constexpr const char* bridge_world = "moxvale-bridge";
    constexpr const char* handler_name = "moxvaleBridge";

    struct Bridge {
        explicit Bridge(BridgeTarget target, WebKitWebView* view)
            : target(std::move(target))
        {
            g_weak_ref_init(&this->view, view);
        }
        ~Bridge() { g_weak_ref_clear(&view); }
        Bridge(const Bridge&) = delete;
        Bridge& operator=(const Bridge&) = delete;

        // The origin of the document that the view shows ("null" once the view is gone).
        std::string committed_origin()
        {
            auto alive = GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&view)));
            return alive ? shell::committed_origin(alive.get()) : "null";
        }

        BridgeTarget target;
        GWeakRef view;
    };

    // The reply channel of one call. WebKit's reply object and the script context may only be touched
    // on the main thread, so a release on another thread is posted there.
    struct PendingReply {
        WebKitScriptMessageReply* reply;
        GObjectPtr<JSCContext> context;

        ~PendingReply() { webkit_script_message_reply_unref(reply); }
    };

    void release_on_main(PendingReply* pending)
    {
        if (on_main_thread()) {
            delete pending;
            return;
        }
        post_to_main([pending] { delete pending; });
    }

    // The bridge script of the page's world reads the answer as [success, answer as JSON text] and
    // parses the text there, so nothing of the answer is parsed on the host.
    void send_reply(PendingReply& pending, bool success, const std::string& json)
    {
        auto value = GObjectPtr<JSCValue>::adopt(jsc_value_new_array(
            pending.context.get(), G_TYPE_BOOLEAN, success ? TRUE : FALSE, G_TYPE_STRING, json.c_str(), G_TYPE_NONE));
        webkit_script_message_reply_return_value(pending.reply, value.get());
    }

    Responder make_responder(WebKitScriptMessageReply* reply, JSCValue* message)
    {
        std::shared_ptr<PendingReply> pending(new PendingReply { webkit_script_message_reply_ref(reply),
                                                  GObjectPtr<JSCContext>::ref(jsc_value_get_context(message)) },
            release_on_main);
        return Responder([pending](bool success, std::string json) {
            if (on_main_thread()) {
                send_reply(*pending, success, json);
                return;
            }
            post_to_main([pending, success, json = std::move(json)] { send_reply(*pending, success, json); });
        });
    }

    // A string member of the call message, copied out of the script engine: the one copy of the
    // arguments text that the host makes on the main thread.
    std::optional<std::string> string_member(JSCValue* message, const char* name)
    {
        auto member = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, name));
        if (!member || !jsc_value_is_string(member.get()))
            return std::nullopt;
        GBytesPtr bytes(jsc_value_to_string_as_bytes(member.get()));
        if (!bytes)
            return std::nullopt;
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
        return size ? std::string(data, size) : std::string();
    }

    void route_call(Bridge& bridge, JSCValue* message, Responder responder)
    {
        // Read with its length: a name holding a NUL must not match the command that it starts with.
        auto command = string_member(message, "command");
        if (!command) {
            responder.reject(std::string(malformed_call_text));
            return;
        }
        std::string name = std::move(*command);

        if (auto allowed = authorize_call(bridge.target.allowed_origins, bridge.committed_origin(), name); !allowed) {
            responder.reject(allowed.error().message);
            return;
        }
        auto window = bridge.target.window.lock();
        if (!window) {
            responder.reject(window_gone_text(bridge.target.label));
            return;
        }
        auto arguments = string_member(message, "args");
        if (!arguments) {
            responder.reject(std::string(malformed_call_text));
            return;
        }

        if (name.starts_with(page_interface_prefix)) {
            run_page_interface(name, *arguments, bridge.target.allowlist, *window, std::move(responder));
            return;
        }
        CommandCall call { std::move(name), std::move(*arguments), window, responder };
        if (call.name.starts_with(extension_prefix)) {
            auto app = bridge.target.app.lock();
            if (!app || !route_extension_command(*app, call))
                responder.reject("plugin not found");
            return;
        }
        if (!bridge.target.handler) {
            responder.reject(command_not_found_text(call.name));
            return;
        }
        bridge.target.handler(std::move(call));
    }

    gboolean on_script_message(
        WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data)
    {
        try {
            timing_mark("bridge_call");
            Responder responder = make_responder(reply, message);
            try {
                route_call(*static_cast<Bridge*>(data), message, responder);
            } catch (const std::exception& error) {
                // Answers only when nothing has answered yet.
                responder.reject(std::string("command bridge failure: ") + error.what());
            }
        } catch (...) {
            stop_in_callback("the command bridge failed");
        }
        return TRUE;
    }

    // The bridge script with the origins that may call, written as a JSON array in front of it.
    std::string world_script_source(const std::vector<RemoteOrigin>& origins)
    {
        json::Array list;
        for (const auto& origin : origins)
            list.push_back(json::Value(origin.origin));
        // The refusals that the script gives itself, from the one home of the call refusal texts.
        json::Object texts;
        texts.emplace_back("originDenied", json::Value(std::string(origin_denied_prefix)));
        texts.emplace_back("subFrameDenied", json::Value(std::string(sub_frame_denied_prefix)));
        texts.emplace_back("domainChanged", json::Value(std::string(domain_changed_denied_text)));
        texts.emplace_back("malformedCall", json::Value(std::string(malformed_call_text)));
        std::string source = "const bridgeOrigins = ";
        json::write_compact(source, json::Value(std::move(list)));
        source.append(";\nconst bridgeTexts = ");
        json::write_compact(source, json::Value(std::move(texts)));
        source.append(";\n").append(embedded::bridge_world_script);
        return source;
    }

}

void install_bridge(WebKitUserContentManager* manager, WebKitWebView* view, BridgeTarget target)
{
    // The bridge world's script goes first: its message listener then runs before any listener of
    // the page and keeps the calls (and their argument texts) from them.
    add_script(manager, world_script_source(target.allowed_origins), bridge_world);
    add_script(manager, std::string(embedded::bridge_page_script), nullptr);

    webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler_name, bridge_world);
    track_committed_origin(view);
    auto* bridge = new Bridge(std::move(target), view);
    std::string signal = std::string("script-message-with-reply-received::") + handler_name;
    g_signal_connect_data(
        manager, signal.c_str(), G_CALLBACK(on_script_message), bridge,
        [](gpointer data, GClosure*) { delete static_cast<Bridge*>(data); }, GConnectFlags(0));
}

}
