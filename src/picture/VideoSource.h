#pragma once

#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/Clock.h"
#include "base/Guarded.h"
#include "exec/MainExecutor.h"
#include "picture/ChangeDetector.h"
#include "picture/Display.h"
#include "picture/DisplayFrame.h"
#include "picture/Timers.h"
#include "simulators/Simulator.h"
#include "texts/WebText.h"

namespace lumvane::picture {

class HardwareJPEG;
class VideoPeers;
class Viewers;

// Decides when a feed's simulator display is open: while somebody wants pictures (a video peer
// exists or the viewers count the simulator as watched) and the simulator is booted. Receives the
// display's pictures, drops those nobody wants, tells the viewers the screen's size and turns,
// decides whether a picture is a visible change, publishes it to the viewers and hands it to the
// video peers. Sets the video status pages and the owner see, and logs when a display starts,
// stops or gives no picture. One per feed, living as long as the feed; always owned by a
// std::shared_ptr (the display's handlers and the timers hold it weakly).
// Thread-safe. `refresh` and the first-picture watch run on the main executor, the display's
// handlers on the display's queue, everything else on any thread. The state lock is taken alone:
// never together with the viewers' or the peers' lock, and never while the display is called.
class VideoSource : public std::enable_shared_from_this<VideoSource> {
  public:
    // Opens the display of a device: none when it cannot be read (the opener logs why). The
    // awaitable may complete on any thread.
    using Opener = std::function<asio::awaitable<std::shared_ptr<Display>>(std::string deviceID)>;

    // A display opened this long without giving a picture counts as unreadable.
    static constexpr std::chrono::seconds kFirstPictureWait{5};
    // A picture this soon after the end of an input counts as a visible change.
    static constexpr std::chrono::milliseconds kInputChangeWindow{500};

    // Everything that changes, behind the source's lock.
    struct State {
        std::shared_ptr<Display> display;            // the open display
        std::optional<simulators::Simulator> shown;  // whose display was opened last
        bool hasReadAFrame = false;                  // a picture came from the current display
        ChangeDetector changes;                      // forgets the last picture when a display opens
        bool isInputGoing = false;                   // set and cleared by the input side
        std::optional<core::BootTime> inputEndedAt;  // when the last input ended; set by the input side
    };

    // What the source is given by its feed. Every member is required.
    struct Setup {
        std::string targetID;  // the simulator's UDID
        std::shared_ptr<Viewers> viewers;
        std::shared_ptr<VideoPeers> video;
        Opener open;
        // Starts the shared feeds' refresh on the main executor; coalesced by its owner.
        std::function<void()> refreshFeeds;
        std::shared_ptr<core::MainExecutor> main;
        std::shared_ptr<Timers> timers;
        const core::Clock* clock = nullptr;  // borrowed; outlives the source and its timers
    };

    // Makes the source with an empty JPEG encoder, shared by all its frames. The feed then points
    // its viewers and peers at the source.
    explicit VideoSource(Setup setup);
    ~VideoSource();
    VideoSource(const VideoSource&) = delete;
    VideoSource& operator=(const VideoSource&) = delete;

    // Runs `work` with the state under the lock and gives what it gives. `work` must call nothing
    // outside the state.
    template <typename Work>
    auto withState(Work&& work) {
        return state_.with(std::forward<Work>(work));
    }

    // Opens or closes the display after the current listing and sets the video status. Started on
    // the main executor; it continues there after the opening.
    asio::awaitable<void> refresh(std::vector<simulators::Simulator> listing);

    // True when a video peer exists or the viewers count the simulator as watched now.
    bool isWanted();

    // When no display is open, starts the shared feeds' refresh, which opens it if it is wanted.
    void requestRefresh();

    // Closes the open display, if any; the viewers' latest frame goes when it has closed (at once
    // without a display). A late closing never clears what a newer display has shown.
    void closeDisplay();

    // The display's two handlers, on its queue: a new picture, and a read that gave the same
    // picture again.
    void handleFrame(const DisplayFrame& frame);
    void handleStillFrame();

    // The target of `targetID` in `listing`: the simulator when it is booted, else the message to
    // show ("server_msg_shut_down" with its name, or "server_msg_no_simulator_booted").
    static std::variant<simulators::Simulator, core::WebText> lookUpTarget(
        const std::vector<simulators::Simulator>& listing, const std::string& targetID);

    const std::string& targetID() const { return setup_.targetID; }

  private:
    void showOpened(std::shared_ptr<Display> display, const simulators::Simulator& target);
    void noteFailedOpening(const simulators::Simulator& target);
    void watchFirstPicture(std::uint64_t opening, const simulators::Simulator& simulator);
    void afterDisplayClosed(std::uint64_t opening);
    bool isWatchedNow();

    const Setup setup_;
    const std::shared_ptr<HardwareJPEG> encoder_;
    // Counts the displays opened; a closing or a watch that belongs to an earlier one leaves the
    // newer display's picture and status alone. Written under the state's lock, read anywhere.
    std::atomic<std::uint64_t> openings_{0};

    core::Guarded<State> state_;
};

// "Name · System": the status line of a simulator that is shown or idle.
std::string simulatorLine(const simulators::Simulator& simulator);

}  // namespace lumvane::picture
