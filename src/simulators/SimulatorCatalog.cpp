/*
 * Turns the simulator tool's JSON listing into a sorted vector of simulators. listBlocking runs
 * the tool, decode checks the text and copies it into plain structs, and simulators joins each
 * device with its type and runtime; list does the same on a pool thread. The decoding helpers
 * throw DecodeFailure on bad data, and decode turns that into a failed Result. Calls share the
 * last device set and a cache of screens per device type, each under its own mutex, and the two
 * are never held together.
 */
#include "simulators/SimulatorCatalog.h"

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "base/Handles.h"
#include "base/Installed.h"
#include "exec/Background.h"
#include "platform/system/AtomicFile.h"
#include "simulators/ToolRunner.h"
#include "simulators/Xcode.h"

namespace lumvane::simulators {
namespace {

using Json = nlohmann::json;

// Thrown only inside decode, where it becomes a CatalogError.
struct DecodeFailure {
    std::string detail;
};

// Returns a reference into `object`, so the document must outlive the result. An explicit null
// counts as present here and is rejected by the caller's type check. `where` only builds the
// message.
const Json& required(const Json& object, const char* key, const std::string& where) {
    if (!object.is_object())
        throw DecodeFailure{where + " is not an object"};
    const auto found = object.find(key);
    if (found == object.end())
        throw DecodeFailure{where + " lacks \"" + key + "\""};
    return *found;
}

std::string text(const Json& object, const char* key, const std::string& where) {
    const Json& value = required(object, key, where);
    if (!value.is_string())
        throw DecodeFailure{where + "." + key + " is not text"};
    return value.get<std::string>();
}

// find on a value that is not an object gives end(), so such a value would read as an absent key.
// Callers therefore read a required key of the same entry first, which rejects it.
std::optional<std::string> optionalText(const Json& object, const char* key, const std::string& where) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        throw DecodeFailure{where + "." + key + " is not text"};
    return found->get<std::string>();
}

const Json& jsonList(const Json& object, const char* key, const std::string& where) {
    const Json& value = required(object, key, where);
    if (!value.is_array())
        throw DecodeFailure{where + "." + key + " is not a list"};
    return value;
}

SimulatorCatalog::ListedSimulator listedSimulator(const Json& entry, const std::string& where) {
    SimulatorCatalog::ListedSimulator device;
    device.udid = text(entry, "udid", where);
    device.name = text(entry, "name", where);
    device.state = text(entry, "state", where);
    // Required although the struct has a default: a listing without the flag fails instead of
    // silently hiding the device.
    const Json& available = required(entry, "isAvailable", where);
    if (!available.is_boolean())
        throw DecodeFailure{where + ".isAvailable is not a flag"};
    device.isAvailable = available.get<bool>();
    device.deviceTypeIdentifier = optionalText(entry, "deviceTypeIdentifier", where);
    return device;
}

using PlistPointer = core::Owned<void, plist_free>;

// Accepts null so that the result of plist_dict_get_item can be passed straight in. A node of
// another type, such as a string, counts as absent.
std::optional<double> number(plist_t node) {
    if (node == nullptr)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return value;
        }
        case PLIST_UINT: {
            // Negative integers are kept as their two's complement.
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            // The cast by way of int64_t restores the sign: 18446744073709551615 becomes -1, which
            // the greater-than-zero checks in screenOfType then reject.
            return static_cast<double>(static_cast<int64_t>(value));
        }
        default:
            return std::nullopt;
    }
}

// The item is borrowed from the tree and dies with its root. Checking the type here lets callers
// look up keys in the result at once.
plist_t dictionaryItem(plist_t dictionary, const char* key) {
    plist_t item = plist_dict_get_item(dictionary, key);
    return (item != nullptr && plist_get_node_type(item) == PLIST_DICT) ? item : nullptr;
}

}  // namespace

std::string CatalogError::describe() const {
    if (kind == Kind::commandFailed)
        return "the simulator tool failed";
    return "the simulator tool's listing is not readable: " + detail;
}

core::Result<SimulatorCatalog::Listing, CatalogError> SimulatorCatalog::decode(std::string_view json) {
    // With exceptions turned off, a syntax error comes back as a discarded value, so the catch
    // below has only DecodeFailure to handle.
    const Json root = Json::parse(json, nullptr, false);
    if (root.is_discarded())
        return core::Failure(CatalogError{CatalogError::Kind::invalidListing, "not JSON"});
    try {
        Listing listing;
        for (const Json& entry : jsonList(root, "devicetypes", "listing")) {
            // Braced initialisers run left to right, so text rejects an entry that is not an
            // object before optionalText sees it.
            listing.devicetypes.push_back(SimulatorType{text(entry, "identifier", "devicetypes[]"),
                                                        optionalText(entry, "productFamily", "devicetypes[]"),
                                                        optionalText(entry, "bundlePath", "devicetypes[]")});
        }
        for (const Json& entry : jsonList(root, "runtimes", "listing")) {
            listing.runtimes.push_back(
                Runtime{text(entry, "identifier", "runtimes[]"), text(entry, "name", "runtimes[]")});
        }
        const Json& devices = required(root, "devices", "listing");
        if (!devices.is_object())
            throw DecodeFailure{"listing.devices is not a map"};
        // An empty map is valid and gives a listing without devices.
        for (const auto& [runtime, entries] : devices.items()) {
            // The runtime goes into the path, so a bad entry under runtime R is reported as
            // "devices.R[].udid is not text".
            const std::string where = "devices." + runtime;
            if (!entries.is_array())
                throw DecodeFailure{where + " is not a list"};
            std::vector<ListedSimulator> listed;
            for (const Json& entry : entries)
                listed.push_back(listedSimulator(entry, where + "[]"));
            listing.devices.emplace_back(runtime, std::move(listed));
        }
        // The listing is local to the try block, so a throw from any entry discards everything
        // read so far; callers never get part of one.
        return listing;
    } catch (const DecodeFailure& failure) {
        return core::Failure(CatalogError{CatalogError::Kind::invalidListing, failure.detail});
    }
}

SimulatorCatalog::ScreenOfType SimulatorCatalog::screenOfType(const std::optional<std::string>& capabilities,
                                                              SimulatorFamily family) {
    // The fallback that every early return below hands back: the family's default scale and no
    // size.
    ScreenOfType screen{family == SimulatorFamily::iPad ? 2.0 : 3.0, std::nullopt};
    if (!capabilities || capabilities->empty())
        return screen;
    plist_t root = nullptr;
    plist_from_memory(capabilities->data(), static_cast<uint32_t>(capabilities->size()), &root);
    // Frees the tree on every return path. The nodes fetched below are borrowed from it and must
    // not be freed separately.
    PlistPointer owner(root);
    if (root == nullptr || plist_get_node_type(root) != PLIST_DICT)
        return screen;
    plist_t all = dictionaryItem(root, "capabilities");
    plist_t dimensions = all != nullptr ? dictionaryItem(all, "ScreenDimensionsCapability") : nullptr;
    if (dimensions == nullptr)
        return screen;
    // The scale is taken even when the width or height turns out to be missing, so the result can
    // hold a scale from the file and no points.
    if (auto scale = number(plist_dict_get_item(dimensions, "main-screen-scale")))
        screen.pointScale = *scale;
    const auto width = number(plist_dict_get_item(dimensions, "main-screen-width"));
    const auto height = number(plist_dict_get_item(dimensions, "main-screen-height"));
    // Dividing needs a positive scale, and a size is set only when both sides are known. For
    // example, 1170 by 2532 pixels at scale 3 give 390 by 844 points.
    if (width && height && *width > 0 && *height > 0 && screen.pointScale > 0) {
        // std::round rounds halves away from zero.
        screen.points = Size{std::round(*width / screen.pointScale), std::round(*height / screen.pointScale)};
    }
    return screen;
}

SimulatorCatalog::SimulatorCatalog(XcodeLookup& xcode) : xcode_(xcode) {}

// The lock is released while the file is read, so a slow disk does not hold up other lookups. Two
// threads that miss together both read the file, and the later store wins. The key is the
// identifier alone, so `family` matters only on a miss.
SimulatorCatalog::ScreenOfType SimulatorCatalog::screenOfTypeCached(const SimulatorType& type,
                                                                    SimulatorFamily family) {
    {
        std::scoped_lock lock(screenCacheMutex_);
        if (auto found = screenCache_.find(type.identifier); found != screenCache_.end())
            return found->second;
    }
    std::optional<std::string> capabilities;
    if (type.bundlePath) {
        auto bytes = platform::readWholeFile(*type.bundlePath + "/Contents/Resources/capabilities.plist");
        if (bytes)
            capabilities = std::move(*bytes);
    }
    // A type without a bundle path or with an unreadable file gets the family's default, which is
    // cached too, so the file is not tried again by this catalog.
    const auto screen = screenOfType(capabilities, family);
    std::scoped_lock lock(screenCacheMutex_);
    screenCache_[type.identifier] = screen;
    return screen;
}

SimulatorCatalog::Simulators SimulatorCatalog::simulators(const Listing& listing) {
    // Collected before the filters below, so devices that are unavailable or of an unknown family
    // are in the set as well. It is built outside the lock, which then covers just the move.
    DeviceSet set{{}, core::Clock::system().now()};
    for (const auto& [runtime, devices] : listing.devices) {
        for (const auto& device : devices)
            set.identifiers.insert(device.udid);
    }
    {
        std::scoped_lock lock(deviceSetMutex_);
        lastDeviceSet_ = std::move(set);
    }
    // Points into `listing`, which stays alive for the whole call. emplace keeps the first of
    // several types with the same identifier.
    std::map<std::string, const SimulatorType*> types;
    for (const auto& type : listing.devicetypes)
        types.emplace(type.identifier, &type);
    std::map<std::string, std::string> runtimeNames;
    for (const auto& runtime : listing.runtimes)
        runtimeNames.emplace(runtime.identifier, runtime.name);

    Simulators simulators;
    for (const auto& [runtime, devices] : listing.devices) {
        for (const auto& device : devices) {
            // A device that cannot be used or placed in a family is left out without failing the
            // listing. The screen is looked up only after all these checks, so no capabilities
            // file is read for a skipped device.
            if (!device.isAvailable || !device.deviceTypeIdentifier)
                continue;
            const auto type = types.find(*device.deviceTypeIdentifier);
            if (type == types.end() || !type->second->productFamily)
                continue;
            const auto family = familyFromRawText(*type->second->productFamily);
            if (!family)
                continue;
            const auto screen = screenOfTypeCached(*type->second, *family);
            const auto system = runtimeNames.find(runtime);
            // A runtime missing from the runtimes list shows its raw identifier as the system
            // name. Only the exact state "Booted" counts as booted, so a device in any other state
            // is listed as not booted.
            simulators.push_back(Simulator{device.udid, device.name, *family,
                                           system != runtimeNames.end() ? system->second : runtime,
                                           device.state == "Booted", screen.pointScale, screen.points});
        }
    }
    // std::sort needs a strict weak ordering, so sortsBefore must be false for equal simulators.
    std::sort(simulators.begin(), simulators.end(),
              [](const Simulator& a, const Simulator& b) { return a.sortsBefore(b); });
    return simulators;
}

// A tool that did not run and one that ended with another status give the same commandFailed with
// no detail.
SimulatorCatalog::Listed SimulatorCatalog::listBlocking() {
    const auto run = runTool(xcode_.current().simctlPath(), {"list", "--json"}, std::nullopt, false, {}, 10);
    if (!run || run->status != 0)
        return core::Failure(CatalogError{CatalogError::Kind::commandFailed, {}});
    // Returns early when decoding fails, so simulators is not reached and the previous device set
    // stays.
    LUMVANE_TRY_ASSIGN(auto listing, decode(run->output));
    return simulators(listing);
}

asio::awaitable<SimulatorCatalog::Listed> SimulatorCatalog::list(core::BlockingPool& blocking) {
    // The work holds a bare `this`. An asio awaitable starts only when awaited, so the catalog
    // must still be alive then and until the work ends.
    auto work = [this] { return listBlocking(); };
    co_return co_await core::inBackground(blocking, std::move(work), core::BlockingPool::Lane::Tool);
}

// Returns a copy made under the lock, so a later listing cannot change what the caller holds.
std::optional<DeviceSet> SimulatorCatalog::deviceSet() const {
    std::scoped_lock lock(deviceSetMutex_);
    return lastDeviceSet_;
}

void SimulatorCatalog::InstalledLister::install(Lister lister) {
    // An empty function is stored as null, which is how installing none removes the current one.
    lister_.install(lister ? std::make_shared<Lister>(std::move(lister)) : nullptr);
}

asio::awaitable<std::optional<SimulatorCatalog::Listed>> SimulatorCatalog::InstalledLister::list() {
    // The coroutine's own pointer keeps the function and its captures alive while it is suspended,
    // even if another one is installed meanwhile.
    const auto lister = lister_.get();
    if (!lister || !*lister)
        co_return std::nullopt;
    co_return co_await (*lister)();
}

}  // namespace lumvane::simulators
