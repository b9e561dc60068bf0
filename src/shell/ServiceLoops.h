#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/UniqueFunction.h"
#include "exec/MainExecutor.h"
#include "picture/Timers.h"
#include "simulators/Xcode.h"

namespace lumvane::shell {

// What the service loops drive: the application's services in the application (AppLoopServices),
// scripted ones in tests. Each call says on which executor the loops make it.
class LoopServices {
  public:
    // How a start of the page server ended.
    struct ServerStart {
        enum class Outcome {
            started,        // a server listens now
            noCertificate,  // nothing is served, or no identity could be made from it
            failed,         // the start was refused; `failure` says why
        };
        Outcome outcome = Outcome::started;
        std::string failure;
    };

    virtual ~LoopServices() = default;

    // Background: the selected Xcode (its first use asks xcode-select).
    virtual simulators::Xcode findXcode() = 0;
    // Background: the certificate service's load, then its refresh, with the machine's names now.
    virtual void loadCertificates() = 0;
    virtual void refreshCertificates() = 0;
    // Background: ends the sessions of holders that have nothing open any more.
    virtual void sweepSessions() = 0;

    // Main: asks for a refresh of the simulator feeds (coalesced by the feeds).
    virtual void refreshFeeds() = 0;
    // Main: posts the expiry notice of the served certificate, when one is due.
    virtual void postExpiryNotice() = 0;
    // Main: starts a page server with the served certificate. Requires: no server runs.
    virtual ServerStart startServer() = 0;
    // Main: stops the running server, if any; none runs afterwards.
    virtual void stopServer() = 0;
    // Main: the failure the running server reported; none without a server or a failure.
    virtual std::optional<std::string> serverFailure() = 0;
    // Any thread: `handler` is called, on any thread, whenever the served certificate changed;
    // an empty one removes it.
    virtual void setCertificateChangeHandler(std::function<void()> handler) = 0;
};

// The two endless loops of the running application and the page server's keeping.
//
// The server loop finds Xcode and logs it, loads the certificate, starts the page server and
// installs the certificate change handler, then every 2 s refreshes the feeds, refreshes the
// certificate, posts its expiry notice and restarts a server that reported a failure. A start
// that fails (no certificate, a refused port, a port in use) is not retried by the loop: only a
// certificate change starts the server again, and each change restarts it once. The session
// loop sweeps the sessions every second.
//
// Every step of the server loop runs on the main executor except its blocking work, which runs in
// the background and hands its end back to the main executor; the session loop runs off it. Both
// sleep on the monotonic clock, from the end of one pass to the start of the next. Thread-safe;
// start and stop from the main executor's owner. Made as a shared object: the loops hold it weakly.
class ServiceLoops : public std::enable_shared_from_this<ServiceLoops> {
  public:
    struct Executors {
        std::shared_ptr<core::MainExecutor> main;
        // The loops' sleeps; borrowed, must outlive the loops' use.
        picture::Timers& timers;
        // Runs blocking work once, off the main executor.
        std::function<void(core::UniqueFunction<void()>)> background;
    };

    static constexpr std::chrono::seconds kServerPause{2};
    static constexpr std::chrono::seconds kSessionPause{1};

    // `services` is borrowed and must outlive every pass the loops start.
    ServiceLoops(LoopServices& services, Executors executors);
    ServiceLoops(const ServiceLoops&) = delete;
    ServiceLoops& operator=(const ServiceLoops&) = delete;

    // Starts both loops; their first passes start at once.
    void start();
    // No pass, restart or sweep starts afterwards; work under way ends without its next step.
    // Idempotent; any thread.
    void stop();

    // The line logged after finding Xcode: its problem or "Xcode " and its version, then " at "
    // and the developer directory.
    static std::string xcodeLine(const simulators::Xcode& xcode);

  private:
    // Runs `work` on the main executor unless the loops stopped meanwhile.
    void onMain(std::function<void(ServiceLoops&)> work);
    // Runs `work` in the background, then `then` on the main executor; either is skipped once the
    // loops stopped.
    void inBackground(std::function<void(LoopServices&)> work, std::function<void(ServiceLoops&)> then);

    void prepareServing();
    void serverPass();
    void sessionPass();
    void startPageServer();
    void restartPageServer();

    LoopServices& services_;
    Executors executors_;
    std::atomic<bool> stopped_{false};
};

}  // namespace lumvane::shell
