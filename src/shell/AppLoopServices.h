#pragma once

#include <functional>

#include "shell/ServiceLoops.h"

namespace lumvane::shell {

class LumvaneApp;

// The service loops' services over the application object: the certificate service with the
// machine's names now, the selected Xcode, the registry's sweep, the feeds, the notices and the
// page server on the launch options' port. Port 0 is refused rather than handed to the listener,
// which would pick a port that no link names. Main-executor calls as LoopServices says.
class AppLoopServices final : public LoopServices {
  public:
    // `app` is borrowed and must outlive the services' use.
    explicit AppLoopServices(LumvaneApp& app);

    simulators::Xcode findXcode() override;
    void loadCertificates() override;
    void refreshCertificates() override;
    void sweepSessions() override;
    void refreshFeeds() override;
    void postExpiryNotice() override;
    ServerStart startServer() override;
    void stopServer() override;
    std::optional<std::string> serverFailure() override;
    void setCertificateChangeHandler(std::function<void()> handler) override;

  private:
    LumvaneApp& app_;
};

}  // namespace lumvane::shell
