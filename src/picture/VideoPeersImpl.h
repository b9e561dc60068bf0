#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "access/PageClaims.h"
#include "picture/VideoPeer.h"
#include "picture/VideoPeers.h"

namespace lumvane::core {
class Clock;
}

namespace lumvane::picture {

class WebRTCContext;

// The WebRTC peers of one simulator feed: one VideoPeer per page that asked for the screen as
// video. It claims each page for its holder, hands every display frame (turned upright once, for
// all peers) to every peer without copying it, resends the last frame when the screen stays
// still, and ends the peers on request or when the feed stops. Always owned by a std::shared_ptr.
// Thread-safe. The set's lock may be held while taking the claims' lock and while pushing a frame
// into a peer's pipeline; a peer's own lock is never taken under it (peers end after it is
// released).
class VideoPeersImpl final : public VideoPeers, public std::enable_shared_from_this<VideoPeersImpl> {
  public:
    struct Setup {
        std::shared_ptr<access::PageClaims> claims;  // the feed's, shared with its viewers
        WebRTCContext& context;                      // borrowed; outlives the set
        const core::Clock& clock;                    // borrowed; outlives the set
        std::chrono::milliseconds connectWait{20'000};
        std::chrono::milliseconds gatheringWait{2'000};
        std::chrono::milliseconds heartbeat{1'000};
        // Runs `beat` after `wait`: the heartbeat's timer. The context's timer when empty; tests
        // hold the beats and run them as they move their clock.
        std::function<void(std::chrono::milliseconds wait, std::function<void()> beat)> heartbeatTimer;
    };

    explicit VideoPeersImpl(Setup setup);
    ~VideoPeersImpl() override;

    std::int64_t peerCount() const override { return peerCount_.load(std::memory_order_relaxed); }
    void takeFrame(const DisplayFrame& frame) override;
    void displayClosed() override;
    void retire() override;
    void connect(const std::string& pageID, const std::string& offer, const access::VideoHolder& holder,
                 Answered answered) override;
    bool closePeer(const std::string& pageID, const access::VideoHolder& holder) override;
    void endHolders(const std::function<bool(const access::VideoHolder&)>& picks) override;
    std::set<access::VideoHolder> holders() const override;
    std::unordered_map<access::VideoHolder, VideoReading> readings() const override;
    void setVideoSource(std::weak_ptr<VideoSource> source) override;

  private:
    struct State {
        std::unordered_map<std::string, std::shared_ptr<VideoPeer>> peers;
        bool isRetired = false;
        std::optional<DisplayFrame> lastFrame;
        PictureRef upright;  // lastFrame's picture turned upright, made once per frame
        bool isScreenRead = false;
        std::optional<core::BootTime> lastSentAt;
        std::optional<std::uint64_t> heartbeat;  // the number of the current heartbeat timer
        std::uint64_t heartbeats = 0;
        std::weak_ptr<VideoSource> videoSource;
    };

    void connectOnContext(const std::string& pageID, const std::string& offer,
                          const access::VideoHolder& holder, Answered answered);
    void started(const std::shared_ptr<VideoPeer>& peer, ConnectOutcome outcome, const Answered& answered);
    void peerEnded(VideoPeer& peer);
    // Called with the lock held.
    void pushFrame();
    void armHeartbeat();
    void setCount();
    void beat(std::uint64_t number);
    void scheduleBeat(std::uint64_t number, std::chrono::milliseconds wait);

    const Setup setup_;
    std::atomic<std::int64_t> peerCount_{0};
    mutable std::mutex mutex_;
    State state_;  // Guarded by mutex_.
};

}  // namespace lumvane::picture
