#include <gtest/gtest.h>

#include <algorithm>

#include "server/ClientConnection.h"
#include "server/RequestEntry.h"
#include "server/Route.h"
#include "server/Routes.h"
#include "support/TestGate.h"

namespace lumvane::server {
namespace {

class RequestEntryTest : public ::testing::Test {
  protected:
    // Handles one request and answers the whole reply it gave (empty for any other answer) and
    // what was logged. Nothing is queued on the connection meanwhile.
    std::pair<std::string, std::string> handle(const std::string& head, const std::string& body = "") {
        auto connection =
            std::make_shared<ClientConnection>("127.0.0.1", "peer:1", core::Clock::system(), std::nullopt,
                                               resources_, std::make_shared<const Routes>(routes_));
        ::testing::internal::CaptureStdout();
        const RouteResult result = handleRequest(http::RequestHead::parse(head),
                                                 core::Bytes(body.begin(), body.end()), connection, gate_);
        const std::string logged = ::testing::internal::GetCapturedStdout();
        const auto* reply = std::get_if<http::Reply>(&result);
        if (!reply)
            return {"", logged};
        return {std::string(reply->head.begin(), reply->head.end()) +
                    std::string(reply->body.begin(), reply->body.end()),
                logged};
    }

    // A handler of an admitted route that answers with its name.
    static RouteHandlers::Page named(std::string name) {
        return [name](const PageRequest&, const ClientConnection& connection) -> RouteResult {
            return jsonFor(connection, "\"" + name + "\"");
        };
    }

    // Installs handlers that answer with their own name.
    void installNamed() {
        auto handlers = std::make_shared<RouteHandlers>();
        handlers->screenshotView = named("view");
        handlers->screenshotDownload = named("download");
        handlers->startRecording = named("start");
        handlers->stopRecording = named("stop");
        handlers->pollLog = [](const PageRequest&, bool wait, std::int64_t after,
                               const ClientConnection& connection) -> std::optional<RouteResult> {
            if (after == 99)
                return std::nullopt;  // the feed shows no simulator
            return jsonFor(connection,
                           std::string(wait ? "\"wait " : "\"now ") + std::to_string(after) + "\"");
        };
        routes_.handlers = handlers;
    }

    testing::TestGate gate_;
    Routes routes_;
    std::shared_ptr<const ServedResources> resources_ = ServedResources::none();
};

std::string bodyOf(const std::string& reply) {
    return reply.substr(reply.find("\r\n\r\n") + 4);
}

TEST_F(RequestEntryTest, RequestLogLines) {
    struct Case {
        const char* head;
        const char* logged;
    };
    const Case cases[] = {
        {"GET /api/status HTTP/1.1", ""},
        {"POST /api/status HTTP/1.1", ""},  // quiet whatever the method, even when not a route
        {"GET /api/agent HTTP/1.1", ""},
        {"POST /api/agent/link HTTP/1.1", "POST /api/agent/link from peer:1\n"},
        {"GET /api/st%61tus HTTP/1.1", ""},  // the decoded path is quiet
        {"GET /a%2Fb HTTP/1.1", "GET /a%2Fb from peer:1\n"},
        {"GET /certificate?x=1 HTTP/1.1", "GET /certificate from peer:1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        const std::string logged = handle(c.head).second;
        EXPECT_EQ(logged.size() > 9 ? logged.substr(9) : logged, c.logged);  // after "HH:MM:SS "
    }
}

TEST_F(RequestEntryTest, StagesChooseTheirHandler) {
    installNamed();
    struct Case {
        const char* head;
        const char* body;
        const char* reply;
    };
    const Case cases[] = {
        {"GET /api/screenshot?size=points HTTP/1.1", "", "\"view\""},
        {"GET /api/screenshot?size=Points HTTP/1.1", "", "\"download\""},
        {"GET /api/screenshot?size= HTTP/1.1", "", "\"download\""},
        {"GET /api/screenshot HTTP/1.1", "", "\"download\""},
        {"GET /api/log?wait=0&after=5 HTTP/1.1", "", "\"now 5\""},
        {"GET /api/log?wait=false HTTP/1.1", "", "\"wait 0\""},
        {"GET /api/log?after=x HTTP/1.1", "", "\"wait 0\""},
        {"GET /api/log?after=-3 HTTP/1.1", "", "\"wait 0\""},
        {"GET /api/log?after=+7 HTTP/1.1", "", "\"wait 7\""},
        {"GET /api/log?after=99 HTTP/1.1", "", R"({"entries":[],"next":99,"isRestarted":false})"},
        {"POST /api/recording HTTP/1.1", R"({"action":"stop"})", "\"stop\""},
        {"POST /api/recording HTTP/1.1", R"({"action":"start"})", "\"start\""},
        {"POST /api/recording HTTP/1.1", "{}", R"({"error":"That action is not known."})"},
        {"POST /api/recording HTTP/1.1", "not json", R"({"error":"That action is not known."})"},
        {"POST /api/media HTTP/1.1", "", R"({"error":"There is nothing at this address."})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.head) + " " + c.body);
        const std::string reply = handle(c.head, c.body).first;
        ASSERT_FALSE(reply.empty());
        EXPECT_EQ(bodyOf(reply), c.reply);
    }
}

TEST_F(RequestEntryTest, RefusalsSpeakTheRequestsLanguage) {
    const std::string reply = handle("GET /nothing HTTP/1.1\r\nAccept-Language: es-ES;q=0.9, en").first;
    EXPECT_EQ(bodyOf(reply), R"({"error":"No hay nada en esta dirección."})");
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 404 Not Found\r\n"));
}

// The fixed routes without what they serve: no page, icon or certificate.
TEST_F(RequestEntryTest, FixedRoutesWithoutTheirResource) {
    struct Case {
        const char* head;
        const char* status;
        const char* logged;
    };
    const Case cases[] = {
        {"GET / HTTP/1.1", "HTTP/1.1 503 ", "index.html is missing from the app"},
        {"GET /icon.png HTTP/1.1", "HTTP/1.1 404 ", ""},
        {"GET /favicon.svg HTTP/1.1", "HTTP/1.1 404 ", ""},
        {"GET /certificate/download HTTP/1.1", "HTTP/1.1 503 ", ""},
        {"GET /texts/es.json HTTP/1.1", "HTTP/1.1 200 ", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        const auto [reply, logged] = handle(std::string(c.head) + "\r\nHost: here\r\n\r\n");
        EXPECT_TRUE(reply.starts_with(c.status)) << reply;
        EXPECT_NE(logged.find(c.logged), std::string::npos) << logged;
    }
}

// Every row of the route table: the gate's access, the quiet flag and the dispatch read the same
// row, and each route with a handler reaches its own slot or resource.
TEST_F(RequestEntryTest, EveryRouteAgreesWithItsRow) {
    resources_ = std::make_shared<const ServedResources>(PageResources{
        .indexPage = core::Bytes{'i', 'n', 'd', 'e', 'x'},
        .lightIcon = core::Bytes{'l', 'i', 'g', 'h', 't'},
        .darkIcon = core::Bytes{'d', 'a', 'r', 'k'},
        .favicon = core::Bytes{'f', 'a', 'v'},
        .spanishTexts = R"({"es":1})",
    });
    auto handlers = std::make_shared<RouteHandlers>();
    const auto plain = [](std::string name) {
        return [name](const http::RequestHead&, const core::Bytes&,
                      const ClientConnection& connection) -> RouteResult {
            return jsonFor(connection, "\"" + name + "\"");
        };
    };
    const auto page = &RequestEntryTest::named;
    handlers->manifest = plain("manifest");
    handlers->certificatePage = plain("certificatePage");
    handlers->signIn = plain("signIn");
    handlers->agentSignIn = plain("agentSignIn");
    handlers->agentShareLink = plain("agentShareLink");
    handlers->certificateToTrust = [] { return core::Bytes{'c', 'e', 'r', 't'}; };
    handlers->readText = page("readText");
    handlers->screenshotView = page("screenshotView");
    handlers->screenshotDownload = page("screenshotDownload");
    handlers->paste = page("paste");
    handlers->currentEnvironment = page("currentEnvironment");
    handlers->changeEnvironment = page("changeEnvironment");
    handlers->openAddress = page("openAddress");
    handlers->storeGrid = [](const PageRequest&) { return true; };
    handlers->openApp = page("openApp");
    handlers->readDefaults = page("readDefaults");
    handlers->changeDefaults = page("changeDefaults");
    handlers->appContainer = page("appContainer");
    handlers->listApps = page("listApps");
    handlers->openInstalledApp = page("openInstalledApp");
    handlers->appIcon = page("appIcon");
    handlers->listSimulators = page("listSimulators");
    handlers->chooseSimulator = page("chooseSimulator");
    handlers->installPath = page("installPath");
    handlers->push = page("push");
    handlers->pollLog = [](const PageRequest&, bool, std::int64_t,
                           const ClientConnection& connection) -> std::optional<RouteResult> {
        return jsonFor(connection, "\"pollLog\"");
    };
    handlers->startRecording = page("startRecording");
    handlers->stopRecording = page("stopRecording");
    handlers->downloadRecording = page("downloadRecording");
    routes_.handlers = handlers;

    struct Case {
        const char* route;
        std::optional<RouteAccess> access;
        bool quiet;
        const char* answer;  // what the body holds; none for the routes the first stage answers
    };
    const Case cases[] = {
        {"GET /", RouteAccess::anyone, false, "index"},
        {"GET /icon.png", RouteAccess::anyone, false, "light"},
        {"GET /icon-dark.png", RouteAccess::anyone, false, "dark"},
        {"GET /favicon.svg", RouteAccess::anyone, false, "fav"},
        {"GET /texts/es.json", RouteAccess::anyone, false, R"({"es":1})"},
        {"GET /manifest.webmanifest", RouteAccess::anyone, false, "manifest"},
        {"GET /certificate", RouteAccess::anyone, false, "certificatePage"},
        {"GET /certificate/download", RouteAccess::anyone, false, "cert"},
        {"POST /auth", RouteAccess::anyone, false, "signIn"},
        {"POST /api/agent", RouteAccess::agentOnLoopback, true, "agentSignIn"},
        {"POST /api/agent/link", RouteAccess::agentOnLoopback, false, "agentShareLink"},
        {"GET /api/status", RouteAccess::signedIn, true, nullptr},
        {"GET /api/frame", RouteAccess::signedIn, true, nullptr},
        {"GET /api/presence", RouteAccess::signedIn, false, nullptr},
        {"GET /api/details", RouteAccess::signedIn, true, nullptr},
        {"POST /api/video/offer", RouteAccess::signedIn, true, nullptr},
        {"POST /api/video/close", RouteAccess::signedIn, true, nullptr},
        {"POST /api/leave", RouteAccess::signedIn, false, nullptr},
        {"POST /api/reconnect", RouteAccess::reconnect, false, nullptr},
        {"POST /api/input", RouteAccess::control, true, nullptr},
        {"GET /api/input", RouteAccess::control, true, nullptr},
        {"GET /api/text", RouteAccess::control, false, "readText"},
        {"GET /api/screenshot", RouteAccess::control, false, "screenshotDownload"},
        {"POST /api/paste", RouteAccess::control, false, "paste"},
        {"GET /api/environment", RouteAccess::control, true, "currentEnvironment"},
        {"POST /api/environment", RouteAccess::control, true, "changeEnvironment"},
        {"POST /api/open", RouteAccess::control, false, "openAddress"},
        {"POST /api/app", RouteAccess::control, false, "openApp"},
        {"GET /api/app/defaults", RouteAccess::control, false, "readDefaults"},
        {"POST /api/app/defaults", RouteAccess::control, false, "changeDefaults"},
        {"GET /api/apps", RouteAccess::control, true, "listApps"},
        {"POST /api/apps/open", RouteAccess::control, false, "openInstalledApp"},
        {"GET /api/apps/icon", RouteAccess::control, false, "appIcon"},
        {"GET /api/simulators", RouteAccess::control, true, "listSimulators"},
        {"POST /api/simulator", RouteAccess::control, false, "chooseSimulator"},
        {"POST /api/push", RouteAccess::control, false, "push"},
        {"GET /api/log", RouteAccess::control, true, "pollLog"},
        {"GET /api/recording", RouteAccess::control, false, "downloadRecording"},
        {"POST /api/recording", RouteAccess::control, false, "startRecording"},
        {"GET /api/wait", RouteAccess::control, true, nullptr},
        {"GET /api/tree", RouteAccess::control, true, nullptr},
        {"POST /api/media", RouteAccess::control, false, nullptr},
        {"POST /api/app/install", RouteAccess::control, false, nullptr},
        {"POST /api/grid", RouteAccess::control, false, R"("outcome":"done")"},
        {"POST /api/app/install-path", RouteAccess::local, false, "installPath"},
        {"GET /api/app/container", RouteAccess::local, false, "appContainer"},
    };
    ASSERT_EQ(std::size(cases), routeTable().size());
    std::size_t upgrades = 0;
    for (const auto& row : routeTable()) {
        const std::string route = std::string(row.method) + " " + std::string(row.path);
        SCOPED_TRACE(route);
        const auto c = std::find_if(std::begin(cases), std::end(cases),
                                    [&](const Case& candidate) { return candidate.route == route; });
        ASSERT_NE(c, std::end(cases));
        EXPECT_EQ(findRoute(row.method, row.path), &row);  // no route has two rows
        EXPECT_EQ(lookUpRoute(row.method, row.path), c->access);
        EXPECT_EQ(isQuietPath(row.path), c->quiet);
        const bool open = row.access == RouteAccess::anyone || row.access == RouteAccess::agentOnLoopback;
        // An open route is answered by its handler or by a fixed reply, never both.
        EXPECT_EQ((row.open != nullptr) + (row.fixed != nullptr), open && c->answer ? 1 : 0);
        EXPECT_EQ(row.admitted != nullptr, !open && c->answer);
        upgrades += row.upgrade ? 1 : 0;

        const auto [reply, logged] =
            handle(route + " HTTP/1.1\r\nHost: here\r\n\r\n", R"({"action":"start"})");
        EXPECT_EQ(logged.empty(), c->quiet) << logged;
        if (c->answer) {
            EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 ")) << reply;
            EXPECT_NE(bodyOf(reply).find(c->answer), std::string::npos) << reply;
        } else {
            EXPECT_TRUE(reply.starts_with("HTTP/1.1 404 ")) << reply;
        }
    }
    EXPECT_EQ(upgrades, 1U);
    EXPECT_TRUE(findRoute("GET", "/api/input")->upgrade);
}

// Only the paste route reads bodies past the usual limit, and its limit fits its rule: 10,000
// characters of several code points each, here family emoji sent as JSON escapes.
TEST(RouteTableTest, ThePasteBodyLimitFitsTenThousandFamilyEmoji) {
    const std::string family = R"(\ud83d\udc68\u200d\ud83d\udc69\u200d\ud83d\udc67\u200d\ud83d\udc66)";
    const std::size_t body = std::string(R"({"text":""})").size() + 10'000 * family.size();
    for (const auto& row : routeTable()) {
        SCOPED_TRACE(std::string(row.method) + " " + std::string(row.path));
        if (row.path == "/api/paste") {
            EXPECT_GE(row.bodyLimit.value_or(0), body);
        } else {
            EXPECT_EQ(row.bodyLimit, std::nullopt);
        }
    }
}

}  // namespace
}  // namespace lumvane::server
