#include "shell/gtk/sign_in_listener.hpp"

#include "base/failure_policy.hpp"
#include "shell/gtk/gobject.hpp"
#include "shell/sign_in_redirect.hpp"

#include <algorithm>
#include <libsoup/soup.h>
#include <list>
#include <optional>
#include <string_view>
#include <utility>

namespace moxvale::shell {

namespace {

    constexpr std::string_view reply_page
        = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Signed in</title></head>"
          "<body><p>You may close this window now.</p></body></html>";

    // Connections told to end stay open until the server has closed them; with this many open in all,
    // accepting waits until one has gone, so the listener never holds more descriptors than this.
    constexpr std::size_t max_open_connections = 2 * SignInListener::max_waiting_connections;

    // Connections taken from the queue in one turn of the loop, so that the server closes those told
    // to end between turns.
    constexpr int accept_batch = 16;

    // How long accepting pauses after a failure, such as running out of descriptors: the queue keeps
    // the waiting connections meanwhile.
    constexpr guint accept_retry_ms = 100;

    // Room in the kernel's queue for connections not accepted yet.
    constexpr int listen_backlog = 128;

    using WeakListener = std::weak_ptr<SignInListener>;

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

    GSourcePtr attach(GSource* source, GSourceFunc callback, gpointer data, GDestroyNotify destroy = nullptr)
    {
        GSourcePtr owned(source);
        g_source_set_callback(source, callback, data, destroy);
        g_source_attach(source, g_main_context_get_thread_default());
        return owned;
    }

}

// One accepted connection, served by the server. It is forgotten when the server lets the stream go.
struct HeldConnection {
    HeldConnection(SignInListener::Server& owner, GSocketConnection* watched, GObjectPtr<GSocket> accepted);
    ~HeldConnection();
    HeldConnection(const HeldConnection&) = delete;
    HeldConnection& operator=(const HeldConnection&) = delete;

    // Makes the server's pending read end, after which it closes the connection.
    void end();

    SignInListener::Server& server;
    // Watched, not owned: the server's reference keeps it.
    GSocketConnection* stream;
    GObjectPtr<GSocket> socket;
    GSourcePtr deadline;
    bool ending { false };
};

struct SignInListener::Server {
    GObjectPtr<SoupServer> soup;
    GObjectPtr<GSocket> socket;
    // Set while the listener waits for connections; none while it pauses.
    GSourcePtr incoming;
    GSourcePtr accept_retry;
    // Oldest first.
    std::list<HeldConnection> connections;
    OnRedirect on_redirect;
    std::chrono::milliseconds head_deadline { 0 };
    std::uint16_t port { 0 };
    WeakListener owner;
    // Once a redirect is taken: the listener keeps itself until its reply is written (or the
    // deadline passes), then closes.
    bool answered { false };
    std::shared_ptr<SignInListener> lingering;
    GSourcePtr linger_timer;
};

namespace {

    void resume_accepting(SignInListener::Server& server);

    void on_connection_gone(gpointer data, GObject*)
    {
        auto* held = static_cast<HeldConnection*>(data);
        held->stream = nullptr;
        auto& server = held->server;
        server.connections.remove_if([held](const HeldConnection& connection) { return &connection == held; });
        resume_accepting(server);
    }

    // A connection that has not sent its request in time is ended.
    gboolean on_connection_deadline(gpointer data)
    {
        static_cast<HeldConnection*>(data)->end();
        return G_SOURCE_CONTINUE;
    }

}

HeldConnection::HeldConnection(SignInListener::Server& owner, GSocketConnection* watched, GObjectPtr<GSocket> accepted)
    : server(owner)
    , stream(watched)
    , socket(std::move(accepted))
{
    g_object_weak_ref(G_OBJECT(stream), on_connection_gone, this);
    // The time a client takes counts in full from its first moment, however it spreads its bytes.
    deadline
        = attach(g_timeout_source_new(static_cast<guint>(server.head_deadline.count())), on_connection_deadline, this);
}

HeldConnection::~HeldConnection()
{
    if (stream)
        g_object_weak_unref(G_OBJECT(stream), on_connection_gone, this);
}

void HeldConnection::end()
{
    ending = true;
    deadline.reset();
    g_socket_shutdown(socket.get(), TRUE, TRUE, nullptr);
}

namespace {

    // Keeps at most the allowed number of connections waiting for their request, for a new one that
    // came: a flood of silent connections then costs a bounded number of descriptors, and the newest,
    // among them a real redirect sent after the flood, are the ones served. Once the redirect is taken,
    // no connection is ended early, so its reply is never cut off.
    void make_room(SignInListener::Server& server)
    {
        auto waiting = std::count_if(server.connections.begin(), server.connections.end(),
            [](const HeldConnection& connection) { return !connection.ending; });
        if (static_cast<std::size_t>(waiting) < SignInListener::max_waiting_connections || server.answered)
            return;
        auto oldest = std::find_if(server.connections.begin(), server.connections.end(),
            [](const HeldConnection& connection) { return !connection.ending; });
        oldest->end();
    }

    // Hands an accepted connection to the server, which reads and answers its request.
    void take_connection(SignInListener::Server& server, GObjectPtr<GSocket> accepted)
    {
        auto stream
            = GObjectPtr<GSocketConnection>::adopt(g_socket_connection_factory_create_connection(accepted.get()));
        auto local = GObjectPtr<GSocketAddress>::adopt(g_socket_get_local_address(accepted.get(), nullptr));
        auto remote = GObjectPtr<GSocketAddress>::adopt(g_socket_get_remote_address(accepted.get(), nullptr));
        server.connections.emplace_back(server, stream.get(), std::move(accepted));
        GError* raw_error = nullptr;
        if (!soup_server_accept_iostream(
                server.soup.get(), G_IO_STREAM(stream.get()), local.get(), remote.get(), &raw_error)) {
            GErrorPtr error(raw_error);
            server.connections.back().end();
        }
    }

    gboolean on_accept_retry(gpointer data)
    {
        auto& server = *static_cast<SignInListener::Server*>(data);
        server.accept_retry.reset();
        resume_accepting(server);
        return G_SOURCE_CONTINUE;
    }

    gboolean on_incoming(GSocket*, GIOCondition, gpointer data)
    {
        auto& server = *static_cast<SignInListener::Server*>(data);
        try {
            for (int taken = 0; taken < accept_batch; ++taken) {
                if (server.connections.size() >= max_open_connections) {
                    // The server's closing of a connection told to end resumes accepting.
                    server.incoming.reset();
                    return G_SOURCE_CONTINUE;
                }
                GError* raw_error = nullptr;
                auto accepted = GObjectPtr<GSocket>::adopt(g_socket_accept(server.socket.get(), nullptr, &raw_error));
                if (!accepted) {
                    GErrorPtr error(raw_error);
                    if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
                        // Out of descriptors, or another passing failure: try again in a moment rather
                        // than spin on a socket that stays readable, or stop listening for good.
                        server.incoming.reset();
                        server.accept_retry = attach(g_timeout_source_new(accept_retry_ms), on_accept_retry, &server);
                    }
                    return G_SOURCE_CONTINUE;
                }
                make_room(server);
                take_connection(server, std::move(accepted));
            }
        } catch (...) {
            stop_in_callback("the sign-in listener failed");
        }
        return G_SOURCE_CONTINUE;
    }

    void resume_accepting(SignInListener::Server& server)
    {
        if (server.incoming || server.accept_retry || !server.socket)
            return;
        server.incoming = attach(
            g_socket_create_source(server.socket.get(), G_IO_IN, nullptr), G_SOURCE_FUNC(on_incoming), &server);
    }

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
            server.linger_timer = attach(g_timeout_source_new(static_cast<guint>(server.head_deadline.count())),
                close_lingering, new WeakListener(server.owner), delete_weak_listener);

            auto on_redirect = std::exchange(server.on_redirect, nullptr);
            if (on_redirect)
                on_redirect(std::move(*address));
        } catch (...) {
            stop_in_callback("the sign-in listener failed");
        }
    }

    std::string listen_failure(const char* what, GError* raw_error)
    {
        GErrorPtr error(raw_error);
        return std::string("cannot listen for the sign-in redirect: ") + (error ? error->message : what);
    }

    // A socket of its own rather than the server's listener, which stops accepting for good after
    // one failed accept.
    Result<GObjectPtr<GSocket>> listen_on_loopback()
    {
        GError* raw_error = nullptr;
        auto socket = GObjectPtr<GSocket>::adopt(
            g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &raw_error));
        if (!socket)
            return fail(listen_failure("no socket", raw_error));
        auto loopback = GObjectPtr<GInetAddress>::adopt(g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4));
        auto any_port = GObjectPtr<GSocketAddress>::adopt(g_inet_socket_address_new(loopback.get(), 0));
        g_socket_set_blocking(socket.get(), FALSE);
        g_socket_set_listen_backlog(socket.get(), listen_backlog);
        if (!g_socket_bind(socket.get(), any_port.get(), FALSE, &raw_error)
            || !g_socket_listen(socket.get(), &raw_error))
            return fail(listen_failure("no loopback port", raw_error));
        return socket;
    }

    std::uint16_t local_port(GSocket* socket)
    {
        auto address = GObjectPtr<GSocketAddress>::adopt(g_socket_get_local_address(socket, nullptr));
        if (!address || !G_IS_INET_SOCKET_ADDRESS(address.get()))
            return 0;
        return g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address.get()));
    }

}

Result<std::shared_ptr<SignInListener>> SignInListener::start(
    OnRedirect on_redirect, std::chrono::milliseconds head_deadline)
{
    auto socket = listen_on_loopback();
    if (!socket)
        return fail(std::move(socket.error().message));
    std::shared_ptr<SignInListener> listener(new SignInListener());
    listener->m_server = std::make_unique<Server>();
    auto& server = *listener->m_server;
    server.soup = GObjectPtr<SoupServer>::adopt(static_cast<SoupServer*>(g_object_new(SOUP_TYPE_SERVER, nullptr)));
    server.socket = std::move(*socket);
    server.on_redirect = std::move(on_redirect);
    server.head_deadline = head_deadline;
    server.owner = listener;
    server.port = local_port(server.socket.get());
    if (server.port == 0)
        return fail("cannot listen for the sign-in redirect: no loopback port");
    listener->m_port = server.port;

    soup_server_add_early_handler(server.soup.get(), nullptr, on_request_head, &server, nullptr);
    soup_server_add_handler(server.soup.get(), nullptr, on_request_unhandled, nullptr, nullptr);
    resume_accepting(server);
    return listener;
}

void SignInListener::stop()
{
    if (!m_server || !m_server->soup)
        return;
    auto& server = *m_server;
    server.on_redirect = nullptr;
    server.linger_timer.reset();
    server.incoming.reset();
    server.accept_retry.reset();
    g_socket_close(server.socket.get(), nullptr);
    server.socket = {};
    // Every connection is ended and forgotten before the server lets them go.
    for (auto& connection : server.connections)
        connection.end();
    server.connections.clear();
    {
        auto soup = std::exchange(server.soup, {});
        soup_server_remove_handler(soup.get(), nullptr);
        soup_server_disconnect(soup.get());
    }
    // The last reference may be this one; nothing of the listener is touched after it goes.
    auto keep_until_return = std::move(server.lingering);
}

SignInListener::~SignInListener() { stop(); }

}
