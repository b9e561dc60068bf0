#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/Access.h"
#include "core/MacGrid.h"
#include "core/PageGrid.h"
#include "pageapi/routes/PageContext.h"
#include "picture/Viewers.h"
#include "server/PageRequest.h"
#include "texts/Texts.h"

namespace lumvane::server {
class ClientConnection;
}

namespace lumvane::feeds {
class SimulatorFeed;
}

namespace lumvane::pageroutes {

// Whether a page can place a touch on the picture it shows.
enum class TouchState {
    ready,     // "ready"
    noScreen,  // "noScreen"
};
std::string_view rawValue(TouchState touch);

// What a signed-in page learns about its simulator and its own standing, as "GET /api/status"
// answers and the presence stream repeats it. A plain value.
struct PageStatus {
    picture::VideoState status = picture::VideoState::starting;
    std::string message;  // in the page's language
    TouchState touch = TouchState::noScreen;
    access::AccessType accessType = access::AccessType::viewOnly;
    int quarterTurns = 0;
    std::optional<RecordingState> recording;        // control accesses only
    std::optional<std::int64_t> secondsBeforeIdle;  // none without a lease
    std::optional<std::string> toucher;             // who else touched the simulator just now
    std::optional<core::MacGrid> grid;              // the owner's grid while the stage shows this simulator
    std::optional<core::PageGrid> pageGrid;         // the grid a page chose for this feed
    bool isLocked = false;                          // the owner locked input to this simulator

    bool operator==(const PageStatus&) const = default;

    // The fields in this order; absent ones are left out, never null.
    nlohmann::ordered_json json() const;

    // The status of the admitted request's holder on `feed` in `language`. Takes each lock only
    // for its own read, one at a time; never fails.
    static PageStatus make(const server::PageRequest& request, const feeds::SimulatorFeed& feed,
                           core::Language language, const PageContext& context);
};

// "GET /api/status": 200 with the status in the connection's language, with `extraLines` (each a
// whole header line, such as the refreshed sign-in cookie).
http::Reply statusReply(const server::PageRequest& request, const feeds::SimulatorFeed& feed,
                        const server::ClientConnection& connection, const PageContext& context,
                        const std::vector<std::string>& extraLines = {});

}  // namespace lumvane::pageroutes
