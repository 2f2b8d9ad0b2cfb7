#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace moxvale::testing {

// A tiny HTTP/1.1 server on 127.0.0.1 and a free port, for tests. Each connection gets its own
// thread; the handler receives the request path and the connected socket and writes whatever it
// likes, then the connection is closed. A server made with `KeepAlive::Yes` instead reads the next
// request on the same connection until the client closes it, as a server that offers reuse does.
// Stopping closes every socket, so a handler that waits for the stop (a stalled server) ends too.
class LoopbackServer {
public:
    struct Connection {
        int socket;
        const std::atomic<bool>& stopping;
        // Writes all of `data`; false when the peer is gone.
        bool send(std::string_view data) const;
        // Blocks until the server stops.
        void stall() const;
    };
    using Handler = std::function<void(const std::string& path, const Connection& connection)>;
    enum class KeepAlive { No, Yes };

    explicit LoopbackServer(Handler handler, KeepAlive keep_alive = KeepAlive::No);
    ~LoopbackServer();

    std::uint16_t port() const { return m_port; }
    std::string url(std::string_view path) const;
    // How many requests have been read so far.
    int requests() const { return m_requests.load(); }
    // How many connections have been accepted so far.
    int connections() const { return m_connections.load(); }
    void stop();

private:
    void accept_loop();
    void serve(int socket);

    Handler m_handler;
    KeepAlive m_keep_alive;
    int m_listener { -1 };
    std::uint16_t m_port { 0 };
    std::atomic<bool> m_stopping { false };
    std::atomic<int> m_requests { 0 };
    std::atomic<int> m_connections { 0 };
    std::mutex m_mutex;
    std::vector<int> m_sockets;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

// A whole response with a Content-Length header, which tells the client the connection closes.
std::string http_response(int status, std::string_view reason, std::string_view body, std::string_view headers = {});
// The same response without the closing header: the client may send its next request on the connection.
std::string keep_alive_response(int status, std::string_view reason, std::string_view body);

}
