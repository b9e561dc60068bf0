#pragma once

#include <QObject>
#include <map>
#include <memory>
#include <string>

#include "platform/simulator/DeviceSet.h"

class QQmlEngine;
class QSocketNotifier;

namespace lumvane::platform {

class VirtualDevice;

// The simulator runtime service: owns the device set, boots and shuts devices down, hosts each
// booted device, and answers the tools and the client library on its Unix socket. Requests are
// lines of JSON, each answered by one line; a connection that asks to watch a screen or a device's
// log receives event lines from then on. Thread rule: GUI thread only.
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
    void accept();
    void readFrom(int fd);
    void writeTo(Client& client);
    void queue(Client& client, const std::string& line);
    void close(int fd);
    std::string handle(Client& client, const std::string& line);

    core::Status<std::string> boot(SimDevice& device);
    core::Status<std::string> shutdown(SimDevice& device);
    void connectDevice(VirtualDevice& device);
    void tellScreenWatchers(const std::string& udid, std::uint32_t screen, const std::string& event);
    void tellLogWatchers(const std::string& udid, const std::string& record);
    std::string deviceReply(const SimDevice& device);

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
