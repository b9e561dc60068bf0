/*
 * Checks the status a page polls: which fields it has, in which order, and what each depends on. A
 * test sets up the feed's viewer state, the stored defaults, the registry or a PageContext with
 * its callbacks, then builds a PageStatus through statusOf() and looks at its fields or its JSON.
 * Who asks matters as much as the state does, so requests are made for different people, with or
 * without a lease. The last two tests cover storing a page grid and the complete HTTP reply.
 */
#include "core/StoredSettings.h"
#include "http/ReplyJSON.h"
#include "pageapi/routes/GridRoute.h"
#include "pageapi/routes/PageFixture.h"
#include "pageapi/routes/PageStatus.h"
#include "server/ClientConnection.h"
#include "texts/PageapiTexts.h"
#include "texts/PictureTexts.h"

namespace lumvane::pageroutes::testing {
namespace {

using Keys = std::vector<std::string>;

// Every status is built for the one feed of the fixture, and in English, so expected texts do not
// depend on a connection's language.
class PageStatusTest : public PageFixture {
  protected:
    // Stores the owner's grid in the defaults. It shows up in the JSON as step 24 and color
    // "#000000", and only when the context also says that the stage shows this simulator.
    void showGrid() {
        defaults.set("showsGrid", platform::DefaultsValue{true});
        core::storeGridColor(defaults, core::GridColor::black);
        core::storeGridStep(defaults, 24);
    }
    PageStatus statusOf(const server::PageRequest& request, const PageContext& given) {
        return PageStatus::make(request, *feed, core::Language::english, given);
    }
    PageStatus statusOf(const server::PageRequest& request) { return statusOf(request, context()); }
};

// The first status has every source filled, the second as few as possible. Comparing the keys
// checks the order, and the dumped text checks the values and nested objects.
TEST_F(PageStatusTest, FieldsKeepTheirOrderAndAbsentOnesAreLeftOut) {
    showGrid();
    auto full = context();
    // Answers for the identifier "SIM" only, so the grid appears only if the status asks about the
    // feed's own simulator.
    full.isStageShowing = [](const std::string& deviceID) { return deviceID == "SIM"; };
    full.recording = [](const access::VideoHolder&, const std::string&) {
        return std::optional<RecordingState>(RecordingState{.seconds = 12, .holder = "Bea", .isMine = false});
    };
    feed->setGrid(core::PageGrid{true, 16, "#abcdef"});
    input->isLocked = true;
    withViewers([](Viewers::State& state) {
        state.status = {picture::VideoState::showing, http::WebText::plain("iPhone 17 · iOS 27.0")};
        state.screenTurns = 3;
    });
    // Bea touches and Ana asks, so the toucher named in the status is somebody other than the
    // reader.
    const auto beaRequest = leased(bea);
    registry->noteTouch(holderOf(beaRequest), access::TouchPoint{0.5, 0.5}, "SIM");

    const auto json = statusOf(leased(ana), full).json();
    EXPECT_EQ(keysOf(json), (Keys{"status", "message", "touch", "accessType", "quarterTurns", "recording",
                                  "secondsBeforeIdle", "toucher", "grid", "pageGrid", "isLocked"}));
    EXPECT_EQ(json.dump(),
              R"({"status":"showing","message":"iPhone 17 · iOS 27.0","touch":"noScreen",)"
              R"("accessType":"control","quarterTurns":3,"recording":{"seconds":12,"holder":"Bea",)"
              R"("isMine":false},"secondsBeforeIdle":600,"toucher":"Bea","grid":{"step":24,)"
              R"("color":"#000000"},"pageGrid":{"on":true,"step":16,"color":"#abcdef"},"isLocked":true})");

    // A grid that is off and a lock that is open are still values: "pageGrid" and "isLocked" stay
    // among the keys below, unlike the fields that have nothing to tell.
    feed->setGrid(core::PageGrid{false, 8, "#000000"});
    input->isLocked = false;
    clock.advance(std::chrono::seconds(3));  // Bea's touch is no longer news
    // Without a lease there is no "secondsBeforeIdle", and the plain context brings neither a
    // recording nor the owner's grid.
    const auto bare = statusOf(unleased(vera)).json();
    EXPECT_EQ(keysOf(bare),
              (Keys{"status", "message", "touch", "accessType", "quarterTurns", "pageGrid", "isLocked"}));
    EXPECT_EQ(bare["accessType"], "viewOnly");
    EXPECT_EQ(bare["isLocked"], false);
    // An absent field is left out altogether and never written as null.
    EXPECT_EQ(bare.dump().find("null"), std::string::npos);
}

// The replacement text needs three things at once: the feed is idle, no simulator is known, and
// the asker is not on the machine's own page. Each of the last three rows breaks one of them and
// gets the feed's own message back.
TEST_F(PageStatusTest, AnIdleFeedWithoutSimulatorTellsOtherPeopleItIsOff) {
    const auto ownIdle = http::WebText::key("server_msg_no_simulator_booted");
    const std::string offText = texts::server_msg_simulator_off_comes_back().text(core::Language::english);
    const std::string ownText = ownIdle.text(core::Language::english);
    struct Case {
        const char* name;
        // A reference to the fixture's access, not a copy; the rows live no longer than the test
        // body.
        const access::Access& access;
        picture::VideoState state;
        bool hasSimulator;
        std::string expected;
    };
    const Case cases[] = {
        {"another person's page", ana, picture::VideoState::idle, false, offText},
        {"view-only page", vera, picture::VideoState::idle, false, offText},
        {"the machine's own page", mine, picture::VideoState::idle, false, ownText},
        {"a simulator is known", ana, picture::VideoState::idle, true, ownText},
        {"not idle", ana, picture::VideoState::error, false, ownText},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Status and simulator are both overwritten for each row, so nothing carries over from the
        // row before.
        withViewers([&](Viewers::State& state) {
            state.status = {c.state, ownIdle};
            state.simulator = c.hasSimulator ? std::optional(shown()) : std::nullopt;
        });
        EXPECT_EQ(statusOf(unleased(c.access)).message, c.expected);
    }
    // The last row left no simulator behind, so going back to idle is enough to get the
    // replacement text again, this time in Spanish.
    withViewers([&](Viewers::State& state) { state.status = {picture::VideoState::idle, ownIdle}; });
    const auto spanish = PageStatus::make(unleased(ana), *feed, core::Language::spanish, context());
    EXPECT_EQ(spanish.message, texts::server_msg_simulator_off_comes_back().text(core::Language::spanish));
}

TEST_F(PageStatusTest, TouchIsReadyOnlyWithAFrameASizeAndAPointScale) {
    // The frame has no content. Touch readiness asks only whether there is a frame, not what is in
    // it.
    const auto frame = std::make_shared<const picture::Frame>(nullptr, nullptr, 0);
    struct Case {
        const char* name;
        bool hasFrame;
        bool hasSize;
        std::optional<double> pointScale;  // none: no simulator
        TouchState expected;
    };
    // The first row has everything, and each other row spoils one condition. A point scale of 0
    // belongs to a known simulator but is as useless for touches as having none.
    const Case cases[] = {
        {"everything", true, true, 3.0, TouchState::ready},
        {"point scale 0", true, true, 0.0, TouchState::noScreen},
        {"no frame", false, true, 3.0, TouchState::noScreen},
        {"no native size", true, false, 3.0, TouchState::noScreen},
        {"no simulator", true, true, std::nullopt, TouchState::noScreen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        withViewers([&](Viewers::State& state) {
            state.latest = c.hasFrame ? frame : nullptr;
            state.nativeSize = c.hasSize ? std::optional(std::pair{1179, 2556}) : std::nullopt;
            state.simulator = c.pointScale ? std::optional(shown(*c.pointScale)) : std::nullopt;
        });
        EXPECT_EQ(statusOf(unleased(ana)).touch, c.expected);
    }
}

// The callback notes whom it was asked about, so the test sees not only that a view-only page gets
// no recording but also that nobody was asked on its behalf.
TEST_F(PageStatusTest, OnlyControlPagesHearOfTheRecording) {
    std::vector<std::pair<access::VideoHolder, std::string>> asked;
    auto given = context();
    given.recording = [&](const access::VideoHolder& holder, const std::string& deviceID) {
        asked.emplace_back(holder, deviceID);
        // Seconds and holder are not set here, and the JSON below accordingly has only "isMine"
        // and "readyID".
        return std::optional<RecordingState>(RecordingState{.isMine = false, .readyID = "READY"});
    };
    EXPECT_EQ(statusOf(unleased(vera), given).recording, std::nullopt);
    const auto control = unleased(ana);
    EXPECT_EQ(statusOf(control, given).json()["recording"].dump(), R"({"isMine":false,"readyID":"READY"})");
    // Exactly one entry, the control page's: the view-only request before it never reached the
    // callback.
    EXPECT_EQ(asked, (std::vector<std::pair<access::VideoHolder, std::string>>{{holderOf(control), "SIM"}}));
    EXPECT_EQ(statusOf(control).recording, std::nullopt);
}

TEST_F(PageStatusTest, TheOwnersGridOnlyWhileTheStageShowsThisSimulator) {
    // "OTHER" comes first in the list on purpose. With no stage choice the stage falls to the
    // first booted simulator, which is then not the feed's "SIM".
    feeds->cachedSimulators().set(
        {feeds::testing::simulator("OTHER", true), feeds::testing::simulator("SIM", true)});
    auto given = context();
    given.isStageShowing = stageShowing(feeds);
    struct Case {
        const char* name;
        bool gridShown;
        bool inView;
        std::optional<std::string> stageChoice;
        bool expected;
    };
    // The grid needs all three: it is switched on, the stage is in view, and the stage is on this
    // very simulator.
    const Case cases[] = {
        {"in view on this simulator", true, true, "SIM", true},
        {"stage hidden", true, false, "SIM", false},
        {"stage on another simulator", true, true, "OTHER", false},
        {"stage on the first booted", true, true, std::nullopt, false},
        {"grid switched off", false, true, "SIM", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        defaults.set("showsGrid", platform::DefaultsValue{c.gridShown});
        feeds->withState([&](feeds::SimulatorFeeds::State& state) {
            state.isStageInView = c.inView;
            state.stageChoice = c.stageChoice;
        });
        EXPECT_EQ(statusOf(unleased(ana), given).grid.has_value(), c.expected);
    }
    EXPECT_EQ(statusOf(unleased(ana)).grid, std::nullopt);
}

// storeGrid() is given all feeds and finds the holder's own one from the request. Its result tells
// whether the body was accepted.
TEST_F(PageStatusTest, TheGridRouteKeepsOnlyAWholeGridOnTheHoldersFeed) {
    feeds->cachedSimulators().set({feeds::testing::simulator("SIM", true)});
    auto request = unleased(ana);
    const std::string body = R"({"on":true,"step":40,"color":"#12ab34"})";
    request.body.assign(body.begin(), body.end());
    EXPECT_TRUE(storeGrid(request, *feeds));
    EXPECT_EQ(feed->grid(), (core::PageGrid{true, 40, "#12ab34"}));
    // The grid belongs to the feed and not to the page that stored it, so Vera's page reads what
    // Ana's page set.
    EXPECT_EQ(statusOf(unleased(vera)).pageGrid, feed->grid());

    // Only the step differs from the accepted body, so 201 is the reason for the refusal. The
    // stored grid must survive it unchanged.
    const std::string refused = R"({"on":true,"step":201,"color":"#12ab34"})";
    request.body.assign(refused.begin(), refused.end());
    EXPECT_FALSE(storeGrid(request, *feeds));
    EXPECT_EQ(feed->grid(), (core::PageGrid{true, 40, "#12ab34"}));
}

TEST_F(PageStatusTest, TheReplyCarriesTheStatusAndTheExtraLines) {
    server::ClientConnection connection("127.0.0.1", "127.0.0.1:50000", clock);
    // The language comes from the connection, not from the request; the expected body below is
    // therefore built in Spanish.
    connection.setLanguage(core::Language::spanish);
    const auto request = unleased(ana);
    const auto reply = statusReply(request, *feed, connection, context(), {"Set-Cookie: lumvane_signin=abc"});
    const std::string head(reply.head.begin(), reply.head.end());
    // "HTTP/1.1 200 OK" is 15 characters long.
    EXPECT_EQ(head.substr(0, 15), "HTTP/1.1 200 OK");
    // The line breaks on both sides make sure that the extra line stands as a header line of its
    // own.
    EXPECT_NE(head.find("\r\nSet-Cookie: lumvane_signin=abc\r\n"), std::string::npos);
    EXPECT_EQ(
        std::string(reply.body.begin(), reply.body.end()),
        http::encodeReplyJSON(PageStatus::make(request, *feed, core::Language::spanish, context()).json()));
}

}  // namespace
}  // namespace lumvane::pageroutes::testing
