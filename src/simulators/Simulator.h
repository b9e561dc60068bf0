#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace lumvane::simulators {

// The device families the system serves, in their list order.
enum class SimulatorFamily {
    iPhone,      // "iPhone"
    iPad,        // "iPad"
    appleWatch,  // "Apple Watch"
};

// The raw text of a family: what a device type's product family must equal, and what is shown.
std::string_view rawText(SimulatorFamily family);
// The family whose raw text is exactly `text`.
std::optional<SimulatorFamily> familyFromRawText(std::string_view text);

// A width and a height.
struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// One simulator of the machine. A plain value.
struct Simulator {
    std::string identifier;  // its UDID, as listed
    std::string name;
    SimulatorFamily family = SimulatorFamily::iPhone;
    std::string system;  // the runtime's name, or its identifier when the listing has no such runtime
    bool isBooted = false;
    double pointScale = 3.0;           // pixels per point of the main screen
    std::optional<Size> screenPoints;  // the main screen in points, when the device type tells it

    bool operator==(const Simulator&) const = default;

    // The one list order: family (iPhone, iPad, Apple Watch), then name in plain code-point order,
    // then system with digit runs compared as numbers, newer first, then identifier.
    bool sortsBefore(const Simulator& other) const;
};

// Compares with digit runs taken as numbers and everything else by code unit: "iOS 10.0" is
// greater than "iOS 9.3". Negative, zero or positive.
int compareNumerically(std::string_view a, std::string_view b);

}  // namespace lumvane::simulators
