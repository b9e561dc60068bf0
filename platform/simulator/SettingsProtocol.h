#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/simulator/ProtocolFields.h"
#include "platform/simulator/ProtocolMessages.h"

namespace lumvane::platform::protocol {

// The runtime protocol's operations on a booted device's settings (rows of `RuntimeOperations`,
// whose rules RuntimeProtocol.h gives).

struct Coordinate {
    double latitude = 0;
    double longitude = 0;
    static void fields(auto& self, auto& visit) {
        visit("latitude", self.latitude);
        visit("longitude", self.longitude);
    }
};

// One overridden value of the status bar: the override's option without its dashes ("time").
struct StatusOverride {
    std::string name;
    std::string value;
    static void fields(auto& self, auto& visit) {
        visit("name", self.name);
        visit("value", self.value);
    }
};

struct SettingsReply {
    std::string appearance;                 // "light" or "dark"
    bool increaseContrast = false;          // increased contrast is on
    std::string contentSize;                // one of the twelve text sizes
    std::vector<StatusOverride> statusBar;  // in the order the options are listed
    std::optional<Coordinate> location;
    static void fields(auto& self, auto& visit) {
        visit("appearance", self.appearance);
        visit("increaseContrast", self.increaseContrast);
        visit("contentSize", self.contentSize);
        visit("statusBar", self.statusBar);
        visit("location", self.location);
    }
};

// Changes what it holds; absent fields stay as they are.
struct ChangeSettingsRequest {
    std::string udid;
    std::optional<std::string> appearance;  // "light" or "dark"
    std::optional<bool> increaseContrast;
    std::optional<std::string> contentSize;  // a text size, "increment" or "decrement"
    std::vector<StatusOverride> statusBar;   // overrides to add
    bool clearStatusBar = false;             // before adding, remove every override
    std::optional<Coordinate> location;
    bool clearLocation = false;
    static void fields(auto& self, auto& visit) {
        visit("udid", self.udid);
        visit("appearance", self.appearance);
        visit("increaseContrast", self.increaseContrast);
        visit("contentSize", self.contentSize);
        visit.optional("statusBar", self.statusBar);
        visit.optional("clearStatusBar", self.clearStatusBar);
        visit("location", self.location);
        visit.optional("clearLocation", self.clearLocation);
    }
};

struct OpenUrlRequest {
    std::string udid;
    std::string url;  // absolute, of any scheme
    static void fields(auto& self, auto& visit) {
        visit("udid", self.udid);
        visit("url", self.url);
    }
};

struct DeviceSettings {
    static constexpr std::string_view kName = "deviceSettings";
    using Request = UdidRequest;
    using Reply = SettingsReply;
};
// Refused, changing nothing, when a value is outside its set.
struct ChangeSettings {
    static constexpr std::string_view kName = "changeSettings";
    using Request = ChangeSettingsRequest;
    using Reply = SettingsReply;
};
// An http or https address opens in the device's browser; others are handed to the device.
struct OpenUrl {
    static constexpr std::string_view kName = "openUrl";
    using Request = OpenUrlRequest;
    using Reply = Empty;
};

}  // namespace lumvane::platform::protocol
