#include "http/client.hpp"

#include "base/failure_policy.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace moxvale::http {

namespace {

    struct GObjectUnref {
        void operator()(gpointer object) const { g_object_unref(object); }
    };
    template <typename T> using GObjectHandle = std::unique_ptr<T, GObjectUnref>;
    struct GErrorFree {
        void operator()(GError* error) const { g_error_free(error); }
    };
    using GErrorHandle = std::unique_ptr<GError, GErrorFree>;
    struct GUriUnref {
        void operator()(GUri* uri) const { g_uri_unref(uri); }
    };
    using GUriHandle = std::unique_ptr<GUri, GUriUnref>;

    GetFailure network_error(std::string_view description)
    {
        return GetFailure { false, "Network Error: " + std::string(description) };
    }

    void deliver(GetCallback& done, GetOutcome outcome)
    {
        try {
            done(std::move(outcome));
        } catch (...) {
            // A callback that throws loses its own result only; the other transfers go on.
            drop_failure();
        }
    }

    // The address comes from the page: fetch only over HTTP, never local files or other schemes,
    // neither directly nor through a redirect.
    std::optional<std::string> refusal_of(GUri* uri)
    {
        std::string_view scheme = g_uri_get_scheme(uri);
        if (g_ascii_strcasecmp(scheme.data(), "http") != 0 && g_ascii_strcasecmp(scheme.data(), "https") != 0)
            return "Unsupported URI scheme \"" + std::string(scheme) + "\"";
        const char* host = g_uri_get_host(uri);
        if (!host || !*host)
            return std::string("Invalid URI: no host");
        return std::nullopt;
    }

    // The statuses that send the request on to the address of their Location header.
    bool is_redirect(guint status)
    {
        return status == 300 || status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    // libsoup's description of a body that ended before its announced length.
    constexpr std::string_view cut_short_description = "Connection terminated unexpectedly";

    // libsoup's own reading of addresses; the macro is a plain int in C++.
    const auto http_uri_flags = static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS);

    // Each read takes what the socket holds, up to this much. Measured on loopback into ext4,
    // 256 KiB pieces written as they come keep pace with `curl -o`.
    constexpr std::size_t body_piece_size = 256 << 10;

}

struct Reactor::Loop {
    GMainContext* context { g_main_context_new() };
    GMainLoop* loop { g_main_loop_new(context, FALSE) };
    std::vector<std::unique_ptr<Transfer>> transfers;

    ~Loop()
    {
        g_main_loop_unref(loop);
        g_main_context_unref(context);
    }
};

// One GET and the redirects it follows, on the reactor's thread. Exactly one asynchronous step is
// under way at any time (sending one request, reading one piece), and every step ends in `step_done`
// or `end`; the transfer is released only by `end`, so no step outlives it.
struct Reactor::Transfer {
    Loop& loop;
    GetOptions options;
    BodyWriter write_body;
    GetCallback done;
    GObjectHandle<SoupSession> session;
    GObjectHandle<SoupMessage> message;
    GObjectHandle<GCancellable> cancellable;
    GObjectHandle<GInputStream> body;
    GSource* connect_timer { nullptr };
    bool connect_timed_out { false };
    long redirects { 0 };
    std::vector<std::uint8_t> buffer;

    Transfer(Loop& owner, Request& request)
        : loop(owner)
        , options(request.options)
        , write_body(std::move(request.write_body))
        , done(std::move(request.done))
    {
    }

    ~Transfer()
    {
        stop_connect_timer();
        drop_message();
        if (session)
            soup_session_abort(session.get());
    }

    // A session of its own: no connection, look-up or cookie is kept for another transfer. Bodies
    // are saved as the server sent them, so the content decoder is left out.
    void open_session()
    {
        session.reset(
            soup_session_new_with_options("timeout", static_cast<guint>(options.stall_timeout.count()), nullptr));
        soup_session_remove_feature_by_type(session.get(), SOUP_TYPE_CONTENT_DECODER);
    }

    void send(GUri* uri)
    {
        message.reset(soup_message_new_from_uri(SOUP_METHOD_GET, uri));
        // Redirects are followed here, so that their number and their schemes are checked.
        soup_message_add_flags(message.get(), SOUP_MESSAGE_NO_REDIRECT);
        g_signal_connect(message.get(), "network-event", G_CALLBACK(&Transfer::on_network_event), this);
        cancellable.reset(g_cancellable_new());
        start_connect_timer();
        soup_session_send_async(
            session.get(), message.get(), G_PRIORITY_DEFAULT, cancellable.get(), &Transfer::on_sent, this);
    }

    // Ends the current request: a body still unread is not read on (the cancellation makes the
    // stream's close return at once instead of reading to the end), and its connection closes.
    void drop_message()
    {
        if (cancellable)
            g_cancellable_cancel(cancellable.get());
        if (body)
            g_input_stream_close(body.get(), cancellable.get(), nullptr);
        body.reset();
        if (message)
            g_signal_handlers_disconnect_by_data(message.get(), this);
        message.reset();
        cancellable.reset();
    }

    void start_connect_timer()
    {
        stop_connect_timer();
        connect_timer = g_timeout_source_new_seconds(static_cast<guint>(options.connect_timeout.count()));
        g_source_set_callback(connect_timer, &Transfer::on_connect_timeout, this, nullptr);
        g_source_attach(connect_timer, loop.context);
    }

    void stop_connect_timer()
    {
        if (!connect_timer)
            return;
        g_source_destroy(connect_timer);
        g_source_unref(connect_timer);
        connect_timer = nullptr;
    }

    void read_next()
    {
        g_input_stream_read_async(
            body.get(), buffer.data(), buffer.size(), G_PRIORITY_DEFAULT, cancellable.get(), &Transfer::on_read, this);
    }

    GetFailure failure_of(GError* error) const
    {
        if (connect_timed_out)
            return network_error(std::strerror(ETIMEDOUT));
        return network_error(error ? error->message : "unknown failure");
    }

    // Releases the transfer, then hands its outcome over. Nothing of the transfer is used after.
    void end(GetOutcome outcome)
    {
        auto finished = std::move(done);
        auto held = std::find_if(loop.transfers.begin(), loop.transfers.end(),
            [this](const auto& transfer) { return transfer.get() == this; });
        // Moved out first: the erase destroys this transfer.
        auto self = std::move(*held);
        loop.transfers.erase(held);
        self.reset();
        if (finished)
            deliver(finished, std::move(outcome));
    }

    void on_response(GInputStream* stream)
    {
        body.reset(stream);
        auto status = soup_message_get_status(message.get());
        auto* headers = soup_message_get_response_headers(message.get());
        const char* location = soup_message_headers_get_one(headers, "Location");
        if (is_redirect(status) && location) {
            if (redirects >= options.max_redirects) {
                end(tl::unexpected(network_error("Too many redirects")));
                return;
            }
            ++redirects;
            GError* error = nullptr;
            GUriHandle next(
                g_uri_parse_relative(soup_message_get_uri(message.get()), location, http_uri_flags, &error));
            GErrorHandle owned(error);
            if (!next) {
                end(tl::unexpected(network_error(error->message)));
                return;
            }
            if (auto refused = refusal_of(next.get())) {
                end(tl::unexpected(network_error(*refused)));
                return;
            }
            drop_message();
            send(next.get());
            return;
        }
        Response response { static_cast<long>(status), {} };
        if (const char* reason = soup_message_get_reason_phrase(message.get()))
            response.reason = reason;
        // An error page is not what was asked for: it is not read, and the transfer ends here.
        if (status >= 400) {
            end(std::move(response));
            return;
        }
        // libsoup ends a body at the connection's close when the response says "Connection: close",
        // even short of its Content-Length: the length is checked here, so that a cut transfer
        // is not taken for a whole file.
        if (status != SOUP_STATUS_NO_CONTENT && status != SOUP_STATUS_NOT_MODIFIED
            && soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
            remaining = soup_message_headers_get_content_length(headers);
        pending_response = std::move(response);
        if (remaining == 0) {
            end(std::move(pending_response));
            return;
        }
        buffer.resize(body_piece_size);
        read_next();
    }

    void on_piece(gssize size)
    {
        if (size == 0) {
            if (remaining > 0)
                end(tl::unexpected(network_error(cut_short_description)));
            else
                end(std::move(pending_response));
            return;
        }
        auto length = static_cast<std::size_t>(size);
        // Bytes beyond the announced length are not part of the body.
        if (remaining >= 0)
            length = std::min(length, static_cast<std::size_t>(remaining));
        std::span<const std::uint8_t> piece(buffer.data(), length);
        if (auto written = write_body(piece); !written) {
            end(tl::unexpected(GetFailure { true, std::move(written.error().message) }));
            return;
        }
        if (remaining >= 0) {
            remaining -= static_cast<goffset>(length);
            if (remaining == 0) {
                end(std::move(pending_response));
                return;
            }
        }
        read_next();
    }

    Response pending_response;
    // Bytes of the announced Content-Length still to come; -1 when the body runs to its end.
    goffset remaining { -1 };

    // Every callback below catches everything: nothing may unwind through GLib's frames. Memory
    // running out on the way ends the transfer with that description.
    static void on_sent(GObject*, GAsyncResult* result, gpointer data)
    {
        auto* transfer = static_cast<Transfer*>(data);
        try {
            transfer->stop_connect_timer();
            GError* error = nullptr;
            auto* stream = soup_session_send_finish(transfer->session.get(), result, &error);
            GErrorHandle owned(error);
            if (!stream) {
                transfer->end(tl::unexpected(transfer->failure_of(error)));
                return;
            }
            transfer->on_response(stream);
        } catch (...) {
            transfer->end_out_of_memory();
        }
    }

    static void on_read(GObject* source, GAsyncResult* result, gpointer data)
    {
        auto* transfer = static_cast<Transfer*>(data);
        try {
            GError* error = nullptr;
            auto size = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
            GErrorHandle owned(error);
            if (size < 0) {
                transfer->end(tl::unexpected(transfer->failure_of(error)));
                return;
            }
            transfer->on_piece(size);
        } catch (...) {
            transfer->end_out_of_memory();
        }
    }

    static void on_network_event(SoupMessage*, GSocketClientEvent event, GIOStream*, gpointer data)
    {
        // The connection is made once TLS, when there is any, has been negotiated too.
        if (event == G_SOCKET_CLIENT_COMPLETE)
            static_cast<Transfer*>(data)->stop_connect_timer();
    }

    static gboolean on_connect_timeout(gpointer data)
    {
        auto* transfer = static_cast<Transfer*>(data);
        transfer->connect_timed_out = true;
        // The timer goes with this return; the cancelled send ends the transfer.
        g_source_unref(transfer->connect_timer);
        transfer->connect_timer = nullptr;
        g_cancellable_cancel(transfer->cancellable.get());
        return G_SOURCE_REMOVE;
    }

    void end_out_of_memory() noexcept
    {
        try {
            end(tl::unexpected(network_error(std::strerror(ENOMEM))));
        } catch (...) {
            // Not even the failure could be built: the transfer is dropped unanswered.
            drop_failure();
        }
    }
};

Reactor::Reactor()
    : m_loop(std::make_unique<Loop>())
{
    m_thread = std::thread([loop = m_loop.get()] {
        g_main_context_push_thread_default(loop->context);
        g_main_loop_run(loop->loop);
        // Stopping: the transfers under way are cancelled and their steps run out unanswered.
        for (auto& transfer : loop->transfers) {
            transfer->done = nullptr;
            g_cancellable_cancel(transfer->cancellable.get());
        }
        while (!loop->transfers.empty())
            g_main_context_iteration(loop->context, TRUE);
        g_main_context_pop_thread_default(loop->context);
    });
}

Reactor::~Reactor()
{
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        },
        m_loop->loop, nullptr);
    g_source_attach(quit, m_loop->context);
    g_source_unref(quit);
    m_thread.join();
}

Reactor& Reactor::shared()
{
    static auto* reactor = new Reactor;
    return *reactor;
}

void Reactor::get(std::string url, GetOptions options, BodyWriter write_body, GetCallback done)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(Request { std::move(url), options, std::move(write_body), std::move(done) });
    }
    // An idle source rather than g_main_context_invoke: invoke would run the start on this thread
    // when it happens to own the context.
    GSource* wake = g_idle_source_new();
    g_source_set_callback(
        wake,
        [](gpointer reactor) -> gboolean {
            static_cast<Reactor*>(reactor)->start_pending();
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    g_source_attach(wake, m_loop->context);
    g_source_unref(wake);
}

void Reactor::start_pending()
{
    std::deque<Request> requests;
    {
        std::lock_guard lock(m_mutex);
        requests.swap(m_pending);
    }
    for (auto& request : requests) {
        try {
            start(std::move(request));
        } catch (...) {
            // Out of memory while setting up: this request is dropped unanswered.
            drop_failure();
        }
    }
}

void Reactor::start(Request request)
{
    auto refuse = [&request](std::string_view description) {
        auto done = std::move(request.done);
        // The body writer is released before the caller hears of the failure.
        request.write_body = nullptr;
        deliver(done, tl::unexpected(network_error(description)));
    };
    // A NUL would end the address early in every C interface it passes through.
    if (request.url.find('\0') != std::string::npos) {
        refuse("address contained an unexpected NUL byte");
        return;
    }
    GError* error = nullptr;
    GUriHandle uri(g_uri_parse(request.url.c_str(), http_uri_flags, &error));
    GErrorHandle owned(error);
    if (!uri) {
        refuse(error->message);
        return;
    }
    if (auto refused = refusal_of(uri.get())) {
        refuse(*refused);
        return;
    }
    auto& transfer = *m_loop->transfers.emplace_back(std::make_unique<Transfer>(*m_loop, request));
    transfer.open_session();
    transfer.send(uri.get());
}

}
