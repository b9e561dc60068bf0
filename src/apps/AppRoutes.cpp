#include "apps/AppRoutes.h"

#include <nlohmann/json.hpp>

#include "apps/AppActions.h"
#include "apps/AppDefaults.h"
#include "apps/AppLogRoute.h"
#include "apps/InstalledApps.h"
#include "apps/Push.h"
#include "apps/Recording.h"
#include "apps/SimulatorEnvironment.h"
#include "http/ReplyJSON.h"
#include "pageapi/PageGate.h"
#include "simulators/feeds/SimulatorFeeds.h"

namespace lumvane::apps {

access::VideoHolder holderOf(const server::PageRequest& request) {
    return static_cast<const pageapi::GateAdmission&>(*request.admission).holder;
}

asio::awaitable<std::optional<simulators::Simulator>> holderBootedSimulator(
    std::shared_ptr<feeds::SimulatorFeeds> feeds, access::VideoHolder holder) {
    const auto seen = co_await feeds->resolveHolderSimulator(std::move(holder));
    co_return seen.booted;
}

http::Reply doneReply(const server::ReplyTerms& terms) {
    return terms.json(http::encodeReplyJSON(nlohmann::ordered_json{{"outcome", "done"}}));
}

void installAppRoutes(server::RouteHandlers& handlers, std::shared_ptr<const AppRouteServices> services) {
    handlers.listApps = [services](const server::PageRequest& request,
                                   const server::ClientConnection& connection) {
        return InstalledApps::serveList(services, request, connection);
    };
    handlers.openInstalledApp = [services](const server::PageRequest& request,
                                           const server::ClientConnection& connection) {
        return InstalledApps::serveOpen(services, request, connection);
    };
    handlers.appIcon = [services](const server::PageRequest& request,
                                  const server::ClientConnection& connection) {
        return InstalledApps::serveIcon(services, request, connection);
    };
    handlers.push = [services](const server::PageRequest& request,
                               const server::ClientConnection& connection) {
        return servePush(services, request, connection);
    };
    handlers.openApp = [services](const server::PageRequest& request,
                                  const server::ClientConnection& connection) {
        return AppActions::serveAction(services, request, connection);
    };
    handlers.pollLog = [services](const server::PageRequest& request, bool wait, std::int64_t after,
                                  const server::ClientConnection& connection) {
        return pollAppLog(services, request, wait, after, connection);
    };
    if (services->defaults) {
        handlers.readDefaults = [services](const server::PageRequest& request,
                                           const server::ClientConnection& connection) {
            return services->defaults->serveRead(services, request, connection);
        };
        handlers.changeDefaults = [services](const server::PageRequest& request,
                                             const server::ClientConnection& connection) {
            return services->defaults->serveChange(services, request, connection);
        };
        handlers.appContainer = [services](const server::PageRequest& request,
                                           const server::ClientConnection& connection) {
            return services->defaults->serveContainer(services, request, connection);
        };
    }
    if (services->environment) {
        handlers.currentEnvironment = [services](const server::PageRequest& request,
                                                 const server::ClientConnection& connection) {
            return services->environment->serveCurrent(services, request, connection);
        };
        handlers.changeEnvironment = [services](const server::PageRequest& request,
                                                const server::ClientConnection& connection) {
            return services->environment->serveChange(services, request, connection);
        };
        handlers.openAddress = [services](const server::PageRequest& request,
                                          const server::ClientConnection& connection) {
            return services->environment->serveOpenAddress(services, request, connection);
        };
    }
    if (const auto recordings = services->recordings) {
        handlers.startRecording = [recordings](const server::PageRequest& request,
                                               const server::ClientConnection& connection) {
            return recordings->serveStart(request, connection);
        };
        handlers.stopRecording = [recordings](const server::PageRequest& request,
                                              const server::ClientConnection& connection) {
            return recordings->serveStop(request, connection);
        };
        handlers.downloadRecording = [recordings](const server::PageRequest& request,
                                                  const server::ClientConnection& connection) {
            return recordings->serveDownload(request, connection);
        };
    }
}

}  // namespace lumvane::apps
