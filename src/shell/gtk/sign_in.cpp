#include "shell/app.hpp"

#include "shell/gtk/extension_impl.hpp"
#include "json/parse.hpp"
#include "json/writer.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <utility>

namespace moxvale::shell {

namespace {

    constexpr std::string_view start_command = "plugin:sign-in|start";
    constexpr std::string_view cancel_command = "plugin:sign-in|cancel";

    // A request head larger than this is no sign-in redirect.
    constexpr std::size_t largest_request_head = 16 * 1024;
    // How long a connection may take to send its request before it is dropped and the next one taken.
    constexpr int request_timeout_ms = 10'000;

    constexpr std::string_view reply_page
        = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Signed in</title></head>"
          "<body><p>You may close this window now.</p></body></html>";

    class FileDescriptor {
    public:
        explicit FileDescriptor(int fd = -1)
            : m_fd(fd)
        {
        }
        FileDescriptor(const FileDescriptor&) = delete;
        FileDescriptor& operator=(const FileDescriptor&) = delete;
        ~FileDescriptor()
        {
            if (m_fd >= 0)
                ::close(m_fd);
        }
        int get() const { return m_fd; }
        int release() { return std::exchange(m_fd, -1); }

    private:
        int m_fd;
    };

    std::string os_error_text(int code)
    {
        return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
    }

    // One waiting listener; cancelling wakes its thread through the event descriptor.
    struct Listener {
        FileDescriptor socket;
        FileDescriptor wake;

        Listener(int socket_fd, int wake_fd)
            : socket(socket_fd)
            , wake(wake_fd)
        {
        }
        void cancel() const
        {
            std::uint64_t one = 1;
            (void)!::write(wake.get(), &one, sizeof one);
        }
    };

    struct Listeners {
        std::mutex lock;
        std::map<std::uint16_t, std::shared_ptr<Listener>> by_port;
    };

    void send_all(int fd, std::string_view bytes)
    {
        while (!bytes.empty()) {
            auto n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    // The request target of an HTTP request head on `fd`, read within the time limit; nothing when the
    // peer sends no well-formed request line. Only visible ASCII is taken, as HTTP allows in a target,
    // so the address can be handed to the page as it is.
    std::optional<std::string> read_request_target(int fd)
    {
        std::string head;
        char buffer[2048];
        while (head.find("\r\n\r\n") == std::string::npos) {
            pollfd ready { fd, POLLIN, 0 };
            int polled = ::poll(&ready, 1, request_timeout_ms);
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled <= 0)
                return std::nullopt;
            auto n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return std::nullopt;
            head.append(buffer, static_cast<std::size_t>(n));
            if (head.size() > largest_request_head)
                return std::nullopt;
        }
        auto line_end = head.find("\r\n");
        auto line = std::string_view(head).substr(0, line_end);
        auto first_space = line.find(' ');
        if (first_space == std::string_view::npos)
            return std::nullopt;
        auto rest = line.substr(first_space + 1);
        auto second_space = rest.find(' ');
        if (second_space == std::string_view::npos)
            return std::nullopt;
        auto target = rest.substr(0, second_space);
        if (target.empty() || target.front() != '/')
            return std::nullopt;
        for (char c : target) {
            if (c < 0x21 || c > 0x7e)
                return std::nullopt;
        }
        return std::string(target);
    }

    // The page learns of the redirect through a DOM event on its window, with the address in `detail`.
    std::string redirect_event_script(std::string_view url)
    {
        std::string script = "window.dispatchEvent(new CustomEvent(\"moxvale-sign-in-redirect\", {detail: {url: ";
        json::write_string(script, url);
        script += "}}));";
        return script;
    }

    void serve_one_redirect(std::shared_ptr<Listeners> listeners, CommandCall call)
    {
        FileDescriptor socket_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (socket_fd.get() < 0) {
            call.responder.reject(os_error_text(errno));
            return;
        }
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof address;
        if (::bind(socket_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(socket_fd.get(), 4) != 0
            || ::getsockname(socket_fd.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            call.responder.reject(os_error_text(errno));
            return;
        }
        std::uint16_t port = ntohs(address.sin_port);
        int wake_fd = ::eventfd(0, EFD_CLOEXEC);
        if (wake_fd < 0) {
            call.responder.reject(os_error_text(errno));
            return;
        }
        // The listener takes over both descriptors.
        auto listener = std::make_shared<Listener>(socket_fd.release(), wake_fd);
        {
            std::lock_guard lock(listeners->lock);
            listeners->by_port[port] = listener;
        }
        call.responder.resolve_json(std::to_string(port));

        std::optional<std::string> target;
        while (!target) {
            pollfd ready[2] = { { listener->socket.get(), POLLIN, 0 }, { listener->wake.get(), POLLIN, 0 } };
            int polled = ::poll(ready, 2, -1);
            if (polled < 0 && errno == EINTR)
                continue;
            if (polled < 0 || (ready[1].revents & POLLIN))
                break;
            FileDescriptor connection(::accept4(listener->socket.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (connection.get() < 0)
                continue;
            target = read_request_target(connection.get());
            if (!target)
                continue;
            std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "
                + std::to_string(reply_page.size()) + "\r\nConnection: close\r\n\r\n" + std::string(reply_page);
            send_all(connection.get(), reply);
        }
        {
            std::lock_guard lock(listeners->lock);
            auto found = listeners->by_port.find(port);
            if (found != listeners->by_port.end() && found->second == listener)
                listeners->by_port.erase(found);
        }
        // The address is built from our own loopback origin and the request's target, never from the
        // request's Host header.
        if (target && call.window)
            (void)call.window->eval(redirect_event_script("http://127.0.0.1:" + std::to_string(port) + *target));
    }

    void cancel_listener(std::shared_ptr<Listeners> listeners, CommandCall call)
    {
        auto arguments = json::parse(call.arguments_json);
        const json::Value* port = arguments ? arguments->find("port") : nullptr;
        if (!port || port->kind() != json::Value::Kind::Unsigned || port->as_unsigned() > 65535) {
            call.responder.reject("invalid args `port` for command `cancel`: expected a port number");
            return;
        }
        std::shared_ptr<Listener> listener;
        {
            std::lock_guard lock(listeners->lock);
            auto found = listeners->by_port.find(static_cast<std::uint16_t>(port->as_unsigned()));
            if (found != listeners->by_port.end()) {
                listener = found->second;
                listeners->by_port.erase(found);
            }
        }
        if (listener)
            listener->cancel();
        call.responder.resolve_json("null");
    }

    class SignInRedirectExtension final : public Extension::Impl {
    public:
        bool handle_command(App&, CommandCall& call) override
        {
            void (*work)(std::shared_ptr<Listeners>, CommandCall) = nullptr;
            if (call.name == start_command)
                work = serve_one_redirect;
            else if (call.name == cancel_command)
                work = cancel_listener;
            else
                return false;
            // Both commands read arguments or wait, so each runs on a thread of its own; the thread
            // holds the listener table, never this extension.
            auto responder = call.responder;
            try {
                std::thread(work, m_listeners, std::move(call)).detach();
            } catch (const std::system_error& error) {
                responder.reject(std::string("cannot start the sign-in listener: ") + error.what());
            }
            return true;
        }

    private:
        std::shared_ptr<Listeners> m_listeners { std::make_shared<Listeners>() };
    };

}

Extension sign_in_redirect_extension() { return Extension { std::make_shared<SignInRedirectExtension>() }; }

}
