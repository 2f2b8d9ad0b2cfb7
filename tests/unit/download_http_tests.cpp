#include "http/client.hpp"

#include "fakes/loopback_server.hpp"

#include <gtest/gtest.h>

#include <future>

namespace moxvale {
namespace {

    Result<http::Response> fetch(http::Reactor& reactor, const std::string& url, http::GetOptions options = {})
    {
        std::promise<Result<http::Response>> outcome;
        auto answered = outcome.get_future();
        reactor.get(
            url, options, [&outcome](Result<http::Response> response) { outcome.set_value(std::move(response)); });
        if (answered.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return fail("no answer in time");
        return answered.get();
    }

    TEST(HttpReactor, GivesTheFinalStatusReasonAndBody)
    {
        testing::LoopbackServer server(
            [](const std::string& path, const testing::LoopbackServer::Connection& connection) {
                if (path == "/teapot")
                    connection.send(testing::http_response(418, "I'm a teapot", "short and stout"));
                else if (path == "/bare")
                    connection.send("HTTP/1.1 204\r\nConnection: close\r\n\r\n");
                else
                    connection.send(testing::http_response(301, "Moved Permanently", "old", "Location: /teapot\r\n"));
            });
        http::Reactor reactor;
        auto teapot = fetch(reactor, server.url("/start"));
        ASSERT_TRUE(teapot) << teapot.error().message;
        EXPECT_EQ(teapot->status, 418);
        EXPECT_EQ(teapot->reason, "I'm a teapot");
        EXPECT_EQ(std::string(teapot->body.begin(), teapot->body.end()), "short and stout");

        auto bare = fetch(reactor, server.url("/bare"));
        ASSERT_TRUE(bare) << bare.error().message;
        EXPECT_EQ(bare->status, 204);
        EXPECT_EQ(bare->reason, "");
    }

    TEST(HttpReactor, AbortsATransferThatStopsMoving)
    {
        testing::LoopbackServer server([](const std::string&, const testing::LoopbackServer::Connection& connection) {
            // Takes the request and never answers, like a server that hung after accepting.
            connection.stall();
        });
        http::Reactor reactor;
        http::GetOptions options;
        options.low_speed_time = std::chrono::seconds(1);
        auto stalled = fetch(reactor, server.url("/"), options);
        ASSERT_FALSE(stalled);
        EXPECT_TRUE(stalled.error().message.starts_with("Network Error: Operation too slow"))
            << stalled.error().message;
    }

}
}
