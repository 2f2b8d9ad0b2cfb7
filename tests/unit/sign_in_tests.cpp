/*
 * Tests the loopback sign-in listener and the plain helpers checked beside it. sign_in_origins,
 * is_plain_host_header and redirect_address are checked against tables. The listener tests run a
 * real SignInListener on the test thread's GLib main loop, while Client objects connect over
 * loopback and each reply is read on a thread of its own. Every wait therefore pumps the main loop
 * through run_loop_until, because the listener makes progress only while that loop runs. Each
 * redirect's address reaches a callback, and the fixture collects them in order.
 */
#include "shell/gtk/sign_in_listener.hpp"
#include "shell/sign_in_redirect.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace moxvale::shell;
using namespace std::chrono_literals;

namespace {

// Only an exact "sign-in" entry in the list counts, as "sign-inx" and "sign" show. The boolean
// argument does not change the result, and input order is kept.
TEST(SignInRedirect, GoesOnlyToOriginsGrantedTheExtension)
{
    const std::vector<RemoteOrigin> granted {
        RemoteOrigin("https://site.example", true, { "placement" }),
        RemoteOrigin("https://login.site.example", false, { "sign-in" }),
        RemoteOrigin("http://127.0.0.1:47811", true, { "placement", "sign-in" }),
        RemoteOrigin("https://other.example", true, { "sign-inx", "sign" }),
    };
    EXPECT_EQ(sign_in_origins(granted),
        (std::vector<std::string> { "https://login.site.example", "http://127.0.0.1:47811" }));
    EXPECT_TRUE(sign_in_origins({}).empty());
}

TEST(SignInRedirect, HostHeaderThatCouldMoveTheTargetIsRefused)
{
    struct Case {
        std::string_view host;
        bool plain;
    };
    // Accepted: a host name or IPv4 address, case as given, with an optional port of digits.
    // Refused: an empty host, an empty or six-digit port, and any of ?, #, @, /, brackets, spaces,
    // a backslash or a second colon.
    const Case cases[] {
        { "127.0.0.1:47811", true },
        { "localhost:8080", true },
        { "127.0.0.1", true },
        { "Sign-In.example", true },
        { "", false },
        { ":80", false },
        { "127.0.0.1:", false },
        { "127.0.0.1:123456", false },
        { "127.0.0.1:80x", false },
        { "evil?x", false },
        { "evil#x", false },
        { "user@127.0.0.1", false },
        { "127.0.0.1/x", false },
        { "[::1]:80", false },
        { "a b", false },
        { "127.0.0.1:80:81", false },
        { "h\\x", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host));
        EXPECT_EQ(is_plain_host_header(c.host), c.plain);
    }
}

TEST(SignInRedirect, AddressIsOurOriginAndTheTargetInVisibleAscii)
{
    struct Case {
        std::string_view path;
        std::optional<std::string_view> query;
        std::optional<std::string_view> fragment;
        std::optional<std::string> address;
    };
    // The address is our loopback origin followed by the path, then ? and the query and # and the
    // fragment when present; an empty query still adds ?. The path must start with /, so
    // //other.example/x stays a path on our origin. Any space, control byte, DEL, byte beyond
    // ASCII or NUL gives nullopt, while quotes, backslashes and angle brackets are kept as they
    // are.
    const Case cases[] {
        { "/done", "code=abc%20x&state=\"'\\</script>", std::nullopt,
            "http://127.0.0.1:47811/done?code=abc%20x&state=\"'\\</script>" },
        { "/", std::nullopt, std::nullopt, "http://127.0.0.1:47811/" },
        { "/p", "", std::nullopt, "http://127.0.0.1:47811/p?" },
        { "//other.example/x", std::nullopt, std::nullopt, "http://127.0.0.1:47811//other.example/x" },
        { "/p", "q", "f", "http://127.0.0.1:47811/p?q#f" },
        { "", std::nullopt, std::nullopt, std::nullopt },
        { "*", std::nullopt, std::nullopt, std::nullopt },
        { "other.example/x", std::nullopt, std::nullopt, std::nullopt },
        { "/a b", std::nullopt, std::nullopt, std::nullopt },
        { "/a", "b\tc", std::nullopt, std::nullopt },
        { "/a\x7f", std::nullopt, std::nullopt, std::nullopt },
        { "/caf\xc3\xa9", std::nullopt, std::nullopt, std::nullopt },
        { "/a", "\r\nX: y", std::nullopt, std::nullopt },
        { std::string_view("/a\0b", 4), std::nullopt, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path));
        EXPECT_EQ(redirect_address(47811, c.path, c.query, c.fragment), c.address);
    }
}

// A loopback client on a thread of its own, while the test thread runs the main loop.
class Client {
public:
    // Connects in the constructor with a blocking connect. connected() reports the outcome instead
    // of failing the test, so port_refuses can use a Client to probe whether the port is open.
    explicit Client(std::uint16_t port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(m_fd); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return m_connected; }
    bool send(std::string_view bytes)
    {
        // MSG_NOSIGNAL keeps a send to a closed connection from raising SIGPIPE; a short or failed
        // send gives false.
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }

    // Whether the server has ended the connection (or sent anything) by now.
    bool ended() const
    {
        pollfd ready { m_fd, POLLIN, 0 };
        return ::poll(&ready, 1, 0) > 0;
    }

    // Everything the server sends until it closes the connection.
    std::future<std::string> reply()
    {
        // The fd is captured by value and read after reply() returns, so the future must finish
        // before the Client closes it. Each test declares its future after its Client, so the
        // future is destroyed, and so waited for, first. A 30-second quiet spell returns what
        // arrived so far plus <no end>.
        return std::async(std::launch::async, [fd = m_fd] {
            std::string all;
            char buffer[4096];
            for (;;) {
                pollfd ready { fd, POLLIN, 0 };
                if (::poll(&ready, 1, 30'000) <= 0)
                    return all + "<no end>";
                auto n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return all;
                all.append(buffer, std::size_t(n));
            }
        });
    }

private:
    int m_fd { -1 };
    bool m_connected { false };
};

// Pumps the default GLib context without blocking, sleeping 1 ms when nothing was dispatched,
// until done() holds or the limit passes. With a predicate that is always false, it just runs the
// loop for the given time.
template <typename Predicate> bool run_loop_until(Predicate done, std::chrono::milliseconds limit = 30s)
{
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(1ms);
    }
    return true;
}

std::string wait_for(std::future<std::string>& reply)
{
    // Checks the future with a zero timeout between loop iterations. A plain get() would block the
    // very thread that must run the listener, so no reply would ever come.
    if (!run_loop_until([&] { return reply.wait_for(0s) == std::future_status::ready; }))
        return "<no reply>";
    return reply.get();
}

std::string request(std::string_view target, std::string_view host_line)
{
    // host_line carries its own CRLF, so the final CRLF here ends the head. An empty host_line
    // gives a head with no Host header.
    return "GET " + std::string(target) + " HTTP/1.1\r\n" + std::string(host_line) + "\r\n";
}

class SignInListenerTest : public testing::Test {
protected:
    // The callback appends to redirects on the main-loop thread, and deadline is the time limit
    // handed to start. host and origin are built from the port the listener reports.
    void listen(std::chrono::milliseconds deadline = 10s)
    {
        auto started = SignInListener::start([this](std::string address) { redirects.push_back(address); }, deadline);
        ASSERT_TRUE(started) << started.error().message;
        listener = *started;
        port = listener->port();
        host = "Host: 127.0.0.1:" + std::to_string(listener->port()) + "\r\n";
        origin = "http://127.0.0.1:" + std::to_string(listener->port());
    }

    // A fresh connection attempt that fails shows that the listening socket is closed.
    bool port_refuses() const
    {
        Client probe(port);
        return !probe.connected();
    }

    std::shared_ptr<SignInListener> listener;
    std::uint16_t port { 0 };
    std::vector<std::string> redirects;
    std::string host;
    std::string origin;
};

TEST_F(SignInListenerTest, OneRedirectGetsTheReplyPageAndClosesThePort)
{
    listen();
    Client client(listener->port());
    ASSERT_TRUE(client.connected());
    auto reply = client.reply();
    // The target holds quotes, a backslash and a script tag, yet the redirect address repeats it
    // verbatim after our origin.
    client.send(request("/done?code=abc%20x&state=\"'\\</script>", host));
    auto text = wait_for(reply);
    EXPECT_EQ(text.substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_NE(text.find("Content-Type: text/html; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(text.find("<p>You may close this window now.</p>"), std::string::npos);
    EXPECT_EQ(redirects, (std::vector<std::string> { origin + "/done?code=abc%20x&state=\"'\\</script>" }));
    // The owner lets the listener go at once; the port still closes once the reply is out.
    listener.reset();
    EXPECT_TRUE(run_loop_until([&] { return port_refuses(); }));
    // There is still exactly one redirect after the listener is released.
    EXPECT_EQ(redirects.size(), 1u);
}

TEST_F(SignInListenerTest, MalformedRequestsAreRefusedAndTheListenerWaitsOn)
{
    struct Case {
        std::string name;
        std::string bytes;
    };
    listen(3s);
    // Each refused request still gets an HTTP status line, just not 200, and no redirect is
    // recorded. The listener keeps accepting new connections afterwards.
    const Case refused[] {
        { "a Host header with a query", request("/p?q", "Host: evil?x\r\n") },
        { "a Host header with a fragment", request("/p?q", "Host: evil#x\r\n") },
        { "a Host header with user information", request("/p", "Host: user@127.0.0.1\r\n") },
        { "no Host header", request("/p", "") },
        { "a control character in the target", request("/p\x7fq", host) },
        { "a byte beyond ASCII in the target", request("/caf\xc3\xa9", host) },
        { "an asterisk target", "OPTIONS * HTTP/1.1\r\n" + host + "\r\n" },
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        Client client(listener->port());
        auto reply = client.reply();
        client.send(c.bytes);
        auto text = wait_for(reply);
        EXPECT_EQ(text.substr(0, 9), "HTTP/1.1 ") << text;
        EXPECT_EQ(text.find("200 OK"), std::string::npos) << text;
        EXPECT_EQ(text.find("You may close"), std::string::npos);
    }
    EXPECT_TRUE(redirects.empty());

    // A target in absolute form gives its path and query, never its host.
    Client client(listener->port());
    auto reply = client.reply();
    client.send(request("http://evil.example/abs?z=1", host));
    EXPECT_EQ(wait_for(reply).substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(redirects, (std::vector<std::string> { origin + "/abs?z=1" }));
}

TEST_F(SignInListenerTest, SlowAndSilentClientsNeitherDelayARedirectNorHoldThePort)
{
    // A short deadline; the trickled head would take three times as long.
    listen(3s);
    // Six connected clients that never send anything, occupying the listener while the real
    // redirect arrives.
    std::vector<std::unique_ptr<Client>> silent;
    for (int i = 0; i < 6; ++i) {
        silent.push_back(std::make_unique<Client>(listener->port()));
        ASSERT_TRUE(silent.back()->connected());
    }
    Client trickling(listener->port());
    std::string head = request("/slow?code=taken-too-late", host);
    std::atomic<bool> trickle_ended { false };
    // Sends the head one byte every 150 ms and stops once the server has closed the connection or
    // sent something, so the thread ends soon after the deadline.
    std::thread trickle([&] {
        for (char c : head) {
            if (trickling.ended() || !trickling.send(std::string_view(&c, 1)))
                break;
            std::this_thread::sleep_for(150ms);
        }
        trickle_ended = true;
    });

    // Each connection is served on its own: the real redirect is answered while the others wait.
    run_loop_until([] { return false; }, 200ms);
    {
        // This client connects after 200 ms of loop time, by which point the silent and trickling
        // connections are already waiting.
        Client real(listener->port());
        auto reply = real.reply();
        real.send(request("/done?code=1", host));
        auto text = wait_for(reply);
        EXPECT_EQ(text.substr(0, 15), "HTTP/1.1 200 OK");
    }
    EXPECT_EQ(redirects, (std::vector<std::string> { origin + "/done?code=1" }));
    trickle.join();
    // After the trickling thread has finished there is still one redirect: the slow head never
    // completed into a second one.
    EXPECT_EQ(redirects.size(), 1u);
}

TEST_F(SignInListenerTest, DeadlineCoversTheWholeRequestHead)
{
    listen(3s);
    std::vector<std::unique_ptr<Client>> silent;
    for (int i = 0; i < 6; ++i)
        silent.push_back(std::make_unique<Client>(listener->port()));
    Client trickling(listener->port());
    std::string head = request("/slow?code=never", host);
    std::atomic<std::size_t> sent { 0 };
    std::atomic<bool> stop { false };
    // One byte every 150 ms: never idle for long, but the head would take over ten seconds.
    std::thread trickle([&] {
        for (char c : head) {
            if (stop || !trickling.send(std::string_view(&c, 1)))
                break;
            ++sent;
            std::this_thread::sleep_for(150ms);
        }
    });
    // True once the server has closed, or sent something on, the trickling connection and all six
    // silent ones.
    bool all_ended = run_loop_until([&] {
        if (!trickling.ended())
            return false;
        for (const auto& client : silent) {
            if (!client->ended())
                return false;
        }
        return true;
    });
    stop = true;
    trickle.join();
    EXPECT_TRUE(all_ended);
    // Fewer bytes sent than the head holds shows that the connection was cut while bytes were
    // still arriving steadily.
    EXPECT_LT(sent.load(), head.size());
    EXPECT_TRUE(redirects.empty());

    // The listener is still there for the real redirect.
    Client real(listener->port());
    auto reply = real.reply();
    real.send(request("/done", host));
    EXPECT_EQ(wait_for(reply).substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(redirects, (std::vector<std::string> { origin + "/done" }));
}

TEST_F(SignInListenerTest, FloodOfSilentConnectionsEndsTheOldestAndTheRedirectStillGetsThrough)
{
    listen();
    constexpr std::size_t beyond = 8;
    std::vector<std::unique_ptr<Client>> silent;
    // Opens max_waiting_connections plus eight silent clients. The listener must end the eight
    // oldest to make room and keep the rest.
    for (std::size_t i = 0; i < SignInListener::max_waiting_connections + beyond; ++i) {
        silent.push_back(std::make_unique<Client>(listener->port()));
        ASSERT_TRUE(silent.back()->connected());
        // One at a time, so that the listener takes them in the order they came.
        run_loop_until([] { return false; }, 5ms);
    }
    // The first beyond clients are the oldest, so they are the ones expected to have ended.
    EXPECT_TRUE(run_loop_until([&] {
        return std::all_of(silent.begin(), silent.begin() + beyond, [](const auto& client) { return client->ended(); });
    }));
    // Extra loop time lets any wrongful closing of the newer connections show up before they are
    // checked.
    run_loop_until([] { return false; }, 100ms);
    for (std::size_t i = beyond; i < silent.size(); ++i)
        EXPECT_FALSE(silent[i]->ended()) << "connection " << i;

    Client real(listener->port());
    auto reply = real.reply();
    real.send(request("/done?code=3", host));
    EXPECT_EQ(wait_for(reply).substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(redirects, (std::vector<std::string> { origin + "/done?code=3" }));
}

// Takes every descriptor the process may still open, and gives them back when it goes.
class DescriptorsTaken {
public:
    // Lowers the soft limit to the lowest free descriptor plus 8, so only a handful of opens are
    // needed to run out; the loop then opens /dev/null until open fails.
    DescriptorsTaken()
    {
        ::getrlimit(RLIMIT_NOFILE, &m_limit);
        rlimit lowered = m_limit;
        int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        lowered.rlim_cur = rlim_t(probe) + 8;
        ::close(probe);
        ::setrlimit(RLIMIT_NOFILE, &lowered);
        for (;;) {
            int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            m_taken.push_back(fd);
        }
        // Exhaustion counts only if the last open failed with EMFILE, not with some other error.
        m_exhausted = errno == EMFILE;
    }
    ~DescriptorsTaken() { give_back(); }
    DescriptorsTaken(const DescriptorsTaken&) = delete;
    DescriptorsTaken& operator=(const DescriptorsTaken&) = delete;

    bool exhausted() const { return m_exhausted; }
    // Closes every taken descriptor and restores the original limit. Clearing the list means the
    // destructor's later call closes nothing twice.
    void give_back()
    {
        for (int fd : m_taken)
            ::close(fd);
        m_taken.clear();
        ::setrlimit(RLIMIT_NOFILE, &m_limit);
    }

private:
    rlimit m_limit {};
    std::vector<int> m_taken;
    bool m_exhausted { false };
};

TEST_F(SignInListenerTest, AcceptingResumesOnceDescriptorsAreFreeAgain)
{
    listen();
    // Connected before the descriptors run out; the listener has not taken it from the queue yet.
    Client waiting(listener->port());
    ASSERT_TRUE(waiting.connected());
    auto reply = waiting.reply();
    ASSERT_TRUE(waiting.send(request("/done?code=4", host)));
    // Taken after the client connected, so the connection waits in the kernel queue and the
    // listener cannot accept it while no descriptor is free.
    DescriptorsTaken taken;
    ASSERT_TRUE(taken.exhausted());
    // Half a second of loop time with no descriptors free: the redirect must not be recorded yet.
    run_loop_until([] { return false; }, 500ms);
    EXPECT_TRUE(redirects.empty());

    taken.give_back();
    // Once descriptors are back, the listener must accept again even though no new connection
    // arrives to prompt it.
    EXPECT_TRUE(run_loop_until([&] { return !redirects.empty(); }, 5s));
    EXPECT_EQ(wait_for(reply).substr(0, 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(redirects, (std::vector<std::string> { origin + "/done?code=4" }));
}

TEST_F(SignInListenerTest, StopClosesThePortAndWaitingConnections)
{
    listen();
    Client waiting(listener->port());
    ASSERT_TRUE(waiting.connected());
    auto reply = waiting.reply();
    run_loop_until([] { return false; }, 100ms);
    // stop() ends the waiting connection without a reply, so the reader sees end of stream and
    // gets an empty string.
    listener->stop();
    EXPECT_EQ(wait_for(reply), "");
    EXPECT_TRUE(port_refuses());
    EXPECT_TRUE(redirects.empty());
}

TEST_F(SignInListenerTest, RequestBodyIsNotAwaited)
{
    listen(3s);
    Client client(listener->port());
    auto reply = client.reply();
    // Content-Length announces 100000000 bytes but only three follow; the redirect must be
    // reported from the head alone.
    client.send("POST /done?code=2 HTTP/1.1\r\n" + host + "Content-Length: 100000000\r\n\r\nabc");
    EXPECT_TRUE(run_loop_until([&] { return !redirects.empty(); }));
    EXPECT_EQ(redirects, (std::vector<std::string> { origin + "/done?code=2" }));
    // The body never comes; the connection still ends by its deadline.
    EXPECT_NE(wait_for(reply), "<no reply>");
    // After its single redirect the listener closes the port even though the fixture still holds
    // it.
    EXPECT_TRUE(run_loop_until([&] { return port_refuses(); }));
}

}
