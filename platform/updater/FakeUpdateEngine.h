#pragma once

#include <functional>
#include <utility>

#include "platform/updater/UpdateEngine.h"

namespace lumvane::platform {

// A scripted update engine for tests and screenshots: the test decides what a scheduled check
// finds and when the owner attends to it or the session ends; the engine calls the driver delegate
// as the feed engine does. Main thread only.
class FakeUpdateEngine final : public UpdateEngine {
  public:
    // `delegate` is borrowed and outlives the engine.
    explicit FakeUpdateEngine(UserDriverDelegate& delegate, bool configured = true)
        : delegate_(delegate), configured_(configured), canCheck_(configured), automatic_(configured) {}

    void start() override { started = true; }
    bool isConfigured() const override { return configured_; }
    bool canCheckForUpdates() const override { return canCheck_; }
    bool automaticallyChecksForUpdates() const override { return automatic_; }
    void setAutomaticallyChecksForUpdates(bool on) override {
        if (configured_)
            change(automatic_, on);
    }
    void checkForUpdates() override {
        if (canCheck_)
            ++userChecks;
    }
    void setObserver(std::function<void()> observer) override { observer_ = std::move(observer); }

    // A scheduled check found `item`; true when the engine shows it in its own window (the
    // owner's attention follows at once).
    bool findScheduled(const UpdateItem& item, bool immediateFocus) {
        const bool handle = !delegate_.supportsGentleScheduledUpdateReminders() ||
                            delegate_.shouldHandleShowingScheduledUpdate(item, immediateFocus);
        delegate_.willHandleShowingUpdate(handle, item, UpdateState{false});
        if (handle)
            delegate_.didReceiveUserAttention(item);
        return handle;
    }
    void attend(const UpdateItem& item) { delegate_.didReceiveUserAttention(item); }
    void finishSession() { delegate_.willFinishUpdateSession(); }
    void setCanCheck(bool on) { change(canCheck_, on); }

    bool started = false;
    int userChecks = 0;

  private:
    void change(bool& field, bool value) {
        if (field == value)
            return;
        field = value;
        if (observer_)
            observer_();
    }

    UserDriverDelegate& delegate_;
    const bool configured_;
    bool canCheck_;
    bool automatic_;
    std::function<void()> observer_;
};

}  // namespace lumvane::platform
