#pragma once

#include <memory>

#include "server/PageRequest.h"
#include "server/RouteResult.h"
#include "simulators/feeds/SimulatorFeeds.h"

namespace lumvane::pageroutes {

// The WebRTC signalling between a page and this machine: one offer and its answer, no candidates
// trickled afterwards (the answer already holds ours), and the close of a page's video.
// Both run on the connection's request loop and never wait.

// "POST /api/video/offer" with {"viewer", "sdp"}: hands the page's offer to the video peers of
// `feed` (the holder's current feed) and answers {"sdp"} once the peer is set up, as a route task
// that waits for the answer without holding a thread. When that feed stops meanwhile, the offer is
// tried once more on the holder's new feed, looked up in `feeds` (held weakly). Refusals: 400 for
// a bad body, 403 "anotherPage" or 429 "tooManyPages" for a page the holder may not claim, 503
// (logged) when the peer could not be set up.
server::RouteResult handleOffer(const server::PageRequest& request, const feeds::FeedPointer& feed,
                                const server::ClientConnection& connection,
                                const std::shared_ptr<feeds::SimulatorFeeds>& feeds);

// "POST /api/video/close" with {"viewer"}: ends the page's video peer, and answers
// {"outcome": "done"}, also when there was none. 400 for a bad body, 403 "anotherPage" for a page
// of another holder.
server::RouteResult handleClose(const server::PageRequest& request, const feeds::FeedPointer& feed,
                                const server::ClientConnection& connection);

}  // namespace lumvane::pageroutes
