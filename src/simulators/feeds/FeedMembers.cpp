/*
 * Gives a feed do-nothing forms of its app log, touch reader and input, so that SimulatorFeed can
 * call these members without testing for null when none were supplied.
 */
#include "simulators/feeds/AppLog.h"
#include "simulators/feeds/MacInteraction.h"
#include "simulators/feeds/SimulatorInput.h"

namespace lumvane::feeds {
namespace {

class NoAppLog final : public AppLog {
  public:
    void closeAllParked() override {}
    void stopFollowing() override {}
    void closeParkedFor(const HolderTest&) override {}
    void dropParked(const server::ClientConnection&) override {}
    void answerExpiredPolls() override {}
    void reviewInterest(bool) override {}
    // No task exists, so the answer is true at once, whatever the limit.
    bool joinTasks(std::chrono::milliseconds) override { return true; }
};

class NoMacInteraction final : public MacInteraction {
  public:
    void setWatching(bool) override {}
    void stopStream() override {}
};

class NoSimulatorInput final : public SimulatorInput {
  public:
    bool locked() const override { return false; }
    void stop() override {}
    // Runs `done` before returning, on the caller's thread. Dropping it would leave whoever
    // continues from `done` stuck.
    void finish(core::UniqueFunction<void()> done) override { done(); }
};

}  // namespace

std::shared_ptr<AppLog> AppLog::none() {
    return std::make_shared<NoAppLog>();
}

std::shared_ptr<MacInteraction> MacInteraction::none() {
    return std::make_shared<NoMacInteraction>();
}

std::shared_ptr<SimulatorInput> SimulatorInput::none() {
    return std::make_shared<NoSimulatorInput>();
}

}  // namespace lumvane::feeds
