#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/Clock.h"
#include "pageapi/routes/PageRoutes.h"
#include "picture/ViewerConnection.h"
#include "server/PageRequest.h"
#include "server/StreamSource.h"
#include "texts/Texts.h"

namespace lumvane::pageroutes {

// An open presence stream as the viewers see it: known by the server connection's address, so
// that the end of that connection removes its open page, and written through the stream's source.
// Thread-safe.
class StreamViewerConnection final : public picture::ViewerConnection {
  public:
    StreamViewerConnection(const void* identity, std::shared_ptr<server::StreamSource> source)
        : identity_(identity), source_(std::move(source)) {}

    const void* identity() const override { return identity_; }
    bool isClosed() const override { return source_->hasEnded(); }
    // A presence stream carries no frames: both do nothing.
    void writeFrame(std::int64_t, int, std::string) override {}
    void writeNoFrame(std::int64_t) override {}
    bool writeEventLine(std::string line, std::function<void(bool written)> sent) override;
    // Ends the stream, and so the connection.
    void close() override { source_->close(); }

  private:
    const void* const identity_;
    const std::shared_ptr<server::StreamSource> source_;
};

// The loop behind one open presence stream: every second it judges the page's admission again and
// sends what changed of its status, its access's expiry, and every fifth pass its details and (for
// control) its simulator list, one JSON line per event. Passes run one at a time, on one task.
class PageEvents {
  public:
    // Pause between passes.
    static constexpr std::chrono::seconds kPassInterval{1};
    // Details and simulators go out on every this many passes, starting with the first.
    static constexpr std::int64_t kDetailsEvery = 5;
    // The idle countdown is shown from this many seconds down.
    static constexpr std::int64_t kCountdownFrom = 60;

    // The loop of `request`'s page in `language`, writing into `source`. Reads the access's expiry.
    PageEvents(std::shared_ptr<const PageServices> services, server::PageRequest request,
               core::Language language, std::shared_ptr<server::StreamSource> source);

    // One pass; false once the loop is over (the stream ended, or readmission refused).
    asio::awaitable<bool> pass();
    // Passes one interval apart until one says the loop is over or a pause is cancelled.
    static asio::awaitable<void> run(std::shared_ptr<PageEvents> events);

    // {"<event>": payload} with sorted keys at every level and a line feed; "{}" and a line feed
    // when the payload does not encode.
    static std::string line(std::string_view event, const nlohmann::ordered_json& payload);

  private:
    // Writes `line` unless it equals the last line sent under `event`; records it either way.
    void sendIfChanged(const std::string& event, std::string line);
    std::optional<core::WallTime> currentExpiry() const;

    const std::shared_ptr<const PageServices> services_;
    const server::PageRequest request_;
    const core::Language language_;
    const std::shared_ptr<server::StreamSource> source_;
    std::map<std::string, std::string> lastLines_;
    std::optional<core::WallTime> lastExpiry_;
    std::int64_t tick_ = 0;
};

// "GET /api/presence" for the page `viewer` on `feed`: registers the open page before the stream's
// head (the page claims' refusal when it cannot be), then answers the stream, whose producer marks
// the page open once the head is on its way and runs its loop.
server::RouteResult openPresence(const std::shared_ptr<const PageServices>& services,
                                 const server::PageRequest& request, const std::string& viewer,
                                 feeds::FeedPointer feed, const server::ClientConnection& connection);

}  // namespace lumvane::pageroutes
