#include "loopback_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace moxvale::testing {

bool LoopbackServer::Connection::send(std::string_view data) const
{
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of SIGPIPE. A
        // partial send is resumed from where it stopped.
        auto sent = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void LoopbackServer::Connection::stall() const
{
    while (!stopping.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

LoopbackServer::LoopbackServer(Handler handler, KeepAlive keep_alive)
    : m_handler(std::move(handler))
    , m_keep_alive(keep_alive)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listener < 0)
        throw std::runtime_error("socket failed");
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back below.
    address.sin_port = 0;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::listen(m_listener, 128) != 0)
        throw std::runtime_error("bind or listen failed");
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // The thread starts last, once the listener and port are ready.
    m_acceptor = std::thread([this] { accept_loop(); });
}

LoopbackServer::~LoopbackServer() { stop(); }

std::string LoopbackServer::url(std::string_view path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

void LoopbackServer::stop()
{
    // exchange makes stop run only once, whether a test or the destructor calls it.
    if (m_stopping.exchange(true))
        return;
    // The acceptor is joined before the listener closes, so it never polls a closed descriptor.
    m_acceptor.join();
    ::close(m_listener);
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        for (int socket : m_sockets)
            ::shutdown(socket, SHUT_RDWR);
        // Threads are joined outside the lock because each serve takes m_mutex as it ends; joining
        // while holding it would deadlock.
        threads.swap(m_threads);
    }
    for (auto& thread : threads)
        thread.join();
}

void LoopbackServer::accept_loop()
{
    while (!m_stopping.load()) {
        pollfd waiting { m_listener, POLLIN, 0 };
        // The 20 ms poll timeout keeps the stop flag checked instead of blocking in accept.
        if (::poll(&waiting, 1, 20) <= 0)
            continue;
        int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        ++m_connections;
        std::lock_guard lock(m_mutex);
        m_sockets.push_back(socket);
        m_threads.emplace_back([this, socket] { serve(socket); });
    }
}

void LoopbackServer::serve(int socket)
{
    // Reads up to the end of each request head; the tests send GETs without bodies.
    std::string received;
    char buffer[4096];
    for (;;) {
        auto head_end = received.find("\r\n\r\n");
        while (head_end == std::string::npos && !m_stopping.load()) {
            pollfd waiting { socket, POLLIN, 0 };
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            auto count = ::recv(socket, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            received.append(buffer, static_cast<std::size_t>(count));
            head_end = received.find("\r\n\r\n");
        }
        // If the peer closed or the server is stopping before a full head arrives, the connection
        // ends.
        if (head_end == std::string::npos)
            break;
        ++m_requests;
        auto head = received.substr(0, head_end);
        // Bytes after the head stay in the buffer for the next keep-alive request.
        received.erase(0, head_end + 4);
        auto start = head.find(' ') + 1;
        // The path is the second space-separated word: for GET /a HTTP/1.1 it is /a.
        auto path = head.substr(start, head.find(' ', start) - start);
        m_handler(path, Connection { socket, m_stopping });
        if (m_keep_alive == KeepAlive::No)
            break;
    }
    ::shutdown(socket, SHUT_RDWR);
    // The close runs under the same lock as the erase, so stop never shuts down a descriptor
    // number that was handed out again.
    std::lock_guard lock(m_mutex);
    std::erase(m_sockets, socket);
    ::close(socket);
}

std::string http_response(int status, std::string_view reason, std::string_view body, std::string_view headers)
{
    std::string response = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    // For example, (200, OK, hi) gives the status line, Content-Length: 2, Connection: close, a
    // blank line and hi. Extra headers must end with their own CRLF, since only the blank line
    // follows them.
    response += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n";
    response += headers;
    response += "\r\n";
    response += body;
    return response;
}

std::string keep_alive_response(int status, std::string_view reason, std::string_view body)
{
    std::string response = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
    response += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    response += body;
    return response;
}

}
