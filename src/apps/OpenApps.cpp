/*
 * Runs the simulator tool to list, launch and look up apps, and parses what it prints. A
 * successful launch stores the app's identifier in the user defaults; the open app is that
 * identifier matched against the installed and running listings. The coroutines hand the blocking
 * functions to the pool, and their tasks hold a shared_ptr to this object so that it outlives
 * them. Two caches keyed by simulator stand before the slow lookups, and their entries are dropped
 * when a launch or a fresh listing makes them out of date.
 */
#include "apps/OpenApps.h"

#include <plist/plist.h>

#include <algorithm>
#include <asio/experimental/awaitable_operators.hpp>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <utility>

#include "apps/AppText.h"
#include "base/Handles.h"
#include "base/PlistBounds.h"
#include "exec/Background.h"
#include "platform/defaults/Defaults.h"

namespace lumvane::apps {
namespace {

using PlistPointer = core::Owned<void, plist_free>;

// 67,108,864 bytes, which also fits the 32-bit length that plist_from_memory takes.
constexpr std::size_t kListingBytes = 64 * 1'048'576;

std::string chosenKey(const std::string& udid) {
    return "chosenApp." + udid;
}

// The string value of `key`; none when absent or not a string.
std::optional<std::string> stringItem(plist_t dictionary, const char* key) {
    plist_t item = plist_dict_get_item(dictionary, key);
    if (item == nullptr || plist_get_node_type(item) != PLIST_STRING)
        return std::nullopt;
    char* value = nullptr;
    plist_get_string_val(item, &value);
    if (value == nullptr)
        return std::nullopt;
    std::string text(value);
    std::free(value);
    return text;
}

// A signed 32-bit decimal with an optional sign; none for anything else.
std::optional<std::int32_t> processID(std::string_view field) {
    // from_chars accepts a minus sign but not a plus, so the plus is removed first: "+12" gives
    // 12.
    if (!field.empty() && field.front() == '+')
        field.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    // The end must be reached, so "12a" gives none, and so does "-", which has no digits.
    // 2,147,483,648 parses in 64 bits but is over the 32-bit range and gives none too.
    if (field.empty() || error != std::errc() || end != field.data() + field.size() || value < INT32_MIN ||
        value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

}  // namespace

std::vector<OpenApp> parseInstalledApps(const std::string& text) {
    std::vector<OpenApp> apps;
    // The listing holds every installed app's keys: longer than one app's list may be.
    if (!core::isWithinPlistBounds(core::asBytes(text), core::PlistBounds{kListingBytes}))
        return apps;
    plist_t root = nullptr;
    plist_from_memory(text.data(), static_cast<std::uint32_t>(text.size()), &root);
    // Owns the tree until return; the nodes gathered in `entries` point into it and must not be
    // freed singly.
    const PlistPointer owner(root);
    if (root == nullptr || plist_get_node_type(root) != PLIST_DICT)
        return apps;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(root, &iterator);
    std::vector<plist_t> entries;
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root, iterator, &key, &value);
        // The key is allocated at each step and not needed. At the end of the dictionary it is
        // null, which free accepts, and the null value ends the loop.
        std::free(key);
        if (value == nullptr)
            break;
        // One value that is not a dictionary voids the whole listing. The iterator has no owner
        // object, so this early return has to free it as well.
        if (plist_get_node_type(value) != PLIST_DICT) {
            std::free(iterator);
            return {};
        }
        entries.push_back(value);
    }
    std::free(iterator);
    for (plist_t entry : entries) {
        const auto type = stringItem(entry, "ApplicationType");
        auto identifier = stringItem(entry, "CFBundleIdentifier");
        auto path = stringItem(entry, "Path");
        // Comparing an empty optional with "User" is also unequal, so an entry without a type is
        // skipped like a system app.
        if (type != "User" || !identifier || !path)
            continue;
        OpenApp app;
        app.identifier = std::move(*identifier);
        // The display name comes first, then the bundle name, then the identifier. The last is
        // read from `app`, since the local `identifier` has been moved from by now. A display name
        // that is present but empty still wins.
        app.name = stringItem(entry, "CFBundleDisplayName")
                       .value_or(stringItem(entry, "CFBundleName").value_or(app.identifier));
        app.version = stringItem(entry, "CFBundleShortVersionString").value_or("");
        app.build = stringItem(entry, "CFBundleVersion").value_or("");
        app.bundlePath = std::move(*path);
        apps.push_back(std::move(app));
    }
    return apps;
}

// Reads tab-separated lines. "4321<tab>0<tab>UIKitApplication:com.example.demo[ab12]" gives
// process 4321 and "com.example.demo"; with "-" in the first column the app is still listed, but
// without a process ID.
std::vector<RunningApp> parseRunningApps(const std::string& text) {
    constexpr std::string_view kMarker = "UIKitApplication:";
    std::vector<RunningApp> running;
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // A last line without a newline is still handled: `line` takes the remainder and `rest`
        // becomes empty, which ends the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const auto marker = line.find(kMarker);
        if (line.empty() || marker == std::string_view::npos)
            continue;
        std::string_view identifier = line.substr(marker + kMarker.size());
        // Cuts the bracketed suffix; without a bracket, find gives npos and the identifier is kept
        // whole.
        identifier = identifier.substr(0, identifier.find('['));
        // The line holds the marker, so a character other than a tab exists and `start` is valid.
        // If no tab follows, npos minus `start` is still past the end and substr clamps it.
        const auto start = line.find_first_not_of('\t');
        const std::string_view first = line.substr(start, line.find('\t', start) - start);
        running.push_back(RunningApp{processID(first), std::string(identifier)});
    }
    return running;
}

std::shared_ptr<OpenApps> OpenApps::make(Services services) {
    // The constructor is private, which std::make_shared cannot call. Holding the object in a
    // shared_ptr from the start is what lets shared_from_this work.
    return std::shared_ptr<OpenApps>(new OpenApps(std::move(services)));
}

// The caches take the clock from `services_`, not from the moved-from parameter, so `services_`
// must stay declared before them in the class.
OpenApps::OpenApps(Services services)
    : services_(std::move(services)),
      openApps_(kOpenAppAge, services_.clock),
      installedApps_(kInstalledAge, services_.clock) {}

std::optional<simulators::ToolResult> OpenApps::simctl(const std::vector<std::string>& arguments,
                                                       const std::optional<std::string>& input,
                                                       bool mergesErrors,
                                                       const std::map<std::string, std::string>& environment,
                                                       double timeout) const {
    return services_.simctl(arguments, input, mergesErrors, environment, timeout);
}

asio::awaitable<std::optional<OpenApp>> OpenApps::findOpen(std::string udid) {
    // The lambda is not itself a coroutine: it returns the one of lookUpChosen, which takes its
    // own copy of `udid` and so does not depend on the lambda's captures staying alive.
    auto lookup = [self = shared_from_this(), udid]() { return self->lookUpChosen(udid); };
    co_return co_await openApps_.value(udid, false, std::move(lookup));
}

asio::awaitable<std::optional<OpenApp>> OpenApps::lookUpChosen(std::string udid) {
    using namespace asio::experimental::awaitable_operators;
    // Tested first so that a simulator without a chosen app costs no tool run. chosenInstalled
    // reads the key again later, so a choice changed in between is the one used.
    if (!services_.defaults.string(chosenKey(udid)))
        co_return std::nullopt;
    auto installed = [self = shared_from_this(), udid] { return self->chosenInstalled(udid); };
    auto running = [self = shared_from_this(), udid] { return self->runningIdentifiers(udid); };
    // Two tool runs side by side, so the wait is about that of the slower one. A failure of either
    // shows as an empty result and ends as no open app.
    auto both = co_await (
        core::inBackground(services_.blocking, std::move(installed), core::BlockingPool::Lane::Tool) &&
        core::inBackground(services_.blocking, std::move(running), core::BlockingPool::Lane::Tool));
    auto& [app, identifiers] = both;
    if (!app || !identifiers.contains(app->identifier))
        co_return std::nullopt;
    // `app` is a reference into `both`, so it is moved explicitly; returning the plain name would
    // copy it.
    co_return std::move(app);
}

std::optional<OpenApp> OpenApps::lookUpChosenNow(const std::string& udid) {
    forgetOpen(udid);
    auto app = chosenInstalled(udid);
    // Here the runs follow one another, and the second is skipped when the chosen app is not
    // installed.
    if (!app || !runningIdentifiers(udid).contains(app->identifier))
        return std::nullopt;
    return app;
}

std::optional<OpenApp> OpenApps::chosenInstalled(const std::string& udid) {
    const auto chosen = services_.defaults.string(chosenKey(udid));
    if (!chosen)
        return std::nullopt;
    for (auto& app : readInstalled(udid)) {
        if (app.identifier == *chosen)
            return std::move(app);
    }
    return std::nullopt;
}

void OpenApps::rememberChosen(const std::string& identifier, const std::string& udid) {
    // Stored before the cache entry is dropped: in the other order, a lookup starting in between
    // could cache the previous app again.
    services_.defaults.set(chosenKey(udid), platform::DefaultsValue{identifier});
    openApps_.remove(udid);
}

std::vector<OpenApp> OpenApps::readInstalled(const std::string& udid) {
    const auto listed = simctl({"listapps", udid});
    if (!listed || listed->status != 0)
        return {};
    return parseInstalledApps(listed->output);
}

asio::awaitable<std::vector<OpenApp>> OpenApps::readSorted(std::string udid) {
    auto read = [self = shared_from_this(), udid] { return self->readInstalled(udid); };
    auto apps =
        co_await core::inBackground(services_.blocking, std::move(read), core::BlockingPool::Lane::Tool);
    // Stable, so that apps with equal names keep the tool's order from one listing to the next.
    std::stable_sort(apps.begin(), apps.end(),
                     [](const OpenApp& a, const OpenApp& b) { return isNameBefore(a.name, b.name); });
    co_return apps;
}

asio::awaitable<std::vector<OpenApp>> OpenApps::listInstalled(simulators::Simulator simulator) {
    auto apps = co_await readSorted(simulator.identifier);
    // The icons asked for right after this listing (a page shows an app it just installed) must
    // find the same apps, not a cached listing from before.
    installedApps_.remove(simulator.identifier);
    co_return apps;
}

asio::awaitable<std::optional<OpenApp>> OpenApps::installedApp(std::string identifier,
                                                               simulators::Simulator simulator) {
    auto lookup = [self = shared_from_this(), udid = simulator.identifier]() {
        return self->readSorted(udid);
    };
    // The cache holds the whole listing of a simulator and the identifier is searched afterwards,
    // so requests for different apps can share it.
    const auto apps = co_await installedApps_.value(simulator.identifier, false, std::move(lookup));
    for (const auto& app : apps) {
        if (app.identifier == identifier)
            co_return app;
    }
    co_return std::nullopt;
}

std::optional<std::vector<RunningApp>> OpenApps::listRunning(const std::string& udid) {
    // launchctl is spawned inside the simulator, so it lists that simulator's jobs and not those
    // of the Mac.
    const auto listed = simctl({"spawn", udid, "launchctl", "list"});
    if (!listed || listed->status != 0)
        return std::nullopt;
    return parseRunningApps(listed->output);
}

std::set<std::string> OpenApps::runningIdentifiers(const std::string& udid) {
    std::set<std::string> identifiers;
    if (const auto running = listRunning(udid)) {
        for (const auto& app : *running)
            identifiers.insert(app.identifier);
    }
    return identifiers;
}

bool OpenApps::launchNow(const std::string& identifier, const std::string& udid) {
    // A launch may wait up to 300 s, ten times the default of the listings.
    const auto launched =
        simctl({"launch", "--terminate-running-process", udid, identifier}, std::nullopt, false, {}, 300);
    if (!launched || launched->status != 0)
        return false;
    // Only a successful launch changes the choice; after a failure the earlier chosen app stays
    // stored.
    rememberChosen(identifier, udid);
    return true;
}

asio::awaitable<bool> OpenApps::launch(std::string identifier, std::string udid) {
    auto work = [self = shared_from_this(), identifier = std::move(identifier), udid = std::move(udid)] {
        return self->launchNow(identifier, udid);
    };
    // Launches go to the Action lane, unlike the listings, which use the Tool lane.
    co_return co_await core::inBackground(services_.blocking, std::move(work),
                                          core::BlockingPool::Lane::Action);
}

asio::awaitable<core::Result<OpenApp, OpenApps::Error>> OpenApps::openApp(simulators::Simulator simulator) {
    // The answer may come from the cache, so an app that has just quit can still be returned until
    // its entry is 10 s old or dropped.
    auto app = co_await findOpen(simulator.identifier);
    if (!app)
        co_return core::Failure(Error::noOpenApp);
    co_return std::move(*app);
}

}  // namespace lumvane::apps
