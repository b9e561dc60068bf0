#pragma once

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "pageapi/GateFixture.h"
#include "pageapi/routes/PageEvents.h"
#include "pageapi/routes/PageRoutes.h"
#include "picture/ViewerFakes.h"
#include "server/ClientConnection.h"
#include "server/RequestEntry.h"
#include "server/Routes.h"
#include "simulators/feeds/FeedsFixture.h"
#include "support/HttpsReply.h"

namespace lumvane::pageroutes::testing {

using namespace std::chrono_literals;

// The page routes over a registry (Ana may control, Vera only watch) and a feeds registry without
// simulators. The page status, details and simulator list are the values the test sets; the
// frame route only records that it was reached; the video peers record which pages they closed.
class PageRoutesTest : public pageapi::testing::GateFixture, public feeds::testing::FeedsRig {
  protected:
    void SetUp() override {
        GateFixture::SetUp();
        auto feedServices = baseServices();
        feedServices.makeMembers = [this](const feeds::FeedMemberContext&) {
            return feeds::FeedMembers{.video = videoPeers};
        };
        feeds = std::make_shared<feeds::SimulatorFeeds>(std::move(feedServices));
        auto made = std::make_shared<PageServices>();
        made->feeds = feeds;
        made->registry = registry.get();
        made->readmit = [this](const server::Admission& admission) { return gate->readmit(admission); };
        made->status = [this](const server::PageRequest&, feeds::SimulatorFeed&, core::Language) {
            ++statusCalls;
            return status;
        };
        made->details = [this](server::PageRequest,
                               feeds::FeedPointer) -> asio::awaitable<nlohmann::ordered_json> {
            co_return details;
        };
        made->simulators =
            [this](access::VideoHolder) -> asio::awaitable<std::vector<feeds::SimulatorChoice::Entry>> {
            co_return entries;
        };
        made->frame = [this](std::string, std::int64_t, const access::VideoHolder&, feeds::SimulatorFeed&,
                             const server::ClientConnection& connection) -> server::RouteResult {
            frameReached = true;
            return server::jsonFor(connection, "{}");
        };
        made->sleep = [this](core::BootTime delay) -> asio::awaitable<bool> {
            slept.push_back(delay);
            co_return afterSleep();
        };
        services = made;
        routes = server::Routes(pageRoutes(services));
        connection = std::make_shared<server::ClientConnection>(
            kAddress, "page", GateFixture::clock, std::nullopt, server::ServedResources::none(),
            std::make_shared<const server::Routes>(routes));
    }

    void TearDown() override {
        for (const auto& source : sources)
            source->close();
        while (readers > 0)
            settle();
    }

    static std::string lines(const std::string& extra = "") { return "Host: localhost\r\n" + extra; }

    // The admitted request of a browser signed in with `cookie`.
    server::PageRequest request(const std::string& cookie, const std::string& method,
                                const std::string& target, const std::string& body = "",
                                const std::string& extra = "") {
        const auto head =
            http::RequestHead::parse(method + " " + target + " HTTP/1.1\r\n" +
                                     lines("Cookie: lumvane_signin=" + cookie + "\r\n" + extra) + "\r\n");
        auto decision = gate->decide(head, *connection);
        EXPECT_EQ(decision.kind, server::GateDecision::Kind::admitted) << decision.refusal.message.text({});
        return server::PageRequest{head, core::Bytes(body.begin(), body.end()), decision.admission,
                                   decision.isAgent};
    }

    // What the page's route of the request answers; none when the page has no such route.
    std::optional<server::RouteResult> route(const server::PageRequest& admitted) {
        return route(admitted, *connection);
    }
    std::optional<server::RouteResult> route(const server::PageRequest& admitted,
                                             const server::ClientConnection& on) {
        const auto& line = admitted.head.line;
        const server::RouteSpec* row = routes.router->find(line.method, line.path);
        const auto* handler = row ? std::get_if<server::PageHandler>(&row->handler) : nullptr;
        if (!handler)
            return std::nullopt;
        return (*handler)(admitted, on);
    }

    // The whole reply of an answer that is one.
    static lumvane::testing::HttpsReply replyOf(const std::optional<server::RouteResult>& answer) {
        const auto* reply = answer ? std::get_if<http::Reply>(&*answer) : nullptr;
        if (!reply)
            return {};
        lumvane::testing::HttpsReply read{0, std::string(reply->head.begin(), reply->head.end() - 4),
                                          std::string(reply->body.begin(), reply->body.end())};
        read.status = std::stoi(read.head.substr(9, 3));
        return read;
    }

    // Runs `task` on the test's context until it ends.
    template <typename T>
    T await(asio::awaitable<T> task) {
        auto future = asio::co_spawn(context, std::move(task), asio::use_future);
        while (future.wait_for(0s) != std::future_status::ready) {
            context.restart();
            context.poll();
        }
        return future.get();
    }

    // Reads every chunk `source` gives into `read`, from now on, as the connection would.
    void collect(const std::shared_ptr<server::StreamSource>& source, std::vector<std::string>& read) {
        sources.push_back(source);
        auto reader = [](std::shared_ptr<server::StreamSource> source,
                         std::vector<std::string>* read) -> asio::awaitable<void> {
            while (auto chunk = co_await source->next())
                read->emplace_back(chunk->begin(), chunk->end());
        };
        asio::co_spawn(context, reader(source, &read), [this](std::exception_ptr) { --readers; });
        ++readers;
        settle();
    }
    // Lets the readers take what waits.
    void settle() {
        context.restart();
        context.poll();
    }
    // The loop of `admitted`'s page, writing to a new stream that `read` collects.
    std::shared_ptr<PageEvents> events(const server::PageRequest& admitted, std::vector<std::string>& read) {
        auto source = std::make_shared<server::StreamSource>();
        collect(source, read);
        return std::make_shared<PageEvents>(services, admitted, core::Language::english, source);
    }
    // One pass; whether the loop goes on.
    bool pass(const std::shared_ptr<PageEvents>& loop) {
        const bool goesOn = await(loop->pass());
        settle();
        return goesOn;
    }

    std::shared_ptr<PageServices> services;
    server::Routes routes;
    std::shared_ptr<server::ClientConnection> connection;
    asio::io_context context;
    std::vector<std::shared_ptr<server::StreamSource>> sources;
    int readers = 0;

    nlohmann::ordered_json status = {{"status", "idle"}, {"touch", "noScreen"}};
    nlohmann::ordered_json details = {{"simulator", {{"name", "iPhone"}}},
                                      {"others", nlohmann::json::array()}};
    std::vector<feeds::SimulatorChoice::Entry> entries = {{"A", "iPhone A", "iOS 27.0", true}};
    bool frameReached = false;
    std::shared_ptr<lumvane::testing::FakeVideoPeers> videoPeers =
        std::make_shared<lumvane::testing::FakeVideoPeers>();
    std::atomic<int> statusCalls{0};
    // The presence loops' pauses, and whether each ends in time (else it was cancelled).
    std::vector<core::BootTime> slept;
    std::function<bool()> afterSleep = [] { return false; };
};

}  // namespace lumvane::pageroutes::testing
