/*
 * Carries out the app loop's steps on the parts reached through LumvaneApp, keeping only a
 * reference to the app, which must outlive this object. Most steps just forward. startServer()
 * holds most of the decisions: its outcome separates a missing or unusable identity from every
 * other failure.
 */
#include "shell/AppLoopServices.h"

#include "access/SessionSweep.h"
#include "certificates/MachineNames.h"
#include "server/PageServer.h"
#include "shell/LumvaneApp.h"

namespace lumvane::shell {

AppLoopServices::AppLoopServices(LumvaneApp& app) : app_(app) {}

simulators::Xcode AppLoopServices::findXcode() {
    return app_.xcode().current();
}

void AppLoopServices::loadCertificates() {
    app_.certificates().load(certificates::machineNames(), app_.clock().now());
}

void AppLoopServices::refreshCertificates() {
    app_.certificates().refresh(certificates::machineNames(), app_.clock().now());
}

void AppLoopServices::sweepSessions() {
    access::sweepSessions(app_.registry());
}

void AppLoopServices::refreshFeeds() {
    app_.refreshFeeds();
}

void AppLoopServices::postExpiryNotice() {
    const auto served = app_.certificates().served();
    // Stays empty when nothing is served, and the notice is posted even then. A served chain must
    // have at least one certificate, since front() gives the expiry.
    std::optional<core::MacNotice::ServedCertificateFacts> facts;
    if (served)
        facts = core::MacNotice::ServedCertificateFacts{served->isOwn, served->fingerprint,
                                                        served->chain.front().notAfter()};
    // One clock reading serves both calls, so they agree on the time.
    const auto now = app_.clock().now();
    app_.notices().post(core::MacNotice::certificateExpiry(facts, now), now);
}

LoopServices::ServerStart AppLoopServices::startServer() {
    using Outcome = ServerStart::Outcome;
    // Binding to port 0 would let the system pick any free port, so it is refused before the
    // certificate is looked at.
    if (app_.port() == 0)
        return {Outcome::failed, server::describe(server::ServerError::invalidPort)};
    const auto served = app_.certificates().served();
    if (!served)
        return {Outcome::noCertificate, {}};
    server::TlsIdentity identity;
    // The order of the chain is kept.
    for (const auto& certificate : served->chain)
        identity.chain.push_back(certificate.der());
    identity.privateKey = served->identity.key.pkcs8();
    const auto started = app_.startPageServer(identity);
    if (!started) {
        // A chain or key the listener cannot use is no identity to serve with.
        if (started.error() == server::ServerError::unusableIdentity)
            return {Outcome::noCertificate, {}};
        return {Outcome::failed, server::describe(started.error())};
    }
    // A listener that could not bind or listen failed at its start: the loop does not retry it
    // every pass, as it would a listener that failed while running.
    if (auto failure = app_.pageServer()->failure()) {
        // `failure` already holds its own text, so the reason outlives the stopped server.
        app_.stopPageServer();
        return {Outcome::failed, std::move(*failure)};
    }
    return {Outcome::started, {}};
}

void AppLoopServices::stopServer() {
    app_.stopPageServer();
}

std::optional<std::string> AppLoopServices::serverFailure() {
    const auto server = app_.pageServer();
    // No server counts as no failure.
    return server ? server->failure() : std::nullopt;
}

void AppLoopServices::setCertificateChangeHandler(std::function<void()> handler) {
    app_.certificates().setOnChange(std::move(handler));
}

}  // namespace lumvane::shell
