#include <nlohmann/json.hpp>

#include "http/ReplyJSON.h"
#include "pageapi/JsonBody.h"
#include "pageapi/PageGate.h"
#include "server/RouteResult.h"

namespace lumvane::pageapi {

http::Reply PageGate::signIn(const core::Bytes& body, const Visitor& visitor,
                             const server::ClientConnection& connection) {
    const auto token = textField(body, "token");
    if (!token)
        return server::refusalFor(connection, http::RefusalReply::invalidRequest());
    const std::string& address = visitor.device.address;
    const core::WallTime now = services_.registry.currentDate();
    // Asked before the registry's lock is taken: the answer costs a round trip to the kernel.
    const bool ownersPeer = isOwnersPeer(address, connection.ends());
    // One hold of the registry's lock, so the access cannot change between the check and the grant.
    auto grant =
        services_.registry.withLock([&](access::AccessRegistry::Locked& locked)
                                        -> core::Result<access::AccessRegistry::Grant, access::GateRefusal> {
            auto checked = locked.checkToken(*token, visitor.device.browser, address, now);
            if (!checked.ok())
                return core::Failure(checked.error());
            if (checked->isLocal && !ownersPeer)
                return core::Failure(access::GateRefusal::of(access::GateRefusal::Kind::localOnly));
            return locked.grantSignIn(*checked, visitor.signInID, visitor.isAgent, now);
        });
    if (!grant.ok())
        return server::refusalFor(connection, refusal(grant.error(), address));

    // No input socket of an earlier sign-in of this browser may keep running.
    const access::VideoHolder holder = access::holderOf(grant->admitted.access, grant->admitted.browserID);
    if (services_.closeInputSockets)
        services_.closeInputSockets(holder.browserID);
    const nlohmann::ordered_json entry = {
        {"accessType", access::accessTypeText(grant->admitted.access.accessType)}};
    return server::jsonFor(connection, http::encodeReplyJSON(entry), http::HTTPStatus::ok,
                           {http::setCookieHeader(kSignInCookie, grant->identifier, grant->maxAge)});
}

}  // namespace lumvane::pageapi
