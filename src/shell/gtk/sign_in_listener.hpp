#pragma once

#include "base/result.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace moxvale::shell {

// An HTTP listener on 127.0.0.1 that waits for one sign-in redirect, served on the GLib main loop of
// the thread that starts it. Every connection is served on its own and must send its request head
// within `head_deadline` of its start, however it trickles its bytes, so no client can hold the port.
// The first request with a well-formed target gets the reply page and is reported as its address;
// then the port closes. Main thread (the loop's thread) only.
class SignInListener : public std::enable_shared_from_this<SignInListener> {
public:
    using OnRedirect = std::function<void(std::string address)>;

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
