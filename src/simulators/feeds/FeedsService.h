#pragma once

#include <memory>

#include "access/SimulatorFeedsService.h"
#include "simulators/feeds/SimulatorFeeds.h"

namespace lumvane::feeds {

// The feeds as the access registry's session sweep and its closing of ended sessions see them.
// Thread-safe; holds the registry.
class FeedsService final : public access::SimulatorFeedsService {
  public:
    explicit FeedsService(std::shared_ptr<SimulatorFeeds> feeds) : feeds_(std::move(feeds)) {}

    void pruneViewers() override;
    void updateWatchers() override { feeds_->updateWatchers(); }
    std::set<access::VideoHolder> connectedHolders() override { return feeds_->connectedHolders(); }
    std::set<access::VideoHolder> uploadingHolders() override;
    void dropHolders(const std::function<bool(const access::VideoHolder&)>& test) override {
        feeds_->dropHolders(test);
    }
    void forgetChoiceOfPinned(const access::VideoHolder& holder) override;
    void forgetAccess(const core::Uuid& accessID) override;

  private:
    const std::shared_ptr<SimulatorFeeds> feeds_;
};

}  // namespace lumvane::feeds
