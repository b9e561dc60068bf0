/*
 * Keeps a folder of simulated devices: a JSON file records them, and fixed tables in code give the
 * device types and runtimes. open() makes the folder, writes the type bundles, then either loads
 * the stored devices or creates and saves one device per type. Changes made through find() stay in
 * memory until save() writes the whole list back. listingJson() joins the devices with the tables
 * by identifier.
 */
#include "platform/simulator/DeviceSet.h"

#include <plist/plist.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/Digest.h"
#include "base/Handles.h"
#include "base/Log.h"
#include "platform/keyboard/KeyboardFiles.h"
#include "platform/simulator/Udid.h"
#include "platform/system/AtomicFile.h"

namespace lumvane::platform {
namespace {

using Json = nlohmann::ordered_json;

// These identifiers tie together the type table, the runtime table and the runtimeIdentifier
// stored with each device. Changing one would leave devices already on disk under the old key in
// listingJson().
constexpr const char* kIOS = "lumvane.runtime.iOS-26-2";
constexpr const char* kWatchOS = "lumvane.runtime.watchOS-26-2";

std::string errorText(int error) {
    return std::strerror(error);
}

// The capabilities property list of a type: its main screen's pixel size and scale.
std::string capabilitiesPlist(const SimDeviceType& type) {
    const SimScreenShape& main = type.screens.front();
    plist_t dimensions = plist_new_dict();
    plist_dict_set_item(dimensions, "main-screen-scale", plist_new_real(main.scale));
    plist_dict_set_item(dimensions, "main-screen-width", plist_new_uint(static_cast<uint64_t>(main.width)));
    plist_dict_set_item(dimensions, "main-screen-height", plist_new_uint(static_cast<uint64_t>(main.height)));
    plist_t capabilities = plist_new_dict();
    plist_dict_set_item(capabilities, "ScreenDimensionsCapability", dimensions);
    // Only the root needs an owner: plist_dict_set_item hands each child to its dictionary, so
    // freeing the root frees the whole tree.
    const core::Owned<void, plist_free> root(plist_new_dict());
    plist_dict_set_item(root.get(), "capabilities", capabilities);
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    // libplist allocates the XML buffer, so it goes back through libplist's own function, after
    // the returned string has copied it.
    const core::Owned<char, plist_to_xml_free> owned(xml);
    return std::string(xml, length);
}

Json deviceJson(const SimDevice& device) {
    Json json = {{"udid", device.udid},
                 {"name", device.name},
                 {"deviceTypeIdentifier", device.deviceTypeIdentifier},
                 {"runtimeIdentifier", device.runtimeIdentifier},
                 {"isBooted", device.isBooted}};
    if (device.lastBootedAt)
        json["lastBootedAt"] = *device.lastBootedAt;
    return json;
}

// Gives nothing when a required text is missing, a value has the wrong type or the UDID fails
// isUuidText(). open() skips such an entry, so one bad entry does not cost the user the others. A
// missing isBooted only means shut down.
std::optional<SimDevice> deviceFromJson(const Json& json) {
    if (!json.is_object())
        return std::nullopt;
    SimDevice device;
    try {
        device.udid = json.at("udid").get<std::string>();
        device.name = json.at("name").get<std::string>();
        device.deviceTypeIdentifier = json.at("deviceTypeIdentifier").get<std::string>();
        device.runtimeIdentifier = json.at("runtimeIdentifier").get<std::string>();
        device.isBooted = json.value("isBooted", false);
        if (json.contains("lastBootedAt"))
            device.lastBootedAt = json.at("lastBootedAt").get<std::string>();
    } catch (const Json::exception&) {
        return std::nullopt;
    }
    if (!isUuidText(device.udid))
        return std::nullopt;
    return device;
}

}  // namespace

const std::vector<SimDeviceType>& DeviceSet::deviceTypes() {
    // Order matters twice: addDefaultDevices() boots the device of the first row, and
    // capabilitiesPlist() takes the first screen of a row as the main one, so a row needs at least
    // one screen.
    static const std::vector<SimDeviceType> types = {
        {"lumvane.devicetype.iPhone-16", "iPhone 16", "iPhone", kIOS, {{1, 1179, 2556, 3}}},
        {"lumvane.devicetype.iPad-Air-11", "iPad Air 11-inch", "iPad", kIOS, {{1, 1640, 2360, 2}}},
        {"lumvane.devicetype.Watch-46mm",
         "Apple Watch Series 10 (46mm)",
         "Apple Watch",
         kWatchOS,
         {{1, 416, 496, 2}}},
        {"lumvane.devicetype.iPhone-16-external-display",
         "iPhone 16 with External Display",
         "iPhone",
         kIOS,
         {{1, 1179, 2556, 3}, {2, 1280, 720, 1}}},
    };
    return types;
}

const std::vector<SimRuntime>& DeviceSet::runtimes() {
    static const std::vector<SimRuntime> list = {
        {kIOS, "iOS 26.2", "26.2", "iOS"},
        {kWatchOS, "watchOS 26.2", "26.2", "watchOS"},
    };
    return list;
}

const SimDeviceType* DeviceSet::deviceType(const std::string& identifier) {
    for (const auto& type : deviceTypes()) {
        if (type.identifier == identifier)
            return &type;
    }
    return nullptr;
}

core::Result<DeviceSet, std::string> DeviceSet::open(const std::string& folder) {
    if (const auto made = makeFolders(folder, 0700); !made) {
        return core::Failure("cannot make " + folder + ": " + errorText(made.error()));
    }
    DeviceSet set(folder);
    // Bundles are written on every open, before the stored set is read, so a change to the type
    // table also reaches folders made earlier.
    LUMVANE_TRY(set.layOutBundles());
    const auto stored = readWholeFile(folder + "/device_set.json");
    // Only a file that does not exist leads to the default set. Any other read error fails here,
    // since going on would let save() replace the stored devices with defaults.
    if (!stored && stored.error() != ENOENT) {
        return core::Failure("cannot read the device set: " + errorText(stored.error()));
    }
    if (!stored) {
        set.addDefaultDevices();
        LUMVANE_TRY(set.save());
        return set;
    }
    // With exceptions turned off, bad JSON gives a discarded value, which is not an object and so
    // fails the next check.
    const Json json = Json::parse(stored.value(), nullptr, false);
    if (!json.is_object() || !json.contains("devices") || !json["devices"].is_array()) {
        return core::Failure(std::string("the device set in ") + folder + " is not readable");
    }
    for (const auto& entry : json["devices"]) {
        if (auto device = deviceFromJson(entry))
            set.devices_.push_back(std::move(*device));
    }
    return set;
}

core::Status<std::string> DeviceSet::save() const {
    Json list = Json::array();
    for (const auto& device : devices_)
        list.push_back(deviceJson(device));
    const Json json = {{"devices", list}};
    if (auto written = writeFileAtomically(folder_ + "/device_set.json", json.dump(2) + "\n", 0600);
        !written) {
        return core::Failure("cannot write the device set: " + errorText(written.error()));
    }
    return core::Done{};
}

// The pointer leads into devices_, so changes through it are what the next save() writes. The
// match is case-sensitive: callers pass the UDID exactly as stored, and get null for an unknown
// one.
SimDevice* DeviceSet::find(const std::string& udid) {
    for (auto& device : devices_) {
        if (device.udid == udid)
            return &device;
    }
    return nullptr;
}

// Built from the type's name, not its identifier, as in "DeviceTypes/iPhone 16.simdevicetype"; two
// types with one name would share a bundle.
std::string DeviceSet::bundlePath(const SimDeviceType& type) const {
    return folder_ + "/DeviceTypes/" + type.name + ".simdevicetype";
}

std::string DeviceSet::dataPathIn(const std::string& folder, const std::string& udid) {
    return folder + "/Devices/" + udid + "/data";
}

core::Status<std::string> DeviceSet::layOutBundles() const {
    for (const auto& type : deviceTypes()) {
        const std::string resources = bundlePath(type) + "/Contents/Resources";
        if (auto made = makeFolders(resources, 0700); !made) {
            return core::Failure("cannot make " + resources + ": " + errorText(made.error()));
        }
        if (auto written =
                writeFileAtomically(resources + "/capabilities.plist", capabilitiesPlist(type), 0600);
            !written) {
            return core::Failure("cannot write the capabilities of " + type.name + ": " +
                                 errorText(written.error()));
        }
    }
    return core::Done{};
}

void DeviceSet::addDefaultDevices() {
    for (const auto& type : deviceTypes()) {
        SimDevice device{makeUdid(), type.name, type.identifier, type.runtimeIdentifier};
        // The first iPhone is the embedded default: a fresh machine shows a live screen at once.
        device.isBooted = devices_.empty();
        // A new device types with the U.S. keyboard until its preferences name another.
        if (auto written = keyboard::writeKeyboardPreferences(
                dataPath(device.udid), keyboard::kDefaultKeyboard, keyboard::kDefaultLocale);
            !written) {
            core::log(written.error());
        }
        // Added last: isBooted above relies on the list still being empty on the first pass, and
        // the UDID is needed for the data path before the move. A failed keyboard write is only
        // logged, so the device is added all the same.
        devices_.push_back(std::move(device));
    }
}

std::string DeviceSet::listingJson() const {
    Json types = Json::array();
    for (const auto& type : deviceTypes()) {
        types.push_back({{"identifier", type.identifier},
                         {"name", type.name},
                         {"productFamily", type.productFamily},
                         {"bundlePath", bundlePath(type)}});
    }
    Json runtimeList = Json::array();
    Json devices = Json::object();
    for (const auto& runtime : runtimes()) {
        runtimeList.push_back({{"identifier", runtime.identifier},
                               {"name", runtime.name},
                               {"version", runtime.version},
                               {"platform", runtime.platform},
                               {"isAvailable", true}});
        // Each known runtime gets its list up front, so one without devices still shows as an
        // empty array.
        devices[runtime.identifier] = Json::array();
    }
    for (const auto& device : devices_) {
        Json entry = {{"udid", device.udid},
                      {"name", device.name},
                      {"state", device.isBooted ? "Booted" : "Shutdown"},
                      {"isAvailable", deviceType(device.deviceTypeIdentifier) != nullptr},
                      {"deviceTypeIdentifier", device.deviceTypeIdentifier},
                      {"dataPath", dataPath(device.udid)}};
        if (device.lastBootedAt)
            entry["lastBootedAt"] = *device.lastBootedAt;
        // For a runtime outside the table, [] makes a null value and push_back turns it into an
        // array, so the device is still listed, under its own key.
        devices[device.runtimeIdentifier].push_back(std::move(entry));
    }
    const Json listing = {{"devicetypes", types}, {"runtimes", runtimeList}, {"devices", devices}};
    return listing.dump(2) + "\n";
}

std::string makeUdid() {
    auto bytes = core::randomBytes(16).value_or(std::vector<std::uint8_t>(16, 0));
    // Marks the bytes as a version 4 UUID: the high half of byte 6 becomes 4 and the top two bits
    // of byte 8 become binary 10, so B7 turns into 47 and FF into BF.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    char hex[3];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Dashes before these bytes give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text += '-';
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        text += hex;
    }
    return text;
}

}  // namespace lumvane::platform
