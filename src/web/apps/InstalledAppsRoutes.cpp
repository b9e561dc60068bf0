/*
 * Answers the routes that list, open and show the icons of installed apps, act on the open app and
 * push notifications to it. Each handler takes what it needs from the query or the body and
 * refuses bad input at once, then returns a coroutine that finds the holder's simulator and calls
 * the app service. The coroutines get their state as parameters by value, since they run on after
 * the handler's references may be gone. Service failures carry a reason, which is mapped to a
 * status and a text, with the app's name where the text needs it.
 */
#include <nlohmann/json.hpp>

#include "apps/AppActions.h"
#include "apps/InstalledApps.h"
#include "apps/Push.h"
#include "http/ReplyJSON.h"
#include "pageapi/JsonBody.h"
#include "server/ClientConnection.h"
#include "texts/AppsTexts.h"
#include "web/apps/AppsReplies.h"

namespace lumvane::web::apps {
namespace {

using lumvane::apps::AppActions;
using lumvane::apps::InstalledApps;
using lumvane::apps::PushError;

// 200 with the icon's PNG, kept for an hour.
http::Reply iconReply(const server::ReplyTerms& terms, core::Bytes png) {
    // Built line by line because the body is binary and not JSON. "private" lets the client's own
    // cache keep the icon but not a shared one.
    std::vector<std::string> lines{"Content-Type: image/png", "Cache-Control: private, max-age=3600"};
    for (auto& line : http::securityHeaderLines(terms.policy))
        lines.push_back(std::move(line));
    // The length has to be read before `png` is moved into the reply below; afterwards its size
    // would no longer be reliable.
    lines.push_back("Content-Length: " + std::to_string(png.size()));
    lines.push_back("Connection: keep-alive");
    return http::Reply{http::composeHead(http::HTTPStatus::ok, lines), std::move(png), true};
}

// The message of `action` failing on the app named `app`.
core::LocalizedText actionFailure(AppActions::Action action, std::string app) {
    // Each action has its own sentence. Uninstall leaves the switch and uses the return at the
    // end, so the function returns a text on every path.
    switch (action) {
        case AppActions::Action::reopen:
            return texts::server_msg_could_not_be_reopened(std::move(app));
        case AppActions::Action::close:
            return texts::server_msg_could_not_be_closed(std::move(app));
        case AppActions::Action::resetPermissions:
            return texts::server_msg_s_permissions_could_not(std::move(app));
        case AppActions::Action::grant:
            return texts::server_msg_that_permission_could_not(std::move(app));
        case AppActions::Action::revoke:
            return texts::server_msg_that_permission_could_not_2(std::move(app));
        case AppActions::Action::uninstall:
            break;
    }
    return texts::server_msg_could_not_be_uninstalled(std::move(app));
}

// The refusal of `action` that failed with `error`.
http::RefusalReply actionRefusal(AppActions::Action action, const AppActions::Error& error) {
    // noChosenApp and noOpenApp both answer 409 with the reason "noOpenApp", so a client can treat
    // them alike, but their messages differ. Only `failed` depends on the action, because its
    // message says what could not be done.
    switch (error.reason) {
        case AppActions::Reason::noChosenApp:
            return http::RefusalReply{http::HTTPStatus::conflict,
                                      http::WebText::key("server_msg_no_open_app"), std::string("noOpenApp")};
        case AppActions::Reason::noOpenApp:
            return openAppRefusal();
        case AppActions::Reason::otherApp:
            return plainRefusal(http::HTTPStatus::conflict, texts::common_msg_open_app_has(error.app));
        case AppActions::Reason::failed:
            break;
    }
    return plainRefusal(http::HTTPStatus::internalServerError, actionFailure(action, error.app));
}

}  // namespace

// "GET /api/apps": {"apps": [{"identifier", "name", "version", "isOpen", "iconKey"}]}.
server::RouteResult listApps(const Services& services, const server::PageRequest& request,
                             const server::ClientConnection& connection) {
    auto task = [](Services services, access::VideoHolder holder,
                   server::ReplyTerms terms) -> asio::awaitable<server::Answer> {
        const auto found = co_await findSimulator(services, std::move(holder), terms);
        if (found.refusal)
            co_return *found.refusal;
        auto apps = nlohmann::ordered_json::array();
        // The list is awaited once, before the first pass, and the loop body does not suspend. An
        // empty list gives {"apps": []}, since `apps` starts as an array.
        for (const auto& listed : co_await InstalledApps::list(services, *found.simulator)) {
            const auto& app = listed.app;
            apps.push_back(nlohmann::ordered_json{{"identifier", app.identifier},
                                                  {"name", app.name},
                                                  {"version", app.version},
                                                  {"isOpen", listed.isOpen},
                                                  {"iconKey", InstalledApps::iconKey(app)}});
        }
        co_return terms.json(http::encodeReplyJSON(nlohmann::ordered_json{{"apps", std::move(apps)}}));
    };
    return task(services, holderOf(request), server::ReplyTerms(connection));
}

// "POST /api/apps/open" {"identifier"}: {"app": name}.
server::RouteResult openInstalledApp(const Services& services, const server::PageRequest& request,
                                     const server::ClientConnection& connection) {
    // Read here because the body belongs to the request, which the coroutine must not use; the
    // text itself is moved into the coroutine.
    auto identifier = pageapi::textField(request.body, "identifier");
    if (!identifier)
        return server::refusalFor(connection, http::RefusalReply::invalidRequest());
    auto task = [](Services services, access::VideoHolder holder, server::ReplyTerms terms,
                   std::string identifier) -> asio::awaitable<server::Answer> {
        const auto found = co_await findSimulator(services, std::move(holder), terms);
        if (found.refusal)
            co_return *found.refusal;
        const auto app = co_await InstalledApps::open(services, *found.simulator, std::move(identifier));
        // Success returns first, so the error() calls below are made only on a result that holds
        // an error.
        if (app)
            co_return terms.json(http::encodeReplyJSON(nlohmann::ordered_json{{"app", app->name}}));
        // An app that is gone answers 404 with a fixed text. A failed launch leaves the switch and
        // answers 500 with the app's name taken from the error.
        switch (app.error().reason) {
            case InstalledApps::Reason::gone:
                co_return terms.refusal(plainRefusal(http::HTTPStatus::notFound,
                                                     http::WebText::key("server_msg_that_app_no_longer")));
            case InstalledApps::Reason::launchFailed:
                break;
        }
        co_return terms.refusal(plainRefusal(http::HTTPStatus::internalServerError,
                                             texts::server_msg_could_not_be_opened(app.error().app)));
    };
    return task(services, holderOf(request), server::ReplyTerms(connection), std::move(*identifier));
}

// "GET /api/apps/icon?identifier=": the app's icon as PNG.
server::RouteResult appIcon(const Services& services, const server::PageRequest& request,
                            const server::ClientConnection& connection) {
    auto identifier = request.head.line.queryValue("identifier");
    // A missing parameter gets a message of its own, where the routes that read a body answer with
    // the general invalid request.
    if (!identifier) {
        return server::refusalFor(
            connection,
            plainRefusal(http::HTTPStatus::badRequest, http::WebText::key("server_msg_identifier_missing")));
    }
    auto task = [](Services services, access::VideoHolder holder, server::ReplyTerms terms,
                   std::string identifier) -> asio::awaitable<server::Answer> {
        const auto found = co_await findSimulator(services, std::move(holder), terms);
        if (found.refusal)
            co_return *found.refusal;
        auto png = co_await InstalledApps::icon(services, *found.simulator, std::move(identifier));
        // No icon answers 404 with a JSON refusal in place of an image, and without the cache line
        // that iconReply adds.
        if (!png)
            co_return terms.refusal(
                plainRefusal(http::HTTPStatus::notFound, http::WebText::key("server_msg_that_app_has_no")));
        co_return iconReply(terms, std::move(*png));
    };
    return task(services, holderOf(request), server::ReplyTerms(connection), std::move(*identifier));
}

// "POST /api/app": one action on the holder's open app; {"outcome": "done"}.
server::RouteResult appAction(const Services& services, const server::PageRequest& request,
                              const server::ClientConnection& connection) {
    // Decoding yields both the action and its details, so an unknown action is refused before any
    // simulator is looked up.
    auto decoded = AppActions::decode(request.body);
    if (!decoded)
        return server::refusalFor(connection, http::RefusalReply::invalidAction());
    auto task = [](Services services, access::VideoHolder holder, server::ReplyTerms terms,
                   AppActions::Request request) -> asio::awaitable<server::Answer> {
        // Only the simulator is looked up here. Whether an app is open, and whether it is the one
        // the client meant, is reported by act() through its error reasons.
        const auto found = co_await findSimulator(services, std::move(holder), terms);
        if (found.refusal)
            co_return *found.refusal;
        // Copied out first, because the request is moved into act() on the next line and the
        // refusal still needs to know which action failed.
        const auto action = request.action;
        const auto done = co_await AppActions::act(services, *found.simulator, std::move(request));
        if (!done)
            co_return terms.refusal(actionRefusal(action, done.error()));
        co_return doneReply(terms);
    };
    return task(services, holderOf(request), server::ReplyTerms(connection), std::move(*decoded));
}

// "POST /api/push": a notification to the holder's open app; {"outcome": "done"}.
server::RouteResult pushNotification(const Services& services, const server::PageRequest& request,
                                     const server::ClientConnection& connection) {
    // The payload is made in full before the task starts, so a notification without the needed
    // text is refused without reaching the simulator.
    auto payload = lumvane::apps::makePushPayload(request.body);
    if (!payload) {
        return server::refusalFor(connection,
                                  plainRefusal(http::HTTPStatus::badRequest,
                                               http::WebText::key("server_msg_notification_needs_title_or")));
    }
    auto task = [](Services services, access::VideoHolder holder, server::ReplyTerms terms,
                   std::string payload) -> asio::awaitable<server::Answer> {
        const auto found = co_await findSimulator(services, std::move(holder), terms);
        if (found.refusal)
            co_return *found.refusal;
        const auto pushed = co_await lumvane::apps::push(services, *found.simulator, std::move(payload));
        if (pushed)
            co_return doneReply(terms);
        const auto& error = pushed.error();
        // All three reasons answer 409. Only noOpenApp also carries a machine-readable reason,
        // through openAppRefusal; the other two differ just in their text.
        switch (error.reason) {
            case PushError::Reason::noOpenApp:
                co_return terms.refusal(openAppRefusal());
            case PushError::Reason::notAuthorized:
                co_return terms.refusal(plainRefusal(
                    http::HTTPStatus::conflict, texts::server_msg_has_no_notification_permission(error.app)));
            case PushError::Reason::refused:
                break;
        }
        // Reached when the push was refused. This text names the simulator as well as the app, so
        // `found` has to be kept until here.
        co_return terms.refusal(
            plainRefusal(http::HTTPStatus::conflict,
                         texts::server_msg_did_not_accept_notification(found.simulator->name, error.app)));
    };
    return task(services, holderOf(request), server::ReplyTerms(connection), std::move(*payload));
}

}  // namespace lumvane::web::apps
