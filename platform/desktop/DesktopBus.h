#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lumvane::platform {

// Keeps the machine from sleeping: an "idle:sleep" inhibitor of the login manager (logind, on
// the system bus) and the screen saver's inhibit (freedesktop ScreenSaver, on the session bus).
// Each call returns at once; the bus work runs on the inhibitor's own thread, in order. When
// neither bus answers, one log line says so and the machine may sleep.
// Thread-safe.
class SleepInhibitor {
  public:
    // `application`: the name the desktop shows for who keeps it awake.
    explicit SleepInhibitor(std::string application);
    // Lets go of what is held.
    ~SleepInhibitor();
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    // Holds the machine awake until `end`, with `reason`; nothing while it is held already.
    void begin(const std::string& reason);
    void end();
    // Waits until the work asked for so far is done. For tests and the quit.
    void settle();

  private:
    struct Loop;
    std::shared_ptr<Loop> loop_;
};

// The machine's local host name as the mDNS responder (Avahi, on the system bus) announces it,
// without ".local": read in the background at start and again whenever the responder's state
// changes, so `current` never waits on the bus. Before the first answer, or without Avahi, the
// first label of the system's host name.
// Thread-safe.
class LocalHostName {
  public:
    LocalHostName();
    ~LocalHostName();
    LocalHostName(const LocalHostName&) = delete;
    LocalHostName& operator=(const LocalHostName&) = delete;

    // None only when the system has no host name either.
    std::optional<std::string> current() const;
    // Waits until the first read has finished. For tests.
    void settle();

    // The first label of a host name ("mac" of "mac.example.com"); none for an empty one.
    static std::optional<std::string> firstLabel(const std::string& hostName);

  private:
    struct Loop;
    std::shared_ptr<Loop> loop_;
};

// The desktop's light or dark preference, as the desktop portal's "color-scheme" setting
// (org.freedesktop.appearance) tells it.
enum class ColorScheme {
    noPreference,
    dark,
    light,
};

// Follows the desktop portal's colour scheme: read in the background at start and again on each
// change the portal signals, so `current` never waits on the bus. `changed` runs on the watch's
// own thread after each answer that differs from the one before.
// Thread-safe.
class DesktopColorScheme {
  public:
    // `busAddress`: the bus to ask; none for the session bus.
    explicit DesktopColorScheme(std::function<void()> changed,
                                std::optional<std::string> busAddress = std::nullopt);
    ~DesktopColorScheme();
    DesktopColorScheme(const DesktopColorScheme&) = delete;
    DesktopColorScheme& operator=(const DesktopColorScheme&) = delete;

    // None while no portal has answered.
    std::optional<ColorScheme> current() const;
    // Waits until the first read has finished. For tests and the start-up.
    void settle();

  private:
    struct Loop;
    std::shared_ptr<Loop> loop_;
};

// Whether the desktop asks for less motion: GNOME's "enable-animations" setting is off. False where
// the desktop has no such setting. Reads the setting each time; callers read it once.
bool desktopReducesMotion();

}  // namespace lumvane::platform
