#include "server/RequestEntry.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "base/Log.h"
#include "http/ReplyJSON.h"
#include "server/ClientConnection.h"
#include "server/PageResources.h"
#include "server/RouteAccess.h"
#include "server/Routes.h"

namespace lumvane::server {
namespace {

using Connection = std::shared_ptr<ClientConnection>;

bool is(const PageRequest& request, std::string_view method, std::string_view path) {
    return request.head.line.method == method && request.head.line.path == path;
}

// Calls an installed handler, or answers 404 when the subsystem that owns it is not installed.
void call(const RouteHandlers::Page& handler, const PageRequest& request, const Connection& connection) {
    if (handler)
        return handler(request, connection);
    connection->sendRefusal(http::RefusalReply::notFound(), false);
}

void call(const RouteHandlers::Plain& handler, const http::RequestHead& head, const core::Bytes& body,
          const Connection& connection) {
    if (handler)
        return handler(head, body, connection);
    connection->sendRefusal(http::RefusalReply::notFound(), false);
}

std::string done() {
    return http::encodeReplyJSON(nlohmann::json{{"outcome", "done"}});
}

std::int64_t afterValue(const http::RequestLine& line) {
    const auto text = line.queryValue("after");
    std::int64_t value = 0;
    if (!text)
        return 0;
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    return error == std::errc() && end == text->data() + text->size() ? value : 0;
}

void routeOpenRequest(const http::RequestHead& head, const core::Bytes& body, const Connection& connection) {
    const auto& handlers = connection->routes().handlers;
    const PageResources& resources = connection->resources().resources;
    const std::string& path = head.line.path;
    if (path == "/")
        return connection->sendIndexPage(resources.indexPage, head.host());
    if (path == "/icon.png")
        return connection->sendImage(resources.lightIcon, "image/png");
    if (path == "/icon-dark.png")
        return connection->sendImage(resources.darkIcon, "image/png");
    if (path == "/favicon.svg")
        return connection->sendImage(resources.favicon, "image/svg+xml");
    if (path == "/texts/es.json")
        return connection->sendSpanishTexts(resources.spanishTexts);
    if (path == "/manifest.webmanifest")
        return call(handlers->manifest, head, body, connection);
    if (path == "/certificate")
        return call(handlers->certificatePage, head, body, connection);
    if (path == "/certificate/download") {
        return connection->sendCertificateDownload(
            handlers->certificateToTrust ? handlers->certificateToTrust() : std::nullopt);
    }
    if (path == "/auth")
        return call(handlers->signIn, head, body, connection);
    connection->sendRefusal(http::RefusalReply::notFound(), false);
}

void routeAgentRequest(const http::RequestHead& head, const core::Bytes& body, const Connection& connection) {
    const auto& handlers = connection->routes().handlers;
    if (head.line.path == "/api/agent")
        return call(handlers->agentSignIn, head, body, connection);
    if (head.line.path == "/api/agent/link")
        return call(handlers->agentShareLink, head, body, connection);
    connection->sendRefusal(http::RefusalReply::notFound(), false);
}

}  // namespace

void setPageLanguage(const http::RequestHead& head, ClientConnection& connection) {
    connection.setLanguage(http::pageLanguage(head.header("accept-language")));
}

void handleRequest(const http::RequestHead& head, core::Bytes body, const Connection& connection,
                   RequestGate& gate) {
    setPageLanguage(head, *connection);
    if (!isQuietPath(head.line.path))
        core::log(http::requestLogLine(head.line, connection->label()));
    GateDecision decision = gate.decide(head, *connection);
    switch (decision.kind) {
        case GateDecision::Kind::open:
            return routeOpenRequest(head, body, connection);
        case GateDecision::Kind::agent:
            return routeAgentRequest(head, body, connection);
        case GateDecision::Kind::refused:
            return connection->sendRefusal(decision.refusal, false);
        case GateDecision::Kind::admitted:
            break;
    }
    const PageRequest request{head, std::move(body), std::move(decision.admission), decision.isAgent};
    const auto& handlers = connection->routes().handlers;
    if (handlers->pageStage && handlers->pageStage(request, connection))
        return;
    routeScreenRequest(request, connection);
}

void routeScreenRequest(const PageRequest& request, const Connection& connection) {
    const auto& handlers = connection->routes().handlers;
    if (is(request, "GET", "/api/text"))
        return call(handlers->readText, request, connection);
    if (is(request, "GET", "/api/screenshot")) {
        const bool points = request.head.line.queryValue("size") == "points";
        return call(points ? handlers->screenshotView : handlers->screenshotDownload, request, connection);
    }
    if (is(request, "POST", "/api/paste"))
        return call(handlers->paste, request, connection);
    if (is(request, "GET", "/api/environment"))
        return call(handlers->currentEnvironment, request, connection);
    if (is(request, "POST", "/api/environment"))
        return call(handlers->changeEnvironment, request, connection);
    if (is(request, "POST", "/api/open"))
        return call(handlers->openAddress, request, connection);
    if (is(request, "POST", "/api/grid")) {
        if (!handlers->storeGrid)
            return connection->sendRefusal(http::RefusalReply::notFound(), false);
        if (!handlers->storeGrid(request))
            return connection->sendRefusal(http::RefusalReply::invalidRequest(), false);
        return connection->sendJSON(done());
    }
    routeAppRequest(request, connection);
}

void routeAppRequest(const PageRequest& request, const Connection& connection) {
    const auto& handlers = connection->routes().handlers;
    if (is(request, "POST", "/api/app"))
        return call(handlers->openApp, request, connection);
    if (is(request, "GET", "/api/app/defaults"))
        return call(handlers->readDefaults, request, connection);
    if (is(request, "POST", "/api/app/defaults"))
        return call(handlers->changeDefaults, request, connection);
    if (is(request, "GET", "/api/app/container"))
        return call(handlers->appContainer, request, connection);
    if (is(request, "GET", "/api/apps"))
        return call(handlers->listApps, request, connection);
    if (is(request, "POST", "/api/apps/open"))
        return call(handlers->openInstalledApp, request, connection);
    if (is(request, "GET", "/api/apps/icon"))
        return call(handlers->appIcon, request, connection);
    if (is(request, "GET", "/api/simulators"))
        return call(handlers->listSimulators, request, connection);
    if (is(request, "POST", "/api/simulator"))
        return call(handlers->chooseSimulator, request, connection);
    if (is(request, "POST", "/api/app/install-path"))
        return call(handlers->installPath, request, connection);
    if (is(request, "POST", "/api/push"))
        return call(handlers->push, request, connection);
    if (is(request, "GET", "/api/log")) {
        const bool wait = request.head.line.queryValue("wait") != "0";
        const std::int64_t after = afterValue(request.head.line);
        if (handlers->pollLog && handlers->pollLog(request, wait, after, connection))
            return;
        return connection->sendJSON(http::encodeReplyJSON(nlohmann::ordered_json{
            {"entries", nlohmann::json::array()}, {"next", after}, {"isRestarted", false}}));
    }
    if (is(request, "POST", "/api/recording")) {
        const auto body = nlohmann::json::parse(request.body.begin(), request.body.end(), nullptr, false);
        const auto action = body.is_object() && body.contains("action") && body["action"].is_string()
                                ? body["action"].get<std::string>()
                                : std::string();
        if (action == "stop")
            return call(handlers->stopRecording, request, connection);
        if (action == "start")
            return call(handlers->startRecording, request, connection);
        return connection->sendRefusal(http::RefusalReply::invalidAction(), false);
    }
    if (is(request, "GET", "/api/recording"))
        return call(handlers->downloadRecording, request, connection);
    connection->sendRefusal(http::RefusalReply::notFound(), false);
}

std::shared_ptr<const Admission> admitOrReply(const http::RequestHead& head, ClientConnection& connection,
                                              RequestGate& gate) {
    setPageLanguage(head, connection);
    GateDecision decision = gate.decide(head, connection);
    switch (decision.kind) {
        case GateDecision::Kind::admitted:
            return std::move(decision.admission);
        case GateDecision::Kind::open:
        case GateDecision::Kind::agent:
            connection.sendRefusal(http::RefusalReply::notFound(), true);
            return nullptr;
        case GateDecision::Kind::refused:
            connection.sendRefusal(decision.refusal, true);
            return nullptr;
    }
    return nullptr;
}

}  // namespace lumvane::server
