/*
 * Checks the helpers that work on plain access values: links and names, the test for a taken name,
 * the choice of simulator, the browser label, the busy time after a touch and the lookup by
 * secret. Each test passes its values straight to a function and compares the result. The current
 * time is an argument as well, so neither the real clock nor the order of the tests matters.
 */
#include <gtest/gtest.h>

#include "access/Access.h"
#include "access/BrowserLabel.h"
#include "access/PersonTouch.h"
#include "access/Secrets.h"
#include "texts/AccessTexts.h"
#include "texts/CommonTexts.h"

namespace lumvane::access {
namespace {

using namespace std::chrono_literals;

// The tweak runs last, on the finished value, so a test states only the fields it cares about.
// Each call draws a new random id but the token stays the same, so a test that needs two equal ids
// has to copy one.
Access named(std::string name, std::function<void(Access&)> tweak = {}) {
    Access access{.id = Uuid::random(), .name = std::move(name), .token = "T0KEN"};
    if (tweak)
        tweak(access);
    return access;
}

TEST(Access, LinkNamesTheHostAndAppendsTheFingerprintUnchanged) {
    const Access shared = named("Ana");
    const Access own = named("Mac", [](Access& a) { a.isLocal = true; });
    EXPECT_EQ(link(shared, "192.168.1.20", 47380, std::nullopt), "https://192.168.1.20:47380/#token=T0KEN");
    // Without an address the link falls back to localhost. The Mac's own access uses localhost
    // even when an address is given, as the next check shows.
    EXPECT_EQ(link(shared, std::nullopt, 47380, std::nullopt), "https://localhost:47380/#token=T0KEN");
    // The plus and the slash must come out as they went in: the fingerprint is appended without
    // percent-encoding.
    EXPECT_EQ(link(own, "192.168.1.20", 8443, "a+b/c"), "https://localhost:8443/#token=T0KEN&cert=a+b/c");
}

TEST(Access, DisplayNameOfTheGuestIsTheGuestLabel) {
    EXPECT_EQ(displayName(named("Guest", [](Access& a) { a.isGuest = true; })),
              texts::common_label_guest().text());
    EXPECT_EQ(displayName(named(" Ana ")), " Ana ");
}

TEST(Access, NameIsTakenIgnoringCaseAndBlanksAroundTheCandidate) {
    const std::vector<Access> accesses{named("Ana"), named(" Luis"), named("ÑANDÚ"), named("Guest")};
    EXPECT_TRUE(isAccessNameTaken("  ana\n", accesses));
    // Case folding has to reach beyond ASCII, so lowering only the letters A to Z would fail here.
    EXPECT_TRUE(isAccessNameTaken("ñandú", accesses));
    EXPECT_TRUE(isAccessNameTaken("guest", accesses));
    EXPECT_FALSE(isAccessNameTaken("Luis", accesses));  // the stored name is not trimmed
    EXPECT_FALSE(isAccessNameTaken("Ana", {}));
}

TEST(Access, SimulatorLinksCountOnlyOrdinaryAccesses) {
    const auto fixed = [](Access& a) { a.simulatorID = "SIM-A"; };
    const std::vector<Access> accesses{named("a", fixed), named("b", fixed),
                                       named("own", [&](Access& a) { fixed(a), a.isLocal = true; }),
                                       named("guest", [&](Access& a) { fixed(a), a.isGuest = true; }),
                                       named("other", [](Access& a) { a.simulatorID = "sim-a"; })};
    // Only a and b count. The own and guest accesses drop out by their flags, and sim-a differs in
    // case, so ids are compared exactly.
    EXPECT_EQ(countSimulatorLinks("SIM-A", accesses), 2);
}

TEST(Access, ShownSimulatorAndPartition) {
    const std::unordered_set<std::string> booted{"ON"};
    const Access fixedOff = named("off", [](Access& a) { a.simulatorID = "OFF"; });
    const Access fixedOn = named("on", [](Access& a) { a.simulatorID = "ON"; });
    const Access loose = named("loose");
    const Access guest = named("guest", [](Access& a) { a.isGuest = true, a.simulatorID = "OFF"; });

    EXPECT_EQ(shownSimulatorID(fixedOff, std::nullopt, booted).kind, ShownSimulator::Kind::off);
    // A booted simulator given as the second argument wins over the fixed one, which is not booted
    // here. An id outside the booted set, such as GONE, is not shown.
    EXPECT_EQ(shownSimulatorID(fixedOff, "ON", booted),
              (ShownSimulator{ShownSimulator::Kind::simulator, "ON"}));
    EXPECT_EQ(shownSimulatorID(fixedOff, "GONE", booted).kind, ShownSimulator::Kind::off);
    // The guest gives none, not off, although its simulatorID is set and not booted.
    EXPECT_EQ(shownSimulatorID(guest, std::nullopt, booted).kind, ShownSimulator::Kind::none);

    const auto shown = [&](const Access& a) { return shownSimulatorID(a, std::nullopt, booted); };
    const auto forOn = partitionAccessesForSimulator({fixedOff, fixedOn, loose, guest}, "ON", shown);
    // Four accesses go in: three land in on and one in off. The checks on the first two also pin
    // their order, which is that of the input.
    ASSERT_EQ(forOn.on.size(), 3u);
    EXPECT_EQ(forOn.on[0].name, "on");
    EXPECT_EQ(forOn.on[1].name, "loose");
    EXPECT_EQ(forOn.off.size(), 1u);
    const auto forNone = partitionAccessesForSimulator({fixedOn, loose}, std::nullopt, shown);
    EXPECT_EQ(forNone.on.size(), 1u);  // the access showing "ON" is left out
}

TEST(Access, NamesByIDKeepTheFirstOfOneID) {
    Access first = named("first");
    // Takes over the id of first, so both compete for one key and the earlier in the list has to
    // win.
    Access second = named("second", [&](Access& a) { a.id = first.id; });
    EXPECT_EQ(accessNamesByID({first, second}).at(first.id), "first");
}

TEST(BrowserLabel, ReadsTheBrowserAndSystem) {
    struct Case {
        const char* userAgent;
        std::string label;
    };
    // One user agent names several browsers: the Windows row holds Chrome, Safari and Edg and must
    // read as Edge, so the more specific name takes precedence. Likewise the iPhone row also says
    // Mac OS X and the Android row also says Linux. The last row is 60 characters long and is cut
    // to 40.
    const Case cases[] = {
        {"Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
         "Version/17.0 Mobile/15E148 Safari/604.1",
         "Safari (iPhone)"},
        {"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 "
         "Safari/537.36 Edg/120.0",
         "Edge (Windows)"},
        {"Mozilla/5.0 (Linux; Android 14) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Mobile "
         "Safari/537.36",
         "Chrome (Android)"},
        {"Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) CriOS/120.0 Mobile/15E148 Safari/604.1",
         "Chrome (iPad)"},
        {"lumvane/1.0 (Macintosh)", "lumvane (Mac)"},
        {"curl/8.4.0", "curl"},
        {"X11; Linux x86_64", "Linux"},
        {"Firefox/121.0", "Firefox"},
        {"", texts::common_msg_not_available().text()},
        {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefgh",
         "abcdefghijklmnopqrstuvwxyzabcdefghijklmn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.userAgent);
        EXPECT_EQ(browserLabel(c.userAgent), c.label);
    }
    // A leading blank leaves nothing in front of it, which counts as no token, not as an empty
    // one.
    EXPECT_EQ(firstUserAgentToken(" leading blank"), std::nullopt);
    EXPECT_EQ(firstUserAgentToken(std::string(45, 'n') + "ñ"), std::string(40, 'n'));
    // The limit of 40 counts characters, not bytes: 39 n and one ñ take 41 bytes in UTF-8 and stay
    // whole, and only the x is dropped.
    EXPECT_EQ(firstUserAgentToken(std::string(39, 'n') + "ñx"), std::string(39, 'n') + "ñ");
}

TEST(PersonTouch, BusyForTwoSecondsAfterATouch) {
    const core::WallTime now(1'800'000'000s);
    EXPECT_EQ(PersonTouch::busyRefusal(std::nullopt, now), std::nullopt);
    const auto busy = PersonTouch::busyRefusal(PersonTouch::Last{"Ana", now - 1900ms}, now);
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->status, http::HTTPStatus::conflict);
    EXPECT_EQ(busy->reason, "busy");
    EXPECT_EQ(busy->message, http::WebText(texts::server_msg_person_is_touching("Ana")));
    // The window is open at its end: 1900 ms is still busy, exactly 2 s is not.
    EXPECT_EQ(PersonTouch::busyRefusal(PersonTouch::Last{"Ana", now - 2s}, now), std::nullopt);
    EXPECT_TRUE(PersonTouch::busyRefusal(PersonTouch::Last{"Ana", now + 5s}, now));  // a clock set back
}

}  // namespace
}  // namespace lumvane::access

namespace lumvane::access {
namespace {

// The field n tells apart items whose secrets are equal.
struct Item {
    std::string secret;
    int n;
};

TEST(FindBySecret, TheLastOfEqualSecretsAndNoPrefixOrTailMatch) {
    // 43 bytes make five words of eight and three bytes over, so a comparison by words has to
    // handle a remainder.
    const std::string secret(43, 'a');
    std::string tail = secret;
    tail.back() = 'b';  // differs only in the last byte, past the last whole word
    std::string head = secret;
    head.front() = 'b';
    const std::vector<Item> items{{secret, 1}, {tail, 2}, {secret, 3}, {head, 4}, {secret.substr(0, 42), 5}};
    ASSERT_NE(findBySecret(items, &Item::secret, secret), nullptr);
    // Items 1 and 3 hold the same secret, and the later one is returned.
    EXPECT_EQ(findBySecret(items, &Item::secret, secret)->n, 3);
    EXPECT_EQ(findBySecret(items, &Item::secret, tail)->n, 2);
    // One byte more than a stored secret must not match, just as the 42-byte item must not match
    // the full secret. Length is part of equality.
    EXPECT_EQ(findBySecret(items, &Item::secret, secret + "a"), nullptr);
    EXPECT_EQ(findBySecret(items, &Item::secret, ""), nullptr);
}

}  // namespace
}  // namespace lumvane::access
