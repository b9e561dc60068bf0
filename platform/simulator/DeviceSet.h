#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Result.h"

namespace lumvane::platform {

// One screen of a device type, in pixels of its native (portrait) orientation.
struct SimScreenShape {
    std::uint32_t id = 1;  // 1 is the main screen
    int width = 0;
    int height = 0;
    double scale = 1;  // pixels per point
};

// A kind of device: its family ("iPhone", "iPad", "Apple Watch") and screens.
struct SimDeviceType {
    std::string identifier;
    std::string name;
    std::string productFamily;
    std::string runtimeIdentifier;  // the runtime its devices run
    std::vector<SimScreenShape> screens;
};

// A system version the devices run.
struct SimRuntime {
    std::string identifier;
    std::string name;
    std::string version;
    std::string platform;
};

// One device of the set, as stored.
struct SimDevice {
    std::string udid;  // upper-case UUID
    std::string name;
    std::string deviceTypeIdentifier;
    std::string runtimeIdentifier;
    bool isBooted = false;
    std::optional<std::string> lastBootedAt;  // ISO 8601 in UTC, "2026-12-14T18:27:07Z"
};

// The user's device set: the devices in <folder>/device_set.json, and the device types and runtimes
// this runtime offers, whose bundles (with each type's capabilities.plist) are laid out under the
// folder. A fresh folder gets the default set: a booted iPhone, a shut-down iPad, Apple Watch and a
// two-screen iPhone. Thread rule: a plain value; one owner (the runtime service) writes the file.
class DeviceSet {
  public:
    // Reads the set in `folder`, making the folder, the bundles and the default set when missing.
    // Fails with an explanation when the folder cannot be made or the stored set is unreadable.
    static core::Result<DeviceSet, std::string> open(const std::string& folder);

    // Writes the set back (atomically). Fails with an explanation.
    core::Status<std::string> save() const;

    const std::vector<SimDevice>& devices() const { return devices_; }
    SimDevice* find(const std::string& udid);
    static const std::vector<SimDeviceType>& deviceTypes();
    static const std::vector<SimRuntime>& runtimes();
    static const SimDeviceType* deviceType(const std::string& identifier);

    // The bundle folder of a device type (holding Contents/Resources/capabilities.plist).
    std::string bundlePath(const SimDeviceType& type) const;
    // The device's own data folder.
    std::string dataPath(const std::string& udid) const { return dataPathIn(folder_, udid); }
    // The data folder of device `udid` in the set kept in `folder`.
    static std::string dataPathIn(const std::string& folder, const std::string& udid);

    // The listing that `simctl list --json` prints: device types, runtimes and devices by runtime.
    std::string listingJson() const;

  private:
    explicit DeviceSet(std::string folder) : folder_(std::move(folder)) {}
    core::Status<std::string> layOutBundles() const;
    void addDefaultDevices();

    std::string folder_;
    std::vector<SimDevice> devices_;
};

// A fresh upper-case UUID text.
std::string makeUdid();

}  // namespace lumvane::platform
