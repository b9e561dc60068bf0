#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "access/VideoHolder.h"
#include "picture/BitrateControl.h"
#include "picture/KeyFramePace.h"
#include "picture/Picture.h"
#include "picture/VideoPeers.h"

namespace lumvane::core {
class Clock;
}

namespace lumvane::picture {

class WebRTCContext;

// The outbound statistics of one peer, read once a second. The media library's statistics give the
// bytes sent and the round trip (from the receiver's reports); the frames coded, the frame rate
// and the frame height are our own counts, the encoder's name is ours and the target bit rate is
// the bit-rate control's value; the library reports no available bit rate or quality limitation,
// so those stay empty.
struct OutboundVideo {
    std::int64_t bytesSent = 0;
    std::int64_t framesEncoded = 0;
    std::int64_t framesPerSecond = 0;
    std::string encoder;
    std::int64_t frameHeight = 0;
    std::int64_t targetBitrate = 0;
    std::string qualityLimitation;
    std::int64_t availableBitrate = 0;
    std::optional<double> roundTrip;
};

// One page's WebRTC connection: a GStreamer pipeline that codes the simulator's screen as H.264
// and sends it to the page. It answers the page's offer only after its ICE gathering ends (or 2 s
// pass), so the answer holds every candidate; it then watches that the connection comes up within
// the connect wait, ends itself when the connection fails or closes, adapts its bit rate to the
// receiver's reports, and forces key frames by its pace.
// Thread-safe: start() runs on the WebRTC context; end(), push() and the readers on any thread.
// The peer's lock and its sink lock are leaves: nothing is called while they are held.
class VideoPeer : public std::enable_shared_from_this<VideoPeer> {
  public:
    struct Setup {
        std::string pageID;
        access::VideoHolder holder;
        std::function<void(VideoPeer&)> ended;  // called once, when the peer ends, with no lock held
        WebRTCContext& context;                 // borrowed; outlives the peer's work
        const core::Clock& clock;               // borrowed; outlives the peer
        std::chrono::milliseconds connectWait{20'000};
        std::chrono::milliseconds gatheringWait{2'000};
    };

    static std::shared_ptr<VideoPeer> make(Setup setup);
    // A pipeline still held is torn down on the WebRTC context.
    ~VideoPeer();
    VideoPeer(const VideoPeer&) = delete;
    VideoPeer& operator=(const VideoPeer&) = delete;

    const std::string& pageID() const { return setup_.pageID; }
    const access::VideoHolder& holder() const { return setup_.holder; }

    // Answers the page's offer: `answered` gets the answer SDP, or the failure (the peer is then
    // left for the caller to end). Requires: on the WebRTC context.
    void start(const std::string& offer, Answered answered);

    // Ends the peer: the pipeline is torn down on the WebRTC context, and the ended handler runs
    // on the first call. Idempotent.
    void end();
    bool hasEnded() const;

    // Hands a picture (already turned upright) to the encoder, without copying it; a key frame is
    // made when the pace asks for one. Nothing happens before the pipeline exists or after the end.
    void push(const PictureRef& picture);

    // The last statistics, or none before the first read or without a connection.
    std::optional<OutboundVideo> outbound() const;

    struct Pipeline;  // the GStreamer objects; touched on the WebRTC context only

  private:
    explicit VideoPeer(Setup setup);

    void finishGathering();
    void watchConnect();
    void readStatistics();
    void connectionStateChanged(int state);
    void askKeyFrame();
    void noteEncoded(bool isKey);

    const Setup setup_;
    const std::uint32_t ssrc_;

    mutable std::mutex lock_;
    std::shared_ptr<Pipeline> pipeline_;     // Guarded by lock_; none after the end.
    bool hasEnded_ = false;                  // Guarded by lock_.
    bool isConnected_ = false;               // Guarded by lock_.
    std::optional<OutboundVideo> outbound_;  // Guarded by lock_.

    // The frame side, fed from the display's queue.
    mutable std::mutex sinkLock_;
    void* source_ = nullptr;          // Guarded by sinkLock_: the appsrc, referenced; none after the end
    void* encoderPad_ = nullptr;      // Guarded by sinkLock_: the encoder's output pad, referenced
    KeyFramePace pace_;               // Guarded by sinkLock_.
    bool keyAsked_ = false;           // Guarded by sinkLock_.
    int width_ = 0;                   // Guarded by sinkLock_: the size of the caps set last
    int height_ = 0;                  // Guarded by sinkLock_.
    std::int64_t framesEncoded_ = 0;  // Guarded by sinkLock_.

    // Touched on the WebRTC context only.
    Answered pendingAnswer_;
    BitrateControl bitrate_;
    std::int64_t framesAtLastRead_ = 0;
    std::optional<std::chrono::nanoseconds> lastRead_;
};

}  // namespace lumvane::picture
