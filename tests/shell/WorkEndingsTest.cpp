#include <gtest/gtest.h>
#include <sys/stat.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>

#include "apps/Recording.h"
#include "exec/Background.h"
#include "input/InputFakes.h"
#include "input/PasteboardLocks.h"
#include "input/ScreenText.h"
#include "input/ScreenWait.h"
#include "input/TreePasteReads.h"
#include "input/TreeReader.h"
#include "pageapi/PageGate.h"
#include "pageapi/Visitor.h"
#include "pageapi/routes/InputRoute.h"
#include "pageapi/routes/PageRoutes.h"
#include "pageapi/routes/PasteRoute.h"
#include "pageapi/routes/WaitRoute.h"
#include "picture/Frame.h"
#include "picture/WebRTCContext.h"
#include "shell/LumvaneApp.h"
#include "shell/QuitTask.h"
#include "simulators/SimulatorCatalog.h"
#include "simulators/ToolRunner.h"
#include "support/LoopbackApp.h"
#include "support/LoopbackServer.h"
#include "support/RouteRows.h"
#include "support/SelfSignedIdentity.h"
#include "support/TempFolder.h"
#include "support/WebRTCReceiver.h"
#include "web/screen/TextRoute.h"

namespace lumvane::shell {
namespace {

using namespace std::chrono_literals;

// The threads of this process now.
std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Their names, to tell whose threads were left.
std::string threadNames() {
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        names += name + ",";
    }
    return names;
}

bool eventually(const std::function<bool()>& condition) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// A tree reader whose reads take `delay`, counting the reads begun and ended.
class SlowReader final : public input::TreeReader {
  public:
    input::TreeAnswer readTree(const std::string&) override {
        ++begun;
        std::this_thread::sleep_for(delay);
        ++ended;
        return input::TreeAnswer::appWithoutElements();
    }
    std::set<std::string> pasteTitles(const std::string&) override { return {}; }
    std::optional<std::string> appIdentifier(std::int32_t, const std::string&) override {
        return std::nullopt;
    }
    std::chrono::milliseconds delay{400};
    std::atomic<int> begun{0};
    std::atomic<int> ended{0};
};

// Work of each kind is started through the application's own objects, then its holder is dropped
// or the application ends while it runs: what it used (the feed, its input actor and video peers,
// the tree reads) must be freed, and no thread of it may be left.
class WorkEndingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        baseline = threadCount();
        // Uploads and recordings keep their files here, so that a test sees what they leave.
        ::setenv("TMPDIR", temporary.path().c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("LUMVANE_PLATFORM_ROOT");
        ::unsetenv("TMPDIR");
    }

    // The applications of the suite share their keychains, so that the authority of the Mac
    // certificate, slow to make, is made once and later applications find it.
    void makeApp() {
        static const platform::Keychains keychains = lumvane::testing::loopbackServices(folder).keychains;
        auto services = lumvane::testing::loopbackServices(folder);
        services.keychains = keychains;
        app = std::make_unique<LumvaneApp>(std::move(services));
        app->certificates().load(certificates::CertificateNames{.dnsNames = {"localhost"}},
                                 std::chrono::system_clock::now());
        ASSERT_TRUE(app->startPageServer(lumvane::testing::makeSelfSignedIdentity()));
        app->driver().install(driver);
        app->registry().setSharing(true);
        // The accesses of the applications before are kept in the keychains too.
        static int made = 0;
        token =
            app->registry()
                .createAccess("Ana " + std::to_string(++made), access::AccessType::control, std::nullopt, 1)
                ->token;
    }

    // An admitted request of Ana's browser for `line`, as the gate decides it after a sign-in.
    server::PageRequest admitted(const std::string& line, const std::string& body = "") {
        const std::string host = "localhost:" + std::to_string(app->pageServer()->port());
        const std::string hostLines = "Host: " + host + "\r\nOrigin: https://" + host + "\r\n";
        const auto signInHead = http::RequestHead::parse("POST /auth HTTP/1.1\r\n" + hostLines + "\r\n");
        const std::string credentials = "{\"token\":\"" + token + "\"}";
        const http::Reply reply =
            app->gate()->signIn(core::Bytes(credentials.begin(), credentials.end()),
                                pageapi::Visitor::make(signInHead, "127.0.0.1"), connection);
        const std::string text(reply.head.begin(), reply.head.end());
        const std::size_t at = text.find("Set-Cookie: ");
        EXPECT_NE(at, std::string::npos) << text;
        cookie = "Cookie: " + text.substr(at + 12, text.find(';', at) - at - 12) + "\r\n";
        const auto head = http::RequestHead::parse(line + " HTTP/1.1\r\n" + hostLines + cookie + "\r\n");
        const server::GateDecision decision = app->gate()->decide(head, connection);
        EXPECT_EQ(decision.kind, server::GateDecision::Kind::admitted);
        return server::PageRequest{head, core::Bytes(body.begin(), body.end()), decision.admission, false};
    }

    static const access::VideoHolder& holderOf(const server::PageRequest& request) {
        return static_cast<const pageapi::GateAdmission&>(*request.admission).holder;
    }

    // Gives the holder's feed a screen to touch and read.
    feeds::FeedPointer feedWithScreen(const access::VideoHolder& holder) {
        auto feed = app->feeds().holderSimulator(holder).feed;
        feed->viewers().withState([](picture::Viewers::State& state) {
            state.latest = std::make_shared<const picture::Frame>(nullptr, nullptr, 0);
            state.nativeSize = std::pair{1170, 2532};
            state.simulator = simulators::Simulator{};
            state.simulator->pointScale = 3;
        });
        return feed;
    }

    // Lets go of the test's `feed`, ends the application and checks that the feed went with it and
    // no thread of it is left.
    void endAndCheck(feeds::FeedPointer& held) {
        const std::weak_ptr<feeds::SimulatorFeed> feed = held;
        held.reset();
        app.reset();
        EXPECT_TRUE(feed.expired());
        EXPECT_TRUE(eventually([&] { return threadCount() <= baseline; }))
            << threadCount() << " threads against " << baseline;
    }

    // Points the platform at a simulator tool that is a script:
    // it notes its arguments in "runs", runs as long as a paste's tool or a video recorder would
    // (a minute; the recorder says it has started, and when interrupted writes "movie" into the
    // movie file, its last argument, and ends well) and fails anything else.
    void useSimulatorTool() {
        const std::string bin = tools.path() + "/Applications/Xcode.app/Contents/Developer/usr/bin";
        std::filesystem::create_directories(bin);
        std::ofstream(bin + "/simctl")
            << "#!/bin/sh\necho \"$*\" >> " << tools.file("runs")
            << "\ncase \"$1 $3\" in\nspawn*) exec sleep 60 ;;\n*recordVideo)\n  for movie; do :; done\n"
               "  trap 'kill $! 2>/dev/null; echo movie > \"$movie\"; exit 0' INT\n"
               "  echo Recording started >&2\n  sleep 60 &\n  wait\n  exit 1 ;;\nesac\nexit 1\n";
        ::chmod((bin + "/simctl").c_str(), 0755);
        std::ofstream(tools.file("runs"), std::ios::trunc).close();
        ::setenv("LUMVANE_PLATFORM_ROOT", tools.path().c_str(), 1);
    }
    // Lists one booted simulator "A", before any access is admitted: a control access is fixed to
    // the simulator listed first when it is first used.
    void listSimulator() {
        app->lister().install([]() -> asio::awaitable<simulators::SimulatorCatalog::Listed> {
            co_return simulators::SimulatorCatalog::Simulators{
                simulators::Simulator{.identifier = "A", .name = "iPhone A", .isBooted = true}};
        });
        app->refreshFeeds();
        ASSERT_TRUE(eventually([&] { return !app->feeds().cachedSimulators().orEmpty().empty(); }));
    }
    // The entries of the temporary folder whose names begin with `prefix`.
    std::vector<std::filesystem::path> temporaryEntries(const std::string& prefix) const {
        std::vector<std::filesystem::path> entries;
        for (const auto& entry : std::filesystem::directory_iterator(temporary.path())) {
            if (entry.path().filename().string().starts_with(prefix))
                entries.push_back(entry.path());
        }
        return entries;
    }
    // The simulator tool has been run with `arguments`.
    bool ran(const std::string& arguments) const {
        std::ifstream file(tools.file("runs"));
        return std::string(std::istreambuf_iterator<char>(file), {}).find(arguments) != std::string::npos;
    }

    lumvane::testing::TempFolder folder;
    lumvane::testing::TempFolder tools;
    lumvane::testing::TempFolder temporary;
    std::shared_ptr<input::testing::FakeDriver> driver = std::make_shared<input::testing::FakeDriver>();
    const server::ClientConnection connection{"127.0.0.1",
                                              "127.0.0.1:50000",
                                              core::Clock::system(),
                                              std::nullopt,
                                              server::ServedResources::none(),
                                              lumvane::testing::routesFor({{"POST", "/api/input"},
                                                                           {"GET", "/api/status"},
                                                                           {"GET", "/api/tree"},
                                                                           {"GET", "/api/wait"},
                                                                           {"GET", "/api/text"},
                                                                           {"POST", "/api/paste"},
                                                                           {"POST", "/api/recording"}})};
    std::size_t baseline = 0;
    std::unique_ptr<LumvaneApp> app;
    std::string token;
    std::string cookie;  // the "Cookie" line of the last admitted request
    std::shared_ptr<SlowReader> reader;
    // What a case keeps going while the application ends: a browser's upload, a page's video.
    std::unique_ptr<lumvane::testing::TlsClient> uploader;
    std::unique_ptr<lumvane::testing::Receiver> receiver;
};

// A tap or a text through "POST /api/input": once answered, the feed and its input actor no
// longer hold each other, so both go with the application.
TEST_F(WorkEndingsTest, InputLetsItsFeedGo) {
    for (const std::string body :
         {R"({"type":"tap","across":0.5,"down":0.5})", R"({"type":"typeText","text":"abc"})"}) {
        SCOPED_TRACE(body);
        makeApp();
        const auto request = admitted("POST /api/input", body);
        auto feed = feedWithScreen(holderOf(request));
        auto result = pageroutes::routeInput(request, feed, connection, app->registry());
        ASSERT_TRUE(std::holds_alternative<asio::awaitable<server::Answer>>(result));
        asio::io_context io;
        auto answer = asio::co_spawn(io, std::move(std::get<asio::awaitable<server::Answer>>(result)),
                                     asio::use_future);
        io.run();
        const auto reply = std::get<http::Reply>(answer.get());
        EXPECT_EQ(std::string(reply.body.begin(), reply.body.end()), R"({"outcome":"done"})");
        endAndCheck(feed);
    }
}

// Quitting while work of each kind runs, at once or after a server restart: the application ends
// within its bound (5 s; checked as a generous bound on the wait, not timed), its feed goes with it,
// no thread of the work is left and no upload leaves its folder.
// Each case starts its work and returns once the work is under way. The tree reads take 0.4 s each.
TEST_F(WorkEndingsTest, QuittingWhileWorkRunsEndsSoonAndLeavesNothing) {
    struct Case {
        const char* kind;
        std::string line;
        std::string body;
        std::function<void(const server::PageRequest&, feeds::FeedPointer&)> start;
        bool needsSimulator = false;  // a booted simulator and its simulator tool
        bool usesMedia = false;       // WebRTC peers
    };
    // An input command through "POST /api/input", under way once the driver has its first event.
    auto input = [this](const server::PageRequest& request, feeds::FeedPointer& feed) {
        auto result = pageroutes::routeInput(request, feed, connection, app->registry());
        ASSERT_TRUE(std::holds_alternative<asio::awaitable<server::Answer>>(result));
        asio::co_spawn(app->cooperativePool().context(),
                       std::move(std::get<asio::awaitable<server::Answer>>(result)), asio::detached);
        ASSERT_TRUE(eventually([&] { return !driver->events.take().empty(); }));
    };
    const std::vector<Case> cases = {
        {"typing 300 characters", "POST /api/input",
         R"({"type":"typeText","text":")" + std::string(300, 'a') + "\"}", input},
        {"a tap", "POST /api/input", R"({"type":"tap","across":0.5,"down":0.5})", input},
        {"a press of 5 s", "POST /api/input", R"({"type":"press","across":0.5,"down":0.5,"duration":5})",
         input},
        {"a tool run of a minute", "GET /api/status", "",
         [this](const server::PageRequest&, feeds::FeedPointer&) {
             auto began = std::make_shared<std::atomic<bool>>(false);
             auto run = [began] {
                 *began = true;
                 return simulators::runTool("/bin/sleep", {"60"}, std::nullopt, false, {}, 120);
             };
             auto task = [](core::BlockingPool& pool, decltype(run) work) -> asio::awaitable<void> {
                 co_await core::inBackground(pool, std::move(work), core::BlockingPool::Lane::Tool);
             };
             asio::co_spawn(app->cooperativePool().context(), task(app->blockingPool(), std::move(run)),
                            asio::detached);
             ASSERT_TRUE(eventually([&] { return began->load(); }));
         }},
        {"a tree read", "GET /api/tree", "",
         [this](const server::PageRequest&, feeds::FeedPointer& feed) {
             auto result = app->pageServices()->tree(feed, connection);
             ASSERT_TRUE(std::holds_alternative<asio::awaitable<server::Answer>>(result));
             asio::co_spawn(app->cooperativePool().context(),
                            std::move(std::get<asio::awaitable<server::Answer>>(result)), asio::detached);
             ASSERT_TRUE(eventually([&] { return reader->begun.load() > 0; }));
         }},
        {"a screen wait for a text", "GET /api/wait?text=Hello&timeout=5", "",
         [this](const server::PageRequest& request, feeds::FeedPointer& feed) {
             auto started = pageroutes::routeWait(
                 request, feed, connection,
                 input::ScreenWait::Services{app->pageServices()->lookAtTree, pageroutes::sleepOnTimer});
             ASSERT_TRUE(std::holds_alternative<asio::awaitable<server::Answer>>(started));
             asio::co_spawn(app->cooperativePool().context(),
                            std::move(std::get<asio::awaitable<server::Answer>>(started)), asio::detached);
             ASSERT_TRUE(eventually([&] { return reader->begun.load() > 0; }));
         }},
        {"a screen text read", "GET /api/text", "",
         [this](const server::PageRequest&, feeds::FeedPointer& feed) {
             auto captured = std::make_shared<std::atomic<bool>>(false);
             auto capture = [captured]() -> asio::awaitable<std::optional<imaging::Image>> {
                 *captured = true;
                 co_return imaging::Image::make(390, 844);
             };
             const auto simulator = feed->viewers().withState([](picture::Viewers::State& state) {
                 return state.simulator.value_or(simulators::Simulator{});
             });
             asio::co_spawn(app->cooperativePool().context(),
                            web::screen::readScreen(simulator, std::move(capture),
                                                    std::make_shared<input::TextRecognizer>(1),
                                                    app->blockingPool(), server::ReplyTerms(connection)),
                            asio::detached);
             ASSERT_TRUE(eventually([&] { return captured->load(); }));
         }},
        {"a paste", "POST /api/paste", R"({"text":"Grüße"})",
         [this](const server::PageRequest& request, feeds::FeedPointer&) {
             // The application's paste services, with a pasteboard tool for the script to run.
             auto services = std::make_shared<const pageroutes::PasteServices>(pageroutes::PasteServices{
                 app->feeds().shared_from_this(), &app->registry(), &app->blockingPool(), &app->xcode(),
                 std::string("/clippen"),
                 std::make_shared<input::TreePasteReads>(app->treeReads(),
                                                         std::make_shared<input::InstalledTreeReader>()),
                 input::PasteboardLocks::make()});
             auto result = pageroutes::routePaste(services, request, connection);
             ASSERT_TRUE(std::holds_alternative<asio::awaitable<server::Answer>>(result));
             asio::co_spawn(app->cooperativePool().context(),
                            std::move(std::get<asio::awaitable<server::Answer>>(result)), asio::detached);
             ASSERT_TRUE(eventually([&] { return ran("spawn A /clippen"); }));
         },
         true},
        {"a screen recording", "POST /api/recording", "",
         [this](const server::PageRequest& request, feeds::FeedPointer&) {
             asio::co_spawn(
                 app->cooperativePool().context(),
                 app->recordings().startFor(holderOf(request), "Ana", server::ReplyTerms(connection)),
                 asio::detached);
             ASSERT_TRUE(eventually(
                 [&] { return app->recordings().activeRecordingHolders().contains(holderOf(request)); }));
         },
         true},
        {"an install whose upload is under way", "GET /api/status", "",
         [this](const server::PageRequest&, feeds::FeedPointer&) {
             const std::string host = "localhost:" + std::to_string(app->pageServer()->port());
             uploader = std::make_unique<lumvane::testing::TlsClient>(app->pageServer()->port());
             ASSERT_TRUE(uploader->handshaken());
             ASSERT_TRUE(uploader->write("POST /api/app/install HTTP/1.1\r\nHost: " + host +
                                         "\r\nOrigin: https://" + host + "\r\n" + cookie +
                                         "X-File-Name: Build.ipa\r\nContent-Length: 1048576\r\n\r\n" +
                                         std::string(65'536, 'P')));
             // Under way once part of its bytes are in its file.
             ASSERT_TRUE(eventually([&] {
                 const auto folders = temporaryEntries("lumvane-upload-");
                 if (folders.size() != 1)
                     return false;
                 std::error_code error;
                 return std::filesystem::file_size(folders[0] / "Build.ipa", error) > 0 && !error;
             }));
         },
         true},
        {"a video peer", "GET /api/status", "",
         [this](const server::PageRequest& request, feeds::FeedPointer& feed) {
             receiver = std::make_unique<lumvane::testing::Receiver>(false);
             std::promise<picture::ConnectOutcome> outcome;
             feed->video().connect(
                 "page-1", receiver->offer(), holderOf(request),
                 [&outcome](picture::ConnectOutcome result) { outcome.set_value(std::move(result)); });
             const auto answer = outcome.get_future().get();
             ASSERT_TRUE(answer) << answer.error().text;
             receiver->takeAnswer(answer.value());
             ASSERT_EQ(feed->video().peerCount(), 1U);
         },
         false, true},
    };
    for (const auto& test : cases) {
        for (const bool restarts : {false, true}) {
            SCOPED_TRACE(std::string(test.kind) + (restarts ? ", the server restarted first" : ""));
            if (test.usesMedia) {
                // The media framework's pool keeps a few idle threads for a while after its work:
                // they are there before the count starts.
                ASSERT_TRUE(picture::WebRTCContext::elementsAvailable());
                lumvane::testing::Receiver(false).offer();
            }
            baseline = threadCount();
            if (test.needsSimulator)
                useSimulatorTool();
            makeApp();
            if (test.needsSimulator)
                listSimulator();
            reader = std::make_shared<SlowReader>();
            app->treeReader()->install(reader);
            const auto request = admitted(test.line, test.body);
            if (test.needsSimulator) {
                ASSERT_TRUE(app->feeds().holderSimulator(holderOf(request)).booted);
            }
            auto feed = feedWithScreen(holderOf(request));
            test.start(request, feed);
            if (restarts) {
                ASSERT_TRUE(app->startPageServer(lumvane::testing::makeSelfSignedIdentity()));
            }
            const std::weak_ptr<feeds::SimulatorFeed> weak = feed;
            feed.reset();
            std::promise<void> ended;
            // The application's quit interrupts the recordings first, then ends the application.
            std::thread quit([&] {
                QuitTask::appSteps(*app).interruptRecordings();
                app.reset();
                ended.set_value();
            });
            const bool inTime = ended.get_future().wait_for(30s) == std::future_status::ready;
            quit.join();
            EXPECT_TRUE(inTime) << "the application did not end within 30 s";
            EXPECT_TRUE(weak.expired());
            uploader.reset();
            receiver.reset();
            EXPECT_TRUE(temporaryEntries("lumvane-upload-").empty()) << "an upload left its folder";
            EXPECT_TRUE(eventually([&] { return threadCount() <= baseline; }))
                << threadCount() << " threads against " << baseline << ": " << threadNames();
            EXPECT_EQ(reader->begun.load(), reader->ended.load());
        }
    }
}

// Destroying the application without the quit's steps before it ends a running recording as the
// quit does: the recorder is interrupted, its movie saved under its download name, and nothing of
// it is left running.
TEST_F(WorkEndingsTest, DestroyingTheApplicationSavesARunningRecording) {
    useSimulatorTool();
    makeApp();
    listSimulator();
    const auto request = admitted("POST /api/recording");
    const auto& holder = holderOf(request);
    ASSERT_TRUE(app->feeds().holderSimulator(holder).booted);
    // Under way once the recorder has said that it records.
    auto started = asio::co_spawn(app->cooperativePool().context(),
                                  app->recordings().startFor(holder, "Ana", server::ReplyTerms(connection)),
                                  asio::use_future);
    ASSERT_EQ(started.wait_for(30s), std::future_status::ready);
    const auto reply = std::get<http::Reply>(started.get());
    ASSERT_EQ(std::string(reply.head.begin(), reply.head.begin() + 12), "HTTP/1.1 200");
    app.reset();
    const auto folders = temporaryEntries("lumvane-recording");
    ASSERT_EQ(folders.size(), 1U);
    std::vector<std::filesystem::path> movies;
    for (const auto& entry : std::filesystem::directory_iterator(folders[0])) {
        if (entry.path().extension() == ".mov")
            movies.push_back(entry.path());
    }
    ASSERT_EQ(movies.size(), 1U);
    EXPECT_NE(movies[0].filename(), "recording.mov") << "the movie was not saved";
    std::ifstream movie(movies[0]);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(movie), {}), "movie\n");
    EXPECT_TRUE(eventually([&] { return threadCount() <= baseline; }))
        << threadCount() << " threads against " << baseline << ": " << threadNames();
}

// A screen wait whose tree read still runs when the application ends: the read ends on the
// application's tree read queues before the executor it resumes on goes.
TEST_F(WorkEndingsTest, AScreenWaitReadingTheTreeEndsWithTheApplication) {
    makeApp();
    reader = std::make_shared<SlowReader>();
    app->treeReader()->install(reader);
    const auto request = admitted("GET /api/wait?text=Hello&timeout=5");
    auto feed = feedWithScreen(holderOf(request));
    auto started = pageroutes::routeWait(
        request, feed, connection,
        input::ScreenWait::Services{input::treeLookerOver(app->treeReads(), app->treeReader()),
                                    pageroutes::sleepOnTimer});
    ASSERT_TRUE(std::holds_alternative<asio::awaitable<server::Answer>>(started));
    asio::co_spawn(app->cooperativePool().context(),
                   std::move(std::get<asio::awaitable<server::Answer>>(started)), asio::detached);
    ASSERT_TRUE(eventually([&] { return reader->begun.load() > 0; }));
    endAndCheck(feed);
    EXPECT_EQ(reader->begun.load(), reader->ended.load());
}

// A holder's video peer ends when the holder is dropped; the feed then goes with the application.
// The media framework keeps threads of its own after its first use, so a first round is not
// counted.
TEST_F(WorkEndingsTest, ADroppedHolderLosesItsVideoPeer) {
    ASSERT_TRUE(picture::WebRTCContext::elementsAvailable());
    for (const bool counted : {false, true}) {
        SCOPED_TRACE(counted ? "counted" : "first");
        baseline = threadCount();
        makeApp();
        const access::VideoHolder ana{core::Uuid::random(), "browser-ana"};
        auto feed = app->feeds().feed("SIM");
        auto receiver = std::make_unique<lumvane::testing::Receiver>(false);
        std::promise<picture::ConnectOutcome> outcome;
        feed->video().connect("page-1", receiver->offer(), ana, [&outcome](picture::ConnectOutcome result) {
            outcome.set_value(std::move(result));
        });
        const auto answer = outcome.get_future().get();
        ASSERT_TRUE(answer) << answer.error().text;
        receiver->takeAnswer(answer.value());
        EXPECT_EQ(feed->video().holders(), std::set{ana});

        app->feeds().dropHolders([&](const access::VideoHolder& holder) { return holder == ana; });
        EXPECT_TRUE(eventually([&] { return feed->video().peerCount() == 0; }));
        EXPECT_FALSE(app->feeds().connectedHolders().contains(ana));
        receiver.reset();
        if (counted) {
            endAndCheck(feed);
        } else {
            feed.reset();
            app.reset();
        }
    }
}

}  // namespace
}  // namespace lumvane::shell
