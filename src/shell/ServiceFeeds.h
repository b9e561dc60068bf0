#pragma once

#include <memory>
#include <mutex>

#include "core/NotificationCenter.h"
#include "shell/ModelPorts.h"
#include "simulators/feeds/SimulatorFeeds.h"

namespace lumvane::shell {

// One simulator feed of the running application as the stage follows it: its viewers' state, its
// stage sink and its watched window. Thread-safe.
class ServiceStageFeed final : public StageFeed {
  public:
    explicit ServiceStageFeed(feeds::FeedPointer feed) : feed_(std::move(feed)) {}

    const std::string& deviceID() const override { return feed_->deviceID(); }
    StageFeedState state() const override;
    void setStageSink(std::function<void(const picture::FrameRef&)> sink) override;
    void keepWatched(std::chrono::nanoseconds duration) override { feed_->viewers().keepWatched(duration); }

    const feeds::FeedPointer& feed() const { return feed_; }

  private:
    const feeds::FeedPointer feed_;
};

// The running application's simulator feeds as the model uses them. The same feed always comes
// back as the same stage feed, so the model sees a change of feed only when there is one. No video
// readings are taken yet: there are none. `feeds` is borrowed and outlives this.
class ServiceStageFeeds final : public StageFeeds {
  public:
    explicit ServiceStageFeeds(feeds::SimulatorFeeds& feeds) : feeds_(feeds) {}

    void setStageChoice(const std::string& identifier) override;
    void setStageInView(bool isInView) override;
    std::shared_ptr<StageFeed> stageFeed() override;
    std::optional<std::string> stageSimulatorID() override { return feeds_.stageSimulatorID(); }
    std::optional<std::vector<simulators::Simulator>> lastListing() const override {
        return feeds_.cachedSimulators().get();
    }
    std::optional<std::set<std::string>> deviceSet() const override;
    std::optional<simulators::Simulator> chosenSimulator(const access::VideoHolder& holder) override {
        return feeds_.chosenSimulator(holder);
    }
    std::unordered_map<access::VideoHolder, picture::VideoLink> videoLinks() override;
    std::unordered_map<access::VideoHolder, picture::VideoReading> videoReadings() override { return {}; }

  private:
    feeds::SimulatorFeeds& feeds_;
    std::mutex mutex_;
    std::shared_ptr<ServiceStageFeed> stage_;  // Guarded by mutex_.
};

// The apps of the simulators are not served here yet: no app is found open, launching and
// installing are refused as "not available". The owner's permission for notices is the
// notification center's. `notices` is borrowed and outlives this.
class ServiceAppServices final : public AppServices {
  public:
    explicit ServiceAppServices(core::NotificationCenter& notices) : notices_(notices) {}

    std::optional<OpenApp> findOpen(const simulators::Simulator&) override { return std::nullopt; }
    bool launch(const std::string&, const std::string&) override { return false; }
    core::Result<OpenApp, http::WebText> install(const std::string& path,
                                                 const simulators::Simulator& simulator) override;
    core::NotificationAuthorization notificationStatus() override { return notices_.authorization().get(); }
    bool requestNotifications() override;

  private:
    core::NotificationCenter& notices_;
};

}  // namespace lumvane::shell
