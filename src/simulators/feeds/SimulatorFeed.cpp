#include "simulators/feeds/SimulatorFeed.h"

#include <algorithm>

namespace lumvane::feeds {

SimulatorFeed::SimulatorFeed(std::string deviceID, FeedMembers members, const core::Clock& clock)
    : deviceID_(std::move(deviceID)),
      clock_(clock),
      claims_(std::make_shared<access::PageClaims>()),
      appLog_(members.appLog ? std::move(members.appLog) : AppLog::none()),
      macInteraction_(members.macInteraction ? std::move(members.macInteraction) : MacInteraction::none()),
      input_(members.input ? std::move(members.input) : SimulatorInput::none()) {}

bool SimulatorFeed::isBootedIn(const std::vector<simulators::Simulator>& simulators) const {
    return !deviceID_.empty() &&
           std::any_of(simulators.begin(), simulators.end(), [&](const auto& simulator) {
               return simulator.isBooted && simulator.identifier == deviceID_;
           });
}

bool SimulatorFeed::isWanted() const {
    return false;
}

bool SimulatorFeed::hasOpenDisplay() const {
    return false;
}

std::set<access::VideoHolder> SimulatorFeed::watchingHolders() const {
    return {};
}

void SimulatorFeed::refresh(const std::vector<simulators::Simulator>& simulators,
                            core::UniqueFunction<void()> done) {
    if (!isBootedIn(simulators))
        input_->stop();
    done();
}

void SimulatorFeed::releaseHolder(const access::VideoHolder& holder) {
    appLog_->closeParkedFor([&](const access::VideoHolder& candidate) { return candidate == holder; });
}

void SimulatorFeed::stop() {
    appLog_->closeAllParked();
    appLog_->stopFollowing();
    macInteraction_->stopStream();
    input_->stop();
}

}  // namespace lumvane::feeds
