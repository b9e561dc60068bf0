#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "access/AccessRegistry.h"
#include "apps/OpenApp.h"
#include "base/Result.h"
#include "certificates/ServedCertificate.h"
#include "core/ActivityFile.h"
#include "core/NotificationCenter.h"
#include "http/WebText.h"
#include "picture/Frame.h"
#include "picture/LinkMeter.h"
#include "platform/keychain/Keychain.h"
#include "simulators/Simulator.h"
#include "texts/Texts.h"

namespace lumvane::shell {

// What the model needs of the world, each behind a narrow interface, so that the model runs
// headless in tests with a manual executor and fakes. The application hands in the real ones.

// Where the model's work runs: the main executor, background work and timers.
class ModelExecutor {
  public:
    virtual ~ModelExecutor() = default;
    // Runs `work` on the main executor after what was posted before. Thread-safe.
    virtual void post(std::function<void()> work) = 0;
    // Runs `work` off the main executor (it may block), then `then` on the main executor.
    // Main executor only.
    virtual void inBackground(std::function<void()> work, std::function<void()> then) = 0;
    // The same for short work that must never wait behind tool runs (converting the stage
    // picture): it runs where no tool run can hold it up. Main executor only.
    virtual void inBackgroundShort(std::function<void()> work, std::function<void()> then) {
        inBackground(std::move(work), std::move(then));
    }
    // Runs `work` on the main executor once `delay` has passed. Main executor only.
    virtual void after(std::chrono::nanoseconds delay, std::function<void()> work) = 0;
};

// The shared access registry and activity records once loaded, as the model uses them.
// Thread-safe.
class ModelData {
  public:
    virtual ~ModelData() = default;
    // The registry the owner's actions change.
    virtual access::AccessRegistry& registry() = 0;
    // The registry's sharing switch, accesses, leases and invalid attempts, copied together.
    virtual access::AccessRegistry::View registryView() const = 0;
    // The activity records' sessions and refused attempts, copied together.
    virtual core::ActivityFile activity() const = 0;
    // What went wrong while reading the stored data; none when nothing did.
    virtual std::optional<core::LocalizedText> loadProblem() const = 0;
    // Replaces the callback the secure store tells of each refused save, on its own queue.
    virtual void setSaveFailure(std::function<void(platform::KeychainStatus)> saveFailure) = 0;
};

// The machine's names and addresses, as the network tells them now. Main executor; never waits.
class NetworkFacts {
  public:
    virtual ~NetworkFacts() = default;
    // The local host name without ".local"; none when there is none.
    virtual std::optional<std::string> localHostName() const = 0;
    // The preferred local IPv4 address; none when there is none.
    virtual std::optional<std::string> preferredAddress() const = 0;
};

// The certificate the page server serves now, and the trust of the machine's own authority.
// Thread-safe.
class ServedCertificates {
  public:
    virtual ~ServedCertificates() = default;
    // None before one is loaded.
    virtual std::optional<certificates::ServedCertificate> served() const = 0;
    // Why the machine's own certificate could not be prepared; none when nothing went wrong.
    virtual std::optional<std::string> problem() const = 0;
    // Whether the machine's own authority is trusted for serving pages here; false when there is
    // no such authority. A short local read.
    virtual bool isMacAuthorityTrusted() const = 0;
    // Asks for the machine's own authority to be trusted here. May block; never on the main
    // executor. None when there is no such authority, else the status: 0 when it is trusted.
    virtual std::optional<int> trustMacAuthority() = 0;
    // Serves the user's own certificate from the chosen files. May block. None on success, else
    // the problem as the owner reads it.
    virtual std::optional<std::string> importOwn(const std::vector<std::string>& paths) = 0;
    // Forgets the user's own certificate, so the machine's own is served again. May block.
    virtual void removeOwn() = 0;
};

// What the stage reads of one simulator's feed, copied together.
struct StageFeedState {
    http::WebText videoMessage;                      // what the picture's state tells people
    std::optional<simulators::Simulator> simulator;  // the booted simulator shown
    std::optional<std::pair<int, int>> nativeSize;   // the framebuffer's width and height
    int screenTurns = 0;                             // 0 to 3
    picture::FrameRef latest;                        // the newest frame; none before one
};

// One simulator's feed as the stage follows it. Thread-safe.
class StageFeed {
  public:
    virtual ~StageFeed() = default;
    virtual const std::string& deviceID() const = 0;
    virtual StageFeedState state() const = 0;
    // Installs the function that gets each frame the feed publishes, on the feed's own thread;
    // an empty one removes it.
    virtual void setStageSink(std::function<void(const picture::FrameRef&)> sink) = 0;
    // Keeps the simulator's display open for at least `duration` from now.
    virtual void keepWatched(std::chrono::nanoseconds duration) = 0;
};

// The simulator feeds as the model uses them. Main executor, except `videoReadings`.
class StageFeeds {
  public:
    virtual ~StageFeeds() = default;
    // Records the owner's choice of the stage's simulator.
    virtual void setStageChoice(const std::string& identifier) = 0;
    // Tells the feeds whether the stage window is on screen.
    virtual void setStageInView(bool isInView) = 0;
    // The stage's feed (the no-simulator feed when none is booted); the first call without a
    // choice takes the first booted simulator.
    virtual std::shared_ptr<StageFeed> stageFeed() = 0;
    virtual std::optional<std::string> stageSimulatorID() = 0;
    // The last successful listing; none before the first.
    virtual std::optional<std::vector<simulators::Simulator>> lastListing() const = 0;
    // The identifiers of the simulators that exist at all; none before they are known.
    virtual std::optional<std::set<std::string>> deviceSet() const = 0;
    // The booted simulator `holder` sees.
    virtual std::optional<simulators::Simulator> chosenSimulator(const access::VideoHolder& holder) = 0;
    virtual std::unordered_map<access::VideoHolder, picture::VideoLink> videoLinks() = 0;
    // May block; run in the background.
    virtual std::unordered_map<access::VideoHolder, picture::VideoReading> videoReadings() = 0;
};

// Keeps the machine from sleeping while people use it. Main executor; never waits.
class KeepAwake {
  public:
    virtual ~KeepAwake() = default;
    // Holds the machine awake until `end`, giving `reason` to the system.
    virtual void begin(const std::string& reason) = 0;
    virtual void end() = 0;
};

// The state of the application's own login item.
enum class LoginItemStatus {
    notRegistered,
    enabled,
    requiresApproval,
    notFound,
};

// Why switching the login item failed, as the settings show it.
struct LoginItemProblem {
    std::string message;
    bool needsApproval = false;  // the system waits for the user's approval

    bool operator==(const LoginItemProblem&) const = default;
};

// Why a change of the login item failed.
struct LoginItemError {
    std::string description;     // as the user reads it
    bool needsApproval = false;  // the system waits for the user's approval
};

// The application opening itself at login. Main executor.
class LoginItem {
  public:
    virtual ~LoginItem() = default;
    virtual LoginItemStatus status() const = 0;
    // Registers (on) or unregisters the application; the error when that failed.
    virtual std::optional<LoginItemError> change(bool on) = 0;
    // Shows the user where login items are managed.
    virtual void openSettings() = 0;
};

using apps::OpenApp;

// The apps of the simulators, and the owner's permission for notices. The lookups return at once
// and hand their answer to a function, on any thread, without holding a background thread while
// they wait; a lookup that the application's end cuts short answers nothing (none, or empty), and
// no answer comes once the application is gone. The others may block; run them in the background.
class AppServices {
  public:
    virtual ~AppServices() = default;
    // Gives `found` the app open in the simulator now; none when none is.
    virtual void findOpen(const simulators::Simulator& simulator,
                          std::function<void(std::optional<OpenApp>)> found) = 0;
    // Gives `listed` the user apps installed in the simulator, ordered by name; empty when they
    // cannot be read.
    virtual void listInstalled(const simulators::Simulator& simulator,
                               std::function<void(std::vector<OpenApp>)> listed) = 0;
    // Launches the app, restarting a running copy; true when it was launched.
    virtual bool launch(const std::string& appID, const std::string& simulatorID) = 0;
    // Installs the app build at `path`: the installed app, or the refusal to show.
    virtual core::Result<OpenApp, http::WebText> install(const std::string& path,
                                                         const simulators::Simulator& simulator) = 0;
    virtual core::NotificationAuthorization notificationStatus() = 0;
    // Shows the system's question whether the application may post notices; false when it
    // could not be asked.
    virtual bool requestNotifications() = 0;
};

// The desktop's clipboard. Main executor.
class Clipboard {
  public:
    virtual ~Clipboard() = default;
    // Replaces whatever the clipboard holds with `text`.
    virtual void setText(const std::string& text) = 0;
};

}  // namespace lumvane::shell
