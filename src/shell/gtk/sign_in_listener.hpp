#pragma once

#include "base/result.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace moxvale::shell {

// An HTTP listener on 127.0.0.1 that waits for one sign-in redirect, served on the GLib main loop of
// the thread that starts it. Every connection is served on its own and must send its request head
// within `head_deadline` of its start, however it trickles its bytes, so no client can hold the port.
// At most `max_waiting_connections` wait for their request at once: a newer one ends the oldest, so
// that a flood of connections costs a bounded number of descriptors and the listener still answers
// once it is over; a failed accept (no descriptor left) is tried again shortly.
// The first request with a well-formed target gets the reply page and is reported as its address;
// then the port closes. Main thread (the loop's thread) only.
class SignInListener : public std::enable_shared_from_this<SignInListener> {
public:
    using OnRedirect = std::function<void(std::string address)>;

    // A browser sends its redirect on one connection, or on one of a few it opened.
    static constexpr std::size_t max_waiting_connections = 32;

    // Listens on a free loopback port. `on_redirect` is called once, on the loop's thread, from
    // inside the request's handling; it may drop the last reference to the listener.
    static Result<std::shared_ptr<SignInListener>> start(
        OnRedirect on_redirect, std::chrono::milliseconds head_deadline);

    ~SignInListener();
    SignInListener(const SignInListener&) = delete;
    SignInListener& operator=(const SignInListener&) = delete;

    std::uint16_t port() const { return m_port; }

    // Closes the port and every connection at once; no redirect is reported afterwards.
    void stop();

    struct Server;

private:
    SignInListener() = default;

    std::unique_ptr<Server> m_server;
    std::uint16_t m_port { 0 };
};

}
