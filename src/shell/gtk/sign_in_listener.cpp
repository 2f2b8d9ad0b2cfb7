#include "shell/gtk/sign_in_listener.hpp"

#include "shell/gtk/gobject.hpp"
#include "shell/gtk/main_loop.hpp"
#include "shell/sign_in_redirect.hpp"

#include <libsoup/soup.h>
#include <optional>
#include <string_view>
#include <utility>

namespace moxvale::shell {

namespace {

    constexpr std::string_view reply_page
        = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Signed in</title></head>"
          "<body><p>You may close this window now.</p></body></html>";

    // The deadline of a connection, kept on its socket: the source goes when the connection does.
    constexpr const char* deadline_key = "moxvale-sign-in-deadline";

    using WeakListener = std::weak_ptr<SignInListener>;

    void destroy_source(gpointer source)
    {
        g_source_destroy(static_cast<GSource*>(source));
        g_source_unref(static_cast<GSource*>(source));
    }

    // Ends a connection that has not sent its request in time. Shutting the socket down makes the
    // server's pending read end, after which it closes the connection.
    gboolean on_connection_deadline(gpointer socket)
    {
        g_socket_shutdown(static_cast<GSocket*>(socket), TRUE, TRUE, nullptr);
        return G_SOURCE_REMOVE;
    }

    // Every response ends its connection, so each connection carries one request and its deadline
    // covers the whole of it.
    void answer(SoupServerMessage* message, guint status)
    {
        soup_server_message_set_status(message, status, nullptr);
        soup_message_headers_replace(soup_server_message_get_response_headers(message), "Connection", "close");
    }

    std::optional<std::string_view> optional_text(const char* text)
    {
        return text ? std::optional<std::string_view>(text) : std::nullopt;
    }

}

struct SignInListener::Server {
    GObjectPtr<SoupServer> soup;
    OnRedirect on_redirect;
    std::chrono::milliseconds head_deadline { 0 };
    std::uint16_t port { 0 };
    WeakListener owner;
    // Once a redirect is taken: the listener keeps itself until its reply is written (or the
    // deadline passes), then closes.
    bool answered { false };
    std::shared_ptr<SignInListener> lingering;
    GSource* linger_timer { nullptr };
};

namespace {

    // Closes the listener from the main loop, outside the server's own handling of a request.
    gboolean close_lingering(gpointer data)
    {
        if (auto listener = static_cast<WeakListener*>(data)->lock())
            listener->stop();
        return G_SOURCE_REMOVE;
    }

    void delete_weak_listener(gpointer data) { delete static_cast<WeakListener*>(data); }

    void on_reply_finished(SoupServerMessage*, gpointer data)
    {
        try {
            g_idle_add_full(G_PRIORITY_DEFAULT, close_lingering, new WeakListener(*static_cast<WeakListener*>(data)),
                delete_weak_listener);
        } catch (...) {
            stop_in_callback("the sign-in listener failed");
        }
    }

    // A connection's deadline starts with its first request and is never moved: the time a client
    // takes counts in full, however it spreads its bytes.
    void on_request_started(SoupServer*, SoupServerMessage* message, gpointer data)
    {
        auto& server = *static_cast<SignInListener::Server*>(data);
        GSocket* socket = soup_server_message_get_socket(message);
        if (!socket || g_object_get_data(G_OBJECT(socket), deadline_key))
            return;
        GSource* deadline = g_timeout_source_new(static_cast<guint>(server.head_deadline.count()));
        g_source_set_callback(deadline, on_connection_deadline, socket, nullptr);
        g_source_attach(deadline, g_main_context_get_thread_default());
        g_object_set_data_full(G_OBJECT(socket), deadline_key, deadline, destroy_source);
    }

    // For the requests that the head's handler never sees (such as "OPTIONS *"): the server would
    // otherwise leave them unanswered.
    void on_request_unhandled(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer)
    {
        answer(message, SOUP_STATUS_BAD_REQUEST);
    }

    // Runs once the request head is read, before any body: the redirect needs nothing more.
    void on_request_head(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data)
    {
        auto& server = *static_cast<SignInListener::Server*>(data);
        try {
            // A body is never kept, whatever its size.
            soup_message_body_set_accumulate(soup_server_message_get_request_body(message), FALSE);
            if (server.answered) {
                answer(message, SOUP_STATUS_GONE);
                return;
            }
            const char* host = soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Host");
            GUri* uri = soup_server_message_get_uri(message);
            std::optional<std::string> address;
            if (uri && (!host || is_plain_host_header(host))) {
                address = redirect_address(server.port, g_uri_get_path(uri), optional_text(g_uri_get_query(uri)),
                    optional_text(g_uri_get_fragment(uri)));
            }
            if (!address) {
                answer(message, SOUP_STATUS_BAD_REQUEST);
                return;
            }
            server.answered = true;
            answer(message, SOUP_STATUS_OK);
            soup_server_message_set_response(
                message, "text/html; charset=utf-8", SOUP_MEMORY_STATIC, reply_page.data(), reply_page.size());

            server.lingering = server.owner.lock();
            g_signal_connect_data(
                message, "finished", G_CALLBACK(on_reply_finished), new WeakListener(server.owner),
                [](gpointer weak, GClosure*) { delete static_cast<WeakListener*>(weak); }, GConnectFlags(0));
            server.linger_timer = g_timeout_source_new(static_cast<guint>(server.head_deadline.count()));
            g_source_set_callback(
                server.linger_timer, close_lingering, new WeakListener(server.owner), delete_weak_listener);
            g_source_attach(server.linger_timer, g_main_context_get_thread_default());

            auto on_redirect = std::exchange(server.on_redirect, nullptr);
            if (on_redirect)
                on_redirect(std::move(*address));
        } catch (...) {
            stop_in_callback("the sign-in listener failed");
        }
    }

}

Result<std::shared_ptr<SignInListener>> SignInListener::start(
    OnRedirect on_redirect, std::chrono::milliseconds head_deadline)
{
    std::shared_ptr<SignInListener> listener(new SignInListener());
    listener->m_server = std::make_unique<Server>();
    auto& server = *listener->m_server;
    server.soup = GObjectPtr<SoupServer>::adopt(static_cast<SoupServer*>(g_object_new(SOUP_TYPE_SERVER, nullptr)));
    server.on_redirect = std::move(on_redirect);
    server.head_deadline = head_deadline;
    server.owner = listener;

    GError* raw_error = nullptr;
    if (!soup_server_listen_local(server.soup.get(), 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &raw_error)) {
        GErrorPtr error(raw_error);
        return fail(std::string("cannot listen for the sign-in redirect: ") + error->message);
    }
    GSList* sockets = soup_server_get_listeners(server.soup.get());
    if (sockets) {
        auto address = GObjectPtr<GSocketAddress>::adopt(
            g_socket_get_local_address(static_cast<GSocket*>(sockets->data), nullptr));
        if (address && G_IS_INET_SOCKET_ADDRESS(address.get()))
            server.port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address.get()));
    }
    g_slist_free(sockets);
    if (server.port == 0)
        return fail("cannot listen for the sign-in redirect: no loopback port");
    listener->m_port = server.port;

    g_signal_connect(server.soup.get(), "request-started", G_CALLBACK(on_request_started), &server);
    soup_server_add_early_handler(server.soup.get(), nullptr, on_request_head, &server, nullptr);
    soup_server_add_handler(server.soup.get(), nullptr, on_request_unhandled, nullptr, nullptr);
    return listener;
}

void SignInListener::stop()
{
    if (!m_server || !m_server->soup)
        return;
    auto& server = *m_server;
    server.on_redirect = nullptr;
    if (server.linger_timer) {
        destroy_source(server.linger_timer);
        server.linger_timer = nullptr;
    }
    {
        auto soup = std::exchange(server.soup, {});
        g_signal_handlers_disconnect_by_data(soup.get(), &server);
        soup_server_remove_handler(soup.get(), nullptr);
        soup_server_disconnect(soup.get());
    }
    // The last reference may be this one; nothing of the listener is touched after it goes.
    auto keep_until_return = std::move(server.lingering);
}

SignInListener::~SignInListener() { stop(); }

}
