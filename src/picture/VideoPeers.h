#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

#include "access/VideoHolder.h"
#include "base/Result.h"
#include "picture/DisplayFrame.h"
#include "picture/LinkMeter.h"

namespace lumvane::picture {

class VideoSource;

// Why a page got no video peer.
enum class VideoPeerError {
    couldNotStart,         // the peer ended before it started, its pipeline could not be made, or
                           // it was replaced or removed while it started
    noAnswer,              // no answer could be read after the gathering wait
    pageBelongsToAnother,  // another holder claims the page, or the holder has 16 pages
    retired,               // the feed stopped
};

// The case's name, as the log writes it.
std::string_view describe(VideoPeerError error);

// A failed connect: one of ours, or the media library's refusal with its own text.
struct ConnectFailure {
    std::optional<VideoPeerError> error;  // none for the media library's own failure
    std::string text;                     // the case's name, or the library's text

    static ConnectFailure of(VideoPeerError error) { return {error, std::string(describe(error))}; }
};

using ConnectOutcome = core::Result<std::string, ConnectFailure>;
// Called once with the answer SDP or the failure, on any thread.
using Answered = std::function<void(ConnectOutcome)>;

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

    // Makes a peer for the page's offer, claiming the page for `holder`, and answers with the
    // answer SDP (candidates included) once it is set up; a newer peer of the same page replaces
    // the older. Returns at once; `answered` is called exactly once.
    virtual void connect(const std::string& pageID, const std::string& offer,
                         const access::VideoHolder& holder, Answered answered) = 0;

    // Ends the peer of that page, when the page belongs to `holder`; false, and the page left
    // alone, when another holder claims it. A page without a peer is no error.
    virtual bool closePeer(const std::string& pageID, const access::VideoHolder& holder) = 0;

    // Ends every peer whose holder `picks` accepts, as closePeer does for one page: the peers are
    // collected under the set's lock and ended after it is released, so `picks` runs under that
    // lock and must not call back into the set.
    virtual void endHolders(const std::function<bool(const access::VideoHolder&)>& picks) = 0;

    // The frame rate and round trip of each holder's peers, from their last statistics.
    virtual std::unordered_map<access::VideoHolder, VideoReading> readings() const = 0;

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
    void connect(const std::string&, const std::string&, const access::VideoHolder&,
                 Answered answered) override {
        answered(core::Failure(ConnectFailure::of(VideoPeerError::couldNotStart)));
    }
    bool closePeer(const std::string&, const access::VideoHolder&) override { return true; }
    void endHolders(const std::function<bool(const access::VideoHolder&)>&) override {}
    std::unordered_map<access::VideoHolder, VideoReading> readings() const override { return {}; }
    std::set<access::VideoHolder> holders() const override { return {}; }
    void setVideoSource(std::weak_ptr<VideoSource>) override {}
};

}  // namespace lumvane::picture
