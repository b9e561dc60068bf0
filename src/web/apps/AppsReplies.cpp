/*
 * Resolves the person behind a request to a simulator and an open app, or to a finished refusal
 * the handler can return as it stands. findOpenApp starts with findSimulator and passes its
 * refusal on, so the first failure decides the reply. In both results an empty refusal means that
 * the other fields are set.
 */
#include "web/apps/AppsReplies.h"

#include "server/ClientConnection.h"

namespace lumvane::web::apps {

http::Reply notFound(const server::ClientConnection& connection) {
    return server::refusalFor(connection, http::RefusalReply::notFound());
}

http::RefusalReply plainRefusal(http::HTTPStatus status, http::WebText message) {
    return http::RefusalReply{status, std::move(message), {}};
}

http::RefusalReply openAppRefusal() {
    return http::RefusalReply{http::HTTPStatus::conflict, http::WebText::key("server_msg_no_open_app_2"),
                              std::string("noOpenApp")};
}

// The services and the terms are references held across suspensions, so the caller has to keep
// both alive until the await ends.
asio::awaitable<SimulatorFound> findSimulator(const Services& services, access::VideoHolder holder,
                                              const server::ReplyTerms& terms) {
    SimulatorFound found;
    found.simulator = co_await lumvane::apps::holderBootedSimulator(services->feeds, std::move(holder));
    if (!found.simulator)
        found.refusal = terms.refusal(http::RefusalReply::noSimulator());
    co_return found;
}

asio::awaitable<OpenAppFound> findOpenApp(const Services& services, access::VideoHolder holder,
                                          const server::ReplyTerms& terms) {
    auto seen = co_await findSimulator(services, std::move(holder), terms);
    OpenAppFound found{std::move(seen.simulator), std::nullopt, std::move(seen.refusal)};
    if (found.refusal)
        co_return found;
    // The simulator is known to be set here, since findSimulator leaves it empty only together
    // with a refusal.
    auto app = co_await services->apps->openApp(*found.simulator);
    if (!app)
        found.refusal = terms.refusal(openAppRefusal());
    else
        found.app = std::move(*app);
    co_return found;
}

}  // namespace lumvane::web::apps
