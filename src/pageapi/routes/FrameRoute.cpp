#include "pageapi/routes/FrameRoute.h"

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "picture/ViewerConnection.h"
#include "server/ClientConnection.h"
#include "server/SettledReply.h"

namespace lumvane::pageroutes {
namespace {

// A frame request as the viewers see it: it carries the identity of its server connection and
// turns what the viewers write into the answer of the request's route task. Once the viewers let
// go of a request they never answered (its connection ended), the task ends. It counts as closed
// once its peer has stopped sending as well: a browser does that when the page abandons the
// request, and nobody reads the reply any more.
class FrameRequest final : public picture::ViewerConnection {
  public:
    FrameRequest(const server::ClientConnection& connection, std::shared_ptr<server::SettledReply> answer)
        : identity_(&connection),
          peerEnded_(connection.peerEnded()),
          policy_(connection.policy()),
          answer_(std::move(answer)) {}
    ~FrameRequest() override { answer_->settle(std::nullopt); }
    FrameRequest(const FrameRequest&) = delete;
    FrameRequest& operator=(const FrameRequest&) = delete;

    const void* identity() const override { return identity_; }
    bool isClosed() const override { return answer_->isClosed() || peerEnded_->load(); }
    void writeFrame(std::int64_t version, int quarterTurns, std::string jpeg) override {
        answer_->settle(frameReply(policy_, version, quarterTurns, std::move(jpeg)));
    }
    void writeNoFrame(std::int64_t version) override { answer_->settle(noFrameReply(policy_, version)); }
    // A frame request is no event stream.
    bool writeEventLine(std::string, std::function<void(bool)>) override { return false; }
    void close() override { answer_->settle(std::nullopt); }

  private:
    const void* const identity_;
    const std::shared_ptr<const std::atomic<bool>> peerEnded_;
    const std::string policy_;
    const std::shared_ptr<server::SettledReply> answer_;
};

asio::awaitable<server::Answer> awaitFrameAnswer(std::shared_ptr<server::SettledReply> answer) {
    co_return co_await answer->wait();
}

std::vector<std::string> headLines(std::string_view contentType, std::string_view policy) {
    std::vector<std::string> lines{"Content-Type: " + std::string(contentType), "Cache-Control: no-store"};
    for (auto& line : http::securityHeaderLines(policy))
        lines.push_back(std::move(line));
    return lines;
}

}  // namespace

server::RouteResult routeFrameRequest(std::string viewer, std::int64_t after,
                                      const access::VideoHolder& holder, feeds::SimulatorFeed& feed,
                                      const server::ClientConnection& connection) {
    auto answer = std::make_shared<server::SettledReply>();
    auto request = std::make_shared<FrameRequest>(connection, answer);
    if (!feed.viewers().answerFrameRequest(std::move(request), viewer, holder, after))
        return server::refusalFor(connection, feed.claims().tooManyPagesRefusal(holder));
    return awaitFrameAnswer(std::move(answer));
}

http::Reply frameReply(std::string_view policy, std::int64_t version, int quarterTurns, std::string jpeg) {
    auto lines = headLines("image/jpeg", policy);
    lines.push_back("X-Frame: " + std::to_string(version));
    lines.push_back("X-Quarter-Turns: " + std::to_string(quarterTurns));
    lines.push_back("Content-Length: " + std::to_string(jpeg.size()));
    lines.push_back("Connection: keep-alive");
    return http::Reply{http::composeHead(http::HTTPStatus::ok, lines), core::Bytes(jpeg.begin(), jpeg.end()),
                       true};
}

http::Reply noFrameReply(std::string_view policy, std::int64_t version) {
    auto lines = headLines("text/plain", policy);
    lines.push_back("X-Frame: " + std::to_string(version));
    lines.push_back("Content-Length: 0");
    lines.push_back("Connection: keep-alive");
    return http::Reply{http::composeHead(http::HTTPStatus::noContent, lines), {}, true};
}

}  // namespace lumvane::pageroutes
