/*
 * Builds the table of app routes and answers those for saved settings, the data folder, the
 * simulator's environment and addresses; the log and recording rows adapt other services to the
 * same table. A handler first answers 404 if its service is missing, then decodes its input, and
 * then returns a coroutine that finds the simulator or the open app and calls the service.
 * Failures come back as error values, which defaultsRefusal and environmentRefusal turn into
 * replies. The coroutine runs after the handler has returned, so it owns copies of the services
 * pointer, the holder and the reply terms, and does not touch the request or the connection.
 */
#include "web/apps/AppsRoutes.h"

#include <nlohmann/json.hpp>

#include "apps/AppDefaults.h"
#include "apps/AppInstall.h"
#include "apps/AppLogRoute.h"
#include "apps/Recording.h"
#include "apps/SimulatorEnvironment.h"
#include "http/ReplyJSON.h"
#include "server/ClientConnection.h"
#include "texts/AppsTexts.h"
#include "texts/EnvironmentTexts.h"
#include "web/apps/AppsReplies.h"

namespace lumvane::web::apps {
namespace {

using server::ClientConnection;
using server::PageRequest;
using server::RouteResult;

using Defaults = lumvane::apps::AppDefaults;

// The refusal of a saved-settings request of `app` that failed with `error`.
http::RefusalReply defaultsRefusal(Defaults::Error error, const lumvane::apps::OpenApp& app) {
    // The switch has no default, so a compiler that checks enum switches can point out an
    // enumerator added later. The return after it is reached only by a value outside the listed
    // ones.
    switch (error) {
        case Defaults::Error::readFailed:
            return plainRefusal(http::HTTPStatus::internalServerError,
                                http::WebText::key("server_msg_saved_settings_open_app"));
        case Defaults::Error::otherApp:
            return plainRefusal(http::HTTPStatus::conflict, texts::common_msg_open_app_has(app.name));
        // An unknown domain comes from the query or the body of the request, so it counts as the
        // client's mistake, unlike the read, write and container failures, which answer 500.
        case Defaults::Error::unknownDomain:
            return http::RefusalReply::invalidRequest();
        case Defaults::Error::writeFailed:
            return plainRefusal(http::HTTPStatus::internalServerError,
                                http::WebText::key("server_msg_that_setting_could_not"));
        case Defaults::Error::removeFailed:
            return plainRefusal(http::HTTPStatus::internalServerError,
                                http::WebText::key("server_msg_that_key_could_not"));
        case Defaults::Error::noContainer:
            return plainRefusal(http::HTTPStatus::internalServerError,
                                http::WebText::key("server_msg_data_folder_open_app"));
    }
    return http::RefusalReply::invalidRequest();
}

// "GET /api/app/defaults": {"app", "identifier", "domains", "domain", "values"} of the open app.
RouteResult readDefaults(const Services& services, const PageRequest& request,
                         const ClientConnection& connection) {
    // Checked before the task is made, because the task dereferences services->defaults without a
    // check of its own.
    if (!services->defaults)
        return notFound(connection);
    // The lambda captures nothing and takes its state as parameters by value. Parameters are
    // copied into the coroutine frame, while captures would stay in the closure object, which is
    // gone once the handler returns and before the coroutine has finished.
    auto task = [](Services services, access::VideoHolder holder, server::ReplyTerms terms,
                   std::optional<std::string> asked) -> asio::awaitable<server::Answer> {
        const auto found = co_await findOpenApp(services, std::move(holder), terms);
        // Past this test both found.simulator and found.app hold a value, which the dereferences
        // below rely on.
        if (found.refusal)
            co_return *found.refusal;
        const auto& app = *found.app;
        // `asked` is empty when the query has no "domain"; the service then still has to settle on
        // one, and the reply names it under "domain". `app` refers into `found`, which lives in
        // the coroutine frame and so outlasts the suspension.
        auto read = co_await services->defaults->read(found.simulator->identifier, app, std::move(asked),
                                                      terms.language);
        if (!read)
            co_return terms.refusal(defaultsRefusal(read.error(), app));
        // Only the names of the domains go to the client, in the order in which the service lists
        // them. The array starts as an explicit array so that no domains gives [] and not null.
        nlohmann::ordered_json names = nlohmann::ordered_json::array();
        for (const auto& domain : read->domains)
            names.push_back(domain.name);
        const nlohmann::ordered_json reply{{"app", app.name},
                                           {"identifier", app.identifier},
                                           {"domains", std::move(names)},
                                           {"domain", read->chosen.name},
                                           {"values", read->values}};
        // A reply that cannot be written out (text that is not UTF-8) encodes as an empty object.
        auto body = http::encodeReplyJSON(reply);
        // The reply has five keys, so a successful encoding cannot be "{}" and the comparison
        // picks out just the failure. Should the reply ever be allowed to have no keys, this test
        // would refuse it wrongly.
        if (body == "{}")
            co_return terms.refusal(defaultsRefusal(Defaults::Error::readFailed, app));
        co_return terms.json(std::move(body));
    };
    // The holder, the terms and the domain are all worked out here, while the request and the
    // connection are still valid references.
    return task(services, holderOf(request), server::ReplyTerms(connection),
                request.head.line.queryValue("domain"));
}

// "POST /api/app/defaults": writes or removes one key of the open app; {"outcome": "done"}.
RouteResult changeDefaults(const Services& services, const PageRequest& request,
                           const ClientConnection& connection) {
    if (!services->defaults)
        return notFound(connection);
    // A body that does not decode gives no change and counts as `invalid`; one that decodes is
    // asked for its own problem, which is empty when there is none. Both cases then go through the
    // same two tests.
    auto change = Defaults::ChangeRequest::decode(request.body);
    const auto problem = change ? change->problem() : Defaults::ChangeProblem::invalid;
    // Has to come before the general test below, which would otherwise answer a too long setting
    // as an invalid request instead of with 413.
    if (problem == Defaults::ChangeProblem::tooLong) {
        return server::refusalFor(connection,
                                  plainRefusal(http::HTTPStatus::contentTooLarge,
                                               http::WebText::key("server_msg_saved_setting_too_long")));
    }
    // Past this point `change` holds a value, because a missing one was given the problem
    // `invalid` above. The dereference in the last line depends on that.
    if (problem)
        return server::refusalFor(connection, http::RefusalReply::invalidRequest());
    auto task = [](Services services, access::VideoHolder holder, server::ReplyTerms terms,
                   Defaults::ChangeRequest change) -> asio::awaitable<server::Answer> {
        const auto found = co_await findOpenApp(services, std::move(holder), terms);
        if (found.refusal)
            co_return *found.refusal;
        // The open app is looked up again for this request and may differ from the one the client
        // had on screen; the service reports that as otherApp, which becomes a 409 naming the app
        // that is open now.
        const auto changed =
            co_await services->defaults->change(found.simulator->identifier, *found.app, std::move(change));
        if (!changed)
            co_return terms.refusal(defaultsRefusal(changed.error(), *found.app));
        co_return doneReply(terms);
    };
    return task(services, holderOf(request), server::ReplyTerms(connection), std::move(*change));
}

// "GET /api/app/container": {"app", "path"} of the open app's data folder.
RouteResult appContainer(const Services& services, const PageRequest& request,
                         const ClientConnection& connection) {
    // The data folder belongs to the same service as the saved settings, so without that service
    // this route answers 404 as well.
    if (!services->defaults)
        return notFound(connection);
    auto task = [](Services services, access::VideoHolder holder,
                   server::ReplyTerms terms) -> asio::awaitable<server::Answer> {
        const auto found = co_await findOpenApp(services, std::move(holder), terms);
        if (found.refusal)
            co_return *found.refusal;
        // The failures are of the same error type as those of reading and changing, so
        // defaultsRefusal serves here too.
        const auto path = co_await services->defaults->container(found.simulator->identifier, *found.app);
        if (!path)
            co_return terms.refusal(defaultsRefusal(path.error(), *found.app));
        co_return terms.json(
            http::encodeReplyJSON(nlohmann::ordered_json{{"app", found.app->name}, {"path", *path}}));
    };
    return task(services, holderOf(request), server::ReplyTerms(connection));
}

using Environment = lumvane::apps::SimulatorEnvironment;

// "GET /api/environment": the settings of the holder's simulator.
RouteResult currentEnvironment(const Services& services, const PageRequest& request,
                               const ClientConnection& connection) {
    if (!services->environment)
        return notFound(connection);
    auto task = [](Services services, access::VideoHolder holder,
                   server::ReplyTerms terms) -> asio::awaitable<server::Answer> {
        // The environment belongs to the simulator and not to an app, so findSimulator is enough
        // and the route also answers when no app is open.
        const auto found = co_await findSimulator(services, std::move(holder), terms);
        if (found.refusal)
            co_return *found.refusal;
        // Unlike change(), current() gives the settings themselves and no result to test, so the
        // only refusal in this task is the one from findSimulator.
        const auto settings = co_await services->environment->current(found.simulator->identifier);
        co_return terms.json(http::encodeReplyJSON(settings.json()));
    };
    return task(services, holderOf(request), server::ReplyTerms(connection));
}

// "POST /api/environment": applies one setting; the settings read afresh.
RouteResult changeEnvironment(const Services& services, const PageRequest& request,
                              const ClientConnection& connection) {
    if (!services->environment)
        return notFound(connection);
    // Decoded before the simulator is looked up, so a malformed body gets its own refusal even
    // when no simulator is booted.
    auto change = Environment::changeOf(request.body);
    // No simulator has been found yet, so there is no name to give. environmentRefusal uses the
    // name only for changeFailed and openFailed, the failures of the service call further down.
    if (!change)
        return server::refusalFor(connection, environmentRefusal(change.error(), ""));
    auto task = [](Services services, access::VideoHolder holder, server::ReplyTerms terms,
                   Environment::Change change) -> asio::awaitable<server::Answer> {
        const auto found = co_await findSimulator(services, std::move(holder), terms);
        if (found.refusal)
            co_return *found.refusal;
        // On success the result already carries the settings to send, so the reply has the same
        // shape as that of the GET route and the client needs no second request.
        const auto settings = co_await services->environment->change(*found.simulator, std::move(change));
        if (!settings)
            co_return terms.refusal(environmentRefusal(settings.error(), found.simulator->name));
        co_return terms.json(http::encodeReplyJSON(settings->json()));
    };
    return task(services, holderOf(request), server::ReplyTerms(connection), std::move(*change));
}

// "POST /api/open": opens the body's address in the holder's simulator; {"outcome": "done"}.
RouteResult openAddress(const Services& services, const PageRequest& request,
                        const ClientConnection& connection) {
    if (!services->environment)
        return notFound(connection);
    // The text is checked here and opened later: invalidAddress and addressTooLong are refused at
    // once, while openFailed can only be known once the simulator has been asked.
    auto address = Environment::addressOf(request.body);
    if (!address)
        return server::refusalFor(connection, environmentRefusal(address.error(), ""));
    auto task = [](Services services, access::VideoHolder holder, server::ReplyTerms terms,
                   std::string address) -> asio::awaitable<server::Answer> {
        const auto found = co_await findSimulator(services, std::move(holder), terms);
        if (found.refusal)
            co_return *found.refusal;
        // Success carries nothing the client needs, so it gets the plain "done" reply. The
        // simulator's name is at hand by now and goes into the failure message.
        const auto opened = co_await services->environment->openAddress(*found.simulator, std::move(address));
        if (!opened)
            co_return terms.refusal(environmentRefusal(opened.error(), found.simulator->name));
        co_return doneReply(terms);
    };
    return task(services, holderOf(request), server::ReplyTerms(connection), std::move(*address));
}

// The batch of an app log poll as JSON; a poll closed without one ends the connection.
asio::awaitable<server::Answer> logReply(asio::awaitable<std::optional<lumvane::apps::AppLogBatch>> poll,
                                         server::ReplyTerms terms) {
    // An asio awaitable can be awaited once and only as an rvalue, hence the move. The poll is a
    // parameter by value, so this coroutine's frame owns it while it waits.
    const auto batch = co_await std::move(poll);
    // An empty batch object is not an empty list of entries. A poll that ended with no batch sends
    // no reply, while a batch without entries is still sent as JSON.
    if (!batch)
        co_return server::endWithoutReply();
    co_return terms.json(http::encodeReplyJSON(batch->json()));
}

}  // namespace

http::RefusalReply environmentRefusal(lumvane::apps::SimulatorEnvironment::Error error,
                                      const std::string& simulatorName) {
    // The cases choose the status: 400 for input that does not make sense, 413 for an address that
    // is too long, and 500 when the simulator did not carry out the request.
    switch (error) {
        case Environment::Error::invalidSetting:
            return plainRefusal(http::HTTPStatus::badRequest,
                                http::WebText::key("server_msg_invalid_setting"));
        case Environment::Error::invalidAddress:
            // Leaves the switch for the return at the end, which gives the invalid address message
            // and also covers a value outside the enumerators.
            break;
        case Environment::Error::addressTooLong:
            return plainRefusal(http::HTTPStatus::contentTooLarge,
                                http::WebText::key("server_msg_address_too_long"));
        case Environment::Error::changeFailed:
            return plainRefusal(http::HTTPStatus::internalServerError,
                                texts::server_msg_setting_could_not_be(simulatorName));
        case Environment::Error::openFailed:
            return plainRefusal(http::HTTPStatus::internalServerError,
                                texts::server_msg_could_not_open_that(simulatorName));
    }
    return plainRefusal(http::HTTPStatus::badRequest,
                        http::WebText::key("server_msg_that_address_not_valid"));
}

server::RouteSpec logRoute(LogPoll poll) {
    return {.method = "GET",
            .path = "/api/log",
            .access = server::RouteAccess::control,
            .quiet = true,
            .handler = server::PageHandler(
                [poll = std::move(poll)](const PageRequest& request, const ClientConnection& connection) {
                    // A missing "wait" compares unequal to "0" and therefore waits. So "wait=0"
                    // gives false, while "wait=1" and no "wait" at all give true.
                    const bool wait = request.head.line.queryValue("wait") != "0";
                    // Kept in a variable because it is used twice: as the position to poll from
                    // and, if there is no poll, as the position handed back.
                    const std::int64_t after = request.after();
                    if (auto polled = poll(request, wait, after, connection))
                        return std::move(*polled);
                    // Nothing was polled, so the client's position is returned unchanged and its
                    // next poll goes on from there. With "after" at 42 the reply is {"entries":
                    // [], "next": 42, "isRestarted": false}.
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
            // The last argument turns exceptions off: malformed JSON gives a discarded value, for
            // which is_object() is false, and so ends as an invalid action below.
            const auto body = nlohmann::json::parse(request.body.begin(), request.body.end(), nullptr, false);
            // The order of the tests matters. operator[] on a const object needs the key to exist,
            // and get<std::string>() throws on another type, so {"action": 1} has to be caught
            // before it. Whatever fails a test becomes an empty string, which matches neither
            // action.
            const auto action = body.is_object() && body.contains("action") && body["action"].is_string()
                                    ? body["action"].get<std::string>()
                                    : std::string();
            if (action == "stop")
                return stop(request, connection);
            if (action == "start")
                return start(request, connection);
            // The action is settled before start or stop runs, so an unknown one is refused here
            // even when the recordings service is missing.
            return RouteResult(server::refusalFor(connection, http::RefusalReply::invalidAction()));
        })};
}

std::vector<server::RouteSpec> routes(const AppsContext& context) {
    using enum server::RouteAccess;
    // A copy of the shared pointer. The handlers below capture it by value, so the services live
    // at least as long as the routes do, whatever becomes of `context`.
    const Services services = context.services;
    // An admitted route answered by `answer` over the services.
    auto row = [&services](
                   std::string method, std::string path, server::RouteAccess access, bool quiet,
                   RouteResult (*answer)(const Services&, const PageRequest&, const ClientConnection&)) {
        // The handler copies `services` and the function pointer. `row` itself holds `services` by
        // reference, which works because it is used only within this function.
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
    // The vector is filled from an initializer list, which copies its elements. Each handler
    // therefore has to be copyable, and a lambda that captures a move-only object would not
    // compile here.
    return {
        row("GET", "/api/apps", control, true, &listApps),
        row("POST", "/api/apps/open", control, false, &openInstalledApp),
        row("GET", "/api/apps/icon", control, false, &appIcon),
        row("POST", "/api/push", control, false, &pushNotification),
        row("POST", "/api/app", control, false, &appAction),
        logRoute([services](const PageRequest& request, bool wait, std::int64_t after,
                            const ClientConnection& connection) -> std::optional<RouteResult> {
            // Two levels of "none" meet here. No poll at all makes logRoute answer with an empty
            // batch, while a poll that starts and later ends without a batch is closed by logReply
            // without a reply.
            auto polled = lumvane::apps::pollAppLog(services, holderOf(request), wait, after, &connection);
            if (!polled)
                return std::nullopt;
            return logReply(std::move(*polled), server::ReplyTerms(connection));
        }),
        row("GET", "/api/app/defaults", control, false, &readDefaults),
        row("POST", "/api/app/defaults", control, false, &changeDefaults),
        row("GET", "/api/app/container", local, false, &appContainer),
        row("GET", "/api/environment", control, true, &currentEnvironment),
        row("POST", "/api/environment", control, true, &changeEnvironment),
        row("POST", "/api/open", control, false, &openAddress),
        row("GET", "/api/recording", control, false,
            [](const Services& services, const PageRequest& request,
               const ClientConnection& connection) -> RouteResult {
                // The service is tested on each request and not when the table is built, so the
                // route stays listed and answers 404 without it.
                if (!services->recordings)
                    return notFound(connection);
                return services->recordings->serveDownload(request, connection);
            }),
        recordingRoute(
            [services](const PageRequest& request, const ClientConnection& connection) -> RouteResult {
                // Reached only after recordingRoute has read "start" from the body; the service
                // then gets the whole request and answers it itself.
                if (!services->recordings)
                    return notFound(connection);
                return services->recordings->serveStart(request, connection);
            },
            [services](const PageRequest& request, const ClientConnection& connection) -> RouteResult {
                // The start and stop handlers are separate functions, so each needs its own test
                // before it dereferences the service.
                if (!services->recordings)
                    return notFound(connection);
                return services->recordings->serveStop(request, connection);
            }),
        {.method = "POST",
         .path = "/api/app/install",
         .access = control,
         .handler = lumvane::apps::AppInstall::makeUploadDestination(context.install)},
        {.method = "POST", .path = "/api/media", .access = control, .handler = mediaDestination(services)},
        {.method = "POST",
         .path = "/api/app/install-path",
         .access = local,
         .handler = lumvane::apps::AppInstall::installPathHandler(context.install)},
    };
}

}  // namespace lumvane::web::apps
