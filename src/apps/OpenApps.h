#pragma once

#include <asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "apps/FreshLookup.h"
#include "apps/OpenApp.h"
#include "base/Clock.h"
#include "base/Result.h"
#include "exec/BlockingPool.h"
#include "simulators/Simulator.h"
#include "simulators/ToolRunner.h"

namespace lumvane::platform {
class Defaults;
}

namespace lumvane::apps {

// One run of the simulator tool: arguments, standard input (none: closed), whether standard
// error joins the output, extra environment and time-out in seconds; what runTool gives.
// Blocking.
using SimctlRunner = std::function<std::optional<simulators::ToolResult>(
    const std::vector<std::string>& arguments, const std::optional<std::string>& input, bool mergesErrors,
    const std::map<std::string, std::string>& environment, double timeout)>;

// An app running in a simulator, as the simulator's launchctl lists it.
struct RunningApp {
    std::optional<std::int32_t> processID;  // none for "-" or a number out of range
    std::string identifier;

    bool operator==(const RunningApp&) const = default;
};

// The apps of the simulators as the routes and the owner's model see them: the app chosen for
// each simulator (the user default "chosenApp." + UDID), the installed user apps and the running
// ones read with the simulator tool, launching, and "the open app": the chosen app while it is
// installed and running, looked up at most once per simulator every 10 s. Tool runs go to the
// tool lane of the blocking pool; the operations marked blocking run a tool on the caller's
// thread. Thread-safe; made once by the application and shared (held in a shared_ptr).
class OpenApps : public std::enable_shared_from_this<OpenApps> {
  public:
    struct Services {
        SimctlRunner simctl;
        platform::Defaults& defaults;  // borrowed; outlives this
        core::BlockingPool& blocking;  // borrowed; outlives this
        const core::Clock& clock;      // borrowed; outlives this
    };

    static constexpr core::BootTime kOpenAppAge = std::chrono::seconds(10);
    static constexpr core::BootTime kInstalledAge = std::chrono::seconds(2);

    static std::shared_ptr<OpenApps> make(Services services);

    // The open app of simulator `udid`, through the 10 s cache; none when there is none.
    asio::awaitable<std::optional<OpenApp>> findOpen(std::string udid);
    // The same without the cache: none without a chosen app (no tool runs then), else the chosen
    // app when it is installed and running.
    asio::awaitable<std::optional<OpenApp>> lookUpChosen(std::string udid);
    // As lookUpChosen, on the caller's thread, and the cached open app dropped. Blocking.
    std::optional<OpenApp> lookUpChosenNow(const std::string& udid);
    // The chosen app when it is installed, running or not. Blocking.
    std::optional<OpenApp> chosenInstalled(const std::string& udid);
    // Makes `identifier` the chosen app of `udid` and drops its cached open app.
    void rememberChosen(const std::string& identifier, const std::string& udid);
    // The installed user apps, in the listing's order; empty when the tool failed. Blocking.
    std::vector<OpenApp> readInstalled(const std::string& udid);
    // The installed user apps ordered by name, read afresh; the cached listing is dropped.
    asio::awaitable<std::vector<OpenApp>> listInstalled(simulators::Simulator simulator);
    // The installed app with that identifier, through the 2 s cache of the listing.
    asio::awaitable<std::optional<OpenApp>> installedApp(std::string identifier,
                                                         simulators::Simulator simulator);
    // The running apps in the tool's order; none when the tool failed. Blocking.
    std::optional<std::vector<RunningApp>> listRunning(const std::string& udid);
    // The identifiers of the running apps; empty when the tool failed. Blocking.
    std::set<std::string> runningIdentifiers(const std::string& udid);
    // Launches the app, ending a running copy first; on success it becomes the chosen app.
    asio::awaitable<bool> launch(std::string identifier, std::string udid);
    // As launch, on the caller's thread. Blocking.
    bool launchNow(const std::string& identifier, const std::string& udid);
    // Why there is no app to act on.
    enum class Error {
        noOpenApp,  // no chosen app, or it is not installed or not running
    };
    // The open app of `simulator`, through the 10 s cache.
    asio::awaitable<core::Result<OpenApp, Error>> openApp(simulators::Simulator simulator);
    // Drops the cached open app of `udid`, so that the next lookup looks again.
    void forgetOpen(const std::string& udid) { openApps_.remove(udid); }
    // Waits up to `limit` for the lookups under way to end (at quit, once tool runs are refused);
    // false when some still run.
    bool joinLookups(std::chrono::milliseconds limit) {
        return openApps_.join(limit) && installedApps_.join(limit);
    }

    // Runs the simulator tool. Blocking.
    std::optional<simulators::ToolResult> simctl(const std::vector<std::string>& arguments,
                                                 const std::optional<std::string>& input = std::nullopt,
                                                 bool mergesErrors = false,
                                                 const std::map<std::string, std::string>& environment = {},
                                                 double timeout = 30) const;
    core::BlockingPool& blocking() const { return services_.blocking; }

  private:
    explicit OpenApps(Services services);
    // The installed user apps ordered by name, read afresh, leaving the cache as it is.
    asio::awaitable<std::vector<OpenApp>> readSorted(std::string udid);

    const Services services_;
    FreshLookup<std::optional<OpenApp>> openApps_;
    FreshLookup<std::vector<OpenApp>> installedApps_;
};

// The apps of a "listapps" property list (XML or binary): each entry of type "User" with a string
// identifier and path, in the dictionary's order; empty for anything unreadable.
std::vector<OpenApp> parseInstalledApps(const std::string& plist);

// The apps of a "launchctl list" text: the lines holding "UIKitApplication:", in order.
std::vector<RunningApp> parseRunningApps(const std::string& text);

}  // namespace lumvane::apps
