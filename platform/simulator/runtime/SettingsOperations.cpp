// The runtime service's operations on a booted device's settings.
#include "platform/simulator/runtime/AppHost.h"
#include "platform/simulator/runtime/DeviceEnvironment.h"
#include "platform/simulator/runtime/RuntimeService.h"
#include "platform/simulator/runtime/VirtualDevice.h"

namespace lumvane::platform {

auto RuntimeService::serve(Client&, protocol::DeviceSettings, const protocol::UdidRequest& request)
    -> Answer<protocol::DeviceSettings> {
    const auto device = runningDevice(request.udid);
    if (!device)
        return core::Failure(device.error());
    return (*device)->environment().settings();
}

auto RuntimeService::serve(Client&, protocol::ChangeSettings, const protocol::ChangeSettingsRequest& request)
    -> Answer<protocol::ChangeSettings> {
    const auto device = runningDevice(request.udid);
    if (!device)
        return core::Failure(device.error());
    DeviceEnvironment& environment = (*device)->environment();
    if (auto changed = environment.change(request); !changed)
        return core::Failure(changed.error());
    return environment.settings();
}

auto RuntimeService::serve(Client&, protocol::OpenUrl, const protocol::OpenUrlRequest& request)
    -> Answer<protocol::OpenUrl> {
    const auto device = runningDevice(request.udid);
    if (!device)
        return core::Failure(device.error());
    if (auto opened = (*device)->apps().openUrl(request.url); !opened)
        return core::Failure(opened.error());
    return protocol::Empty{};
}

}  // namespace lumvane::platform
