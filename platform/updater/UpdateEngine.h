#pragma once

#include <functional>
#include <string>

namespace lumvane::platform {

// One update a feed offers. A plain value.
struct UpdateItem {
    std::string displayVersion;  // the version people read, such as "1.4"
    std::string version;         // the build number, compared as an integer
    std::string notes;           // what changed, plain text
    std::string url;             // where the package is
    std::string sha256;          // the package's SHA-256, lower-case hexadecimal

    bool operator==(const UpdateItem&) const = default;
};

// What the driver knows of the session an update was found in. A plain value.
struct UpdateState {
    bool userInitiated = false;  // the owner asked for the check
};

// How the update engine's own window hands scheduled updates to the application. The engine calls
// it on the main thread; it is borrowed and outlives the engine.
class UserDriverDelegate {
  public:
    virtual ~UserDriverDelegate() = default;
    // Whether the application reminds of scheduled updates itself when the engine does not show them.
    virtual bool supportsGentleScheduledUpdateReminders() = 0;
    // Whether the engine shows an update found by a scheduled check in its own window, given whether
    // the application would be in immediate focus.
    virtual bool shouldHandleShowingScheduledUpdate(const UpdateItem& item, bool immediateFocus) = 0;
    // The engine is about to show (or not show) the update.
    virtual void willHandleShowingUpdate(bool handleShowingUpdate, const UpdateItem& item,
                                         const UpdateState& state) = 0;
    // The owner has seen the update in the engine's window.
    virtual void didReceiveUserAttention(const UpdateItem& item) = 0;
    // The engine's update session ends (its window closed, the check found nothing, or it failed).
    virtual void willFinishUpdateSession() = 0;
};

// The software-update engine: it checks a feed on its own schedule and when the owner asks, shows
// what it finds in its own window, and installs it. Main thread only.
class UpdateEngine {
  public:
    virtual ~UpdateEngine() = default;

    // Starts the schedule of automatic checks.
    virtual void start() = 0;
    // False when the build names no feed or no key: nothing can be checked, ever.
    virtual bool isConfigured() const = 0;
    // True when a check can start now: configured, and no session is under way.
    virtual bool canCheckForUpdates() const = 0;
    // Whether the engine checks on its own schedule; always false when not configured.
    virtual bool automaticallyChecksForUpdates() const = 0;
    // Stores the owner's choice; ignored when not configured.
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    // A check the owner asked for: whatever it finds (or fails on) shows in the engine's window.
    // Does nothing while canCheckForUpdates() is false.
    virtual void checkForUpdates() = 0;
    // Called after either property above changes; replaces the previous observer.
    virtual void setObserver(std::function<void()> observer) = 0;
};

}  // namespace lumvane::platform
