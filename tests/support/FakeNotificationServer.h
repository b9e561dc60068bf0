#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace lumvane::testing {

// A private D-Bus daemon for one test, without any activatable services; its address is
// `address()`. `isRunning()` is false when no dbus-daemon could be started.
class PrivateBus {
  public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    bool isRunning() const { return !address_.empty(); }
    const std::string& address() const { return address_; }

  private:
    void* bus_ = nullptr;  // GTestDBus
    std::string address_;
};

// A notification server on a bus, "org.freedesktop.Notifications", that records what it is asked
// and lets the test answer as the user would. Runs its own GLib main loop thread. Thread-safe.
class FakeNotificationServer {
  public:
    struct Posted {
        std::uint32_t id = 0;
        std::uint32_t replacesId = 0;
        std::string appName;
        std::string summary;
        std::string body;
        std::vector<std::string> actions;  // key, label, key, label, ...
        std::optional<std::uint8_t> urgency;
        bool suppressSound = false;
    };

    // Connects to `busAddress` and takes the name; `isRunning()` tells whether that worked.
    explicit FakeNotificationServer(const std::string& busAddress);
    ~FakeNotificationServer();
    FakeNotificationServer(const FakeNotificationServer&) = delete;
    FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

    bool isRunning() const;
    // What GetCapabilities answers from now on; "actions" and "body" at start.
    void setCapabilities(std::vector<std::string> capabilities);

    // What was posted, oldest first; waits up to 5 s until there are at least `count`.
    std::vector<Posted> waitForPosts(size_t count);
    // The ids withdrawn by CloseNotification; waits up to 5 s until there are at least `count`.
    std::vector<std::uint32_t> waitForCloseCalls(size_t count);

    // The user clicks `action` ("default" for the notice itself): ActionInvoked, then the notice
    // closes as dismissed, as desktop servers do.
    void invoke(std::uint32_t id, const std::string& action);
    // The user closes the notice.
    void dismiss(std::uint32_t id);
    // Another program on the bus pretends the user clicked.
    void invokeFromAnotherPeer(std::uint32_t id, const std::string& action);

  private:
    struct Loop;
    std::shared_ptr<Loop> loop_;
};

}  // namespace lumvane::testing
