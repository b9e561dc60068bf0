/*
 * Runs the whole application object inside the test process over fake services and checks what
 * comes out of it: the stored document, the notices, the route table, a page's status and the
 * threads left behind. The fixture owns the keychains, the defaults folder, the clock and the main
 * executor, so two calls of start() in one test act as two runs on one machine. A test starts an
 * application, changes it through the registry, feeds or defaults, and often ends it to read the
 * keychain or a next run. Standard output is captured in short stretches that must not overlap,
 * because gtest allows one stdout capture at a time.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <future>
#include <set>
#include <thread>

#include "access/AccessRegistry.h"
#include "exec/MainExecutor.h"
#include "http/RequestHead.h"
#include "pageapi/PageGate.h"
#include "pageapi/routes/GridRoute.h"
#include "pageapi/routes/PageStatus.h"
#include "picture/HardwareJPEG.h"
#include "picture/ViewerFakes.h"
#include "platform/defaults/Defaults.h"
#include "server/Routes.h"
#include "shell/AppLoopServices.h"
#include "shell/LumvaneApp.h"
#include "simulators/ToolRunner.h"
#include "support/FailingKeychain.h"
#include "support/FakeClock.h"
#include "support/FakeNotificationService.h"
#include "support/TempFolder.h"

namespace lumvane::shell {
namespace {

using namespace std::chrono_literals;
using access::AccessRegistry;
using access::AccessType;
using access::GateResult;

// The service name under which put() and stored() address keychain items. It has to match the one
// the application uses, or a seeded document would go unread and stored() would find nothing.
constexpr const char* kService = "com.kestaron.Lumvane";

// One run of the application after another over the same keychains, defaults and clock, with a
// memory notification service and a main thread of the test's own.
class LumvaneAppTest : public ::testing::Test {
  protected:
    // Builds a run over the members of the fixture. The shared pointers are copied in, so keychain
    // items outlive the run and the next start() finds them.
    std::unique_ptr<LumvaneApp> start() {
        LumvaneApp::Services services;
        services.keychains = platform::Keychains{protected_, files_};
        services.notifications = notifications_;
        services.main = main_;
        services.defaultsPath = folder_.path() + "/defaults.json";
        // Handed over as a bare pointer, so an application must be gone before the fixture is.
        // Locals of a test body are, since gtest destroys the fixture after the body returns.
        services.clock = &clock_;
        services.host = "127.0.0.1";
        services.cooperativeThreads = 1;
        ::testing::internal::CaptureStdout();
        auto app = std::make_unique<LumvaneApp>(std::move(services));
        // Appended, not assigned: log_ holds the output of each start and end of the test in
        // order.
        log_ += ::testing::internal::GetCapturedStdout();
        return app;
    }
    // Ends the run as the application does, with what it logs captured.
    void end(std::unique_ptr<LumvaneApp> app) {
        ::testing::internal::CaptureStdout();
        // Destroys the application here, on the test's thread and inside the capture. Left to the
        // parameter's own destruction, the shutdown output would come after the capture had
        // closed.
        app.reset();
        log_ += ::testing::internal::GetCapturedStdout();
    }
    // Seeds the keychain behind the application's back, so it has to be called before start() for
    // that run to read it. An ASSERT leaves only the function it stands in: a failed add marks the
    // test as failed, but the calling test goes on.
    void put(const std::string& account, std::string_view document) {
        platform::KeychainItem item;
        item.service = kService;
        item.account = account;
        item.value.assign(document.begin(), document.end());
        ASSERT_EQ(protected_->memory().add(item), platform::kKeychainSuccess);
    }
    // Reads the keychain directly, so it shows what has been written and not what a run still
    // holds in memory. A missing item gives nullopt, which keeps it apart from an empty one.
    std::optional<std::string> stored(const std::string& account) {
        auto found = protected_->memory().find(platform::KeychainQuery::password(kService, account));
        if (!found.item)
            return std::nullopt;
        return std::string(found.item->value.begin(), found.item->value.end());
    }
    // Makes the notices of `app` land in delivered_, with their identifiers.
    void recordNotices(LumvaneApp& app) {
        // The returned future already holds true, so whoever waits for the outcome is not held up.
        // The lambda keeps the fixture's this, and it has to be installed before the change whose
        // notice a test wants to see.
        app.notices().installDelivery([this](const core::MacNotice& notice) {
            delivered_.push_back(notice);
            std::promise<bool> taken;
            taken.set_value(true);
            return taken.get_future().share();
        });
    }
    // Grants a sign-in under the registry's lock and returns its identifier, which the tests then
    // present as the cookie. The sign-in must be granted, as the result is dereferenced directly.
    std::string signIn(AccessRegistry& registry, const access::Access& access) {
        return registry
            .withLock([&](AccessRegistry::Locked& locked) {
                return locked.grantSignIn(access, std::nullopt, false, clock_.now());
            })
            ->identifier;
    }

    // Holds defaults.json, so defaults set in one run are on disk for the next run of the same
    // test.
    lumvane::testing::TempFolder folder_;
    // The keychain that put() and stored() work on. gtest builds a new fixture for each test, so
    // it starts empty, which is what makes a first launch.
    std::shared_ptr<lumvane::testing::FailingKeychain> protected_ =
        std::make_shared<lumvane::testing::FailingKeychain>();
    std::shared_ptr<lumvane::testing::FailingKeychain> files_ =
        std::make_shared<lumvane::testing::FailingKeychain>();
    std::shared_ptr<lumvane::testing::FakeNotificationService> notifications_ =
        std::make_shared<lumvane::testing::FakeNotificationService>();
    std::shared_ptr<core::ThreadMainExecutor> main_ = std::make_shared<core::ThreadMainExecutor>();
    // Expected texts below are derived from this instant: an expiry one day later reads
    // 2026-03-02T09:30:00Z, and identifiers that carry the time end in 1772357400. Moving the
    // start means changing those texts too.
    lumvane::testing::FakeClock clock_{core::WallTime(1'772'357'400s)};  // 2026-03-01T09:30:00Z
    std::vector<core::MacNotice> delivered_;
    std::string log_;
};

// Follows one sign-in across two runs: the first creates the access, shares and takes a lease, and
// the second has to admit the same cookie from what was stored.
TEST_F(LumvaneAppTest, AChangeReachesTheStoredDocumentAndTheNextRunReadsIt) {
    std::string cookie;
    {
        auto app = start();
        recordNotices(*app);
        ASSERT_TRUE(app->secureStore().isFirstLaunch());
        ::testing::internal::CaptureStdout();
        // The last argument of 1 gives an expiry 24 hours after the fixture's clock, which the
        // document check below spells out.
        auto made = app->registry().createAccess("Ana", AccessType::control, std::nullopt, 1);
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(made.ok());
        app->registry().setSharing(true);
        cookie = signIn(app->registry(), *made);
        ASSERT_TRUE(app->registry().takeLease(cookie, "Safari (iPhone)", "192.168.1.20", true).ok());
        // Changes are written later than the call that makes them, so the test waits, for up to
        // five seconds, before it reads the keychain.
        ASSERT_TRUE(app->secureStore().flush(5s));
        const auto document = stored("data");
        ASSERT_TRUE(document);
        // Sorted keys at every level, whole-second ISO dates, the session in the activity.
        EXPECT_EQ(
            document->rfind(
                R"({"accesses":{"accesses":[{"accessType":"control","expiresAt":"2026-03-02T09:30:00Z",)", 0),
            0u)
            << *document;
        // The searched text stops at the opening quote of the access ID, because the test does not
        // fix that value.
        EXPECT_NE(document->find(R"("isSharing":true,"signIns":[{"accessID":")"), std::string::npos);
        EXPECT_NE(document->find(R"("activity":{"rejections":[],"sessions":[{"accessID":")"),
                  std::string::npos);
        // The cookie itself must not appear in the stored text, although the next run still
        // recognises it.
        EXPECT_EQ(document->find(cookie), std::string::npos);
        // Creating the access, turning sharing on and signing in deliver nothing; the one notice
        // comes from the lease.
        ASSERT_EQ(delivered_.size(), 1u);  // connected
        end(std::move(app));
    }
    auto next = start();
    EXPECT_FALSE(next->secureStore().isFirstLaunch());
    // Nothing is signed in again in this run, so admission can rest only on what the first run
    // left in the keychain.
    const GateResult admitted = next->registry().takeLease(cookie, "Safari (iPhone)", "192.168.1.20", true);
    ASSERT_TRUE(admitted.ok());
    EXPECT_EQ(admitted->access.name, "Ana");
}

// Unlike the test above there is no flush, so the write has to come from the shutdown itself.
TEST_F(LumvaneAppTest, ChangesScheduledJustBeforeTheEndAreWritten) {
    auto app = start();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(app->registry().createAccess("Ana", AccessType::control, std::nullopt, 1).ok());
    ::testing::internal::GetCapturedStdout();
    end(std::move(app));
    auto next = start();
    ASSERT_EQ(next->registry().view().accesses.size(), 1u);
    EXPECT_EQ(next->registry().view().accesses[0].name, "Ana");
}

// The store reads the document with the registry's strict reading from the start, so accesses
// that do not read are kept aside and never replaced by the next write.
TEST_F(LumvaneAppTest, StoredAccessesThatDoNotReadAreKeptAsideAndNeverOverwritten) {
    // Well-formed JSON whose access the registry does not accept, so the failure comes from
    // reading the access and not from parsing.
    const std::string bad =
        R"({"accesses":{"accesses":[{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","name":"a",)"
        R"("token":"t","accessType":"admin"}]},"activity":{"rejections":[],"sessions":[]}})";
    put("data", bad);
    auto app = start();
    EXPECT_TRUE(app->secureStore().loadProblem());
    EXPECT_NE(log_.find("could not read the stored data: "), std::string::npos);
    EXPECT_EQ(log_.find("admin"), std::string::npos);  // the reason names keys, never values
    // A document that does not read leaves the registry empty, not partly filled.
    EXPECT_TRUE(app->registry().view().accesses.empty());
    ::testing::internal::CaptureStdout();
    // Forces a new write to "data", the very moment at which the seeded document would be lost had
    // it not been copied aside.
    ASSERT_TRUE(app->registry().createAccess("Ana", AccessType::control, std::nullopt, 1).ok());
    ::testing::internal::GetCapturedStdout();
    end(std::move(app));
    // The account name is "unreadable-" and the clock's time in seconds, and the text has to match
    // the seeded one character for character.
    EXPECT_EQ(stored("unreadable-1772357400"), bad);
    const auto document = stored("data");
    ASSERT_TRUE(document);
    EXPECT_NE(document->find(R"("name":"Ana")"), std::string::npos);
}

// Checks the order of the notices as well as their number, since the identifiers are compared as a
// sequence.
TEST_F(LumvaneAppTest, RegistryNoticesReachThePoster) {
    auto app = start();
    recordNotices(*app);
    auto& registry = app->registry();
    registry.setSharing(true);
    // The token changes on each try, from unknown0 to unknown9, while the address stays the same.
    // Quieting by token would therefore let ten rejection notices through instead of one.
    for (int i = 0; i < 10; ++i) {
        registry.withLock([&](AccessRegistry::Locked& locked) {
            (void)locked.checkToken("unknown" + std::to_string(i), "curl", "10.0.0.1", clock_.now());
        });
    }
    registry.setSharing(false);
    std::vector<std::string> identifiers;
    for (const auto& notice : delivered_)
        identifiers.push_back(notice.identifier);
    // One unknown-token notice (the rest are quiet), the lockout, and sharing stopped.
    EXPECT_EQ(identifiers, (std::vector<std::string>{"rejected-unknownToken--10.0.0.1", "locked-out-10.0.0.1",
                                                     "sharing-stopped-1772357400"}));
}

// Leaves the real delivery in place, without recordNotices(), so the notice has to travel through
// main_ to the fake notification service.
TEST_F(LumvaneAppTest, NoticesGoThroughTheNotificationCenterOnTheMainThread) {
    auto app = start();
    const auto posting =
        app->notices().post(core::MacNotice::sharingStopped({"Ana"}, clock_.now()), clock_.now());
    ASSERT_TRUE(posting);
    // Blocking here is possible because main_ runs on a thread of its own. The limit turns a lost
    // notice into a failure instead of a hang.
    ASSERT_EQ(posting->wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(posting->get());
    ASSERT_EQ(notifications_->posted().size(), 1u);
    EXPECT_EQ(notifications_->posted()[0].appName, "Lumvane");
}

TEST_F(LumvaneAppTest, ASwitchedOffKindIsNotPosted) {
    auto app = start();
    // With nothing stored for the switch the notice is posted, as in the test above. A stored
    // false makes post() return no future at all, so there is nothing to wait for.
    app->defaults().set(std::string(core::MacNotice::switchKey(core::MacNotice::Kind::ownerAction)),
                        platform::DefaultsValue{false});
    EXPECT_FALSE(app->notices().post(core::MacNotice::sharingStopped({"Ana"}, clock_.now()), clock_.now()));
}

// Port 0 would make the listener pick a free port that no link names.
TEST_F(LumvaneAppTest, ThePageServerRefusesPortZeroBeforeLookingForACertificate) {
    auto app = start();
    AppLoopServices services(*app);
    const auto started = services.startServer();
    EXPECT_EQ(started.outcome, LoopServices::ServerStart::Outcome::failed);
    // The fixture has set up no certificate either, so this particular reason shows that the port
    // is checked first.
    EXPECT_EQ(started.failure, "invalidPort");
    EXPECT_FALSE(app->pageServer());
}

// The application's router: every route once, with exactly one handler of its kind, the access
// and quiet flag of the route table, the upgrade and uploads where they belong, and the paste's
// larger body limit.
TEST_F(LumvaneAppTest, EveryRouteHasOneHandlerAndTheAccessOfTheRouteTable) {
    using enum server::RouteAccess;
    using server::RouteKind;
    // The kind defaults to plain, so only the upgrade and the two uploads below have to name
    // theirs.
    struct Case {
        const char* route;
        server::RouteAccess access;
        RouteKind kind = RouteKind::plain;
    };
    // Has to list the complete table: the row count is compared with it, so a route added to the
    // application needs a line here too.
    const Case cases[] = {
        {"GET /", anyone},
        {"GET /icon.png", anyone},
        {"GET /icon-dark.png", anyone},
        {"GET /favicon.svg", anyone},
        {"GET /texts/es.json", anyone},
        {"GET /manifest.webmanifest", anyone},
        {"GET /certificate", anyone},
        {"GET /certificate/download", anyone},
        {"POST /auth", anyone},
        {"POST /api/agent", agentOnLoopback},
        {"POST /api/agent/link", agentOnLoopback},
        {"GET /api/status", signedIn},
        {"GET /api/frame", signedIn},
        {"GET /api/presence", signedIn},
        {"GET /api/details", signedIn},
        {"POST /api/video/offer", signedIn},
        {"POST /api/video/close", signedIn},
        {"POST /api/leave", signedIn},
        {"POST /api/reconnect", reconnect},
        {"POST /api/input", control},
        {"GET /api/input", control, RouteKind::upgrade},
        {"GET /api/text", control},
        {"GET /api/screenshot", control},
        {"POST /api/paste", control},
        {"GET /api/environment", control},
        {"POST /api/environment", control},
        {"POST /api/open", control},
        {"POST /api/app", control},
        {"GET /api/app/defaults", control},
        {"POST /api/app/defaults", control},
        {"GET /api/apps", control},
        {"POST /api/apps/open", control},
        {"GET /api/apps/icon", control},
        {"GET /api/simulators", control},
        {"POST /api/simulator", control},
        {"POST /api/push", control},
        {"GET /api/log", control},
        {"GET /api/recording", control},
        {"POST /api/recording", control},
        {"GET /api/wait", control},
        {"GET /api/tree", control},
        {"POST /api/media", control, RouteKind::upload},
        {"POST /api/app/install", control, RouteKind::upload},
        {"POST /api/grid", control},
        {"POST /api/app/install-path", local},
        {"GET /api/app/container", local},
    };
    // Keyed by path alone, so "/api/input" is quiet for both GET and POST. Paths match whole:
    // "/api/apps" is quiet while "/api/apps/open" and "/api/apps/icon" are not.
    const std::set<std::string> quietPaths = {
        "/api/status", "/api/input",      "/api/frame", "/api/details",     "/api/environment",
        "/api/log",    "/api/agent",      "/api/wait",  "/api/video/offer", "/api/video/close",
        "/api/tree",   "/api/simulators", "/api/apps"};
    // A paste holds up to 10,000 characters of several code points each, here family emoji sent
    // as JSON escapes.
    const std::string family = R"(\ud83d\udc68\u200d\ud83d\udc69\u200d\ud83d\udc67\u200d\ud83d\udc66)";
    // The raw string keeps each escape as six characters, so one family is 11 escapes or 66 bytes.
    // With the 11 bytes of the empty JSON object around it, the body comes to 11 + 10,000 * 66 =
    // 660,011 bytes.
    const std::size_t pasteBody = std::string(R"({"text":""})").size() + 10'000 * family.size();

    auto app = start();
    const auto routes = app->routes();
    const server::Router& router = *routes->router;
    // Together with the check that each case is declared once, equal counts leave no room for a
    // route the table does not name.
    ASSERT_EQ(router.rows().size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.route);
        const http::RequestLine line = http::RequestLine::parse(c.route);
        // Counts in the rows themselves, because find() returns a single row and would hide a
        // duplicate.
        const auto declared = std::count_if(router.rows().begin(), router.rows().end(), [&](const auto& row) {
            return row.method == line.method && row.path == line.path;
        });
        EXPECT_EQ(declared, 1);
        const server::RouteSpec* row = router.find(line.method, line.path);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->access, c.access);
        EXPECT_EQ(row->kind(), c.kind);
        EXPECT_EQ(router.isQuiet(line.path), quietPaths.contains(line.path));
        // Open routes take an OpenHandler and the other plain ones a PageHandler. For an upgrade
        // or upload, such as "GET /api/input", both checks below expect false, so its handler must
        // be of another type.
        const bool isOpen = c.access == anyone || c.access == agentOnLoopback;
        EXPECT_EQ(std::holds_alternative<server::OpenHandler>(row->handler), isOpen);
        EXPECT_EQ(std::holds_alternative<server::PageHandler>(row->handler),
                  !isOpen && c.kind == RouteKind::plain);
        if (line.path == "/api/paste") {
            // A missing limit counts as 0 and fails here, so the paste has to declare its own. The
            // other routes must declare none.
            EXPECT_GE(row->bodyLimit.value_or(0), pasteBody);
        } else {
            EXPECT_EQ(row->bodyLimit, std::nullopt);
        }
    }
    end(std::move(app));
}

// The router finds a route by the exact method and the decoded path without the query.
TEST_F(LumvaneAppTest, RoutesAreFoundByExactMethodAndDecodedPath) {
    // An empty access means that no route may be found for the line.
    struct Case {
        const char* line;
        std::optional<server::RouteAccess> access;
    };
    // The misses are near ones: HEAD is not answered by the GET route, a lower-case method does
    // not match, a trailing slash makes another path, and "/api/agent" exists for POST only.
    const Case cases[] = {
        {"GET /", server::RouteAccess::anyone},
        {"POST /auth", server::RouteAccess::anyone},
        {"POST /api/agent/link", server::RouteAccess::agentOnLoopback},
        {"GET /api/presence", server::RouteAccess::signedIn},
        {"POST /api/reconnect", server::RouteAccess::reconnect},
        {"GET /api/input", server::RouteAccess::control},
        {"POST /api/input", server::RouteAccess::control},
        {"POST /api/app/install", server::RouteAccess::control},
        {"GET /api/app/container", server::RouteAccess::local},
        {"GET /api/status?after=3", server::RouteAccess::signedIn},  // the query is not part of the key
        {"GET /api/st%61tus", server::RouteAccess::signedIn},        // the path is decoded first
        {"HEAD /", std::nullopt},
        {"OPTIONS /api/status", std::nullopt},
        {"GET /index.html", std::nullopt},
        {"PUT /api/app", std::nullopt},
        {"get /", std::nullopt},
        {"GET /api/status/", std::nullopt},
        {"GET /api/agent", std::nullopt},
    };
    auto app = start();
    const auto routes = app->routes();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const http::RequestLine line = http::RequestLine::parse(c.line);
        const auto rule = routes->router->rule(line.method, line.path);
        EXPECT_EQ(rule ? std::optional(rule->access) : std::nullopt, c.access);
    }
    // Quiet paths ignore the method; the quiet check reads the decoded path.
    EXPECT_TRUE(routes->router->isQuiet("/api/status"));
    // The agent path is declared for POST only, yet the check takes no method and answers for the
    // path.
    EXPECT_TRUE(routes->router->isQuiet("/api/agent"));
    EXPECT_TRUE(routes->router->isQuiet("/api/apps"));
    EXPECT_FALSE(routes->router->isQuiet("/api/agent/link"));
    // %61 is the letter a, but isQuiet() does no decoding of its own, so a caller has to pass the
    // path already decoded.
    EXPECT_FALSE(routes->router->isQuiet("/api/st%61tus"));
    EXPECT_FALSE(routes->router->isQuiet("/"));
    end(std::move(app));
}

// Stores a grid as a page would and reads it back through the status, keeping the page's own grid
// apart from the owner's.
TEST_F(LumvaneAppTest, APagesGridReachesTheStatusOfThePagesOfItsFeed) {
    auto app = start();
    ::testing::internal::CaptureStdout();
    auto ana = app->registry().createAccess("Ana", AccessType::control, std::nullopt, 1);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ana.ok());
    // Filled in by hand in place of the gate's work. The request carries it, and the same holder
    // is used below to look up the feed, so storing and reading concern the same page.
    auto admission = std::make_shared<pageapi::GateAdmission>();
    admission->admitted.access = *ana;
    admission->holder = {ana->id, "browser"};
    const std::string body = R"({"on":true,"step":12,"color":"#0a0B0c"})";
    const server::PageRequest request{.body = core::Bytes(body.begin(), body.end()), .admission = admission};

    EXPECT_TRUE(pageroutes::storeGrid(request, app->feeds()));
    // The owner's grid is on, but the stage is not in view.
    app->defaults().set("showsGrid", platform::DefaultsValue{true});
    const auto feed = app->feeds().holderSimulator(admission->holder).feed;
    const auto status =
        pageroutes::PageStatus::make(request, *feed, core::Language::english, app->pageContext());
    // The colour comes back with its mixed case, "#0a0B0c", so it is kept as sent and not
    // normalised.
    EXPECT_EQ(status.pageGrid, (core::PageGrid{true, 12, "#0a0B0c"}));
    EXPECT_EQ(status.grid, std::nullopt);
    EXPECT_FALSE(status.isLocked);
}

// Tells on which thread the frame reply was written.
class ThreadOfReply final : public picture::ViewerConnection {
  public:
    const void* identity() const override { return this; }
    bool isClosed() const override { return false; }
    void writeFrame(std::int64_t, int, std::string) override {
        // Linux limits a thread name to 16 bytes with its terminating null, so this buffer fits
        // any name.
        char name[16] = {};
        ::pthread_getname_np(::pthread_self(), name, sizeof(name));
        thread.set_value(name);
    }
    // Gives a wrong answer a readable text, so the comparison fails at once instead of the wait
    // running out.
    void writeNoFrame(std::int64_t) override { thread.set_value("(no frame)"); }
    bool writeEventLine(std::string, std::function<void(bool)>) override { return false; }
    void close() override {}

    // A promise can be set once, and a second reply would throw, so each object serves a single
    // request.
    std::promise<std::string> thread;
};

TEST_F(LumvaneAppTest, FrameRepliesAreMadeOnTheDeliveriesThreads) {
    auto app = start();
    // The frame is published before the request is made, so there is a picture to answer with.
    auto& viewers = app->feeds().feed("SIM")->viewers();
    viewers.publishFrame(std::make_shared<const picture::Frame>(lumvane::testing::greyPicture(),
                                                                std::make_shared<picture::HardwareJPEG>(), 0),
                         true);
    // Shared because the reply is written later on another thread, while the test only waits for
    // the future.
    auto request = std::make_shared<ThreadOfReply>();
    auto thread = request->thread.get_future();
    ASSERT_TRUE(
        viewers.answerFrameRequest(request, "page", access::VideoHolder{core::Uuid::random(), "ana"}, 0));
    ASSERT_EQ(thread.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(thread.get(), "deliveries");
}

// The threads of this process now.
std::size_t threadCount() {
    // Linux keeps one directory per live thread under /proc/self/task, the calling thread
    // included.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// A tool run of minutes whose tool ignores SIGTERM, on every lane of blocking work: ending the
// application kills them, saves the document and leaves no thread of its own behind.
TEST_F(LumvaneAppTest, EndingTheApplicationKillsToolRunsThatIgnoreTerminationAndSavesTheDocument) {
    std::size_t before = 0;
    {
        // A complete run comes before the count, so threads that stay in the process after a first
        // run belong to the baseline and are not taken for leaks. The fixture's main_ lives
        // through both counts.
        auto warm = start();
        end(std::move(warm));
        before = threadCount();
    }
    auto app = start();
    ::testing::internal::CaptureStdout();
    // Left unflushed on purpose of the last check: the shutdown has to write it while it is also
    // killing tools.
    ASSERT_TRUE(app->registry().createAccess("Ana", AccessType::control, std::nullopt, 1).ok());
    ::testing::internal::GetCapturedStdout();
    lumvane::testing::TempFolder marks;
    std::vector<std::future<bool>> runs;
    for (const auto lane : {core::BlockingPool::Lane::Quick, core::BlockingPool::Lane::Tool,
                            core::BlockingPool::Lane::Action}) {
        // The file name is the lane's number, so each wait below is for that lane's own tool.
        const std::string mark = marks.file(std::to_string(static_cast<int>(lane)));
        // Held by a shared pointer because a std::promise cannot be copied, which would make the
        // lambda move-only.
        auto ran = std::make_shared<std::promise<bool>>();
        runs.push_back(ran->get_future());
        app->blockingPool().post(
            [mark, ran] {
                // The shell ignores SIGTERM before it touches the mark, and programs it starts
                // inherit an ignored signal, so the sleep survives SIGTERM as well.
                const auto result = simulators::runTool(
                    "/bin/sh", {"-c", "trap '' TERM; touch " + mark + "; sleep 300 & wait"}, std::nullopt,
                    false, {}, 300);
                ran->set_value(result.has_value());
            },
            lane);
        // Ending the application before the trap is set could let SIGTERM finish the tool. Each
        // mark must also appear while the earlier tools still sleep, so the lanes cannot share one
        // thread.
        while (!std::filesystem::exists(mark))
            std::this_thread::sleep_for(10ms);
    }
    end(std::move(app));
    // A promise destroyed without a value would make get() throw, so each posted job has to reach
    // its last line even while the application ends. False means that runTool() returned no
    // result.
    for (auto& run : runs)
        EXPECT_FALSE(run.get()) << "killed, not ended by itself";
    EXPECT_EQ(threadCount(), before);
    const auto document = stored("data");
    ASSERT_TRUE(document);
    EXPECT_NE(document->find(R"("name":"Ana")"), std::string::npos) << *document;
}

}  // namespace
}  // namespace lumvane::shell
