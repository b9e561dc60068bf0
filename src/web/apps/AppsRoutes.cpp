#include "web/apps/AppsRoutes.h"

#include <nlohmann/json.hpp>

#include "apps/AppActions.h"
#include "apps/AppDefaults.h"
#include "apps/AppInstall.h"
#include "apps/AppLogRoute.h"
#include "apps/AppRoutes.h"
#include "apps/InstalledApps.h"
#include "apps/Media.h"
#include "apps/Push.h"
#include "apps/Recording.h"
#include "apps/SimulatorEnvironment.h"
#include "http/ReplyJSON.h"
#include "server/ClientConnection.h"

namespace lumvane::web::apps {
namespace {

using lumvane::apps::AppRouteServices;
using Services = std::shared_ptr<const AppRouteServices>;
using server::ClientConnection;
using server::PageRequest;
using server::RouteResult;

http::Reply notFound(const ClientConnection& connection) {
    return server::refusalFor(connection, http::RefusalReply::notFound());
}

}  // namespace

server::RouteSpec logRoute(LogPoll poll) {
    return {.method = "GET",
            .path = "/api/log",
            .access = server::RouteAccess::control,
            .quiet = true,
            .handler = server::PageHandler(
                [poll = std::move(poll)](const PageRequest& request, const ClientConnection& connection) {
                    const bool wait = request.head.line.queryValue("wait") != "0";
                    const std::int64_t after = request.after();
                    if (auto polled = poll(request, wait, after, connection))
                        return std::move(*polled);
                    return RouteResult(server::jsonFor(
                        connection,
                        http::encodeReplyJSON(nlohmann::ordered_json{
                            {"entries", nlohmann::json::array()}, {"next", after}, {"isRestarted", false}})));
                })};
}

server::RouteSpec recordingRoute(server::PageHandler start, server::PageHandler stop) {
    return {
        .method = "POST",
        .path = "/api/recording",
        .access = server::RouteAccess::control,
        .handler = server::PageHandler([start = std::move(start), stop = std::move(stop)](
                                           const PageRequest& request, const ClientConnection& connection) {
            const auto body = nlohmann::json::parse(request.body.begin(), request.body.end(), nullptr, false);
            const auto action = body.is_object() && body.contains("action") && body["action"].is_string()
                                    ? body["action"].get<std::string>()
                                    : std::string();
            if (action == "stop")
                return stop(request, connection);
            if (action == "start")
                return start(request, connection);
            return RouteResult(server::refusalFor(connection, http::RefusalReply::invalidAction()));
        })};
}

std::vector<server::RouteSpec> routes(const AppsContext& context) {
    using enum server::RouteAccess;
    using lumvane::apps::AppActions;
    using lumvane::apps::InstalledApps;
    const Services services = context.services;
    // An admitted route answered by `answer` over the services.
    auto row = [&services](
                   std::string method, std::string path, server::RouteAccess access, bool quiet,
                   RouteResult (*answer)(const Services&, const PageRequest&, const ClientConnection&)) {
        return server::RouteSpec{
            .method = std::move(method),
            .path = std::move(path),
            .access = access,
            .quiet = quiet,
            .handler = server::PageHandler(
                [services, answer](const PageRequest& request, const ClientConnection& connection) {
                    return answer(services, request, connection);
                })};
    };
    return {
        row("GET", "/api/apps", control, true,
            [](const Services& services, const PageRequest& request, const ClientConnection& connection) {
                return InstalledApps::serveList(services, request, connection);
            }),
        row("POST", "/api/apps/open", control, false,
            [](const Services& services, const PageRequest& request, const ClientConnection& connection) {
                return InstalledApps::serveOpen(services, request, connection);
            }),
        row("GET", "/api/apps/icon", control, false,
            [](const Services& services, const PageRequest& request, const ClientConnection& connection) {
                return InstalledApps::serveIcon(services, request, connection);
            }),
        row("POST", "/api/push", control, false,
            [](const Services& services, const PageRequest& request, const ClientConnection& connection) {
                return lumvane::apps::servePush(services, request, connection);
            }),
        row("POST", "/api/app", control, false,
            [](const Services& services, const PageRequest& request, const ClientConnection& connection) {
                return AppActions::serveAction(services, request, connection);
            }),
        logRoute([services](const PageRequest& request, bool wait, std::int64_t after,
                            const ClientConnection& connection) {
            return lumvane::apps::pollAppLog(services, request, wait, after, connection);
        }),
        row("GET", "/api/app/defaults", control, false,
            [](const Services& services, const PageRequest& request,
               const ClientConnection& connection) -> RouteResult {
                if (!services->defaults)
                    return notFound(connection);
                return services->defaults->serveRead(services, request, connection);
            }),
        row("POST", "/api/app/defaults", control, false,
            [](const Services& services, const PageRequest& request,
               const ClientConnection& connection) -> RouteResult {
                if (!services->defaults)
                    return notFound(connection);
                return services->defaults->serveChange(services, request, connection);
            }),
        row("GET", "/api/app/container", local, false,
            [](const Services& services, const PageRequest& request,
               const ClientConnection& connection) -> RouteResult {
                if (!services->defaults)
                    return notFound(connection);
                return services->defaults->serveContainer(services, request, connection);
            }),
        row("GET", "/api/environment", control, true,
            [](const Services& services, const PageRequest& request,
               const ClientConnection& connection) -> RouteResult {
                if (!services->environment)
                    return notFound(connection);
                return services->environment->serveCurrent(services, request, connection);
            }),
        row("POST", "/api/environment", control, true,
            [](const Services& services, const PageRequest& request,
               const ClientConnection& connection) -> RouteResult {
                if (!services->environment)
                    return notFound(connection);
                return services->environment->serveChange(services, request, connection);
            }),
        row("POST", "/api/open", control, false,
            [](const Services& services, const PageRequest& request,
               const ClientConnection& connection) -> RouteResult {
                if (!services->environment)
                    return notFound(connection);
                return services->environment->serveOpenAddress(services, request, connection);
            }),
        row("GET", "/api/recording", control, false,
            [](const Services& services, const PageRequest& request,
               const ClientConnection& connection) -> RouteResult {
                if (!services->recordings)
                    return notFound(connection);
                return services->recordings->serveDownload(request, connection);
            }),
        recordingRoute(
            [services](const PageRequest& request, const ClientConnection& connection) -> RouteResult {
                if (!services->recordings)
                    return notFound(connection);
                return services->recordings->serveStart(request, connection);
            },
            [services](const PageRequest& request, const ClientConnection& connection) -> RouteResult {
                if (!services->recordings)
                    return notFound(connection);
                return services->recordings->serveStop(request, connection);
            }),
        {.method = "POST",
         .path = "/api/app/install",
         .access = control,
         .handler = lumvane::apps::AppInstall::makeUploadDestination(context.install)},
        {.method = "POST",
         .path = "/api/media",
         .access = control,
         .handler = lumvane::apps::Media::uploadDestination(services)},
        {.method = "POST",
         .path = "/api/app/install-path",
         .access = local,
         .handler = lumvane::apps::AppInstall::installPathHandler(context.install)},
    };
}

}  // namespace lumvane::web::apps
