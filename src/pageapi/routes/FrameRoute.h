#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "access/VideoHolder.h"
#include "http/Replies.h"
#include "server/RouteResult.h"
#include "simulators/feeds/SimulatorFeed.h"

namespace lumvane::pageroutes {

// "GET /api/frame" of page `viewer` (a valid page id) that already has the frame `after`, for
// `holder` on the feed it sees. Answers with a route task that waits, holding no thread, for the
// one reply the feed's viewers give the request: the frame reply at once when the feed has a newer
// frame than the page, else when the next frame is published, or the empty frame reply when a
// newer request of the page displaces it or it has waited 20 s, or when the page's holder leaves
// the feed. When the viewers let go of the request unanswered (its connection ended, or its peer
// stopped sending before a frame came) the connection ends without a reply. A page id the feed's
// page claims refuse is answered 429 "tooManyPages" or 403 "anotherPage" at once.
server::RouteResult routeFrameRequest(std::string viewer, std::int64_t after,
                                      const access::VideoHolder& holder, feeds::SimulatorFeed& feed,
                                      const server::ClientConnection& connection);

// The frame reply: "200 OK" with the JPEG, "X-Frame: " `version` and "X-Quarter-Turns: "
// `quarterTurns`, kept alive; `policy` is the page's content security policy.
http::Reply frameReply(std::string_view policy, std::int64_t version, int quarterTurns, std::string jpeg);
// The empty frame reply: "204 No Content" with "X-Frame: " `version`, kept alive.
http::Reply noFrameReply(std::string_view policy, std::int64_t version);

}  // namespace lumvane::pageroutes
