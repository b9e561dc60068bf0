/*
 * Checks how requests to the page's routes are read, matched and answered. The query tests ask a
 * bare request directly. The others call signIn() first, put its cookie into a request and hand
 * that to route(), which yields nothing for a route that is not the page's, or else a reply, a
 * stream or a task to await. What a route changed is then read back from the fixture's registry,
 * feeds and video peers, with times taken from the fixture's clock.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "pageapi/routes/PageRoutesFixture.h"

namespace lumvane::pageroutes::testing {
namespace {

// The request has a request line and no header lines, so after() and viewer() have only the target
// to draw on.
server::PageRequest bare(const std::string& target) {
    return server::PageRequest{
        http::RequestHead::parse("GET " + target + " HTTP/1.1\r\n\r\n"), {}, nullptr, false};
}

// Whatever is not a whole decimal number counts as 0, and so does a negative one. A plus stays a
// sign and is not decoded to a space: "+42" gives 42, while "%2042", a real space before the
// digits, gives 0. The largest 64-bit value is kept, but one more gives 0 instead of being
// clamped. Of two values the first wins.
TEST(PageRequestQuery, AfterIsADecimalCountFromZero) {
    const struct {
        const char* query;
        std::int64_t after;
    } cases[] = {
        {"", 0},
        {"?after=42", 42},
        {"?after=+42", 42},
        {"?after=-5", 0},
        {"?after=4a", 0},
        {"?after=%2042", 0},
        {"?after=", 0},
        {"?after=+", 0},
        {"?after=+-1", 0},
        {"?after=9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"?after=9223372036854775808", 0},
        {"?after=7&after=9", 7},
    };
    for (const auto& row : cases)
        EXPECT_EQ(bare(std::string("/api/frame") + row.query).after(), row.after) << row.query;
}

// Letters, digits, "-" and "_" pass, up to 64 characters; the 65th makes the whole value nothing
// instead of being cut off. Percent escapes are judged by what they decode to, so an encoded space
// or accented letter is refused.
TEST(PageRequestQuery, ViewerIsAPageIdentifierOrNothing) {
    const std::string longest(64, 'a');
    const struct {
        std::string query;
        std::optional<std::string> viewer;
    } cases[] = {
        {"?viewer=page-1_A", "page-1_A"},
        {"?viewer=" + longest, longest},
        {"", std::nullopt},
        {"?viewer=", std::nullopt},
        {"?viewer=" + longest + "a", std::nullopt},
        {"?viewer=page.1", std::nullopt},
        {"?viewer=p%C3%A1gina", std::nullopt},
        {"?viewer=a%20b", std::nullopt},
    };
    for (const auto& row : cases)
        EXPECT_EQ(bare("/api/frame" + row.query).viewer(), row.viewer) << row.query;
}

TEST_F(PageRoutesTest, AViewerThatIsNoPageIdentifierIsRefusedBeforeThePicture) {
    const std::string cookie = signIn(ana);
    for (const std::string path : {"/api/frame", "/api/presence"}) {
        for (const std::string& query : std::vector<std::string>{
                 "", "?viewer=", "?viewer=" + std::string(65, 'a'), "?viewer=a.b", "?viewer=%C3%A9"}) {
            const auto reply = replyOf(route(request(cookie, "GET", path + query)));
            EXPECT_EQ(reply.status, 400) << path << query;
            EXPECT_EQ(reply.json()["error"], "The page did not say which page it is.") << reply.body;
        }
    }
    // The 400 alone would not show that the refusal came first. No request may have reached the
    // picture, and no feed may have noted an open page.
    EXPECT_FALSE(frameReached);
    for (const auto& feed : feeds->allFeeds())
        EXPECT_TRUE(feed->viewers().withState([](auto& state) { return state.openPages.empty(); }));
}

TEST_F(PageRoutesTest, OnlyTheExactMethodAndPathOfARowAreAnsweredHere) {
    const auto admitted = request(signIn(ana), "GET", "/api/status");
    // Only the head is replaced, so every variant keeps the admission of the signed-in request and
    // differs from it in nothing but method, path and the lost header lines.
    const auto as = [&](const std::string& method, const std::string& path) {
        auto changed = admitted;
        changed.head = http::RequestHead::parse(method + " " + path + " HTTP/1.1\r\n\r\n");
        return changed;
    };
    // Routes of other areas, and near misses, are not the page's.
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"POST", "/api/status"},
             {"GET", "/api/leave"},
             {"GET", "/api/Status"},
             {"GET", "/api/status/"},
             {"GET", "/api/text"},
         })
        EXPECT_FALSE(route(as(method, path))) << method << " " << path;
    // The unchanged request is answered, which shows that the misses above come from their method
    // or path and not from the admission.
    EXPECT_EQ(replyOf(route(admitted)).status, 200);
    // A page route whose service is missing answers 404 itself.
    EXPECT_EQ(replyOf(route(as("GET", "/api/tree"))).status, 404);
    // Video signalling and input are answered here: an empty body is refused before anything is made.
    for (const auto* path : {"/api/video/offer", "/api/video/close", "/api/input"})
        EXPECT_EQ(replyOf(route(as("POST", path))).status, 400) << path;
    // Screen waits are answered here: a text wait on a feed without a simulator at once.
    EXPECT_EQ(replyOf(route(as("GET", "/api/wait?text=Hola"))).status, 409);
    // Even a request handed on has made the holder's feed.
    EXPECT_EQ(feedIDs(), std::vector<std::string>{""});
}

TEST_F(PageRoutesTest, StatusCarriesTheCookieLineOfTheAccessesCurrentExpiry) {
    const std::string cookie = signIn(ana);
    const auto reply = replyOf(route(request(cookie, "GET", "/api/status")));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"status":"idle","touch":"noScreen"})");
    EXPECT_EQ(reply.header("Set-Cookie"),
              "lumvane_signin=" + cookie + "; Secure; HttpOnly; SameSite=Strict; Path=/; Max-Age=31536000");

    // The registry's access decides, not the one admitted.
    const auto admitted = request(cookie, "GET", "/api/status");
    // The extra 700 ms show that Max-Age counts whole seconds downwards: 90.7 s left becomes 90.
    const auto expiry = now() + 90s + 700ms;
    registry->renewAccess(ana.id, expiry);
    // Max-Age stays between 1 and 31,536,000, which is 365 days of 86,400 seconds. Half a second
    // left would round down to 0, and browsers drop a cookie at 0, so 1 is sent, also just after
    // the expiry. With 400 days left the upper bound applies.
    const struct {
        core::WallTime at;
        std::int64_t maxAge;
    } cases[] = {
        {now(), 90},
        {expiry - 500ms, 1},
        {expiry + 1ms, 1},
        {expiry - std::chrono::hours(24 * 400), 31'536'000},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(signInCookie(admitted, *registry, row.at),
                  "Set-Cookie: lumvane_signin=" + cookie +
                      "; Secure; HttpOnly; SameSite=Strict; Path=/; Max-Age=" + std::to_string(row.maxAge));
    }
}

TEST_F(PageRoutesTest, AnAgentOrAVisitorWithoutASignInCookieGetsNoCookieLine) {
    const std::string cookie = signIn(ana, kAddress, true);
    const auto agent = request(cookie, "GET", "/api/status", "", "User-Agent: lumvane/1.0\r\n");
    // Without this check a missing cookie line would prove nothing about agents.
    ASSERT_TRUE(agent.isAgent);
    EXPECT_FALSE(replyOf(route(agent)).header("Set-Cookie"));

    auto browser = request(signIn(vera), "GET", "/api/status");
    // A copy of the admission loses its sign-in identifier and is put back, so this one field is
    // all that differs from a browser request that would get the line.
    auto withoutCookie = std::make_shared<pageapi::GateAdmission>(gateAdmission(browser));
    withoutCookie->visitor.signInID.reset();
    browser.admission = withoutCookie;
    EXPECT_FALSE(signInCookie(browser, *registry, now()));
}

TEST_F(PageRoutesTest, LeaveClosesThePagesStreamsAndMarksTheLease) {
    const std::string cookie = signIn(ana);
    // Reads the lease under the registry's lock. at() throws when there is no lease for the
    // person, so a leave that dropped the lease would fail here too.
    const auto leftAt = [&] {
        return registry->withLock(
            [&](access::AccessRegistry::Locked& locked) { return locked.state().leases.at(ana.id).leftAt; });
    };

    // Without any page it still answers done and notes the leave.
    auto reply = replyOf(route(request(cookie, "POST", "/api/leave", R"({"viewer":"p1"})")));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"outcome":"done"})");
    EXPECT_EQ(leftAt(), now());

    // Opens a presence stream for the same page identifier, so that the next leave has something
    // to close.
    auto opened = route(request(cookie, "GET", "/api/presence?viewer=p1"));
    ASSERT_TRUE(opened && std::holds_alternative<server::ReplyStream>(*opened));
    // This refers into `opened`, which has to stay alive and unmoved until the last check of the
    // stream.
    const auto& stream = std::get<server::ReplyStream>(*opened);
    EXPECT_FALSE(stream.source->hasEnded());
    // The clock has to move, or the time noted by the first leave would satisfy the second check
    // as well.
    GateFixture::clock.advance(5s);
    EXPECT_EQ(replyOf(route(request(cookie, "POST", "/api/leave", R"({"viewer":"p1","extra":1})"))).status,
              200);
    EXPECT_TRUE(stream.source->hasEnded());
    EXPECT_EQ(leftAt(), now());
    // The holder comes from a different request with the same cookie, so it belongs to the sign-in
    // and not to the single request.
    const auto holder = gateAdmission(request(cookie, "GET", "/api/status")).holder;
    // Each of the two leaves closes the video peer, even the first, which came before any stream
    // was open. The unknown key "extra" in the second body did no harm.
    EXPECT_EQ(videoPeers->closedPeers,
              (std::vector<std::pair<std::string, access::VideoHolder>>{{"p1", holder}, {"p1", holder}}));

    // The bodies are in turn empty, cut off, of the wrong type, without the key, with an empty
    // identifier, with a character no identifier may have, and not an object. All of them get the
    // same refusal.
    for (const std::string body : {"", "{", R"({"viewer":7})", R"({"page":"p1"})", R"({"viewer":""})",
                                   R"({"viewer":"a.b"})", R"(["p1"])"}) {
        reply = replyOf(route(request(cookie, "POST", "/api/leave", body)));
        EXPECT_EQ(reply.status, 400) << body;
        EXPECT_EQ(reply.json()["error"], "The request could not be read.") << body;
    }
}

// No body is passed, and the answer is the same as for a leave.
TEST_F(PageRoutesTest, ReconnectIsDone) {
    const auto reply = replyOf(route(request(signIn(vera), "POST", "/api/reconnect")));
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, R"({"outcome":"done"})");
}

TEST_F(PageRoutesTest, DetailsAreAnsweredByATask) {
    auto answer = route(request(signIn(ana), "GET", "/api/details"));
    // The type is checked before std::get, which would throw on another alternative, and before an
    // empty optional is dereferenced.
    ASSERT_TRUE(answer && std::holds_alternative<asio::awaitable<server::Answer>>(*answer));
    // An awaitable does nothing until it is awaited and can only be moved, so it is taken out of
    // the answer and run to its end here.
    auto done = await(std::move(std::get<asio::awaitable<server::Answer>>(*answer)));
    const auto& reply = std::get<http::Reply>(done);
    EXPECT_EQ(std::string(reply.body.begin(), reply.body.end()),
              R"({"simulator":{"name":"iPhone"},"others":[]})");
}

}  // namespace
}  // namespace lumvane::pageroutes::testing
