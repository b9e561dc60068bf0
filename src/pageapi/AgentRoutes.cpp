/*
 * Answers two requests from local agents: signing in, and getting a guest link to pass on. Both
 * ask the access registry for an access and turn the result into a small JSON reply whose link is
 * built with the served certificate's fingerprint when there is one. A caller already signed in
 * with a local access has the guest access tied to it. The registry is the shared state: code
 * inside withLock works on its locked view, and what is needed later is carried out as a result.
 */
#include "pageapi/AgentRoutes.h"

#include <chrono>
#include <nlohmann/json.hpp>

#include "access/SessionSweep.h"
#include "http/ReplyJSON.h"
#include "pageapi/JsonBody.h"
#include "server/RouteResult.h"
#include "texts/PageapiTexts.h"

namespace lumvane::pageapi {
namespace {

using http::HTTPStatus;

http::RefusalReply couldNotBeDone() {
    return {http::HTTPStatus::internalServerError, texts::server_msg_it_could_not_be(), std::nullopt};
}

std::int64_t millisecondsSince1970(core::WallTime date) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

// None both when the body has no text field "name" and when cleaning leaves no usable name; signIn
// answers 400 either way.
std::optional<std::string> nameOf(const core::Bytes& body) {
    const auto name = textField(body, "name");
    return name ? access::cleanAgentName(*name) : std::nullopt;
}

std::optional<std::string> fingerprintOf(const std::optional<certificates::ServedCertificate>& served) {
    return served ? std::optional<std::string>(served->fingerprint) : std::nullopt;
}

}  // namespace

AgentRoutes::AgentRoutes(Services services) : services_(std::move(services)) {}

http::Reply AgentRoutes::signIn(const core::Bytes& body, const Visitor& visitor,
                                const server::ClientConnection& connection) const {
    const auto name = nameOf(body);
    if (!name) {
        return server::refusalFor(
            connection, {http::HTTPStatus::badRequest, texts::server_msg_agent_name_missing(), std::nullopt});
    }
    access::AccessRegistry& registry = services_.gate.registry();
    const auto local = registry.localAccessForAgent(*name);
    if (!local)
        return server::refusalFor(connection, couldNotBeDone());

    const std::string& address = visitor.device.address;
    // One reading of the clock serves both the expiry test and the grant, so the two cannot
    // disagree about the moment.
    const core::WallTime now = registry.currentDate();
    // The access may have gone since it was handed out: it is looked up again under the lock.
    auto grant = registry.withLock([&](access::AccessRegistry::Locked& locked)
                                       -> core::Result<access::AccessRegistry::Grant, access::GateRefusal> {
        const access::Access* access = locked.accessWithID(local->id);
        if (access == nullptr)
            return core::Failure(access::GateRefusal::of(access::GateRefusal::Kind::invalid));
        // The order picks the refusal: a local access used from a non-loopback address is refused
        // as local only, whether or not it has expired.
        if (access->isLocal && !access::isLoopbackAddress(address))
            return core::Failure(access::GateRefusal::of(access::GateRefusal::Kind::localOnly));
        if (access->isExpired(now))
            return core::Failure(locked.refuseExpired(*access, visitor.device.browser, address, now));
        return locked.grantSignIn(*access, visitor.signInID, true, now);
    });
    if (!grant.ok())
        return server::refusalFor(connection, couldNotBeDone());

    // Taken from the grant, not from `local`, so the reply describes the access as it was admitted
    // under the lock.
    const access::Access& access = grant->admitted.access;
    const auto reply = nlohmann::ordered_json{
        {"name", access.name},
        {"link", access::link(access, std::nullopt, services_.port,
                              fingerprintOf(services_.gate.services().served()))},
        {"expiresAt", millisecondsSince1970(access.expiresAt.value_or(now))},
    };
    return server::jsonFor(connection, http::encodeReplyJSON(reply), http::HTTPStatus::ok,
                           {http::setCookieHeader(kSignInCookie, grant->identifier, grant->maxAge)});
}

std::optional<std::string> AgentRoutes::linkHost(
    const std::optional<certificates::ServedCertificate>& served) const {
    // Without a usable address no link could be opened from elsewhere, so the names below are not
    // even tried.
    const auto addresses = services_.addresses();
    if (addresses.empty())
        return std::nullopt;
    // The own certificate's host name wins over the local IP setting; each later source is tried
    // only when the ones before give nothing.
    if (served && served->isOwn) {
        if (auto own = served->ownHostName())
            return own;
    }
    if (services_.usesLocalIP && services_.usesLocalIP()) {
        if (auto preferred = platform::NetworkAddress::preferred(addresses))
            return preferred;
    }
    return services_.localHostName ? services_.localHostName() : std::nullopt;
}

http::Reply AgentRoutes::shareLink(const Visitor& visitor, const server::ClientConnection& connection) const {
    access::AccessRegistry& registry = services_.gate.registry();
    struct Facts {
        bool isSharing = false;
        bool isGuestPaused = false;
    };
    // Both facts come from one locked read, so they belong to the same moment and no reference
    // outlives the lock. With no guest access isGuestPaused stays false and the request goes on.
    const Facts facts = registry.withLock([](access::AccessRegistry::Locked& locked) {
        Facts read{locked.state().file.isSharing, false};
        for (const access::Access& access : locked.state().file.accesses) {
            if (access.isGuest) {
                read.isGuestPaused = access.isPaused;
                break;
            }
        }
        return read;
    });
    const auto refuse = [&connection](core::LocalizedText message) {
        return server::refusalFor(connection, {http::HTTPStatus::conflict, std::move(message), std::nullopt});
    };
    if (!facts.isSharing)
        return refuse(texts::server_msg_mac_not_sharing_simulator_turn_on());
    if (facts.isGuestPaused)
        return refuse(texts::server_msg_guest_paused());
    // Fetched once, so host and fingerprint describe the same certificate.
    const auto served = services_.gate.services().served();
    const auto host = linkHost(served);
    if (!host)
        return refuse(texts::server_msg_mac_not_any_network());

    std::optional<access::Uuid> follows;
    if (const auto caller = registry.accessForSignIn(visitor.signInID); caller && caller->isLocal)
        follows = caller->id;
    // Reached only after the three conflict refusals, so a request refused there renews nothing.
    const auto guest = registry.guestAccessForAgent(follows);
    if (!guest)
        return server::refusalFor(connection, couldNotBeDone());
    const auto& [access, ended] = *guest;
    if (ended)
        access::closeEndedSessions(registry, *ended, access.id);

    nlohmann::ordered_json reply = {
        {"name", access.name},
        {"link",
         access::link(access, access.isLocal ? std::nullopt : host, services_.port, fingerprintOf(served))},
    };
    // Left out, not sent as null, when the access has no expiry.
    if (access.expiresAt)
        reply["expiresAt"] = millisecondsSince1970(*access.expiresAt);
    return server::jsonFor(connection, http::encodeReplyJSON(reply));
}

}  // namespace lumvane::pageapi
