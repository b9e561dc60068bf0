/*
 * Runs pastes over HTTPS against a running page server and checks every place they leave a trace:
 * the reply, the tool's arguments and input, the touches on the fake device and the log. A paste
 * first runs the simulator tool to fill the pasteboard, then holds the focused field, looks for
 * the Paste item and taps it. The fakes let a test break any one of these steps. showScreen() has
 * to come before a paste that should succeed, since touches need a known screen.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "input/InputFakes.h"
#include "pageapi/TestIdentity.h"
#include "pageapi/routes/PageRoutesFixture.h"
#include "pageapi/routes/PasteRoute.h"
#include "picture/Frame.h"
#include "server/PageServer.h"
#include "simulators/Xcode.h"
#include "support/HttpsRequest.h"
#include "support/RouteRows.h"
#include "support/TempFolder.h"

namespace lumvane::pageroutes::testing {
namespace {

// What the tree shows the paste: the focused field and the Paste item, each when given.
class ScriptedPasteTree final : public input::PasteTreeReads {
  public:
    // The hook runs without the mutex held, so it may change the screen or the tree while the
    // paste waits for its titles.
    std::set<std::string> pasteTitles(const std::string&) override {
        if (onTitles)
            onTitles();
        return {"Paste"};
    }
    // The item is reported only to a caller that passes titles to look for; with an empty set the
    // view has the field alone.
    std::optional<input::PasteTreeView> read(const std::string&,
                                             const std::set<std::string>& titles) override {
        std::scoped_lock lock(mutex);
        return input::PasteTreeView{field, titles.empty() ? std::nullopt : item};
    }

    // The test changes the points while the server, on threads of its own, may be reading them.
    std::mutex mutex;
    std::optional<simulators::ScreenPoint> field = simulators::ScreenPoint{0.5, 0.25};  // Guarded by mutex.
    std::optional<simulators::ScreenPoint> item = simulators::ScreenPoint{0.5, 0.2};    // Guarded by mutex.
    std::function<void()> onTitles;  // called between the hold and the tap
};

// "POST /api/paste" behind the real page server, over a booted simulator "A" whose input goes to
// a fake device, a fake tree and a simulator tool that is a script: it notes its arguments and
// standard input and exits with `toolStatus`.
class PasteRouteServerTest : public PageRoutesTest {
  public:
    // The order matters: the feeds are replaced before the paste services copy the pointer to
    // them, and the route is in place before the server starts with the routes.
    void SetUp() override {
        PageRoutesTest::SetUp();
        ::setenv("LUMVANE_PLATFORM_ROOT", tools.path().c_str(), 1);
        std::filesystem::create_directories(tools.path() + "/Dev/usr/bin");
        // The script appends one line per run, its arguments and then its standard input in angle
        // brackets, as in "spawn A /clippen <abc>". It reads its exit status from a file on each
        // run, so a test can change the outcome without rewriting the script.
        std::ofstream(tools.path() + "/Dev/usr/bin/simctl")
            << "#!/bin/sh\necho \"$* <$(cat)>\" >> " << tools.file("runs") << "\nexit $(cat "
            << tools.file("status") << ")\n";
        ::chmod((tools.path() + "/Dev/usr/bin/simctl").c_str(), 0755);
        setToolStatus(0);

        auto feedServices = baseServices();
        // Every feed's input is built on the same fake driver, which is how a test sees the
        // touches and can make opening fail.
        feedServices.makeMembers = [this](const feeds::FeedMemberContext& context) {
            return feeds::FeedMembers{.video = videoPeers,
                                      .input = input::SimulatorInput::make(context.deviceID, driver)};
        };
        feeds = std::make_shared<feeds::SimulatorFeeds>(std::move(feedServices));
        list({feeds::testing::simulator("A", true)});
        cache({feeds::testing::simulator("A", true)});

        auto paste = std::make_shared<const PasteServices>(
            PasteServices{feeds, registry.get(), &blocking, &xcode, std::string("/clippen"), tree, nullptr});
        // The handler holds the services by shared pointer, so they live as long as the route
        // does.
        auto route = lumvane::testing::pageRoute(
            "POST", "/api/paste",
            [paste](const server::PageRequest& request, const server::ClientConnection& connection) {
                return routePaste(paste, request, connection);
            });
        // 1,048,576 bytes are 1 MiB. The limit is set before the route is moved into the table.
        route.bodyLimit = 1'048'576;
        lumvane::testing::putRoute(routes, std::move(route));
        auto started = pageapi::testing::startLoopbackServer(gate, pool, blocking, routes);
        ASSERT_TRUE(started.ok());
        server_ = std::move(started.value());
        // The requests arrive over loopback, so the sign-in is made for that address.
        cookie = signIn(ana, "127.0.0.1");
    }

    void TearDown() override {
        // There is no server if SetUp() stopped at its assertion, and googletest calls TearDown()
        // even then.
        if (server_) {
            server_->stop();
            // The server's threads have to end before the base class takes down what they use.
            EXPECT_TRUE(server_->join(5s));
        }
        ::unsetenv("LUMVANE_PLATFORM_ROOT");
        PageRoutesTest::TearDown();
    }

    // The temporary stream is closed at the end of the statement, so the next run of the script
    // reads the new status.
    void setToolStatus(int status) { std::ofstream(tools.file("status")) << status; }
    // Before the first run the file does not exist, and reading it gives an empty string; tests
    // take that to mean that the tool never ran.
    std::string runs() const {
        std::ifstream file(tools.file("runs"));
        return std::string(std::istreambuf_iterator<char>(file), {});
    }

    // The booted simulator's feed with a screen to touch.
    std::shared_ptr<feeds::SimulatorFeed> showScreen() {
        const auto feed = feeds->feed("A");
        // An ASSERT cannot stand here, because it returns without a value and this function has
        // one to return.
        EXPECT_NE(feed, nullptr);
        // Frame, native size and a simulator with a point scale together make the screen ready for
        // touches.
        feed->viewers().withState([](picture::Viewers::State& state) {
            state.latest = std::make_shared<const picture::Frame>(nullptr, nullptr, 0);
            state.nativeSize = std::pair{1170, 2532};
            state.simulator = feeds::testing::simulator("A", true);
            state.simulator->pointScale = 3;
        });
        return feed;
    }

    // The user agent decides who is pasting: the default is a browser's, while "lumvane/1.0" makes
    // the request an agent's. The cookie is the same for both.
    lumvane::testing::HttpsReply paste(const std::string& text, const std::string& userAgent = "Firefox") {
        return lumvane::testing::sendHttps(
            server_->port(), "POST", "/api/paste",
            "Host: localhost\r\nUser-Agent: " + userAgent + "\r\nCookie: lumvane_signin=" + cookie + "\r\n",
            nlohmann::json{{"text", text}}.dump());
    }

    lumvane::testing::TempFolder tools;
    // "/Dev" is looked up below LUMVANE_PLATFORM_ROOT, which SetUp() points at the temporary
    // folder where the script lies.
    simulators::XcodeLookup xcode{simulators::Xcode{"/Dev", std::nullopt}};
    std::shared_ptr<input::testing::FakeDriver> driver = std::make_shared<input::testing::FakeDriver>();
    std::shared_ptr<ScriptedPasteTree> tree = std::make_shared<ScriptedPasteTree>();
    std::shared_ptr<server::PageServer> server_;
    std::string cookie;
};

TEST_F(PasteRouteServerTest, TheTextIsPutOnThePasteboardAndPastedThroughTheEditMenu) {
    // The log has to be captured before the paste, or its line would be missed.
    feeds::testing::CapturedLog log;
    showScreen();
    const auto reply = paste("Grüße");
    EXPECT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.json(), (nlohmann::json{{"outcome", "done"}}));
    EXPECT_EQ(runs(), "spawn A /clippen <Grüße>\n");
    // The focused field is held, then the Paste item tapped.
    EXPECT_EQ(driver->events.take(),
              (std::vector<std::string>{"start none 0.500 0.250", "end none 0.500 0.250", "flush",
                                        "start none 0.500 0.200", "end none 0.500 0.200", "flush"}));
    // The log counts characters, not bytes: "Grüße" has 5 characters but 7 bytes in UTF-8. The
    // duration varies, so it is matched by its form.
    const std::regex line(R"(pasted into iPhone A, 5 characters, \d+\.\d\d s)");
    const auto lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& each) { return std::regex_match(each, line); }),
              1);
}

// Each way the paste can fail ends in its one refusal; only a success logs its line.
TEST_F(PasteRouteServerTest, EachFailureEndsInItsRefusal) {
    feeds::testing::CapturedLog log;
    // A row breaks one thing in `prepare`. An empty `error` means that the text is not compared,
    // and no `reason` means that the reply must not have one.
    struct Case {
        std::string label;
        std::function<void(PasteRouteServerTest&)> prepare;
        int status;
        std::string error;
        std::optional<std::string> reason;
        bool runsTool;
    };
    // The hold comes before any touch opens the device, which stays open afterwards.
    const Case cases[] = {
        {"tool fails", [](PasteRouteServerTest& test) { test.setToolStatus(1); }, 500,
         "The text could not be put on the pasteboard of iPhone A.", std::nullopt, true},
        {"no focused field",
         [](PasteRouteServerTest& test) {
             std::scoped_lock lock(test.tree->mutex);
             test.tree->field.reset();
         },
         409, "Tap the field to paste into first.", "noFocusedField", true},
        {"hold fails",
         [](PasteRouteServerTest& test) { test.driver->openFailure = simulators::HIDFailure::noInput; }, 503,
         "", "noInput", true},
        {"no Paste item",
         [](PasteRouteServerTest& test) {
             std::scoped_lock lock(test.tree->mutex);
             test.tree->item.reset();
         },
         409, "The simulator's edit menu showed no Paste.", "noPasteItem", true},
        {"tap refused",
         [](PasteRouteServerTest& test) {
             // The screen is no longer known when the tap comes.
             test.tree->onTitles = [feed = test.feeds->feed("A")] {
                 feed->viewers().withState([](picture::Viewers::State& state) { state.latest = nullptr; });
             };
         },
         503, "The screen is not ready for touches yet. Try again in a moment.", "unavailable", true},
    };
    // Everything a row may have broken is repaired before `prepare` runs: the frame, the tool's
    // status, both points, the hook and the driver.
    for (const auto& c : cases) {
        showScreen();
        setToolStatus(0);
        {
            // The lock ends with this block. `prepare` locks the same mutex, which is not
            // recursive, so holding on to it would hang the test.
            std::scoped_lock lock(tree->mutex);
            tree->field = simulators::ScreenPoint{0.5, 0.25};
            tree->item = simulators::ScreenPoint{0.5, 0.2};
        }
        tree->onTitles = nullptr;
        driver->openFailure.reset();
        // Emptied for each row, so that runs() tells about this paste alone.
        std::ofstream(tools.file("runs"), std::ios::trunc).close();
        c.prepare(*this);
        const auto reply = paste("abc");
        EXPECT_EQ(reply.status, c.status) << c.label << ": " << reply.body;
        if (!c.error.empty()) {
            EXPECT_EQ(reply.json()["error"], c.error) << c.label;
        }
        EXPECT_EQ(reply.json().contains("reason") ? std::optional(reply.json()["reason"].get<std::string>())
                                                  : std::nullopt,
                  c.reason)
            << c.label;
        EXPECT_EQ(!runs().empty(), c.runsTool) << c.label;
    }
    for (const auto& line : log.lines())
        EXPECT_FALSE(line.starts_with("pasted into ")) << line;
}

// An agent waits while a person touches the simulator: refused before the tool runs.
TEST_F(PasteRouteServerTest, AnAgentIsRefusedWhileAPersonTouches) {
    const auto feed = showScreen();
    // The touch is dated with the registry's own time, so it counts as happening now.
    feed->personTouch().setLast(access::PersonTouch::Last{"Vera", registry->currentDate()});
    const auto agent = paste("abc", "lumvane/1.0");
    EXPECT_EQ(agent.status, 409) << agent.body;
    EXPECT_EQ(agent.json()["reason"], "busy");
    // The refusal comes before the pasteboard is touched, so the tool has left no line.
    EXPECT_EQ(runs(), "");
    // A page is not held back.
    EXPECT_EQ(paste("abc").status, 200);
}

}  // namespace
}  // namespace lumvane::pageroutes::testing
