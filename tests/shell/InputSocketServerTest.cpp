/*
 * Drives the app's input commands two ways: over a real TLS WebSocket at /api/input, and by
 * calling the route function of "POST /api/input" directly. SetUp starts the page server with one
 * access, and signIn turns its token into a cookie. A socket test then upgrades a TlsClient and
 * exchanges frames; a post test calls admitPoster once and postInput for each command. Both ways
 * end at the same FakeDriver, whose beforeTouch hook lets a test hold a gesture midway or look at
 * the state at that moment. Touches that should succeed need showScreen first.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <condition_variable>
#include <nlohmann/json.hpp>
#include <regex>

#include "input/InputFakes.h"
#include "pageapi/PageGate.h"
#include "pageapi/Visitor.h"
#include "pageapi/routes/InputRoute.h"
#include "picture/Frame.h"
#include "shell/LumvaneApp.h"
#include "simulators/feeds/FeedsFixture.h"
#include "support/HttpsRequest.h"
#include "support/LoopbackApp.h"
#include "support/LoopbackServer.h"
#include "support/RouteRows.h"
#include "support/SelfSignedIdentity.h"
#include "support/TempFolder.h"
#include "support/WebSocketClient.h"

namespace lumvane::shell {
namespace {

using namespace std::chrono_literals;
using lumvane::testing::clientFrame;
using lumvane::testing::nextFrame;
using lumvane::testing::ServerFrame;
using lumvane::testing::TlsClient;

class InputSocketServerTest : public ::testing::Test {
  protected:
    // The order matters: the certificate names are loaded before the server starts, and the port
    // is read only once it runs. If the start fails, ASSERT_TRUE leaves before pageServer() is
    // used.
    void SetUp() override {
        app = std::make_unique<LumvaneApp>(lumvane::testing::loopbackServices(folder));
        // The names the server answers to come from the certificate service.
        app->certificates().load(certificates::CertificateNames{.dnsNames = {"localhost"}},
                                 std::chrono::system_clock::now());
        ASSERT_TRUE(app->startPageServer(lumvane::testing::makeSelfSignedIdentity()));
        port = app->pageServer()->port();
        // The fixture keeps its own shared pointer to the driver, so that a test can set
        // beforeTouch and read the events afterwards.
        app->driver().install(driver);
        app->registry().setSharing(true);
        // The token is what signIn posts; the id is how tests find the lease of this access and
        // pause it.
        const auto ana = app->registry().createAccess("Ana", access::AccessType::control, std::nullopt, 1);
        token = ana->token;
        accessID = ana->id;
    }
    // Ends the app while the folder and the driver it was given still exist.
    void TearDown() override { app.reset(); }

    // Host and Origin are built from the same name and port, so they agree. The port is 0 until
    // SetUp has run. Each line ends in CRLF, and the caller adds the cookie line and the blank
    // line that closes the head.
    std::string hostLines() const {
        const std::string host = "localhost:" + std::to_string(port);
        return "Host: " + host + "\r\nOrigin: https://" + host + "\r\n";
    }

    // Signs the browser in through the gate, as "POST /auth" does, and gives its cookie line; a
    // browser that already has a cookie sends it along.
    std::string signIn(const std::string& cookie = "") {
        const auto head = http::RequestHead::parse("POST /auth HTTP/1.1\r\n" + hostLines() + cookie + "\r\n");
        const server::ClientConnection connection("127.0.0.1", "127.0.0.1:50000", core::Clock::system());
        const std::string body = nlohmann::json{{"token", token}}.dump();
        // The gate is called directly, so signing in needs no connection of its own, and the body
        // carries the token as JSON.
        const http::Reply reply = app->gate()->signIn(core::Bytes(body.begin(), body.end()),
                                                      pageapi::Visitor::make(head, "127.0.0.1"), connection);
        const std::string text(reply.head.begin(), reply.head.end());
        const std::size_t at = text.find("Set-Cookie: ");
        EXPECT_NE(at, std::string::npos) << text;
        // 12 is the length of "Set-Cookie: ". The cut runs from there to the first semicolon,
        // which drops the cookie's attributes: "Set-Cookie: a=b; Path=/" becomes the request line
        // "Cookie: a=b" with its CRLF, ready to be put after hostLines.
        return "Cookie: " + text.substr(at + 12, text.find(';', at) - at - 12) + "\r\n";
    }

    // Upgrades a new connection; the head of the reply.
    std::string upgrade(TlsClient& client, const std::string& cookie, const std::string& version = "13",
                        const std::string& target = "/api/input",
                        const std::string& key = "dGhlIHNhbXBsZSBub25jZQ==") {
        // The defaults make a valid upgrade, so a test changes just the part it is about. 13 is
        // the WebSocket protocol version, and the key's 24 Base64 characters, two of them padding,
        // stand for the 16 bytes that the protocol asks for.
        return lumvane::testing::upgradeToInputSocket(client, hostLines() + cookie, version, target, key);
    }

    // Gives the feed of every holder (no simulator is booted here) a screen to touch.
    void showScreen() {
        const auto feed = app->feeds().holderSimulator(access::VideoHolder{}).feed;
        // The frame, the size and the simulator are set in one withState call, so they change
        // together. The frame is built from null pointers: the gestures here need a frame to
        // exist, not a picture in it.
        feed->viewers().withState([](picture::Viewers::State& state) {
            state.latest = std::make_shared<const picture::Frame>(nullptr, nullptr, 0);
            state.nativeSize = std::pair{1170, 2532};
            state.simulator = simulators::Simulator{};
            // At this scale the screen measures 1170 / 3 = 390 by 2532 / 3 = 844 points.
            state.simulator->pointScale = 3;
        });
    }

    // Admits a signed-in "POST /api/input" for postInput.
    void admitPoster() {
        // Kept in the fixture because postInput builds each request from this head. The sign-in
        // and the decision are made once and serve every later post of the test.
        postHead = http::RequestHead::parse("POST /api/input HTTP/1.1\r\n" + hostLines() + signIn() + "\r\n");
        postDecision = app->gate()->decide(*postHead, postConnection);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(postDecision.kind, server::GateDecision::Kind::admitted);
    }
    const pageapi::GateAdmission& postAdmission() const {
        // Valid only after admitPoster: the pointer is dereferenced and cast without a check.
        return static_cast<const pageapi::GateAdmission&>(*postDecision.admission);
    }

    // "POST /api/input" through its route function, as the page routes call it once admitted: the
    // status and the body.
    std::string postInput(const std::string& body, bool isAgent = false) {
        const server::PageRequest request{*postHead, core::Bytes(body.begin(), body.end()),
                                          postDecision.admission, isAgent};
        // The route gives either a finished reply or a coroutine that still has to run; both are
        // brought to one http::Reply below.
        auto result =
            pageroutes::routeInput(request, app->feeds().holderSimulator(postAdmission().holder).feed,
                                   postConnection, app->registry());
        http::Reply reply;
        if (auto* whole = std::get_if<http::Reply>(&result)) {
            reply = std::move(*whole);
        } else {
            asio::io_context io;
            // The coroutine runs on a context of its own, and run() returns once no work is left.
            // The post has therefore finished when postInput returns, and get() throws again here
            // whatever the coroutine threw.
            auto answer = asio::co_spawn(io, std::move(std::get<asio::awaitable<server::Answer>>(result)),
                                         asio::use_future);
            io.run();
            reply = std::get<http::Reply>(answer.get());
        }
        const std::string text(reply.head.begin(), reply.head.end());
        // "HTTP/1.1 " is 9 characters long, so the three after it are the status: a reply might
        // read 200 {"outcome":"done"}.
        return text.substr(9, 3) + " " + std::string(reply.body.begin(), reply.body.end());
    }

    lumvane::testing::TempFolder folder;
    std::shared_ptr<input::testing::FakeDriver> driver = std::make_shared<input::testing::FakeDriver>();
    std::unique_ptr<LumvaneApp> app;
    std::uint16_t port = 0;
    std::string token;
    access::Uuid accessID;
    std::optional<http::RequestHead> postHead;
    // Knows the one route that admitPoster asks the gate about.
    server::ClientConnection postConnection{"127.0.0.1",
                                            "127.0.0.1:50000",
                                            core::Clock::system(),
                                            std::nullopt,
                                            server::ServedResources::none(),
                                            lumvane::testing::routesFor({{"POST", "/api/input"}})};
    server::GateDecision postDecision;
};

TEST_F(InputSocketServerTest, RepliesToCommandsAndKeepsTheSocketAfterABadMessage) {
    const std::string cookie = signIn();
    TlsClient client(port);
    ASSERT_TRUE(upgrade(client, cookie).starts_with("HTTP/1.1 101 Switching Protocols\r\n"));

    // Before the first frame every command is refused as not ready; the socket stays.
    client.write(clientFrame(1, R"({"type":"home","id":3,"finger":1})"));
    auto reply = nlohmann::json::parse(nextFrame(client).payload);
    // The id and the finger come back as they were sent, which is how a page matches a reply to
    // its command.
    EXPECT_EQ(reply["id"], 3);
    EXPECT_EQ(reply["finger"], 1);
    EXPECT_EQ(reply["outcome"], "notReady");

    showScreen();
    // Text that is not a command is answered without an id, and the socket goes on reading.
    client.write(clientFrame(1, "not a command"));
    reply = nlohmann::json::parse(nextFrame(client).payload);
    EXPECT_EQ(reply["outcome"], "refused");
    EXPECT_EQ(reply["error"], "That gesture could not be read.");

    // A tap that succeeds without an id gets no reply, so the next frame already belongs to id 7.
    client.write(clientFrame(1, R"({"type":"tap","across":0.5,"down":0.5})"));
    client.write(clientFrame(1, R"({"type":"tap","id":7,"across":0.5,"down":0.5})"));
    EXPECT_EQ(nextFrame(client).payload, R"({"id":7,"outcome":"done"})");
    // No drag was started, so there is no finger to move. Unlike a success, this outcome is
    // reported even though the command has no id.
    client.write(clientFrame(1, R"({"type":"dragMove","toAcross":0.5,"toDown":0.5})"));
    reply = nlohmann::json::parse(nextFrame(client).payload);
    EXPECT_EQ(reply["outcome"], "released");
    EXPECT_EQ(reply["error"], "The finger was lifted by another page.");

    // One byte more than 16 KiB (16,384) ends the socket instead of being answered.
    client.write(clientFrame(1, std::string(16'385, ' ')));
    const ServerFrame closing = nextFrame(client);
    EXPECT_EQ(closing.opcode, 8);
    // The close code is sent high byte first: 0x03F1 is 3 * 256 + 241 = 1009, the WebSocket code
    // for a message that is too big.
    EXPECT_EQ(closing.payload, std::string("\x03\xF1", 2));
}

TEST_F(InputSocketServerTest, AtMostFourGesturesAreInFlight) {
    std::mutex mutex;
    std::condition_variable changed;
    int allowed = 0;
    // Each touch event waits for a permit and uses it up. With none given out, every gesture stops
    // at its first event and keeps its place.
    driver->beforeTouch = [&] {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return allowed > 0; });
        --allowed;
    };
    showScreen();
    const std::string cookie = signIn();
    TlsClient client(port);
    ASSERT_TRUE(upgrade(client, cookie).starts_with("HTTP/1.1 101"));
    // Five taps for four places. The ping goes last, so that its pong shows whether the socket has
    // read past the fifth tap.
    for (int id = 1; id <= 5; ++id)
        client.write(
            clientFrame(1, R"({"type":"tap","across":0.5,"down":0.5,"id":)" + std::to_string(id) + "}"));
    client.write(clientFrame(9, "still there?"));
    // The fifth gesture waits for a place, and the ping behind it is not read.
    EXPECT_EQ(nextFrame(client, 300ms).opcode, -1);

    {
        std::scoped_lock lock(mutex);
        // Far more than the five taps can need, as one gesture may ask for more than one permit.
        allowed = 1'000;
    }
    changed.notify_all();
    // A freed place is given back before its reply is written, so the pong may come first.
    std::vector<std::string> seen;
    // Five replies and one pong, in whatever order they arrive.
    for (int i = 0; i < 6; ++i)
        seen.push_back(nextFrame(client).payload);
    // Sorting makes the order of arrival irrelevant. The pong's text comes first because "s" sorts
    // before "{", and the replies then follow by id.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen,
              (std::vector<std::string>{"still there?", R"({"id":1,"outcome":"done"})",
                                        R"({"id":2,"outcome":"done"})", R"({"id":3,"outcome":"done"})",
                                        R"({"id":4,"outcome":"done"})", R"({"id":5,"outcome":"done"})"}));
}

// "POST /api/input" through its route function, as the page routes call it once admitted.
TEST_F(InputSocketServerTest, PostedCommandsAreAnsweredWithTheirOutcomeOrRefusal) {
    admitPoster();
    const auto post = [&](const std::string& body, bool isAgent = false) { return postInput(body, isAgent); };
    struct Case {
        const char* body;
        bool hasScreen;
        // The status, a space and the body, as postInput gives them.
        std::string reply;
    };
    // The rows without a screen come first, because nothing here takes a shown screen away again.
    // A 200 does not mean that a touch was made: noPosition and unknownKey are outcomes of
    // commands that could be read. A scroll without deltaAcross reports it as 0.0.
    const Case cases[] = {
        {"not json", false, R"(400 {"error":"That gesture could not be read."})"},
        {R"({"across":0.5})", false, R"(400 {"error":"That gesture could not be read."})"},
        {R"({"type":"tap","id":1.5})", false, R"(400 {"error":"That gesture could not be read."})"},
        {R"({"type":"scroll","ref":"e1"})", false,
         R"(400 {"error":"An element can only be tapped or pressed."})"},
        {R"({"type":"tap","ref":"e1"})", false,
         R"(409 {"error":"No simulator is running to show.","reason":"noSimulator"})"},
        {R"({"type":"home"})", false,
         R"(503 {"error":"The screen is not ready for touches yet. Try again in a moment.","reason":"notReady"})"},
        {R"({"type":"tap","across":0.5,"down":0.5})", true, R"(200 {"outcome":"done"})"},
        {R"({"type":"scroll","across":0.5,"down":0.5,"deltaDown":0.3})", true,
         R"(200 {"outcome":"done","deltaAcross":0.0,"deltaDown":0.3})"},
        {R"({"type":"scroll","down":0.5})", true, R"(200 {"outcome":"noPosition"})"},
        {R"({"type":"key","code":"F13"})", true, R"(200 {"outcome":"unknownKey"})"},
    };
    for (const auto& each : cases) {
        // Shown again before each row that needs it, not just before the first.
        if (each.hasScreen)
            showScreen();
        const std::string reply = post(each.body);
        // Each expected text ends with the closing brace, so the whole JSON object is compared and
        // only what may follow it is left open.
        EXPECT_TRUE(reply.starts_with(each.reply)) << each.body << " gave " << reply;
    }
    // A person touched the screen just now: an agent must wait.
    const std::string agent = post(R"({"type":"tap","across":0.5,"down":0.5})", true);
    // Only the status and the reason are checked here, not the wording of the error.
    EXPECT_TRUE(agent.starts_with("409 ") && agent.find(R"("reason":"busy")") != std::string::npos) << agent;
}

// What a command leaves behind by its kind: whether its touch point is relayed before it runs or
// only once it succeeded, whether the watchers count as active, whether a person (not an agent)
// is noted as touching, and its "gesture" log line.
TEST_F(InputSocketServerTest, EachKindOfCommandKeepsItsOwnBookkeeping) {
    feeds::testing::CapturedLog log;
    admitPoster();
    showScreen();
    const auto feed = app->feeds().holderSimulator(postAdmission().holder).feed;
    feed->viewers().noteVisit(postAdmission().holder, 1h);
    // Returns a copy, so the lease taken before a command keeps its old values while the command
    // changes the registry. at() throws if the access has no lease.
    const auto lease = [&] { return app->registry().view().leases.at(accessID); };
    const auto isInputGoing = [&] {
        return feed->source().withState(
            [](const picture::VideoSource::State& state) { return state.isInputGoing; });
    };
    using Point = std::optional<access::TouchPoint>;
    std::mutex mutex;
    std::vector<std::pair<Point, bool>> whileTouching;  // the relayed point and the input flag
    // Called before each touch event. The state is read before the mutex is taken, so the mutex
    // guards nothing but the list.
    driver->beforeTouch = [&] {
        const auto seen = std::pair{lease().lastTouchPoint, isInputGoing()};
        std::scoped_lock lock(mutex);
        whileTouching.push_back(seen);
    };

    struct Case {
        std::string body;
        bool isAgent;
        // The two levels of optional differ: an empty outer one means that no touch event is sent,
        // and an empty inner one that events are sent while no point is relayed, as for home.
        std::optional<Point> whileTouching;  // at the command's first touch event; none: it sends none
        Point after;
        bool marksActive;
        bool notesPerson;
        std::string logged;  // the line's start; empty: none
    };
    // Named because a bare nullopt in the whileTouching column would empty the outer optional and
    // so mean "no events" instead of "no point".
    const Point none;
    const std::optional<Point> noEvents;
    const auto at = [](double across, double down) { return Point(access::TouchPoint{across, down}); };
    // The rows build on each other, so their order counts. The key and the text leave the tap's
    // point at 0.3, 0.3. dragMove still shows dragStart's 0.1, 0.2 during its touch and 0.4, 0.5
    // only afterwards, while tap, dragStart and scroll show their own point from the first event.
    // Home clears the point before it touches.
    const Case cases[] = {
        {R"({"type":"tap","across":0.3,"down":0.3})", true, at(0.3, 0.3), at(0.3, 0.3), true, false,
         "gesture tap at 0.30, 0.30 done in "},
        {R"({"type":"key","code":"KeyA"})", false, noEvents, at(0.3, 0.3), false, false, ""},
        {R"({"type":"typeText","text":"a"})", false, noEvents, at(0.3, 0.3), false, false, ""},
        {R"({"type":"dragStart","across":0.1,"down":0.2})", false, at(0.1, 0.2), at(0.1, 0.2), true, true,
         "gesture dragStart at 0.10, 0.20 done in "},
        {R"({"type":"dragMove","toAcross":0.4,"toDown":0.5})", false, at(0.1, 0.2), at(0.4, 0.5), true, true,
         ""},
        {R"({"type":"dragEnd","toAcross":0.6,"toDown":0.7})", false, at(0.4, 0.5), at(0.6, 0.7), true, true,
         "gesture dragEnd done in "},
        {R"({"type":"scroll","across":0.5,"down":0.5,"deltaDown":0.3})", false, at(0.5, 0.5), at(0.5, 0.5),
         true, true, ""},
        {R"({"type":"home"})", false, none, none, true, true, "gesture home done in "},
        {R"({"type":"memoryWarning"})", false, noEvents, none, true, true, "gesture memoryWarning done in "},
    };
    const std::regex seconds(R"(.* done in \d+\.\d{3} s)");
    for (const auto& c : cases) {
        // Forgets the person of the row before, so that notesPerson is judged for this command
        // alone and an agent's command is not refused as busy.
        feed->personTouch().setLast(std::nullopt);
        const auto before = lease();
        {
            std::scoped_lock lock(mutex);
            whileTouching.clear();
        }
        // Lines logged up to here belong to earlier rows and are cut off below.
        const auto lines = log.lines().size();
        // The screen is shown anew each time: nothing booted keeps it known between commands, and
        // a listing that lands between the two takes it away again. A command refused as not ready
        // sends nothing and logs nothing, so it is simply sent again.
        std::string reply;
        for (int attempt = 0; attempt < 5; ++attempt) {
            showScreen();
            reply = postInput(c.body, c.isAgent);
            if (reply.find(R"("reason":"notReady")") == std::string::npos)
                break;
        }
        EXPECT_TRUE(reply.starts_with("200 ")) << c.body << " gave " << reply;
        {
            std::scoped_lock lock(mutex);
            if (c.whileTouching) {
                ASSERT_FALSE(whileTouching.empty()) << c.body;
                // Only the first event is compared: the point must be in its expected state, and
                // the input flag already set, before the touch begins.
                EXPECT_EQ(whileTouching.front(), std::pair(*c.whileTouching, true)) << c.body;
            } else {
                EXPECT_TRUE(whileTouching.empty()) << c.body;
            }
        }
        const auto after = lease();
        EXPECT_EQ(after.lastTouchPoint, c.after) << c.body;
        // Must be strictly later when the command counts as activity, and must not move forward
        // when it does not.
        EXPECT_EQ(after.lastActive > before.lastActive, c.marksActive) << c.body;
        EXPECT_EQ(feed->personTouch().last().has_value(), c.notesPerson) << c.body;
        if (c.notesPerson) {
            EXPECT_EQ(feed->personTouch().last()->first, "Ana");
        }
        // The flag is down again once the reply is there, also for commands that sent no touch.
        EXPECT_FALSE(isInputGoing()) << c.body;
        auto logged = log.lines();
        logged.erase(logged.begin(), logged.begin() + static_cast<std::ptrdiff_t>(lines));
        // Other parts of the app may log in the meantime; only gesture lines count.
        std::erase_if(logged, [](const std::string& line) { return !line.starts_with("gesture "); });
        if (c.logged.empty()) {
            EXPECT_EQ(logged, std::vector<std::string>{}) << c.body;
        } else {
            ASSERT_EQ(logged.size(), 1u) << c.body;
            EXPECT_TRUE(logged[0].starts_with(c.logged)) << logged[0];
            // regex_match covers the whole line, so nothing may follow the seconds: "gesture home
            // done in 0.012 s" fits, "0.01 s" does not.
            EXPECT_TRUE(std::regex_match(logged[0], seconds)) << logged[0];
        }
    }
}

TEST_F(InputSocketServerTest, ACommandWhoseSessionEndedWhileItWaitedIsDropped) {
    feeds::testing::CapturedLog log;
    std::mutex mutex;
    std::condition_variable changed;
    bool isTouching = false;
    bool mayGoOn = false;
    // One condition variable serves both directions: it tells the test that a touch has begun,
    // then holds that touch until the test allows it. mayGoOn stays true, so later events pass
    // straight through.
    driver->beforeTouch = [&] {
        std::unique_lock lock(mutex);
        isTouching = true;
        changed.notify_all();
        changed.wait(lock, [&] { return mayGoOn; });
    };
    showScreen();
    const std::string cookie = signIn();
    TlsClient client(port);
    ASSERT_TRUE(upgrade(client, cookie).starts_with("HTTP/1.1 101"));
    // One write, so that the socket reads and queues both before it waits for more.
    client.write(clientFrame(1, R"({"type":"tap","across":0.5,"down":0.5,"id":1})") +
                 clientFrame(1, R"({"type":"tap","across":0.5,"down":0.5,"id":2})"));
    {
        std::unique_lock lock(mutex);
        // Waits until the first tap is really inside the driver, for at most 10 seconds, so a tap
        // that never starts fails the test instead of hanging it.
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return isTouching; }));
    }
    // Gives the socket time to queue the second tap behind the one being held.
    std::this_thread::sleep_for(200ms);
    // Both commands are queued; pausing the access ends the session the second one waits under.
    ASSERT_TRUE(app->registry().setPaused(accessID, true));
    {
        std::scoped_lock lock(mutex);
        mayGoOn = true;
    }
    changed.notify_all();
    // The first tap had begun before the pause, so it is finished and reported as done. Only the
    // one still waiting is dropped.
    EXPECT_EQ(nextFrame(client).payload, R"({"id":1,"outcome":"done"})");
    const auto dropped = nlohmann::json::parse(nextFrame(client).payload);
    EXPECT_EQ(dropped["id"], 2);
    EXPECT_EQ(dropped["outcome"], "sessionEnded");
    EXPECT_EQ(dropped["error"], "The session ended in the meantime. Open the link again.");
    EXPECT_EQ(log.count("gesture tap at 0.50, 0.50 dropped: its session ended while it waited"), 1u);
}

TEST_F(InputSocketServerTest, ASecondSignInClosesTheFirstSignInsSocket) {
    const std::string first = signIn();
    TlsClient client(port);
    ASSERT_TRUE(upgrade(client, first).starts_with("HTTP/1.1 101"));
    // The first cookie goes along, so the gate sees the same browser signing in again. The new
    // cookie is not needed.
    signIn(first);
    const ServerFrame closing = nextFrame(client);
    EXPECT_EQ(closing.opcode, 8);
    // The close frame alone is not enough; the server must also end the connection.
    EXPECT_TRUE(client.closedByServer());
}

TEST_F(InputSocketServerTest, AnUpgradeWithoutTheWebSocketHeadersIsRefused) {
    const std::string cookie = signIn();
    TlsClient client(port);
    // Everything but the version is valid, so the 400 can only come from that. Each attempt has a
    // connection of its own.
    EXPECT_TRUE(upgrade(client, cookie, "8").starts_with("HTTP/1.1 400")) << client.buffered();
    // A key of 15 bytes is no key.
    TlsClient shortKey(port);
    // 20 Base64 characters without padding stand for 20 / 4 * 3 = 15 bytes, one fewer than a key
    // needs.
    EXPECT_TRUE(
        upgrade(shortKey, cookie, "13", "/api/input", "ZmlmdGVlbiBieXRlcyEh").starts_with("HTTP/1.1 400"))
        << shortKey.buffered();
}

// A message after the access was paused gets the pause's refusal, then an empty close frame.
TEST_F(InputSocketServerTest, AMessageAfterAPauseIsRefusedAndTheSocketCloses) {
    showScreen();
    const std::string cookie = signIn();
    TlsClient client(port);
    ASSERT_TRUE(upgrade(client, cookie).starts_with("HTTP/1.1 101"));
    // The pause comes before the tap is sent, so the tap is refused on arrival with "paused", not
    // dropped from the queue with "sessionEnded".
    ASSERT_TRUE(app->registry().setPaused(accessID, true));
    client.write(clientFrame(1, R"({"type":"tap","across":0.5,"down":0.5,"id":4})"));
    const auto reply = nlohmann::json::parse(nextFrame(client).payload);
    EXPECT_EQ(reply["id"], 4);
    EXPECT_EQ(reply["outcome"], "paused");
    EXPECT_FALSE(reply.value("error", "").empty());
    const ServerFrame closing = nextFrame(client);
    EXPECT_EQ(closing.opcode, 8);
    EXPECT_EQ(closing.payload, "");
    // The driver saw no event at all: the refusal came before any touch.
    EXPECT_EQ(driver->events.take(), std::vector<std::string>{});
}

// The language asked for on the upgrade is the one of every later error text.
TEST_F(InputSocketServerTest, TheLanguageOfTheUpgradeIsTheLanguageOfTheReplies) {
    const std::string cookie = signIn();
    TlsClient client(port);
    // The language is given only in the address of the upgrade; the message below says nothing
    // about it.
    ASSERT_TRUE(upgrade(client, cookie, "13", "/api/input?lang=es").starts_with("HTTP/1.1 101"));
    client.write(clientFrame(1, "not a command"));
    const auto reply = nlohmann::json::parse(nextFrame(client).payload);
    EXPECT_EQ(reply["outcome"], "refused");
    EXPECT_EQ(reply["error"], "No se pudo leer ese gesto.");
}

}  // namespace
}  // namespace lumvane::shell
