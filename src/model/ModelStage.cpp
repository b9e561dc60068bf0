// The stage window's side of the model: following the stage's feed and turning its frames into
// the picture the stage shows, one conversion at a time, newest frame first.

#include <mutex>
#include <utility>

#include "imaging/GreyOut.h"
#include "model/ModelCore.h"

namespace lumvane::shell {
namespace {

// How long each refresh keeps the stage's simulator display open.
constexpr std::chrono::seconds kStageWatch{3};

}  // namespace

void ModelCore::setStageShown(bool shown) {
    isStageShown.set(shown);
    services_.feeds.setStageInView(shown);
    if (shown)
        refresh();
    else
        followStageFeed(nullptr);
}

std::optional<picture::VideoLink> ModelCore::linkFigure(const access::VideoHolder& holder) const {
    ModelSnapshot figures;
    figures.links = links.get();
    figures.videoReadings = videoReadings.get();
    return figures.linkFigure(holder);
}

std::optional<std::string> ModelCore::certificateExpiryText(core::WallTime now) const {
    const auto& served = certificate.get();
    return certificates::certificateExpiryNote(served ? served->chain.front().notAfter() : std::nullopt, now);
}

void ModelCore::followStageFeed(const std::shared_ptr<StageFeed>& feed) {
    if (!isStageShown.get() || !feed) {
        if (stageFeed_) {
            stageFeed_->setStageSink({});
            stageFeed_.reset();
        }
        return;
    }
    if (feed == stageFeed_) {
        feed->keepWatched(kStageWatch);
        return;
    }
    if (stageFeed_)
        stageFeed_->setStageSink({});
    stageFeed_ = feed;
    if (stageImageDeviceID_ != feed->deviceID())
        setStageImage(nullptr);
    // The sink runs on the feed's own thread: it only moves the frame to the main executor. One
    // post at a time carries the newest frame when it runs, so a busy main executor holds one
    // frame, not one per frame the feed made meanwhile.
    struct Mailbox {
        std::mutex mutex;
        picture::FrameRef newest;  // Guarded by mutex.
        bool isPosted = false;     // Guarded by mutex.
    };
    auto mailbox = std::make_shared<Mailbox>();
    feed->setStageSink([weak = weak_from_this(), &executor = services_.executor,
                        weakFeed = std::weak_ptr<StageFeed>(feed), mailbox](const picture::FrameRef& frame) {
        {
            std::scoped_lock lock(mailbox->mutex);
            mailbox->newest = frame;
            if (std::exchange(mailbox->isPosted, true))
                return;
        }
        executor.post([weak, weakFeed, mailbox] {
            picture::FrameRef newest;
            {
                std::scoped_lock lock(mailbox->mutex);
                newest = std::exchange(mailbox->newest, {});
                mailbox->isPosted = false;
            }
            auto model = weak.lock();
            auto feed = weakFeed.lock();
            if (model && feed)
                model->acceptStageFrame(std::move(newest), feed);
        });
    });
    if (auto latest = feed->state().latest)
        acceptStageFrame(std::move(latest), feed);
    feed->keepWatched(kStageWatch);
}

void ModelCore::acceptStageFrame(picture::FrameRef frame, const std::shared_ptr<StageFeed>& feed) {
    if (!stageFeed_ || stageFeed_ != feed)
        return;
    pendingStageFrame_.emplace(std::move(frame), feed);
    if (isStageFrameConverting_)
        return;
    isStageFrameConverting_ = true;
    convertStageFrames();
}

void ModelCore::convertStageFrames() {
    if (!pendingStageFrame_) {
        isStageFrameConverting_ = false;
        return;
    }
    auto [frame, feed] = std::move(*pendingStageFrame_);
    pendingStageFrame_.reset();
    struct Pictures {
        std::shared_ptr<const imaging::Image> colour;
        std::shared_ptr<const imaging::Image> grey;
    };
    auto pictures = std::make_shared<Pictures>();
    auto convert = [frame, pictures, greys = !isSharingOn.get()] {
        pictures->colour = frame ? frame->picture() : nullptr;
        if (pictures->colour && greys)
            pictures->grey = std::make_shared<const imaging::Image>(imaging::greyedOut(*pictures->colour));
    };
    // The model stays alive while a conversion runs, so the loop always ends.
    auto publish = [model = shared_from_this(), frame, feed, pictures] {
        if (model->stageFeed_ == feed) {
            model->setStageImage(std::move(pictures->colour), std::move(pictures->grey));
            model->stageImageDeviceID_ = feed->deviceID();
            model->stageQuarterTurns.set(frame ? frame->quarterTurns() : 0);
            // Sharing went off while this frame was converted.
            model->greyStagePicture();
        }
        model->convertStageFrames();
    };
    services_.executor.inBackgroundShort(std::move(convert), std::move(publish));
}

void ModelCore::greyStagePicture() {
    const auto picture = stageImage_.get();
    if (isSharingOn.get() || !picture || stageGreyImage_.get() || isStageGreying_)
        return;
    isStageGreying_ = true;
    auto grey = std::make_shared<std::shared_ptr<const imaging::Image>>();
    auto work = [picture, grey] {
        *grey = std::make_shared<const imaging::Image>(imaging::greyedOut(*picture));
    };
    auto publish = [model = shared_from_this(), picture, grey] {
        model->isStageGreying_ = false;
        // A newer picture came meanwhile: it brings its own grey, or is greyed now.
        if (model->stageImage_.get() == picture && !model->isSharingOn.get())
            model->stageGreyImage_.set(std::move(*grey));
        model->greyStagePicture();
    };
    services_.executor.inBackgroundShort(std::move(work), std::move(publish));
}

}  // namespace lumvane::shell
