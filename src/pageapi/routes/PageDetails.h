#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "pageapi/routes/PageContext.h"
#include "picture/Viewers.h"
#include "server/PageRequest.h"
#include "simulators/Simulator.h"

namespace lumvane::server {
class ClientConnection;
}

namespace lumvane::feeds {
class SimulatorFeed;
}

namespace lumvane::pageroutes {

// What a page is looking at and with whom, as "GET /api/details" answers and the presence stream
// repeats it. The app and the other people are given to control accesses only. A plain value.
struct PageDetails {
    // The simulator the feed's viewers show.
    struct ShownSimulator {
        std::string name;
        std::string system;
        std::string family;                 // "iPhone", "iPad" or "Apple Watch"
        std::optional<std::int64_t> width;  // the framebuffer's pixels, never turned
        std::optional<std::int64_t> height;
        std::optional<std::int64_t> pointWidth;  // the screen in points as the page shows it
        std::optional<std::int64_t> pointHeight;

        bool operator==(const ShownSimulator&) const = default;
    };
    // The holder's lease, in milliseconds since 1970.
    struct Session {
        std::int64_t since = 0;
        std::optional<std::int64_t> expiresAt;  // none for an access that never expires or is gone
        std::int64_t idleMinutes = 10;          // the owner's idle setting

        bool operator==(const Session&) const = default;
    };
    // Another person watching the same simulator.
    struct Companion {
        std::string name;
        std::string browser;

        bool operator==(const Companion&) const = default;
    };

    std::optional<ShownSimulator> simulator;
    std::optional<OpenApp> app;
    std::optional<Session> session;
    std::vector<Companion> others;  // empty for a view-only access

    bool operator==(const PageDetails&) const = default;

    // {"simulator"?, "app"?, "session"?, "others"}, absent fields left out, never null.
    nlohmann::ordered_json json() const;

    // The details of the admitted request's holder on `feed`: for a control access it waits for
    // the lookup of the open app, holding no lock meanwhile. Never fails.
    static asio::awaitable<PageDetails> make(server::PageRequest request,
                                             std::shared_ptr<feeds::SimulatorFeed> feed, PageContext context);
    // make's details as their JSON; the context is kept until they are made.
    static asio::awaitable<nlohmann::ordered_json> makeJSON(server::PageRequest request,
                                                            std::shared_ptr<feeds::SimulatorFeed> feed,
                                                            PageContext context);
    // The details from the viewers, the simulator they showed and the app open in it.
    static PageDetails build(const server::PageRequest& request, picture::Viewers& viewers,
                             const std::optional<simulators::Simulator>& simulator,
                             const std::optional<OpenApp>& app, const PageContext& context);
};

// "GET /api/details": a route task that waits for the details and answers 200 with them.
server::RouteResult detailsReply(const server::PageRequest& request,
                                 std::shared_ptr<feeds::SimulatorFeed> feed,
                                 const server::ClientConnection& connection, PageContext context);

}  // namespace lumvane::pageroutes
