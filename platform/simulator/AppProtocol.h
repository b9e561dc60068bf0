#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/simulator/ProtocolFields.h"
#include "platform/simulator/ProtocolMessages.h"

namespace lumvane::platform::protocol {

// The runtime protocol's operations on a booted device's apps (rows of `RuntimeOperations`, whose
// rules RuntimeProtocol.h gives). An app is named by its bundle identifier.

// A request about one app of a device.
struct AppRequest {
    std::string udid;
    std::string identifier;
    static void fields(auto& self, auto& visit) {
        visit("udid", self.udid);
        visit("identifier", self.identifier);
    }
};

struct PathRequest {
    std::string udid;
    std::string path;  // absolute, on the host
    static void fields(auto& self, auto& visit) {
        visit("udid", self.udid);
        visit("path", self.path);
    }
};

struct InstalledReply {
    std::string identifier;
    static void fields(auto& self, auto& visit) { visit("identifier", self.identifier); }
};

struct LaunchRequest {
    std::string udid;
    std::string identifier;
    std::vector<std::string> arguments;  // what follows the identifier on the command line
    Json environment = Json::object();   // name -> text, as the app sees it
    bool terminateRunning = false;       // a running instance ends first; otherwise it comes to front
    static void fields(auto& self, auto& visit) {
        visit("udid", self.udid);
        visit("identifier", self.identifier);
        visit.optional("arguments", self.arguments);
        visit.optional("environment", self.environment);
        visit.optional("terminateRunning", self.terminateRunning);
    }
};

struct LaunchReply {
    std::int32_t pid = 0;
    static void fields(auto& self, auto& visit) { visit("pid", self.pid); }
};

// One app of the device, with the Info.plist keys that the listing shows.
struct AppListing {
    std::string identifier;
    std::string type;  // "User" or "System"
    std::string path;  // the X.app folder
    std::optional<std::string> displayName;
    std::optional<std::string> name;
    std::optional<std::string> shortVersion;
    std::optional<std::string> version;
    static void fields(auto& self, auto& visit) {
        visit("identifier", self.identifier);
        visit("type", self.type);
        visit("path", self.path);
        visit("displayName", self.displayName);
        visit("name", self.name);
        visit("shortVersion", self.shortVersion);
        visit("version", self.version);
    }
};

struct AppsReply {
    std::vector<AppListing> apps;
    static void fields(auto& self, auto& visit) { visit("apps", self.apps); }
};

// One job of the device's process list.
struct DeviceProcess {
    std::optional<std::int32_t> pid;  // none when it is not running
    std::int32_t status = 0;          // its last exit status
    std::string label;
    static void fields(auto& self, auto& visit) {
        visit("pid", self.pid);
        visit("status", self.status);
        visit("label", self.label);
    }
};

struct ProcessesReply {
    std::vector<DeviceProcess> processes;
    static void fields(auto& self, auto& visit) { visit("processes", self.processes); }
};

struct ContainerRequest {
    std::string udid;
    std::string identifier;
    std::string kind;  // "app", "data" or "groups"
    static void fields(auto& self, auto& visit) {
        visit("udid", self.udid);
        visit("identifier", self.identifier);
        visit("kind", self.kind);
    }
};

struct GroupContainer {
    std::string identifier;
    std::string path;
    static void fields(auto& self, auto& visit) {
        visit("identifier", self.identifier);
        visit("path", self.path);
    }
};

struct ContainerReply {
    std::string path;                    // with "app" and "data"
    std::vector<GroupContainer> groups;  // with "groups"
    static void fields(auto& self, auto& visit) {
        visit("path", self.path);
        visit("groups", self.groups);
    }
};

// The container a defaults command names: an app's identifier or an app group's.
struct DefaultsContainerRequest {
    std::string udid;
    std::string name;
    static void fields(auto& self, auto& visit) {
        visit("udid", self.udid);
        visit("name", self.name);
    }
};

struct PathReply {
    std::string path;
    static void fields(auto& self, auto& visit) { visit("path", self.path); }
};

struct PrivacyRequest {
    std::string udid;
    std::string action;   // "grant", "revoke" or "reset"
    std::string service;  // a privacy service, "notifications" or "all"
    std::string identifier;
    static void fields(auto& self, auto& visit) {
        visit("udid", self.udid);
        visit("action", self.action);
        visit("service", self.service);
        visit("identifier", self.identifier);
    }
};

struct PushRequest {
    std::string udid;
    std::string identifier;
    Json payload;  // a JSON object
    static void fields(auto& self, auto& visit) {
        visit("udid", self.udid);
        visit("identifier", self.identifier);
        visit("payload", self.payload);
    }
};

// Copies an X.app folder into a new install folder of the device.
struct InstallApp {
    static constexpr std::string_view kName = "installApp";
    using Request = PathRequest;
    using Reply = InstalledReply;
};
// Ends the app when it runs and removes it with its data.
struct UninstallApp {
    static constexpr std::string_view kName = "uninstallApp";
    using Request = AppRequest;
    using Reply = Empty;
};
// Shows the app on the device's screen, starting it when it does not run.
struct LaunchApp {
    static constexpr std::string_view kName = "launchApp";
    using Request = LaunchRequest;
    using Reply = LaunchReply;
};
struct TerminateApp {
    static constexpr std::string_view kName = "terminateApp";
    using Request = AppRequest;
    using Reply = Empty;
};
// The installed apps and the device's own.
struct ListApps {
    static constexpr std::string_view kName = "listApps";
    using Request = UdidRequest;
    using Reply = AppsReply;
};
// The device's jobs as its launchctl lists them.
struct ListProcesses {
    static constexpr std::string_view kName = "listProcesses";
    using Request = UdidRequest;
    using Reply = ProcessesReply;
};
struct AppContainer {
    static constexpr std::string_view kName = "appContainer";
    using Request = ContainerRequest;
    using Reply = ContainerReply;
};
struct DefaultsContainer {
    static constexpr std::string_view kName = "defaultsContainer";
    using Request = DefaultsContainerRequest;
    using Reply = PathReply;
};
struct ChangePrivacy {
    static constexpr std::string_view kName = "changePrivacy";
    using Request = PrivacyRequest;
    using Reply = Empty;
};
// Delivers a notification to the app; refused with a text containing "not authorized" when the app
// may not show notifications.
struct Push {
    static constexpr std::string_view kName = "push";
    using Request = PushRequest;
    using Reply = Empty;
};
struct AddMedia {
    static constexpr std::string_view kName = "addMedia";
    using Request = PathRequest;
    using Reply = Empty;
};

}  // namespace lumvane::platform::protocol
