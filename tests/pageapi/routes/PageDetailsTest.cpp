/*
 * Checks how the details of a page are built from its request, the feed's viewer state and the
 * page context, and how they are written as JSON. Tests set the simulator, pixel size, turns and
 * visits through withViewers, then run PageDetails::make to its end and compare fields or exact
 * JSON. Viewer state lasts for a whole test, so a later check may rest on what an earlier step
 * left there. Whether the request comes from a leased or an unleased browser decides if a session
 * is expected.
 */
#include <chrono>

#include "core/StoredSettings.h"
#include "pageapi/routes/PageDetails.h"
#include "pageapi/routes/PageFixture.h"
#include "server/ClientConnection.h"

namespace lumvane::pageroutes::testing {
namespace {

using Size = std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>;

class PageDetailsTest : public PageFixture {
  protected:
    // The task runs to its end before this returns, so viewer state has to be set before the call.
    PageDetails detailsOf(const server::PageRequest& request, const PageContext& given) {
        return run(PageDetails::make(request, feed, given));
    }
    PageDetails detailsOf(const server::PageRequest& request) { return detailsOf(request, context()); }

    // Reads through simulator unchecked, so the viewer state must show one.
    static Size pointsOf(const PageDetails& details) {
        return {details.simulator->pointWidth, details.simulator->pointHeight};
    }

    // The app lookup answers this app for every simulator.
    PageContext withApp() {
        auto given = context();
        // The coroutine captures nothing, so it does not depend on the lambda object outliving a
        // suspension.
        given.findOpenApp = [](simulators::Simulator) -> asio::awaitable<std::optional<OpenApp>> {
            co_return OpenApp{"com.example.notes", "Notes", "2.1", "44", "/apps/Notes.app"};
        };
        return given;
    }

    // Whole milliseconds since the epoch, the unit in which a session gives since and expiresAt.
    static std::int64_t milliseconds(core::WallTime date) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    }
};

// At scale 3, 1179 x 2556 pixels make 393 x 852 points. Turns 1 and 3 give 852 x 393, while width
// and height keep the pixel order.
TEST_F(PageDetailsTest, PointSizesSwapOnOddTurnsWhileThePixelsStayAsRead) {
    for (int turns = 0; turns < 4; ++turns) {
        SCOPED_TRACE(turns);
        withViewers([&](Viewers::State& state) {
            state.simulator = shown(3.0);
            state.nativeSize = {1179, 2556};
            state.screenTurns = turns;
        });
        const auto details = detailsOf(unleased(vera));
        ASSERT_TRUE(details.simulator);
        EXPECT_EQ(details.simulator->width, 1179);
        EXPECT_EQ(details.simulator->height, 2556);
        EXPECT_EQ(pointsOf(details), (turns % 2 == 0 ? Size{393, 852} : Size{852, 393}));
    }
    // The loop left screenTurns at 3, so the sizes are still swapped. The expected 393 and 852
    // show rounding to the nearest point, where truncation would give 851.
    withViewers([](Viewers::State& state) { state.nativeSize = {1180, 2555}; });  // 393.33 and 851.67
    EXPECT_EQ(pointsOf(detailsOf(unleased(vera))), (Size{852, 393}));
}

// The fallback drops the fraction instead of rounding: 402.9 becomes 402. A missing pixel size or
// a scale of 0 leads to it, and with no screen points either, both sizes stay empty.
TEST_F(PageDetailsTest, WithoutAPointSizeTheSimulatorsOwnScreenPointsAreGiven) {
    struct Case {
        const char* name;
        std::optional<std::pair<int, int>> nativeSize;
        double pointScale;
        std::optional<simulators::Size> screenPoints;
        Size expected;
    };
    const Case cases[] = {
        {"before the first frame", std::nullopt, 3.0, simulators::Size{402.9, 874.2}, {402, 874}},
        {"no point scale", std::pair{1179, 2556}, 0.0, simulators::Size{402.9, 874.2}, {402, 874}},
        {"nothing known", std::nullopt, 3.0, std::nullopt, {std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        withViewers([&](Viewers::State& state) {
            state.simulator = shown(c.pointScale);
            state.simulator->screenPoints = c.screenPoints;
            state.nativeSize = c.nativeSize;
            // An odd turn, yet 402 x 874 is expected unswapped: turns do not apply to the fallback
            // size.
            state.screenTurns = 1;
        });
        const auto details = detailsOf(unleased(ana));
        ASSERT_TRUE(details.simulator);
        EXPECT_EQ(pointsOf(details), c.expected);
        // Pixel sizes depend on nativeSize alone, so they are still given when the scale is 0.
        EXPECT_EQ(details.simulator->width.has_value(), c.nativeSize.has_value());
    }
    // Uses the state of the last case, where no size is known: the size keys are left out, not
    // written as null.
    const auto json = detailsOf(unleased(vera)).json();
    EXPECT_EQ(json["simulator"].dump(), R"({"name":"iPhone 17","system":"iOS 27.0","family":"iPhone"})");
}

TEST_F(PageDetailsTest, TheAppAndTheOthersAreForControlPagesOnly) {
    const auto anaRequest = leased(ana);
    const auto beaRequest = leased(bea);
    leased(mine);  // holds a lease but has no page open and no visit
    // Visit ends are times since boot on the feed's clock, so the minute is counted from that
    // clock.
    const auto visitEnd = feed->clock().sinceBoot() + std::chrono::seconds(60);
    withViewers([&](Viewers::State& state) {
        state.simulator = shown();
        state.visits[holderOf(beaRequest)] = visitEnd;
        state.visits[holderOf(anaRequest)] = visitEnd;
    });

    const auto control = detailsOf(anaRequest, withApp());
    ASSERT_TRUE(control.app);
    EXPECT_EQ(control.app->name, "Notes");
    // Ana has a visit too, but a page does not list its own holder, which leaves Bea.
    EXPECT_EQ(control.others, (std::vector<PageDetails::Companion>{{"Bea", kBrowser}}));
    EXPECT_EQ(keysOf(control.json()), (std::vector<std::string>{"simulator", "app", "session", "others"}));
    EXPECT_EQ(control.json()["app"].dump(),
              R"({"identifier":"com.example.notes","name":"Notes","version":"2.1","build":"44",)"
              R"("bundlePath":"/apps/Notes.app"})");

    // Both visits still stand, yet a watching page gets an empty others array, and the app is left
    // out although the lookup would answer one.
    const auto viewOnly = detailsOf(unleased(vera), withApp());
    EXPECT_EQ(viewOnly.app, std::nullopt);
    EXPECT_EQ(viewOnly.json().dump(),
              R"({"simulator":{"name":"iPhone 17","system":"iOS 27.0","family":"iPhone"},"others":[]})");

    // With no simulator shown there is no app either, even though the lookup answers for any
    // simulator.
    withViewers([&](Viewers::State& state) { state.simulator.reset(); });
    const auto nothingShown = detailsOf(unleased(ana), withApp());
    EXPECT_EQ(nothingShown.simulator, std::nullopt);
    EXPECT_EQ(nothingShown.app, std::nullopt);
}

TEST_F(PageDetailsTest, TheSessionFollowsTheLeaseAndTheAccessesExpiry) {
    defaults.set("idleMinutes", platform::DefaultsValue{std::int64_t{30}});
    // Read before the lease is taken and before the clock moves, so the 5 seconds that follow
    // prove since stays at the lease's start.
    const auto leaseStart = milliseconds(now());
    const auto request = leased(ana);
    clock.advance(std::chrono::seconds(5));
    const auto session = detailsOf(request).session;
    ASSERT_TRUE(session);
    // Ana's access has no expiry, so expiresAt is empty here and missing from the JSON below.
    EXPECT_EQ(*session, (PageDetails::Session{leaseStart, std::nullopt, 30}));
    EXPECT_EQ(detailsOf(request).json()["session"].dump(),
              R"({"since":)" + std::to_string(leaseStart) + R"(,"idleMinutes":30})");
    EXPECT_EQ(detailsOf(unleased(vera)).session, std::nullopt);

    const auto expiring = detailsOf(leased(bea)).session;
    ASSERT_TRUE(expiring);
    // The expiry is the one set on Bea's access in SetUp, not two hours counted from this later
    // lease.
    EXPECT_EQ(expiring->expiresAt, milliseconds(*bea.expiresAt));
}

TEST_F(PageDetailsTest, TheReplyIsARouteTaskAnsweringTheDetails) {
    withViewers([&](Viewers::State& state) { state.simulator = shown(); });
    server::ClientConnection connection("127.0.0.1", "127.0.0.1:50000", clock);
    auto result = detailsReply(unleased(vera), feed, connection, context());
    // The route result must hold a task rather than a finished reply; the task is then moved out
    // and run here in place of the server.
    auto* task = std::get_if<asio::awaitable<server::Answer>>(&result);
    ASSERT_NE(task, nullptr);
    const auto answer = run(std::move(*task));
    const auto& reply = std::get<http::Reply>(answer);
    // The status line up to OK is 15 characters long; the rest of the head is not compared.
    EXPECT_EQ(std::string(reply.head.begin(), reply.head.begin() + 15), "HTTP/1.1 200 OK");
    EXPECT_EQ(std::string(reply.body.begin(), reply.body.end()),
              R"({"simulator":{"name":"iPhone 17","system":"iOS 27.0","family":"iPhone"},"others":[]})");
}

}  // namespace
}  // namespace lumvane::pageroutes::testing
