// The runtime service's operations on a booted device's settings.
#include "platform/simulator/runtime/AppHost.h"
#include "platform/simulator/runtime/DeviceEnvironment.h"
#include "platform/simulator/runtime/RuntimeService.h"
#include "platform/simulator/runtime/VirtualDevice.h"

namespace lumvane::platform {

// The whole settings state is returned, so a client reads one answer and not field by field.
auto RuntimeService::serve(Client&, protocol::DeviceSettings, const protocol::UdidRequest& request)
    -> Answer<protocol::DeviceSettings> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    return device->environment().settings();
}

auto RuntimeService::serve(Client&, protocol::ChangeSettings, const protocol::ChangeSettingsRequest& request)
    -> Answer<protocol::ChangeSettings> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    DeviceEnvironment& environment = device->environment();
    // Runs before the settings are read below, so the order decides what the client sees.
    LUMVANE_TRY(environment.change(request));
    // The answer is read back from the environment and not copied from the request, so fields the
    // request left alone are in it too.
    return environment.settings();
}

auto RuntimeService::serve(Client&, protocol::OpenUrl, const protocol::OpenUrlRequest& request)
    -> Answer<protocol::OpenUrl> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    LUMVANE_TRY(device->apps().openUrl(request.url));
    // Opening a URL has no result to report, so success is an empty message.
    return protocol::Empty{};
}

}  // namespace lumvane::platform
