#pragma once

#include <asio/awaitable.hpp>
#include <memory>
#include <optional>

#include "apps/AppRoutes.h"
#include "http/RefusalReply.h"
#include "server/PageRequest.h"
#include "server/RouteResult.h"
#include "server/StreamedUpload.h"

// What the app routes' handlers share: finding the holder's simulator and open app, and the
// replies that several of them give.
namespace lumvane::web::apps {

using Services = std::shared_ptr<const lumvane::apps::AppRouteServices>;

using lumvane::apps::doneReply;
using lumvane::apps::holderOf;

// 404, for a route whose service is missing.
http::Reply notFound(const server::ClientConnection& connection);

// A refusal with `status` and `message` and no reason.
http::RefusalReply plainRefusal(http::HTTPStatus status, http::WebText message);

// The 409 refusal "server_msg_no_open_app_2" with the reason "noOpenApp" of a request that needs
// the open app when there is none.
http::RefusalReply openAppRefusal();

// The booted simulator the holder sees, or the 409 "noSimulator" reply that refuses.
struct SimulatorFound {
    std::optional<simulators::Simulator> simulator;
    std::optional<server::Answer> refusal;
};
asio::awaitable<SimulatorFound> findSimulator(const Services& services, access::VideoHolder holder,
                                              const server::ReplyTerms& terms);

// The open app of the holder's simulator, or the reply that refuses.
struct OpenAppFound {
    std::optional<simulators::Simulator> simulator;
    std::optional<lumvane::apps::OpenApp> app;
    std::optional<server::Answer> refusal;
};
asio::awaitable<OpenAppFound> findOpenApp(const Services& services, access::VideoHolder holder,
                                          const server::ReplyTerms& terms);

// The handlers of the installed apps and of the open app's actions (InstalledAppsRoutes.cpp).
server::RouteResult listApps(const Services& services, const server::PageRequest& request,
                             const server::ClientConnection& connection);
server::RouteResult openInstalledApp(const Services& services, const server::PageRequest& request,
                                     const server::ClientConnection& connection);
server::RouteResult appIcon(const Services& services, const server::PageRequest& request,
                            const server::ClientConnection& connection);
server::RouteResult appAction(const Services& services, const server::PageRequest& request,
                              const server::ClientConnection& connection);
server::RouteResult pushNotification(const Services& services, const server::PageRequest& request,
                                     const server::ClientConnection& connection);

// "POST /api/media": a photo or a video of at most 500 MiB added to the photo library of the
// uploader's simulator; {"outcome": "done"}, or 422 when the simulator refuses it (MediaRoute.cpp).
server::UploadDestination mediaDestination(Services services);

}  // namespace lumvane::web::apps
