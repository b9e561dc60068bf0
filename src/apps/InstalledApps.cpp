/*
 * Lists the apps of a simulator, launches one of them and produces their icons, on top of the
 * shared `services->apps`. Listing and opening start from a fresh installed listing, while an icon
 * request goes through the cached one and does its file work on the blocking pool. An icon takes
 * two steps: Info.plist supplies file name prefixes, then the matching PNGs in the bundle folder
 * are ranked by width and the first that decodes is encoded again. The functions keep no state of
 * their own.
 */
#include "apps/InstalledApps.h"

#include <plist/plist.h>

#include <algorithm>
#include <asio/experimental/awaitable_operators.hpp>
#include <cstdint>
#include <filesystem>
#include <set>

#include "apps/AppLogRoute.h"
#include "base/Handles.h"
#include "base/Log.h"
#include "base/PlistBounds.h"
#include "exec/Background.h"
#include "imaging/Image.h"
#include "platform/system/AtomicFile.h"

namespace lumvane::apps {
namespace {

namespace fs = std::filesystem;
using PlistPointer = core::Owned<void, plist_free>;

// The list of strings at dictionary[key].CFBundlePrimaryIcon.CFBundleIconFiles; empty at any
// missing step or value of another type.
std::vector<std::string> iconFiles(plist_t dictionary, const char* key) {
    // Nodes returned by plist_dict_get_item still belong to the tree, so nothing is freed here and
    // the root must stay alive during the call.
    plist_t icons = plist_dict_get_item(dictionary, key);
    if (icons == nullptr || plist_get_node_type(icons) != PLIST_DICT)
        return {};
    plist_t primary = plist_dict_get_item(icons, "CFBundlePrimaryIcon");
    if (primary == nullptr || plist_get_node_type(primary) != PLIST_DICT)
        return {};
    plist_t files = plist_dict_get_item(primary, "CFBundleIconFiles");
    if (files == nullptr || plist_get_node_type(files) != PLIST_ARRAY)
        return {};
    std::vector<std::string> names;
    for (std::uint32_t index = 0; index < plist_array_get_size(files); ++index) {
        plist_t item = plist_array_get_item(files, index);
        // One entry of another type discards the names already collected: "A", 5 gives an empty
        // list, not "A".
        if (plist_get_node_type(item) != PLIST_STRING)
            return {};
        char* value = nullptr;
        // libplist hands over an allocated copy, which is freed once the name has been copied out
        // of it.
        plist_get_string_val(item, &value);
        names.emplace_back(value != nullptr ? value : "");
        std::free(value);
    }
    return names;
}

std::optional<std::string> readFile(const fs::path& path) {
    auto bytes = platform::readWholeFile(path.string());
    if (!bytes)
        return std::nullopt;
    return std::move(bytes).value();
}

}  // namespace

asio::awaitable<std::vector<InstalledApps::Listed>> InstalledApps::list(
    std::shared_ptr<const AppRouteServices> services, simulators::Simulator simulator) {
    using namespace asio::experimental::awaitable_operators;
    // The lambda runs on a pool thread, so it captures its own copies and not references into this
    // coroutine.
    auto running = [apps = services->apps, udid = simulator.identifier] {
        return apps->runningIdentifiers(udid);
    };
    // Both lookups are under way at once, and the coroutine resumes when both have ended. They are
    // separate snapshots: an app that starts in between may be listed as not open. If the running
    // lookup fails, its set is empty and the apps are all listed as not open.
    auto both = co_await (
        services->apps->listInstalled(simulator) &&
        core::inBackground(services->apps->blocking(), std::move(running), core::BlockingPool::Lane::Tool));
    auto& [installed, identifiers] = both;
    std::vector<Listed> apps;
    for (auto& app : installed) {
        if (app.identifier.ends_with(".xctrunner"))
            continue;
        // Must be read before the next line moves `app` away together with its identifier.
        const bool isOpen = identifiers.contains(app.identifier);
        apps.push_back(Listed{std::move(app), isOpen});
    }
    co_return apps;
}

asio::awaitable<core::Result<OpenApp, InstalledApps::Error>> InstalledApps::open(
    std::shared_ptr<const AppRouteServices> services, simulators::Simulator simulator,
    std::string identifier) {
    std::optional<OpenApp> app;
    // The identifier is matched against a fresh listing, so an app removed since the caller last
    // looked ends as `gone` without a launch attempt.
    for (auto& installed : co_await services->apps->listInstalled(simulator)) {
        if (installed.identifier == identifier) {
            app = std::move(installed);
            break;
        }
    }
    if (!app)
        co_return core::Failure(Error{Reason::gone, {}});
    if (!co_await services->apps->launch(app->identifier, simulator.identifier))
        co_return core::Failure(Error{Reason::launchFailed, app->name});
    // Reached only after a successful launch, which has already stored the app as the chosen one.
    // A failed launch leaves the followed log alone.
    followNow(*services->feeds, simulator, *app);
    core::log("opened " + app->name + " on " + simulator.name + ": now the open app");
    co_return std::move(*app);
}

asio::awaitable<std::optional<core::Bytes>> InstalledApps::icon(
    std::shared_ptr<const AppRouteServices> services, simulators::Simulator simulator,
    std::string identifier) {
    // Icon requests that come close together can share one cached listing instead of running the
    // tool for each icon.
    const auto app = co_await services->apps->installedApp(identifier, simulator);
    if (!app)
        co_return std::nullopt;
    // The app is copied into the task, and the folder scan, reads and decoding stay off the
    // coroutine's own thread.
    auto read = [app = *app] { return InstalledApps::iconPNG(app); };
    co_return co_await core::inBackground(services->apps->blocking(), std::move(read));
}

std::vector<std::string> InstalledApps::iconNames(const std::string& bundle) {
    std::vector<std::string> names;
    const auto text = readFile(fs::path(bundle) / "Info.plist");
    // The bounds are checked on the raw bytes before libplist parses them. A file that is missing,
    // out of bounds or not a dictionary leaves `names` empty and ends at the default below.
    if (text && core::isWithinPlistBounds(core::asBytes(*text))) {
        plist_t root = nullptr;
        plist_from_memory(text->data(), static_cast<std::uint32_t>(text->size()), &root);
        // Frees the whole tree at the end of this block; the names are copies and outlive it.
        const PlistPointer owner(root);
        if (root != nullptr && plist_get_node_type(root) == PLIST_DICT) {
            names = iconFiles(root, "CFBundleIcons");
            // A name present in both lists is kept twice, which does no harm because the names
            // serve only as prefixes to test against.
            for (auto& name : iconFiles(root, "CFBundleIcons~ipad"))
                names.push_back(std::move(name));
        }
    }
    if (names.empty())
        names.emplace_back("AppIcon");
    return names;
}

std::optional<core::Bytes> InstalledApps::iconPNG(const OpenApp& app) {
    const auto names = iconNames(app.bundlePath);
    std::vector<std::string> candidates;
    std::error_code error;
    // The error_code forms keep an unreadable folder from throwing: the scan stops and goes on
    // with the candidates found so far.
    for (fs::directory_iterator entry(app.bundlePath, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (!name.ends_with(".png"))
            continue;
        const bool named = std::any_of(names.begin(), names.end(),
                                       [&](const std::string& prefix) { return name.starts_with(prefix); });
        if (named)
            candidates.push_back(name);
    }
    struct Sized {
        core::Bytes bytes;
        int width = 0;
    };
    std::vector<Sized> sized;
    for (const auto& name : candidates) {
        const fs::path path = fs::path(app.bundlePath) / name;
        // The size is tested before reading, so a file over 16,777,216 bytes is not loaded at all;
        // one of exactly that size passes. Each call sets `error` anew, so one failure skips just
        // that file.
        const auto length = fs::file_size(path, error);
        if (error || length > static_cast<std::uintmax_t>(kIconFileBytes))
            continue;
        const auto text = readFile(path);
        if (!text)
            continue;
        core::Bytes bytes(text->begin(), text->end());
        const auto size = imaging::readImageSize(bytes);
        // The product is taken in 64 bits: 65,536 x 65,536 is 4,294,967,296, which would overflow
        // a 32-bit int and could slip under the budget.
        if (size && std::int64_t{size->width} * size->height <= imaging::kImagePixelBudget)
            sized.push_back(Sized{std::move(bytes), size->width});
    }
    // The widest first, the first listed among equal widths; a file that fails to decode gives way
    // to the next.
    std::stable_sort(sized.begin(), sized.end(),
                     [](const Sized& a, const Sized& b) { return a.width > b.width; });
    for (const auto& icon : sized) {
        if (const auto image = imaging::decodeImageWithin(icon.bytes, kIconSide))
            return imaging::encodePNG(*image);
    }
    return std::nullopt;
}

// A bundle at ".../1A2B/Demo.app" with version 2.1 and build 40 gives "1A2B 2.1 40". The path must
// not end in a slash, or the folder part would be "Demo.app" itself.
std::string InstalledApps::iconKey(const OpenApp& app) {
    const fs::path bundle(app.bundlePath);
    return bundle.parent_path().filename().string() + " " + app.version + " " + app.build;
}

}  // namespace lumvane::apps
