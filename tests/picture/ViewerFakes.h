#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "picture/Display.h"
#include "picture/Picture.h"
#include "picture/Timers.h"
#include "picture/VideoPeers.h"
#include "picture/ViewerConnection.h"

namespace lumvane::testing {

// A connection that records what the viewers write to it. A line write can be held (its sent
// callback kept for the test to run) or refused as if the connection were ending.
class FakeViewerConnection final : public picture::ViewerConnection {
  public:
    struct Reply {
        int status = 0;  // 200 or 204
        std::int64_t version = 0;
        int quarterTurns = 0;
    };

    const void* identity() const override { return this; }
    bool isClosed() const override { return closes > 0; }
    void writeFrame(std::int64_t version, int quarterTurns, std::string) override {
        std::scoped_lock lock(mutex);
        replies.push_back({200, version, quarterTurns});
    }
    void writeNoFrame(std::int64_t version) override {
        std::scoped_lock lock(mutex);
        replies.push_back({204, version, 0});
    }
    bool writeEventLine(std::string line, std::function<void(bool)> sent) override {
        if (isEnding)
            return false;
        lines.push_back(std::move(line));
        if (holdsLines) {
            held.push_back(std::move(sent));
        } else if (sent) {
            sent(writesSucceed);
        }
        return true;
    }
    void close() override { closes += 1; }

    std::mutex mutex;
    std::vector<Reply> replies;  // Guarded by mutex.
    std::vector<std::string> lines;
    std::vector<std::function<void(bool)>> held;
    bool isEnding = false;
    bool holdsLines = false;
    bool writesSucceed = true;
    std::atomic<int> closes{0};
};

// Timers that run only when the test fires them.
class FakeTimers final : public picture::Timers {
  public:
    void after(core::BootTime delay, core::UniqueFunction<void()> work) override {
        std::scoped_lock lock(mutex_);
        waiting_.emplace_back(delay, std::move(work));
    }
    // Runs the work waiting now (not what it starts) and gives how much ran.
    std::size_t fire() {
        std::vector<std::pair<core::BootTime, core::UniqueFunction<void()>>> due;
        {
            std::scoped_lock lock(mutex_);
            due.swap(waiting_);
        }
        for (auto& [delay, work] : due)
            work();
        return due.size();
    }
    std::vector<core::BootTime> delays() {
        std::scoped_lock lock(mutex_);
        std::vector<core::BootTime> all;
        for (const auto& [delay, work] : waiting_)
            all.push_back(delay);
        return all;
    }

  private:
    std::mutex mutex_;
    std::vector<std::pair<core::BootTime, core::UniqueFunction<void()>>> waiting_;
};

// Video peers whose count the test sets; records what the source hands them.
class FakeVideoPeers final : public picture::VideoPeers {
  public:
    std::int64_t peerCount() const override { return peers.load(); }
    void takeFrame(const picture::DisplayFrame&) override { framesTaken += 1; }
    void displayClosed() override { closings += 1; }
    void retire() override {}
    void connect(const std::string&, const std::string&, const access::VideoHolder&,
                 picture::Answered answered) override {
        answered(core::Failure(picture::ConnectFailure::of(picture::VideoPeerError::couldNotStart)));
    }
    bool closePeer(const std::string& pageID, const access::VideoHolder& holder) override {
        std::scoped_lock lock(mutex);
        closedPeers.emplace_back(pageID, holder);
        return true;
    }
    void endHolders(const std::function<bool(const access::VideoHolder&)>& picks) override {
        std::scoped_lock lock(mutex);
        std::erase_if(peerHolders, picks);
    }
    std::unordered_map<access::VideoHolder, picture::VideoReading> readings() const override {
        std::scoped_lock lock(mutex);
        return reported;
    }
    std::set<access::VideoHolder> holders() const override {
        std::scoped_lock lock(mutex);
        return peerHolders;
    }
    void setVideoSource(std::weak_ptr<picture::VideoSource>) override {}

    mutable std::mutex mutex;
    std::set<access::VideoHolder> peerHolders;  // Guarded by mutex; ended by endHolders.
    std::vector<std::pair<std::string, access::VideoHolder>> closedPeers;     // Guarded by mutex.
    std::unordered_map<access::VideoHolder, picture::VideoReading> reported;  // Guarded by mutex.
    std::atomic<std::int64_t> peers{0};
    std::atomic<int> framesTaken{0};
    std::atomic<int> closings{0};
};

// A display that keeps its handlers and its closing completion for the test to use.
class FakeDisplay final : public picture::Display {
  public:
    void start(FrameHandler handler, StillHandler stillHandler) override {
        onFrame = std::move(handler);
        onStill = std::move(stillHandler);
        starts += 1;
    }
    void close(core::UniqueFunction<void()> completion) override {
        completions.push_back(std::move(completion));
    }

    FrameHandler onFrame;
    StillHandler onStill;
    int starts = 0;
    std::vector<core::UniqueFunction<void()>> completions;
};

// A mid-grey picture big enough for the change detector.
inline picture::PictureRef greyPicture(std::uint8_t luma = 128) {
    auto picture = picture::Picture::make(160, 352);
    std::fill(picture->luma.begin(), picture->luma.end(), luma);
    std::fill(picture->cb.begin(), picture->cb.end(), 128);
    std::fill(picture->cr.begin(), picture->cr.end(), 128);
    return picture;
}

}  // namespace lumvane::testing
