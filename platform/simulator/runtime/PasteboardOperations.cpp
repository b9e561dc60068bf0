// The runtime service's operations on a booted device's pasteboard beyond its text.
#include "base/Base64.h"
#include "platform/simulator/runtime/RuntimeService.h"
#include "platform/simulator/runtime/VirtualDevice.h"

namespace lumvane::platform {
namespace {

// Both operations here answer with this state, so a client learns the new change count without a
// second request.
protocol::PasteboardState stateOf(const PasteboardContents& pasteboard) {
    return {pasteboard.text(), pasteboard.types(), pasteboard.changeCount()};
}

}  // namespace

auto RuntimeService::serve(Client&, protocol::SetPasteboardData,
                           const protocol::SetPasteboardDataRequest& request)
    -> Answer<protocol::SetPasteboardData> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    // The type and the encoding are checked before the device is touched, so a request refused for
    // either leaves the pasteboard as it was.
    if (request.type.empty())
        return core::Failure(std::string("the data has no type"));
    const auto data = core::base64Decode(request.data);
    if (!data)
        return core::Failure(std::string("the data is not base64"));
    // The device has the last word: it can still refuse decoded bytes, which is reported under the
    // requested type.
    if (!device->setPasteboardData(request.type, std::string(data->begin(), data->end())))
        return core::Failure("the data of " + request.type + " is not UTF-8 text");
    // Read after the change, so the answer describes the new contents.
    return stateOf(device->pasteboard());
}

auto RuntimeService::serve(Client&, protocol::ClearPasteboard, const protocol::UdidRequest& request)
    -> Answer<protocol::ClearPasteboard> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    device->clearPasteboard();
    return stateOf(device->pasteboard());
}

}  // namespace lumvane::platform
