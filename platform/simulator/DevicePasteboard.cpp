/*
 * Reaches a device's pasteboard by sending requests to the runtime service over a connection that
 * each object owns. The factories obtain the device's identifier and connect before constructing,
 * so a newly made object has a live service to ask. Operations go through ask(), which gives
 * either the reply or the error's message text.
 */
#include "platform/simulator/DevicePasteboard.h"

#include <chrono>
#include <cstdlib>

#include "base/Base64.h"
#include "platform/simulator/RuntimeProtocol.h"
#include "platform/simulator/ServiceConnection.h"

namespace lumvane::platform {
namespace {

constexpr std::chrono::seconds kAnswerLimit{10};

// Operation appears only in nested types and cannot be deduced, so callers name it; in return they
// can pass the request as a braced list.
template <typename Operation>
core::Result<typename Operation::Reply, std::string> ask(ServiceConnection& service,
                                                         const typename Operation::Request& request) {
    auto reply = protocol::call<Operation>(service, request, kAnswerLimit);
    if (!reply)
        return core::Failure(reply.error().message);
    return std::move(reply).value();
}

}  // namespace

core::Result<DevicePasteboard, std::string> DevicePasteboard::ofSpawningDevice() {
    const char* udid = std::getenv(kDeviceVariable);
    // An empty variable counts as unset.
    if (udid == nullptr || *udid == '\0')
        return core::Failure(std::string("this program was not started inside a simulator"));
    return ofDevice(udid);
}

core::Result<DevicePasteboard, std::string> DevicePasteboard::ofDevice(std::string udid) {
    // The service runs already: the device this program is in is booted.
    LUMVANE_TRY_ASSIGN(auto service, ServiceConnection::connect({}));
    return DevicePasteboard(std::move(udid), std::move(service));
}

DevicePasteboard::DevicePasteboard(std::string udid, std::unique_ptr<ServiceConnection> service)
    : udid_(std::move(udid)), service_(std::move(service)) {}
// The moves and the destructor are defined here because the header only declares
// ServiceConnection, and unique_ptr needs the complete type to delete it. A moved-from object has
// no service and must not be asked anything.
DevicePasteboard::DevicePasteboard(DevicePasteboard&&) noexcept = default;
DevicePasteboard& DevicePasteboard::operator=(DevicePasteboard&&) noexcept = default;
DevicePasteboard::~DevicePasteboard() = default;

core::Result<protocol::PasteboardState, std::string> DevicePasteboard::read() {
    return ask<protocol::Pasteboard>(*service_, {udid_});
}

core::Result<protocol::PasteboardState, std::string> DevicePasteboard::setText(const std::string& text) {
    // Setting text takes two requests, each with its own time limit; the state returned is the one
    // read after the change.
    LUMVANE_TRY(ask<protocol::SetPasteboard>(*service_, {udid_, text}));
    return read();
}

core::Result<protocol::PasteboardState, std::string> DevicePasteboard::setData(const std::string& type,
                                                                               std::string_view data) {
    // Base64 carries arbitrary bytes as plain text: "Hi" is sent as "SGk=".
    return ask<protocol::SetPasteboardData>(*service_,
                                            {udid_, type, core::base64Encode(core::asBytes(data))});
}

core::Result<protocol::PasteboardState, std::string> DevicePasteboard::clear() {
    return ask<protocol::ClearPasteboard>(*service_, {udid_});
}

}  // namespace lumvane::platform
