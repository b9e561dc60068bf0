#pragma once

#include <string>

#include "model/ModelPorts.h"
#include "platform/desktop/DesktopBus.h"

namespace lumvane::shell {

// The machine's names and addresses as this desktop tells them: the host name the mDNS responder
// announces (read in the background, so asking never waits), and the preferred IPv4 address.
class DesktopNetworkFacts final : public NetworkFacts {
  public:
    std::optional<std::string> localHostName() const override { return hostName_.current(); }
    std::optional<std::string> preferredAddress() const override;

  private:
    platform::LocalHostName hostName_;
};

// Keeps the machine awake through the login manager and the screen saver.
class DesktopKeepAwake final : public KeepAwake {
  public:
    explicit DesktopKeepAwake(std::string application) : inhibitor_(std::move(application)) {}

    void begin(const std::string& reason) override { inhibitor_.begin(reason); }
    void end() override { inhibitor_.end(); }

  private:
    platform::SleepInhibitor inhibitor_;
};

}  // namespace lumvane::shell
