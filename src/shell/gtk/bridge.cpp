#include "shell/gtk/bridge.hpp"

#include "base/command_texts.hpp"
#include "base/failure_policy.hpp"
#include "base/random_text.hpp"
#include "shell/gtk/app_impl.hpp"
#include "shell/gtk/committed_origin.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/gtk/main_loop.hpp"
#include "shell/gtk/page_api.hpp"
#include "shell/gtk/user_script.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

#include <algorithm>
#include <cstdint>
#include <embedded/shell/gtk/bridge_page_script.hpp>
#include <embedded/shell/gtk/bridge_world_script.hpp>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace moxvale::shell {

namespace {

    // The script world of the bridge: its scripts and its message handler are invisible to the page's
    // own scripts and to frames inside the page.
    constexpr const char* bridge_world = "moxvale-bridge";
    constexpr const char* handler_name = "moxvaleBridge";

    // The key under which a web view holds its bridge, for the requests of the bridge's scheme.
    constexpr const char* view_bridge_key = "moxvale-bridge";

    // A call whose bytes are on their way to the bridge's scheme, under a one-time ticket.
    struct BinaryTicket {
        std::string name;
        std::string arguments;
        // The document that asked for the ticket: its origin and its place in the view's history.
        std::string origin;
        std::uint64_t document;
    };

    struct Bridge {
        explicit Bridge(BridgeTarget target, WebKitWebView* view)
            : target(std::move(target))
        {
            g_weak_ref_init(&this->view, view);
        }
        ~Bridge()
        {
            if (auto alive = GObjectPtr<WebKitWebView>::adopt(static_cast<WebKitWebView*>(g_weak_ref_get(&view)))) {
                g_signal_handler_disconnect(alive.get(), load_handler);
                g_object_set_data(G_OBJECT(alive.get()), view_bridge_key, nullptr);
            }
            g_weak_ref_clear(&view);
        }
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
        gulong load_handler = 0;
        // Counts committed loads, so that a ticket belongs to the one document that asked for it.
        std::uint64_t document = 0;
        std::map<std::string, BinaryTicket, std::less<>> tickets;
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

    void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
    {
        if (event != WEBKIT_LOAD_COMMITTED)
            return;
        try {
            auto& bridge = *static_cast<Bridge*>(data);
            ++bridge.document;
            // Tickets of the document that is gone can no longer be used.
            bridge.tickets.clear();
        } catch (...) {
            stop_in_callback("recording the committed document failed");
        }
    }

    // A ticket: 128 random bits as hexadecimal text, from the system's random source.
    std::string new_ticket()
    {
        auto ticket = random_hex_text(16);
        if (!ticket)
            throw std::runtime_error("no random bytes for a bridge ticket");
        return std::move(*ticket);
    }

    void route_call(
        Bridge& bridge, JSCValue* message, Responder responder, const std::function<void(std::string)>& give_ticket)
    {
        // Read with its length: a name holding a NUL must not match the command that it starts with.
        auto command = string_member(message, "command");
        if (!command) {
            responder.reject("malformed command call");
            return;
        }
        std::string name = std::move(*command);
        // A ticket whose request never reached the host, given back by the bridge script.
        if (auto unused = string_member(message, "dropTicket"))
            bridge.tickets.erase(*unused);

        if (auto allowed = authorize_call(bridge.target.allowed_origins, bridge.committed_origin(), name); !allowed) {
            responder.reject(allowed.error().message);
            return;
        }
        auto window = bridge.target.window.lock();
        if (!window) {
            responder.reject("window " + bridge.target.label + " is gone");
            return;
        }
        auto arguments = string_member(message, "args");
        if (!arguments) {
            responder.reject("malformed command call");
            return;
        }

        auto bytes = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(message, "bytes"));
        if (bytes && !jsc_value_is_undefined(bytes.get())) {
            // Bytes come only with a program command: the shell's and the extensions' calls take none.
            if (name.starts_with(page_interface_prefix) || name.starts_with(extension_prefix)
                || !jsc_value_is_number(bytes.get())) {
                responder.reject("malformed command call");
                return;
            }
            if (!bridge.target.handler) {
                responder.reject(command_not_found_text(name));
                return;
            }
            std::string ticket = new_ticket();
            bridge.tickets.insert_or_assign(ticket,
                BinaryTicket { std::move(name), std::move(*arguments), bridge.committed_origin(), bridge.document });
            give_ticket(std::move(ticket));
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
            Responder responder = make_responder(reply, message);
            auto give_ticket = [reply, message](std::string ticket) {
                auto value
                    = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(jsc_value_get_context(message), ticket.c_str()));
                webkit_script_message_reply_return_value(reply, value.get());
            };
            try {
                route_call(*static_cast<Bridge*>(data), message, responder, give_ticket);
            } catch (const std::exception& error) {
                // Answers only when nothing has answered yet.
                responder.reject(std::string("command bridge failure: ") + error.what());
            }
        } catch (...) {
            stop_in_callback("the command bridge failed");
        }
        return TRUE;
    }

    // The bridge script with the origins that may call, written as a JSON array in front of it, and
    // the scheme that takes the bytes of calls.
    std::string world_script_source(const std::vector<RemoteOrigin>& origins)
    {
        json::Array list;
        for (const auto& origin : origins)
            list.push_back(json::Value(origin.origin));
        std::string source = "const bridgeOrigins = ";
        json::write_compact(source, json::Value(std::move(list)));
        source.append(";\nconst bridgeScheme = ");
        json::write_string(source, bridge_scheme);
        source.append(";\n").append(embedded::bridge_world_script);
        return source;
    }

    void refuse_upload(WebKitURISchemeRequest* request, const char* why)
    {
        GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, why));
        webkit_uri_scheme_request_finish_error(request, error.get());
    }

    // Answers an upload with [success, answer as JSON text], the form of the script message's replies.
    void answer_upload(
        WebKitURISchemeRequest* request, const std::string& origin, bool success, const std::string& json)
    {
        std::string body = success ? "[true," : "[false,";
        json::write_string(body, json);
        body.push_back(']');
        auto bytes = GBytesPtr(g_bytes_new(body.data(), body.size()));
        auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
        auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
            webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
        webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
        webkit_uri_scheme_response_set_content_type(response.get(), "application/json");
        auto* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
        soup_message_headers_append(headers, "Cache-Control", "no-store");
        webkit_uri_scheme_response_set_http_headers(response.get(), headers);
        webkit_uri_scheme_request_finish_with_response(request, response.get());
    }

    Responder make_upload_responder(WebKitURISchemeRequest* request, std::string origin)
    {
        // The request may only be touched on the main thread, also when the last holder lets go of it.
        std::shared_ptr<WebKitURISchemeRequest> held(
            static_cast<WebKitURISchemeRequest*>(g_object_ref(request)), [](WebKitURISchemeRequest* unheld) {
                if (on_main_thread())
                    g_object_unref(unheld);
                else
                    post_to_main([unheld] { g_object_unref(unheld); });
            });
        return Responder([held, origin = std::move(origin)](bool success, std::string json) {
            if (on_main_thread()) {
                answer_upload(held.get(), origin, success, json);
                return;
            }
            post_to_main(
                [held, origin, success, json = std::move(json)] { answer_upload(held.get(), origin, success, json); });
        });
    }

    // The whole body of an upload. The stream is the request's body, already in this process. The
    // announced length sizes the buffer once, so that a large body is not copied while it grows.
    std::optional<std::vector<std::uint8_t>> read_body(WebKitURISchemeRequest* request)
    {
        auto stream = GObjectPtr<GInputStream>::adopt(webkit_uri_scheme_request_get_http_body(request));
        std::vector<std::uint8_t> bytes;
        if (!stream)
            return bytes;
        auto* headers = webkit_uri_scheme_request_get_http_headers(request);
        goffset announced = headers ? soup_message_headers_get_content_length(headers) : 0;
        constexpr goffset largest_reservation = goffset(1) << 30;
        // One byte more than announced: the read that finds the end needs room as well.
        bytes.reserve(static_cast<std::size_t>(std::clamp<goffset>(announced, 0, largest_reservation)) + 1);
        constexpr std::size_t piece = 1 << 20;
        for (;;) {
            std::size_t used = bytes.size();
            std::size_t room = bytes.capacity() > used ? bytes.capacity() - used : piece;
            bytes.resize(used + room);
            gsize got = 0;
            GError* raw_error = nullptr;
            gboolean read = g_input_stream_read_all(stream.get(), bytes.data() + used, room, &got, nullptr, &raw_error);
            GErrorPtr error(raw_error);
            bytes.resize(used + got);
            if (!read)
                return std::nullopt;
            if (got < room)
                return bytes;
        }
    }

    // Takes the bytes of one call. Everything about the request is checked before its body is touched:
    // reading a body that a page made from a Blob brings the whole process down inside WebKit, and only
    // this bridge's own script, which sends ArrayBuffer bodies alone, knows a valid ticket.
    void take_upload(Bridge& bridge, WebKitURISchemeRequest* request)
    {
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        if (!method || std::string_view(method) != "POST") {
            refuse_upload(request, "not a command call");
            return;
        }
        const char* path = webkit_uri_scheme_request_get_path(request);
        std::string_view ticket_text = path ? path : "";
        if (!ticket_text.starts_with('/')) {
            refuse_upload(request, "not a command call");
            return;
        }
        auto found = bridge.tickets.find(ticket_text.substr(1));
        if (found == bridge.tickets.end()) {
            refuse_upload(request, "no such command call");
            return;
        }
        BinaryTicket ticket = std::move(found->second);
        bridge.tickets.erase(found);

        auto* headers = webkit_uri_scheme_request_get_http_headers(request);
        const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
        if (!origin || ticket.origin != origin || ticket.document != bridge.document
            || bridge.committed_origin() != ticket.origin) {
            refuse_upload(request, "command access denied");
            return;
        }
        Responder responder = make_upload_responder(request, ticket.origin);
        auto window = bridge.target.window.lock();
        if (!window) {
            responder.reject("window " + bridge.target.label + " is gone");
            return;
        }
        auto bytes = read_body(request);
        if (!bytes) {
            responder.reject("malformed command call");
            return;
        }
        CommandCall call { std::move(ticket.name), std::move(ticket.arguments), window, responder, std::move(bytes) };
        bridge.target.handler(std::move(call));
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
    bridge->load_handler = g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), bridge);
    g_object_set_data(G_OBJECT(view), view_bridge_key, bridge);
    std::string signal = std::string("script-message-with-reply-received::") + handler_name;
    g_signal_connect_data(
        manager, signal.c_str(), G_CALLBACK(on_script_message), bridge,
        [](gpointer data, GClosure*) { delete static_cast<Bridge*>(data); }, GConnectFlags(0));
}

void serve_bridge_upload(WebKitURISchemeRequest* request)
{
    try {
        auto* view = webkit_uri_scheme_request_get_web_view(request);
        auto* bridge = view ? static_cast<Bridge*>(g_object_get_data(G_OBJECT(view), view_bridge_key)) : nullptr;
        if (!bridge) {
            refuse_upload(request, "not a command call");
            return;
        }
        take_upload(*bridge, request);
    } catch (...) {
        stop_in_callback("taking the bytes of a command call failed");
    }
}

}
