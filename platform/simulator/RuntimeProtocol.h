#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Result.h"
#include "platform/simulator/AppProtocol.h"
#include "platform/simulator/DeviceInput.h"
#include "platform/simulator/PasteboardProtocol.h"
#include "platform/simulator/ProtocolFields.h"
#include "platform/simulator/ProtocolMessages.h"
#include "platform/simulator/ServiceConnection.h"
#include "platform/simulator/SettingsProtocol.h"

namespace lumvane::platform::protocol {

// The runtime service's protocol: what the tools and the client library ask the service, each
// operation with its request and reply types, in one table.
//
// On the wire a request is one line of JSON, {"op": <name>, ...the request's fields}, answered by
// one line, {"ok": true, ...the reply's fields} or {"ok": false, "error": <text>}. A connection
// that asked to watch a screen or a log receives event lines from then on. Every request is decoded
// strictly (ProtocolFields.h): a malformed one is answered with an error and changes nothing.
//
// Adding an operation:
//   1. Write its request and reply types below or in a header of its kind (AppProtocol.h), or
//      reuse `UdidRequest` and `Empty` (ProtocolMessages.h), and the
//      operation: struct Name { static constexpr std::string_view kName = "name";
//                               using Request = ...; using Reply = ...; };
//   2. Add it to `RuntimeOperations`.
//   3. Give the service its handler: an overload
//        Answer<Name> RuntimeService::serve(Client&, Name, const Name::Request&)
//      (the build fails until it exists).
//   4. Callers use call<Name>(connection, request, limit).
// Thread rule: plain functions and values.

// The words of the input enums.
template <>
struct Words<TouchPhase> {
    static constexpr std::array<std::pair<std::string_view, TouchPhase>, 3> kWords = {{
        {"start", TouchPhase::Start},
        {"position", TouchPhase::Position},
        {"end", TouchPhase::End},
    }};
};

template <>
struct Words<TouchEdge> {
    static constexpr std::array<std::pair<std::string_view, TouchEdge>, 5> kWords = {{
        {"none", TouchEdge::None},
        {"top", TouchEdge::Top},
        {"left", TouchEdge::Left},
        {"bottom", TouchEdge::Bottom},
        {"right", TouchEdge::Right},
    }};
};

template <>
struct Words<Turn> {
    static constexpr std::array<std::pair<std::string_view, Turn>, 2> kWords = {{
        {"left", Turn::Left},
        {"right", Turn::Right},
    }};
};

struct ListReply {
    Json listing;  // what `simctl list --json` prints
    static void fields(auto& self, auto& visit) { visit("listing", self.listing); }
};

struct HidDevicesReply {
    std::vector<std::string> udids;  // the devices that take input: the booted ones
    static void fields(auto& self, auto& visit) { visit("udids", self.udids); }
};

struct ScreenState {
    std::uint32_t id = 1;            // 1 is the main screen
    std::uint32_t displayClass = 0;  // 0: shows the device's own picture
    std::uint32_t width = 0;         // native pixels, portrait
    std::uint32_t height = 0;
    double scale = 1;                 // pixels per point
    std::uint32_t uiOrientation = 1;  // 1 portrait, 2 upside down, 3 and 4 the landscapes
    std::string surface;              // the framebuffer's shared-memory name
    static void fields(auto& self, auto& visit) {
        visit("id", self.id);
        visit("displayClass", self.displayClass);
        visit("width", self.width);
        visit("height", self.height);
        visit("scale", self.scale);
        visit("uiOrientation", self.uiOrientation);
        visit("surface", self.surface);
    }
};

struct DeviceReply {
    std::string udid;  // upper case
    std::string name;
    std::string state;  // "Booted" or "Shutdown"
    std::string dataPath;
    std::string runtimeRoot;                  // the root folder of the system the device runs
    std::string translationToken;             // names the device to whoever reads its accessibility
    std::optional<std::string> lastBootedAt;  // ISO 8601 in UTC
    std::vector<ScreenState> screens;         // empty unless booted
    static void fields(auto& self, auto& visit) {
        visit("udid", self.udid);
        visit("name", self.name);
        visit("state", self.state);
        visit("dataPath", self.dataPath);
        visit("runtimeRoot", self.runtimeRoot);
        visit("translationToken", self.translationToken);
        visit("lastBootedAt", self.lastBootedAt);
        visit("screens", self.screens);
    }
};

struct WatchScreenRequest {
    std::string udid;
    std::uint32_t screen = 1;
    static void fields(auto& self, auto& visit) {
        visit("udid", self.udid);
        visit.optional("screen", self.screen);
    }
};

struct TouchRequest {
    std::string udid;
    TouchPhase phase = TouchPhase::Start;
    TouchEdge edge = TouchEdge::None;
    double across = 0;  // fractions of the target screen's native portrait size, from its top left
    double down = 0;
    std::uint32_t target = 1;  // the screen
    static void fields(auto& self, auto& visit) {
        visit("udid", self.udid);
        visit("phase", self.phase);
        visit.optional("edge", self.edge);
        visit("across", self.across);
        visit("down", self.down);
        visit.optional("target", self.target);
    }
};

struct KeyRequest {
    std::string udid;
    std::uint16_t usage = 0;  // HID usage page 7
    bool down = false;
    static void fields(auto& self, auto& visit) {
        visit("udid", self.udid);
        visit("usage", self.usage);
        visit("down", self.down);
    }
};

struct ButtonRequest {
    std::string udid;
    std::uint32_t page = 0;  // any HID usage page but 7
    std::uint32_t usage = 0;
    bool down = false;
    static void fields(auto& self, auto& visit) {
        visit("udid", self.udid);
        visit("page", self.page);
        visit("usage", self.usage);
        visit("down", self.down);
    }
};

struct RotateRequest {
    std::string udid;
    Turn direction = Turn::Left;
    static void fields(auto& self, auto& visit) {
        visit("udid", self.udid);
        visit("direction", self.direction);
    }
};

struct DarwinStateRequest {
    std::string udid;
    std::string name;  // for example "com.apple.backboardd.orientation"
    static void fields(auto& self, auto& visit) {
        visit("udid", self.udid);
        visit("name", self.name);
    }
};

struct DarwinStateReply {
    std::uint64_t value = 0;
    static void fields(auto& self, auto& visit) { visit("value", self.value); }
};

struct Display {
    std::uint32_t displayId = 1;
    bool active = false;  // the screen the device has lit
    static void fields(auto& self, auto& visit) {
        visit("displayId", self.displayId);
        visit("active", self.active);
    }
};

struct DisplaysReply {
    std::vector<Display> displays;
    static void fields(auto& self, auto& visit) { visit("displays", self.displays); }
};

struct LightDisplayRequest {
    std::string udid;
    std::uint32_t screen = 1;
    static void fields(auto& self, auto& visit) {
        visit("udid", self.udid);
        visit("screen", self.screen);
    }
};

struct SetPasteboardRequest {
    std::string udid;
    std::string text;
    static void fields(auto& self, auto& visit) {
        visit("udid", self.udid);
        visit("text", self.text);
    }
};

struct AccessibilityTreeRequest {
    std::string udid;
    std::uint32_t display = 0;  // 0: the main screen's front app
    static void fields(auto& self, auto& visit) {
        visit("udid", self.udid);
        visit.optional("display", self.display);
    }
};

// A rectangle in screen points, in the interface orientation the screen shows, from the top left of
// the app's frame.
struct AxRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    static void fields(auto& self, auto& visit) {
        visit("x", self.x);
        visit("y", self.y);
        visit("width", self.width);
        visit("height", self.height);
    }
};

// One shown element of the app's tree.
struct AxElement {
    std::uint64_t objectId = 0;  // stable while the element lives
    std::string role;            // an AX role name: "AXButton", "AXStaticText", ...
    std::optional<std::string> subrole;
    std::optional<std::string> label;  // AXDescription
    std::optional<std::string> value;  // AXValue
    std::optional<std::string> identifier;
    AxRect frame;
    bool enabled = true;
    std::vector<std::uint32_t> children;  // indexes into the tree's elements
    static void fields(auto& self, auto& visit) {
        visit("objectId", self.objectId);
        visit("role", self.role);
        visit("subrole", self.subrole);
        visit("label", self.label);
        visit("value", self.value);
        visit("identifier", self.identifier);
        visit("frame", self.frame);
        visit.optional("enabled", self.enabled);
        visit.optional("children", self.children);
    }
};

// The accessibility tree of the app in front: the app and its shown elements, hidden ones left out.
struct AccessibilityTreeReply {
    std::int32_t pid = 0;  // the app's process, as the device's process list shows it
    std::string appName;
    AxRect appFrame;                       // the whole screen, at (0, 0)
    std::vector<std::uint32_t> roots;      // the app's children
    std::vector<AxElement> elements;       // each element once; parents before their children
    std::optional<std::uint32_t> focused;  // the element that has the keyboard focus
    static void fields(auto& self, auto& visit) {
        visit("pid", self.pid);
        visit("appName", self.appName);
        visit("appFrame", self.appFrame);
        visit("roots", self.roots);
        visit("elements", self.elements);
        visit("focused", self.focused);
    }
};

// The operations.
struct Quit {
    static constexpr std::string_view kName = "quit";
    using Request = Empty;
    using Reply = Empty;
};
struct List {
    static constexpr std::string_view kName = "list";
    using Request = Empty;
    using Reply = ListReply;
};
struct HidDevices {
    static constexpr std::string_view kName = "hidDevices";
    using Request = Empty;
    using Reply = HidDevicesReply;
};
struct Device {
    static constexpr std::string_view kName = "device";
    using Request = UdidRequest;
    using Reply = DeviceReply;
};
struct Boot {
    static constexpr std::string_view kName = "boot";
    using Request = UdidRequest;
    using Reply = Empty;
};
// The UDID may also be "all".
struct Shutdown {
    static constexpr std::string_view kName = "shutdown";
    using Request = UdidRequest;
    using Reply = Empty;
};
// The connection receives the screen's `ScreenEvent`s from then on.
struct WatchScreen {
    static constexpr std::string_view kName = "watchScreen";
    using Request = WatchScreenRequest;
    using Reply = Empty;
};
// The connection receives the device's log records, one JSON object a line, from then on.
struct WatchLog {
    static constexpr std::string_view kName = "watchLog";
    using Request = UdidRequest;
    using Reply = Empty;
};
struct Touch {
    static constexpr std::string_view kName = "touch";
    using Request = TouchRequest;
    using Reply = Empty;
};
struct Key {
    static constexpr std::string_view kName = "key";
    using Request = KeyRequest;
    using Reply = Empty;
};
struct Button {
    static constexpr std::string_view kName = "button";
    using Request = ButtonRequest;
    using Reply = Empty;
};
// Answered once everything sent before has taken effect and its picture is published.
struct Barrier {
    static constexpr std::string_view kName = "barrier";
    using Request = UdidRequest;
    using Reply = Empty;
};
struct Rotate {
    static constexpr std::string_view kName = "rotate";
    using Request = RotateRequest;
    using Reply = Empty;
};
struct DarwinState {
    static constexpr std::string_view kName = "darwinState";
    using Request = DarwinStateRequest;
    using Reply = DarwinStateReply;
};
struct MemoryWarning {
    static constexpr std::string_view kName = "memoryWarning";
    using Request = UdidRequest;
    using Reply = Empty;
};
struct Displays {
    static constexpr std::string_view kName = "displays";
    using Request = UdidRequest;
    using Reply = DisplaysReply;
};
// The device lights that screen: the one its displays answer names as active.
struct LightDisplay {
    static constexpr std::string_view kName = "lightDisplay";
    using Request = LightDisplayRequest;
    using Reply = Empty;
};
struct Pasteboard {
    static constexpr std::string_view kName = "pasteboard";
    using Request = UdidRequest;
    using Reply = PasteboardState;
};
struct SetPasteboard {
    static constexpr std::string_view kName = "setPasteboard";
    using Request = SetPasteboardRequest;
    using Reply = Empty;
};

// Read from the device's own accessibility on its own thread, between two pictures.
struct AccessibilityTree {
    static constexpr std::string_view kName = "accessibilityTree";
    using Request = AccessibilityTreeRequest;
    using Reply = AccessibilityTreeReply;
};

template <typename... Operations>
struct OperationList {};

// The table of operations.
using RuntimeOperations =
    OperationList<Quit, List, HidDevices, Device, Boot, Shutdown, WatchScreen, WatchLog, Touch, Key, Button,
                  Barrier, Rotate, DarwinState, MemoryWarning, Displays, LightDisplay, Pasteboard,
                  SetPasteboard, AccessibilityTree,
                  // A device's apps (AppProtocol.h).
                  InstallApp, UninstallApp, LaunchApp, TerminateApp, ListApps, ListProcesses, AppContainer,
                  DefaultsContainer, ChangePrivacy, Push, AddMedia,
                  // A device's settings (SettingsProtocol.h).
                  DeviceSettings, ChangeSettings, OpenUrl,
                  // A device's pasteboard beyond its text (PasteboardProtocol.h).
                  SetPasteboardData, ClearPasteboard>;

// What a handler gives: the reply, or the error text the caller sees.
template <typename Operation>
using Answer = core::Result<typename Operation::Reply, std::string>;

// An event of a watched screen.
enum class ScreenEventKind {
    Frame,       // a new picture is in the surface
    Surfaces,    // the surface was replaced (the device booted again)
    Properties,  // the screen's properties (its orientation) changed
};

template <>
struct Words<ScreenEventKind> {
    static constexpr std::array<std::pair<std::string_view, ScreenEventKind>, 3> kWords = {{
        {"frame", ScreenEventKind::Frame},
        {"surfaces", ScreenEventKind::Surfaces},
        {"properties", ScreenEventKind::Properties},
    }};
};

struct ScreenEvent {
    ScreenEventKind event = ScreenEventKind::Frame;
    std::optional<std::string> surface;  // with Surfaces: the new surface's name
    static void fields(auto& self, auto& visit) {
        visit("event", self.event);
        visit("surface", self.surface);
    }
};

// ---- Serving ----

std::string successLine(Json reply);
std::string failureLine(std::string_view error);

template <typename Operation, typename Handler>
std::string serveOne(const Json& request, Handler& handler) {
    typename Operation::Request decoded{};
    FieldReader reader(request);
    Operation::Request::fields(decoded, reader);
    if (const auto& field = reader.failedField()) {
        return failureLine("malformed request: " + std::string(Operation::kName) + ": \"" + *field +
                           "\" is missing or has the wrong type");
    }
    Answer<Operation> answer = handler(Operation{}, static_cast<const typename Operation::Request&>(decoded));
    return answer ? successLine(toJson(answer.value())) : failureLine(answer.error());
}

template <typename Handler, typename... Operations>
std::string serveListed(OperationList<Operations...>, std::string_view name, const Json& request,
                        Handler& handler) {
    std::optional<std::string> reply;
    (void)((name == Operations::kName ? (reply = serveOne<Operations>(request, handler), true) : false) ||
           ...);
    return reply ? std::move(*reply) : failureLine("unknown request: " + std::string(name));
}

// Decodes one request line, hands it to `handler(Operation{}, request)` (which gives an
// Answer<Operation>) and gives the reply line. A line that is not a request of the table, or whose
// fields do not decode, is answered with an error without calling the handler. Never throws.
template <typename Handler>
std::string serveRequest(std::string_view line, Handler&& handler) {
    const Json request = Json::parse(line, nullptr, false);
    if (!request.is_object())
        return failureLine("not a request");
    const auto op = request.find("op");
    if (op == request.end() || !op->is_string())
        return failureLine("not a request");
    return serveListed(RuntimeOperations{}, op->get_ref<const std::string&>(), request, handler);
}

// ---- Calling ----

// Why a call failed.
enum class CallError {
    Broken,     // the connection closed or broke; it cannot be used again
    TimedOut,   // no answer within the time; the connection cannot be used again
    Refused,    // the service answered with an error (the message says which)
    Malformed,  // the answer does not have the reply's shape; the connection cannot be used again
};

struct CallFailure {
    CallError error;
    std::string message;
};

template <typename Operation>
std::string requestLine(const typename Operation::Request& request) {
    Json line = {{"op", Operation::kName}};
    line.update(toJson(request));
    return line.dump();
}

// The reply of a reply line, strictly decoded.
template <typename Operation>
core::Result<typename Operation::Reply, CallFailure> replyOf(std::string_view line) {
    const Json reply = Json::parse(line, nullptr, false);
    const auto ok = reply.is_object() ? reply.find("ok") : reply.end();
    if (ok == reply.end() || !ok->is_boolean())
        return core::Failure(CallFailure{CallError::Malformed, "the service's answer cannot be read"});
    if (!ok->get<bool>()) {
        const auto error = reply.find("error");
        return core::Failure(CallFailure{CallError::Refused, error != reply.end() && error->is_string()
                                                                 ? error->get<std::string>()
                                                                 : std::string("unknown error")});
    }
    typename Operation::Reply decoded{};
    if (!fromJson(reply, decoded)) {
        return core::Failure(
            CallFailure{CallError::Malformed,
                        "the service's answer to " + std::string(Operation::kName) + " has the wrong shape"});
    }
    return decoded;
}

// Asks the service one request and waits up to `limit` for its reply.
template <typename Operation>
core::Result<typename Operation::Reply, CallFailure> call(ServiceConnection& connection,
                                                          const typename Operation::Request& request,
                                                          std::chrono::milliseconds limit) {
    std::string line;
    switch (connection.request(requestLine<Operation>(request), line, static_cast<int>(limit.count()))) {
        case ServiceConnection::Wait::Line:
            return replyOf<Operation>(line);
        case ServiceConnection::Wait::TimedOut:
            return core::Failure(
                CallFailure{CallError::TimedOut, "the simulator runtime service did not answer"});
        case ServiceConnection::Wait::Closed:
            break;
    }
    return core::Failure(
        CallFailure{CallError::Broken, "the simulator runtime service closed the connection"});
}

}  // namespace lumvane::platform::protocol
