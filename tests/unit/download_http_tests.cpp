/*
 * Drives http::Reactor::get against a LoopbackServer whose handler, serve_statuses, maps each path
 * to a canned answer. The canned answers cover redirect chains, a redirect to a file: address, an
 * error page that stalls, a body longer than its Content-Length, and status lines with and without
 * a reason. fetch sends one GET and gathers the written pieces through the writer callback. It
 * then blocks on a promise that the completion callback fulfils, so each test reads the outcome
 * and body in a straight line. The tests pin down several rules: only the final response's body is
 * written, an error status still counts as an outcome, at most ten redirects are followed and only
 * to http, writer failures keep the writer's own text, and a stalled transfer times out.
 */
#include "http/client.hpp"

#include "fakes/loopback_server.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace moxvale {
namespace {

    // How one GET ended, and the body pieces it wrote, joined.
    struct Fetched {
        http::GetOutcome outcome;
        std::string body;
    };

    // When refuse is given it replaces the append and its Result goes back to the reactor, so a
    // failure there ends the transfer.
    Fetched fetch(http::Reactor& reactor, const std::string& url, http::GetOptions options = {},
        std::function<Result<>(std::span<const std::uint8_t>)> refuse = {})
    {
        // Shared so that the writer, which the reactor keeps as a copy, and this function both
        // fill and read the same string.
        auto body = std::make_shared<std::string>();
        std::promise<http::GetOutcome> outcome;
        auto answered = outcome.get_future();
        reactor.get(
            url, options,
            [body, refuse](std::span<const std::uint8_t> piece) -> Result<> {
                if (refuse)
                    return refuse(piece);
                body->append(piece.begin(), piece.end());
                return {};
            },
            [&outcome](http::GetOutcome response) { outcome.set_value(std::move(response)); });
        // The 20-second bound turns a transfer that never completes into a failure with
        // writer_failed false, instead of a hung test.
        if (answered.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return { tl::unexpected(http::GetFailure { false, "no answer in time" }), {} };
        return { answered.get(), *body };
    }

    void serve_statuses(const std::string& path, const testing::LoopbackServer::Connection& connection)
    {
        // "/hops/N" redirects N times before it answers.
        if (path.starts_with("/hops/")) {
            // "/hops/" is six characters, so substr(6) is the count. "/hops/2" redirects to
            // /hops/1, which redirects to /hops/0, which answers "arrived": three requests and two
            // redirects.
            auto left = std::stoi(path.substr(6));
            if (left == 0)
                connection.send(testing::http_response(200, "OK", "arrived"));
            else
                connection.send(
                    testing::http_response(302, "Found", "", "Location: /hops/" + std::to_string(left - 1) + "\r\n"));
        } else if (path == "/to-file")
            connection.send(testing::http_response(302, "Found", "", "Location: file:///etc/hostname\r\n"));
        else if (path == "/endless-error") {
            // An error page that never ends: the client must not wait for it.
            connection.send("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 1000000000\r\n\r\npart");
            // Keeps the connection open without sending the remaining bytes, so the fetch can only
            // finish if the client stops at the error status.
            connection.stall();
        } else if (path == "/overlong")
            connection.send("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nfive and more");
        else if (path == "/teapot")
            connection.send(testing::http_response(418, "I'm a teapot", "short and stout"));
        else if (path == "/bare")
            connection.send("HTTP/1.1 204\r\nConnection: close\r\n\r\n");
        else if (path == "/page")
            connection.send(testing::http_response(200, "OK", "the page"));
        else
            connection.send(testing::http_response(301, "Moved Permanently", "old", "Location: /page\r\n"));
    }

    // "/start" falls through to the 301 with body "old", yet only "the page" from /page may reach
    // the writer. "/bare" sends "204" with no reason phrase, so reason must be empty.
    TEST(HttpReactor, WritesOnlyTheFinalBodyAndGivesItsStatusAndReason)
    {
        testing::LoopbackServer server(serve_statuses);
        http::Reactor reactor;
        auto moved = fetch(reactor, server.url("/start"));
        ASSERT_TRUE(moved.outcome) << moved.outcome.error().message;
        EXPECT_EQ(moved.outcome->status, 200);
        EXPECT_EQ(moved.outcome->reason, "OK");
        EXPECT_EQ(moved.body, "the page");

        auto bare = fetch(reactor, server.url("/bare"));
        ASSERT_TRUE(bare.outcome) << bare.outcome.error().message;
        EXPECT_EQ(bare.outcome->status, 204);
        EXPECT_EQ(bare.outcome->reason, "");
    }

    // A 418 is a successful outcome carrying its status and reason, but its body "short and stout"
    // must never be written.
    TEST(HttpReactor, AnErrorStatusEndsTheTransferWithoutReadingItsBody)
    {
        testing::LoopbackServer server(serve_statuses);
        http::Reactor reactor;
        auto teapot = fetch(reactor, server.url("/teapot"));
        ASSERT_TRUE(teapot.outcome) << teapot.outcome.error().message;
        EXPECT_EQ(teapot.outcome->status, 418);
        EXPECT_EQ(teapot.outcome->reason, "I'm a teapot");
        EXPECT_EQ(teapot.body, "");
    }

    // /hops/10 takes exactly ten redirects and must arrive, while /hops/11 needs an eleventh and
    // must fail.
    TEST(HttpReactor, FollowsAtMostTenRedirectsAndOnlyToHttp)
    {
        testing::LoopbackServer server(serve_statuses);
        http::Reactor reactor;
        auto ten = fetch(reactor, server.url("/hops/10"));
        ASSERT_TRUE(ten.outcome) << ten.outcome.error().message;
        EXPECT_EQ(ten.body, "arrived");

        struct Case {
            std::string path;
            std::string message;
        };
        // Both refusals are network errors rather than writer failures, and they write no body.
        for (const auto& [path, message] : std::vector<Case> {
                 { "/hops/11", "Network Error: Too many redirects" },
                 { "/to-file", "Network Error: Unsupported URI scheme \"file\"" },
             }) {
            auto refused = fetch(reactor, server.url(path));
            ASSERT_FALSE(refused.outcome) << path;
            EXPECT_FALSE(refused.outcome.error().writer_failed) << path;
            EXPECT_EQ(refused.outcome.error().message, message) << path;
            EXPECT_EQ(refused.body, "") << path;
        }
    }

    TEST(HttpReactor, TheBodyIsTheAnnouncedLengthAndAnEndlessErrorPageIsNotAwaited)
    {
        testing::LoopbackServer server(serve_statuses);
        http::Reactor reactor;
        // The response announces Content-Length 5 but sends "five and more", so only "five " may
        // be written.
        auto overlong = fetch(reactor, server.url("/overlong"));
        ASSERT_TRUE(overlong.outcome) << overlong.outcome.error().message;
        EXPECT_EQ(overlong.body, "five ");

        // The 500 announces a billion bytes and then stalls; the outcome must still arrive, with
        // status 500 and nothing written.
        auto endless = fetch(reactor, server.url("/endless-error"));
        ASSERT_TRUE(endless.outcome) << endless.outcome.error().message;
        EXPECT_EQ(endless.outcome->status, 500);
        EXPECT_EQ(endless.body, "");
    }

    TEST(HttpReactor, AWriterThatRefusesAPieceEndsTheTransferWithItsOwnText)
    {
        testing::LoopbackServer server(serve_statuses);
        http::Reactor reactor;
        // The writer refuses the very first piece, and its text must come back unchanged with
        // writer_failed set.
        auto refused = fetch(reactor, server.url("/page"), {},
            [](std::span<const std::uint8_t>) -> Result<> { return fail("No space left on device (os error 28)"); });
        ASSERT_FALSE(refused.outcome);
        EXPECT_TRUE(refused.outcome.error().writer_failed);
        EXPECT_EQ(refused.outcome.error().message, "No space left on device (os error 28)");
    }

    TEST(HttpReactor, AbortsATransferThatStopsMoving)
    {
        testing::LoopbackServer server([](const std::string&, const testing::LoopbackServer::Connection& connection) {
            // Takes the request and never answers, like a server that hung after accepting.
            connection.stall();
        });
        http::Reactor reactor;
        http::GetOptions options;
        // One second without progress is enough to abort, well inside fetch's 20-second wait.
        options.stall_timeout = std::chrono::seconds(1);
        auto stalled = fetch(reactor, server.url("/"), options);
        ASSERT_FALSE(stalled.outcome);
        EXPECT_FALSE(stalled.outcome.error().writer_failed);
        EXPECT_TRUE(stalled.outcome.error().message == "Network Error: Socket I/O timed out")
            << stalled.outcome.error().message;
    }

}
}
