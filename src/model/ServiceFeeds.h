#pragma once

#include <asio/any_io_executor.hpp>
#include <memory>
#include <mutex>

#include "apps/AppInstall.h"
#include "apps/OpenApps.h"
#include "core/NotificationCenter.h"
#include "model/ModelPorts.h"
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
// back as the same stage feed, so the model sees a change of feed only when there is one. `feeds`
// is borrowed and outlives this.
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
    std::unordered_map<access::VideoHolder, picture::VideoReading> videoReadings() override;

  private:
    feeds::SimulatorFeeds& feeds_;
    std::mutex mutex_;
    std::shared_ptr<ServiceStageFeed> stage_;  // Guarded by mutex_.
};

// The apps of the simulators as the application serves them: the open app through its 10 s
// cache, launching through the simulator tool, and installing an app folder by the same road as
// the page's install. The owner's permission for notices is the notification center's. `notices`
// is borrowed and outlives this; the lookups run as tasks on `tasks`.
class ServiceAppServices final : public AppServices {
  public:
    ServiceAppServices(core::NotificationCenter& notices, std::shared_ptr<apps::OpenApps> apps,
                       std::shared_ptr<const apps::InstallServices> install, asio::any_io_executor tasks)
        : notices_(notices), apps_(std::move(apps)), install_(std::move(install)), tasks_(std::move(tasks)) {}

    void findOpen(const simulators::Simulator& simulator,
                  std::function<void(std::optional<OpenApp>)> found) override;
    void listInstalled(const simulators::Simulator& simulator,
                       std::function<void(std::vector<OpenApp>)> listed) override;
    bool launch(const std::string& appID, const std::string& simulatorID) override {
        return apps_->launchNow(appID, simulatorID);
    }
    core::Result<OpenApp, http::WebText> install(const std::string& path,
                                                 const simulators::Simulator& simulator) override;
    core::NotificationAuthorization notificationStatus() override { return notices_.authorization().get(); }
    bool requestNotifications() override;

  private:
    core::NotificationCenter& notices_;
    const std::shared_ptr<apps::OpenApps> apps_;
    const std::shared_ptr<const apps::InstallServices> install_;
    const asio::any_io_executor tasks_;
};

}  // namespace lumvane::shell
