#pragma once

#include <QObject>
#include <map>
#include <memory>
#include <string>

#include "platform/simulator/DeviceSet.h"
#include "platform/simulator/RuntimeProtocol.h"

class QQmlEngine;
class QSocketNotifier;

namespace lumvane::platform {

class VirtualDevice;

// The simulator runtime service: owns the device set, boots and shuts devices down, hosts each
// booted device, and answers the tools and the client library on its Unix socket with the runtime
// protocol (RuntimeProtocol.h): one `serve` overload per operation of its table. Only processes of
// the service's own user are served. Thread rule: GUI thread only.
class RuntimeService : public QObject {
    Q_OBJECT
  public:
    RuntimeService(DeviceSet set, QQmlEngine& engine);
    ~RuntimeService() override;

    // Listens on `socketPath` (removing a stale socket there) and boots the devices the set
    // records as booted. Fails with an explanation.
    core::Status<std::string> start(const std::string& socketPath);

  signals:
    // A client asked the service to stop.
    void quitRequested();

  private:
    struct Client;
    template <typename Operation>
    using Answer = protocol::Answer<Operation>;

    void accept();
    void readFrom(int fd);
    void writeTo(Client& client);
    void queue(Client& client, const std::string& line);
    void close(int fd);
    std::string handle(Client& client, const std::string& line);

    // The operations of the protocol's table, one handler each.
    Answer<protocol::Quit> serve(Client&, protocol::Quit, const protocol::Empty&);
    Answer<protocol::List> serve(Client&, protocol::List, const protocol::Empty&);
    Answer<protocol::HidDevices> serve(Client&, protocol::HidDevices, const protocol::Empty&);
    Answer<protocol::Device> serve(Client&, protocol::Device, const protocol::UdidRequest&);
    Answer<protocol::Boot> serve(Client&, protocol::Boot, const protocol::UdidRequest&);
    Answer<protocol::Shutdown> serve(Client&, protocol::Shutdown, const protocol::UdidRequest&);
    Answer<protocol::WatchScreen> serve(Client&, protocol::WatchScreen, const protocol::WatchScreenRequest&);
    Answer<protocol::WatchLog> serve(Client&, protocol::WatchLog, const protocol::UdidRequest&);
    Answer<protocol::Touch> serve(Client&, protocol::Touch, const protocol::TouchRequest&);
    Answer<protocol::Key> serve(Client&, protocol::Key, const protocol::KeyRequest&);
    Answer<protocol::Button> serve(Client&, protocol::Button, const protocol::ButtonRequest&);
    Answer<protocol::Barrier> serve(Client&, protocol::Barrier, const protocol::UdidRequest&);
    Answer<protocol::Rotate> serve(Client&, protocol::Rotate, const protocol::RotateRequest&);
    Answer<protocol::DarwinState> serve(Client&, protocol::DarwinState, const protocol::DarwinStateRequest&);
    Answer<protocol::MemoryWarning> serve(Client&, protocol::MemoryWarning, const protocol::UdidRequest&);
    Answer<protocol::Displays> serve(Client&, protocol::Displays, const protocol::UdidRequest&);
    Answer<protocol::LightDisplay> serve(Client&, protocol::LightDisplay,
                                         const protocol::LightDisplayRequest&);
    Answer<protocol::AccessibilityTree> serve(Client&, protocol::AccessibilityTree,
                                              const protocol::AccessibilityTreeRequest&);
    Answer<protocol::Pasteboard> serve(Client&, protocol::Pasteboard, const protocol::UdidRequest&);
    Answer<protocol::SetPasteboard> serve(Client&, protocol::SetPasteboard,
                                          const protocol::SetPasteboardRequest&);
    // A device's apps (AppOperations.cpp).
    Answer<protocol::InstallApp> serve(Client&, protocol::InstallApp, const protocol::PathRequest&);
    Answer<protocol::UninstallApp> serve(Client&, protocol::UninstallApp, const protocol::AppRequest&);
    Answer<protocol::LaunchApp> serve(Client&, protocol::LaunchApp, const protocol::LaunchRequest&);
    Answer<protocol::TerminateApp> serve(Client&, protocol::TerminateApp, const protocol::AppRequest&);
    Answer<protocol::ListApps> serve(Client&, protocol::ListApps, const protocol::UdidRequest&);
    Answer<protocol::ListProcesses> serve(Client&, protocol::ListProcesses, const protocol::UdidRequest&);
    Answer<protocol::AppContainer> serve(Client&, protocol::AppContainer, const protocol::ContainerRequest&);
    Answer<protocol::DefaultsContainer> serve(Client&, protocol::DefaultsContainer,
                                              const protocol::DefaultsContainerRequest&);
    Answer<protocol::ChangePrivacy> serve(Client&, protocol::ChangePrivacy, const protocol::PrivacyRequest&);
    Answer<protocol::Push> serve(Client&, protocol::Push, const protocol::PushRequest&);
    Answer<protocol::AddMedia> serve(Client&, protocol::AddMedia, const protocol::PathRequest&);
    // A device's settings (SettingsOperations.cpp).
    Answer<protocol::DeviceSettings> serve(Client&, protocol::DeviceSettings, const protocol::UdidRequest&);
    Answer<protocol::ChangeSettings> serve(Client&, protocol::ChangeSettings,
                                           const protocol::ChangeSettingsRequest&);
    Answer<protocol::OpenUrl> serve(Client&, protocol::OpenUrl, const protocol::OpenUrlRequest&);
    // A device's pasteboard beyond its text (PasteboardOperations.cpp).
    Answer<protocol::SetPasteboardData> serve(Client&, protocol::SetPasteboardData,
                                              const protocol::SetPasteboardDataRequest&);
    Answer<protocol::ClearPasteboard> serve(Client&, protocol::ClearPasteboard, const protocol::UdidRequest&);

    // The stored device a request names: its UDID in any case, or "booted". Fails with the text
    // the caller sees.
    core::Result<SimDevice*, std::string> storedDevice(const std::string& udid);
    // The booted device a request names. Fails with the text the caller sees.
    core::Result<VirtualDevice*, std::string> runningDevice(const std::string& udid);

    core::Status<std::string> boot(SimDevice& device);
    core::Status<std::string> shutdown(SimDevice& device);
    void connectDevice(VirtualDevice& device);
    void tellScreenWatchers(const std::string& udid, std::uint32_t screen, const std::string& event);
    void tellLogWatchers(const std::string& udid, const std::string& record);
    protocol::DeviceReply deviceReply(const SimDevice& device);

    DeviceSet set_;
    QQmlEngine& engine_;
    int listener_ = -1;
    std::string socketPath_;
    std::unique_ptr<QSocketNotifier> acceptor_;
    std::map<int, std::unique_ptr<Client>> clients_;
    std::map<std::string, std::unique_ptr<VirtualDevice>> booted_;
    unsigned bootCount_ = 0;
};

}  // namespace lumvane::platform
