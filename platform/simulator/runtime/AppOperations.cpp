// The runtime service's operations on a booted device's apps.
#include "platform/simulator/runtime/AppHost.h"
#include "platform/simulator/runtime/RuntimeService.h"
#include "platform/simulator/runtime/VirtualDevice.h"

namespace lumvane::platform {
namespace {

// Turns a bare status into an operation's answer: the error text on failure, an empty reply on
// success. `Operation` appears only in the return type, so callers must name it.
template <typename Operation>
protocol::Answer<Operation> doneOr(const core::Status<std::string>& status) {
    if (!status)
        return core::Failure(status.error());
    return protocol::Empty{};
}

}  // namespace

// As in the other operations here, the device is looked up by its udid before anything else. The
// reply carries the identifier read from the bundle, which the caller needs for later requests,
// having passed only a path.
auto RuntimeService::serve(Client&, protocol::InstallApp, const protocol::PathRequest& request)
    -> Answer<protocol::InstallApp> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    LUMVANE_TRY_ASSIGN(auto installed, device->apps().install(request.path));
    return protocol::InstalledReply{std::move(installed)};
}

auto RuntimeService::serve(Client&, protocol::UninstallApp, const protocol::AppRequest& request)
    -> Answer<protocol::UninstallApp> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    return doneOr<protocol::UninstallApp>(device->apps().uninstall(request.identifier));
}

auto RuntimeService::serve(Client&, protocol::LaunchApp, const protocol::LaunchRequest& request)
    -> Answer<protocol::LaunchApp> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    // AppHost::launch takes the keys as variable names, and walking an array would yield its
    // indexes instead: ["x"] would become a variable "0". Null is refused as well.
    if (!request.environment.is_object())
        return core::Failure(std::string("the environment is not an object"));
    LUMVANE_TRY_ASSIGN(const auto launched, device->apps().launch(request));
    return protocol::LaunchReply{launched};
}

// Ending an installed app that is not running is answered as a failure, while a built-in one is
// answered as done whether it was open or not.
auto RuntimeService::serve(Client&, protocol::TerminateApp, const protocol::AppRequest& request)
    -> Answer<protocol::TerminateApp> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    return doneOr<protocol::TerminateApp>(device->apps().terminate(request.identifier));
}

auto RuntimeService::serve(Client&, protocol::ListApps, const protocol::UdidRequest& request)
    -> Answer<protocol::ListApps> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    return protocol::AppsReply{device->apps().listing()};
}

auto RuntimeService::serve(Client&, protocol::ListProcesses, const protocol::UdidRequest& request)
    -> Answer<protocol::ListProcesses> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    return protocol::ProcessesReply{device->apps().processes()};
}

auto RuntimeService::serve(Client&, protocol::AppContainer, const protocol::ContainerRequest& request)
    -> Answer<protocol::AppContainer> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    DeviceApps& store = device->apps().store();
    const auto bundle = store.find(request.identifier);
    // Checked before the kind, so a request wrong in both respects is told about the app.
    if (!bundle)
        return core::Failure("No such app: " + request.identifier);
    protocol::ContainerReply reply;
    if (request.kind == "app") {
        reply.path = bundle->path;
    } else if (request.kind == "data") {
        // Unlike the bundle's path, this can fail for an app that is installed, hence an error
        // text of its own.
        const auto data = store.dataContainer(request.identifier);
        if (!data)
            return core::Failure("The data container of " + request.identifier + " cannot be made");
        reply.path = *data;
    } else if (request.kind == "groups") {
        // Fills `groups` and leaves `path` as it was. An app without groups gets an empty list,
        // not a failure.
        for (auto& [group, path] : store.groupContainers(request.identifier))
            reply.groups.push_back({group, path});
    } else {
        return core::Failure("Unknown container kind: " + request.kind);
    }
    return reply;
}

auto RuntimeService::serve(Client&, protocol::DefaultsContainer,
                           const protocol::DefaultsContainerRequest& request)
    -> Answer<protocol::DefaultsContainer> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    // Looked up by container name alone; no app identifier is involved, so the answer does not
    // depend on an app being installed or running.
    const auto container = device->apps().store().containerNamed(request.name);
    if (!container)
        return core::Failure("No container named " + request.name);
    return protocol::PathReply{*container};
}

// Goes through the host rather than straight to its store, because the host also updates
// `notificationsAllowed` in an app that is running.
auto RuntimeService::serve(Client&, protocol::ChangePrivacy, const protocol::PrivacyRequest& request)
    -> Answer<protocol::ChangePrivacy> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    return doneOr<protocol::ChangePrivacy>(device->apps().changePrivacy(request));
}

auto RuntimeService::serve(Client&, protocol::Push, const protocol::PushRequest& request)
    -> Answer<protocol::Push> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    // Done means delivered or kept for the next launch. A payload that is not an object, an app
    // that is not installed and one without permission are failures, tested in that order.
    return doneOr<protocol::Push>(device->apps().push(request.identifier, request.payload));
}

auto RuntimeService::serve(Client&, protocol::AddMedia, const protocol::PathRequest& request)
    -> Answer<protocol::AddMedia> {
    LUMVANE_TRY_ASSIGN(const auto device, runningDevice(request.udid));
    // Handled by the store directly, as no running app or scene has a part in it.
    return doneOr<protocol::AddMedia>(device->apps().store().addMedia(request.path));
}

}  // namespace lumvane::platform
