/*
 * Keeps the page server and the session sweep going as two chains of short tasks, each pass
 * scheduling the next one through a timer. Preparation runs in order: find Xcode, load the
 * certificates, start the server, install the change handler, enter the first server pass.
 * Blocking work goes to the background and its continuation returns to the main executor. The
 * tasks hold the object weakly and check the shared stop flag, so stopping or destroying it lets
 * both chains run out.
 */
#include "shell/ServiceLoops.h"

#include "base/Log.h"

namespace lumvane::shell {

ServiceLoops::ServiceLoops(LoopServices& services, Executors executors)
    : services_(services), executors_(std::move(executors)) {}

void ServiceLoops::start() {
    onMain([](ServiceLoops& loops) { loops.prepareServing(); });
    sessionPass();
}

void ServiceLoops::stop() {
    stopped_ = true;
}

std::string ServiceLoops::xcodeLine(const simulators::Xcode& xcode) {
    // A problem's text replaces the version: without a problem, version 16.2 in /X gives "Xcode
    // 16.2 at /X".
    const auto problem = simulators::Xcode::problem(xcode.version);
    const std::string what = problem ? problem->text() : "Xcode " + xcode.version.value_or("?");
    return what + " at " + xcode.developerDirectory;
}

void ServiceLoops::onMain(std::function<void(ServiceLoops&)> work) {
    if (stopped_)
        return;
    // The flag is checked again when the task runs, since a stop may come while it waits in the
    // queue. The weak pointer is empty unless a shared pointer owns this object, and then the work
    // is skipped.
    executors_.main->post([weak = weak_from_this(), work = std::move(work)] {
        const auto self = weak.lock();
        if (self && !self->stopped_)
            work(*self);
    });
}

void ServiceLoops::inBackground(std::function<void(LoopServices&)> work,
                                std::function<void(ServiceLoops&)> then) {
    if (stopped_)
        return;
    executors_.background(
        [weak = weak_from_this(), work = std::move(work), then = std::move(then)]() mutable {
            // The locked pointer keeps the loops alive through the blocking work, even if their
            // owner lets go meanwhile. A stop during the work does not interrupt it; onMain then
            // drops the continuation.
            const auto self = weak.lock();
            if (!self || self->stopped_)
                return;
            work(self->services_);
            self->onMain(std::move(then));
        });
}

// Two background steps, each with its end on the main executor; the second is queued from the end
// of the first, which fixes their order.
void ServiceLoops::prepareServing() {
    // Found first so that its line comes before the server's; the tools it selects serve the feeds.
    auto xcode = std::make_shared<simulators::Xcode>();
    auto find = [xcode](LoopServices& services) { *xcode = services.findXcode(); };
    auto serve = [xcode](ServiceLoops& loops) {
        core::log(xcodeLine(*xcode));
        auto load = [](LoopServices& services) { services.loadCertificates(); };
        auto start = [](ServiceLoops& started) {
            started.startPageServer();
            // Installed after the load and the first start, so a change made by the load itself
            // does not restart the server through this handler.
            started.services_.setCertificateChangeHandler([weak = started.weak_from_this()] {
                // Called on the thread that made the change: the restart belongs to the main executor.
                if (const auto self = weak.lock())
                    self->onMain([](ServiceLoops& changed) { changed.restartPageServer(); });
            });
            started.serverPass();
        };
        loops.inBackground(std::move(load), std::move(start));
    };
    inBackground(std::move(find), std::move(serve));
}

void ServiceLoops::serverPass() {
    services_.refreshFeeds();
    auto refresh = [](LoopServices& services) { services.refreshCertificates(); };
    auto finish = [](ServiceLoops& loops) {
        loops.services_.postExpiryNotice();
        // Checked once per pass, so a failure is noticed at the next pass's end, after the
        // certificate refresh.
        if (const auto failure = loops.services_.serverFailure()) {
            core::log("starting the page server again after: " + *failure);
            loops.restartPageServer();
        }
        // The pause starts when the pass has ended, so passes never overlap: a refresh of 3 s puts
        // about 5 s between two starts.
        loops.executors_.timers.after(kServerPause, [weak = loops.weak_from_this()] {
            if (const auto self = weak.lock())
                self->onMain([](ServiceLoops& next) { next.serverPass(); });
        });
    };
    inBackground(std::move(refresh), std::move(finish));
}

void ServiceLoops::sessionPass() {
    if (stopped_)
        return;
    executors_.background([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self || self->stopped_)
            return;
        self->services_.sweepSessions();
        // The timer's callback does no sweeping itself; it calls sessionPass, which hands the next
        // sweep to the background.
        self->executors_.timers.after(kSessionPause, [weak] {
            if (const auto next = weak.lock())
                next->sessionPass();
        });
    });
}

void ServiceLoops::startPageServer() {
    const auto started = services_.startServer();
    switch (started.outcome) {
        case LoopServices::ServerStart::Outcome::started:
            break;
        case LoopServices::ServerStart::Outcome::noCertificate:
            core::log("not serving: there is no certificate");
            break;
        case LoopServices::ServerStart::Outcome::failed:
            core::log("could not start the server: " + started.failure);
            break;
    }
}

void ServiceLoops::restartPageServer() {
    // Stopping comes first because startServer requires that no server runs; if the new start
    // fails, nothing is served.
    services_.stopServer();
    startPageServer();
}

}  // namespace lumvane::shell
