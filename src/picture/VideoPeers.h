#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "access/VideoHolder.h"
#include "picture/DisplayFrame.h"

namespace lumvane::picture {

class VideoSource;

// The WebRTC peers of one simulator feed, as the feed, its video source and its viewers see them.
// Thread-safe: every call may come from any thread; `takeFrame` comes on the display's queue.
class VideoPeers {
  public:
    virtual ~VideoPeers() = default;

    // How many peers exist now; read without a lock, so a peer made or ended at the same moment
    // may or may not be counted.
    virtual std::int64_t peerCount() const = 0;

    // Every frame the display delivers while pictures are wanted, changed or not.
    virtual void takeFrame(const DisplayFrame& frame) = 0;

    // The feed's display closed: no frame is read for the peers any more until the next one opens
    // and delivers, and the still-screen resending stops. The last frame is kept.
    virtual void displayClosed() = 0;

    // Ends every peer; called once when the feed stops.
    virtual void retire() = 0;

    // Ends the peer of that page, when the page belongs to `holder`; a page of another holder
    // is left alone.
    virtual void closePeer(const std::string& pageID, const access::VideoHolder& holder) = 0;

    // The holders that have a peer now.
    virtual std::set<access::VideoHolder> holders() const = 0;

    // The feed's video source, held weakly; set by the feed right after it makes the source.
    virtual void setVideoSource(std::weak_ptr<VideoSource> source) = 0;
};

// The peers of a feed where video over WebRTC is not offered: there never is a peer.
class NoVideoPeers final : public VideoPeers {
  public:
    std::int64_t peerCount() const override { return 0; }
    void takeFrame(const DisplayFrame&) override {}
    void displayClosed() override {}
    void retire() override {}
    void closePeer(const std::string&, const access::VideoHolder&) override {}
    std::set<access::VideoHolder> holders() const override { return {}; }
    void setVideoSource(std::weak_ptr<VideoSource>) override {}
};

}  // namespace lumvane::picture
