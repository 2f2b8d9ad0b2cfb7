#pragma once

#include "base/result.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace moxvale::http {

// The status line of the final response (after redirects). Its body went to the body writer.
struct Response {
    long status { 0 };
    // The reason phrase of the final status line; empty when the server sent none (HTTP/2).
    std::string reason;
};

// Why a GET ended without a complete response.
struct GetFailure {
    // True when the body writer refused a piece and the transfer was ended for it; `message` is then
    // the writer's own text. Otherwise the transfer itself failed and `message` is "Network Error: "
    // followed by the client's own description of what failed.
    bool writer_failed { false };
    std::string message;
};

using GetOutcome = tl::expected<Response, GetFailure>;

// Takes the body of the final response piece by piece, in order, as it arrives; an error ends the
// transfer. Runs on the reactor's thread and must not wait for anything but the disk.
using BodyWriter = std::function<Result<>(std::span<const std::uint8_t> piece)>;

// What `get` hands over when it ends.
using GetCallback = std::function<void(GetOutcome)>;

struct GetOptions {
    long max_redirects { 10 };
    // From the start of a request until its connection is made (look-up, TCP and TLS included).
    std::chrono::seconds connect_timeout { 30 };
    // A transfer that sends or receives nothing for this long is aborted, so that a server that
    // stops sending cannot hold a download forever.
    std::chrono::seconds stall_timeout { 60 };
};

// Runs HTTP transfers on one thread of its own, with a GLib main context of its own, many at once,
// so that a transfer waiting on a slow server holds no thread of the caller's. Transfers share
// nothing: each has a session of its own, so it opens its own connection, looks its host up anew
// and closes the connection when it ends. Proxies are those of the desktop's settings, as for the
// web view; TLS is GIO's, loaded at the first https address.
class Reactor {
public:
    Reactor();
    // Stops the thread; transfers still running are dropped without calling their callbacks.
    ~Reactor();

    Reactor(const Reactor&) = delete;
    Reactor& operator=(const Reactor&) = delete;

    // Starts one GET of `url` with a new session: redirects followed, TLS certificates verified,
    // only http and https. Any thread; never waits. The final response's body goes to
    // `write_body` as it arrives, except when its status is 400 or above: such a body is not read,
    // and the transfer ends with that status. `done` runs once on the reactor's thread when the
    // whole body has arrived or the transfer has failed; it must not block.
    void get(std::string url, GetOptions options, BodyWriter write_body, GetCallback done);

    // The reactor the page commands share. Made on first use and kept until the process ends.
    static Reactor& shared();

private:
    struct Transfer;
    struct Loop;
    struct Request {
        std::string url;
        GetOptions options;
        BodyWriter write_body;
        GetCallback done;
    };

    void start_pending();
    void start(Request request);

    // The reactor thread's main context and loop, and the transfers under way: touched only on that
    // thread once it runs.
    std::unique_ptr<Loop> m_loop;
    std::mutex m_mutex;
    std::deque<Request> m_pending;
    std::thread m_thread;
};

}
