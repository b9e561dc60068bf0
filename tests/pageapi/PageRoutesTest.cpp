/*
 * Sends whole requests through the gate and the page routes and checks the status, headers and
 * body of the replies. A test builds its header lines with hostLine() and cookieLine(), and send()
 * runs them through the server's request handling without a socket. Sign-in comes first where a
 * route needs an access: the secret cut from a reply's Set-Cookie goes back as the cookie of a
 * later request. Gate, registry, clock and served certificate belong to the fixture, so a change
 * made midway in a test affects the requests after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "pageapi/RouteFixture.h"

namespace lumvane::pageapi {
namespace {

using namespace std::chrono_literals;
using testing::ReadReply;

// The gate and the routes of this subsystem as the server's request loop calls them.
using PageRoutesTest = testing::RouteFixture;

// The gate's checks come in a fixed order: Host, route, origin, the route's access, the cookie.
TEST_F(PageRoutesTest, DecisionsComeInTheirOrder) {
    // The local strings hide the fixture members of the same names, and a name is already in scope
    // in its own initialiser, so this-> is needed to reach the member.
    const std::string ana = signIn(this->ana, "127.0.0.1");
    const std::string vera = signIn(this->vera, "127.0.0.1");
    const std::string origin = "Origin: https://evil.example\r\n";
    const std::string port = std::to_string(kPort);
    // `lines` holds raw header lines, each ended by CR LF. An empty `reason` means that the reply
    // must carry no reason, not that the reason goes unchecked.
    struct Case {
        const char* name;
        std::string method, path, lines;
        int status;
        std::optional<std::string> reason;
    };
    // A row that breaks two checks shows which one comes first: POST /nowhere with a foreign
    // origin must give 404, not 403, so the route is looked up before the origin is judged. The
    // cross-origin GET passes with the same Origin line that stops the POST to /auth.
    const Case cases[] = {
        {"no Host, public page", "GET", "/certificate", "", 421, std::nullopt},
        {"no Host, the page", "GET", "/", "", 421, std::nullopt},
        {"unknown Host", "GET", "/certificate", "Host: evil.example:" + port + "\r\n", 421, std::nullopt},
        {"IPv6 loopback Host", "GET", "/certificate", "Host: [::1]:" + port + "\r\n", 200, std::nullopt},
        {"IPv6 loopback Host without its bracket", "GET", "/certificate", "Host: [::1\r\n", 421,
         std::nullopt},
        {"name in capitals", "GET", "/certificate", "Host: MyMac.Local:" + port + "\r\n", 200, std::nullopt},
        {"unknown route before origin", "POST", "/nowhere", hostLine() + origin, 404, std::nullopt},
        {"cross-origin sign-in", "POST", "/auth", hostLine() + origin, 403, std::nullopt},
        {"cross-origin GET is not judged by origin", "GET", "/api/status",
         hostLine() + origin + cookieLine(ana), 200, std::nullopt},
        {"POST without Origin", "POST", "/api/leave", hostLine() + cookieLine(ana), 200, std::nullopt},
        {"agent route with a network Host", "POST", "/api/agent", "Host: mymac.local:" + port + "\r\n", 403,
         std::nullopt},
        {"no cookie", "GET", "/api/status", hostLine(), 401, "invalid"},
        {"unknown cookie", "GET", "/api/status", hostLine() + cookieLine("nope"), 401, "invalid"},
        {"view-only on a control route", "GET", "/api/text", hostLine() + cookieLine(vera), 403, "viewOnly"},
        {"shared access on a local route", "GET", "/api/app/container", hostLine() + cookieLine(ana), 403,
         "notLocal"},
        {"admitted", "GET", "/api/text", hostLine() + cookieLine(ana), 200, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadReply reply = send(c.method, c.path, c.lines);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        // Admitted replies are not parsed here, because the certificate page among them is HTML
        // and not JSON.
        if (reply.status >= 400) {
            const auto json = reply.json();
            EXPECT_TRUE(json.contains("error"));
            EXPECT_EQ(
                json.contains("reason") ? std::optional(json["reason"].get<std::string>()) : std::nullopt,
                c.reason);
        }
    }
}

TEST_F(PageRoutesTest, TokenSignInSetsTheCookieThatAdmits) {
    const std::string body = nlohmann::json{{"token", ana.token}}.dump();
    const ReadReply signedIn = send("POST", "/auth", hostLine(), body);
    ASSERT_EQ(signedIn.status, 200) << signedIn.body;
    EXPECT_EQ(signedIn.body, R"({"accessType":"control"})");
    const auto cookie = signedIn.header("Set-Cookie");
    ASSERT_TRUE(cookie);
    EXPECT_TRUE(cookie->starts_with("lumvane_signin="));
    EXPECT_TRUE(cookie->ends_with("; Secure; HttpOnly; SameSite=Strict; Path=/; Max-Age=31536000"));
    // The name and its equals sign take 15 characters, so the secret runs from index 15 up to the
    // first semicolon, where the attributes begin.
    const std::string secret = cookie->substr(15, cookie->find(';') - 15);

    const ReadReply admitted = send("GET", "/api/status", hostLine() + cookieLine(secret));
    EXPECT_EQ(admitted.status, 200);
    EXPECT_EQ(admitted.json()["admitted"], "Ana");

    // Signing in again from the same browser keeps the secret.
    const ReadReply again = send("POST", "/auth", hostLine() + cookieLine(secret), body);
    // The whole header is compared, so the attributes must be repeated along with the secret.
    EXPECT_EQ(again.header("Set-Cookie"), cookie);

    // A token that is not a text and an empty body are both malformed requests, answered 400
    // rather than 401. The reply has exactly one member, so a reason beside the error would fail
    // here.
    for (const std::string& bad : {std::string(R"({"token": 5})"), std::string()}) {
        const ReadReply refused = send("POST", "/auth", hostLine(), bad);
        EXPECT_EQ(refused.status, 400);
        EXPECT_EQ(refused.json().size(), 1u);
    }
}

TEST_F(PageRoutesTest, TheEleventhTokenWithinAMinuteIsLockedOutEvenWhenRight) {
    for (int i = 0; i < 10; ++i) {
        const ReadReply wrong =
            send("POST", "/auth", hostLine(), nlohmann::json{{"token", "wrong" + std::to_string(i)}}.dump());
        // The ten wrong attempts must themselves get 401. A lockout that came early would make the
        // check of the eleventh meaningless, so the test stops there.
        ASSERT_EQ(wrong.status, 401);
        EXPECT_EQ(wrong.json()["reason"], "invalid");
    }
    const ReadReply locked = send("POST", "/auth", hostLine(), nlohmann::json{{"token", ana.token}}.dump());
    EXPECT_EQ(locked.status, 429);
    EXPECT_EQ(locked.json()["reason"], "lockedOut");
    // Moves the test's clock one second past the minute, after which the token that was just
    // refused signs in.
    clock.advance(61s);
    EXPECT_EQ(send("POST", "/auth", hostLine(), nlohmann::json{{"token", ana.token}}.dump()).status, 200);
}

TEST_F(PageRoutesTest, AgentSignsInOverLoopbackAndGetsALocalAccess) {
    // In the raw string the backslash and n reach the JSON parser as an escape, so the name it
    // yields ends in a real line break. That break and the leading spaces must be trimmed off.
    const ReadReply reply = send("POST", "/api/agent", hostLine(), R"({"name": "  Robot\n"})");
    ASSERT_EQ(reply.status, 200) << reply.body;
    const auto json = reply.json();
    EXPECT_EQ(json["name"], "Robot");
    const auto& fingerprint = testing::testServedCertificate().fingerprint;
    EXPECT_TRUE(json["link"].get<std::string>().starts_with("https://localhost:47380/#token="));
    EXPECT_TRUE(json["link"].get<std::string>().ends_with("&cert=" + fingerprint));
    // The time is given in milliseconds since the epoch, 8 h (28,800,000 ms) after the test
    // clock's present. Exact equality holds as long as that clock does not move between the
    // request and this line.
    EXPECT_EQ(json["expiresAt"],
              std::chrono::duration_cast<std::chrono::milliseconds>((now() + 8h).time_since_epoch()).count());
    ASSERT_TRUE(reply.header("Set-Cookie"));
    const auto cookie = *reply.header("Set-Cookie");
    const std::string secret = cookie.substr(15, cookie.find(';') - 15);
    // This route refuses a shared access with "notLocal", so being admitted to it shows that the
    // agent's access is local.
    EXPECT_EQ(send("GET", "/api/app/container", hostLine() + cookieLine(secret)).json()["admitted"], "Robot");

    // Nothing is left of this name after trimming, so it is refused instead of being stored empty.
    EXPECT_EQ(send("POST", "/api/agent", hostLine(), R"({"name": "   "})").status, 400);
    const ReadReply long_ =
        send("POST", "/api/agent", hostLine(), nlohmann::json{{"name", std::string(70, 'a')}}.dump());
    // A name that is too long is cut and not refused: of 70 letters the first 60 stay.
    EXPECT_EQ(long_.json()["name"], std::string(60, 'a'));
}

TEST_F(PageRoutesTest, AgentLinkUsesTheMachinesNameAndFollowsTheCaller) {
    const ReadReply signedIn = send("POST", "/api/agent", hostLine(), R"({"name": "Robot"})");
    const auto cookie = *signedIn.header("Set-Cookie");
    const std::string secret = cookie.substr(15, cookie.find(';') - 15);
    // The cookie tells the route who is calling. The access behind the new link is tied to that
    // caller, which the registry is asked about below.
    const ReadReply link = send("POST", "/api/agent/link", hostLine() + cookieLine(secret));
    ASSERT_EQ(link.status, 200) << link.body;
    EXPECT_TRUE(link.json()["link"].get<std::string>().starts_with("https://mymac.local:47380/#token="));
    EXPECT_TRUE(link.json().contains("expiresAt"));
    // The view is kept in a local because both iterators found below point into its list of
    // accesses.
    const auto view = registry->view();
    const auto guest =
        std::find_if(view.accesses.begin(), view.accesses.end(), [](const auto& a) { return a.isGuest; });
    ASSERT_NE(guest, view.accesses.end());
    const auto robot =
        std::find_if(view.accesses.begin(), view.accesses.end(), [](const auto& a) { return a.isLocal; });
    EXPECT_EQ(guest->followsAccessID, robot->id);

    registry->setSharing(false);
    // The request has no cookie, yet the expected answer is 409 and not 401: with sharing off
    // there is no link to give, whoever asks.
    EXPECT_EQ(send("POST", "/api/agent/link", hostLine()).status, 409);
}

TEST_F(PageRoutesTest, CertificatePageShowsTheServedFingerprintAndDownloadsIt) {
    const ReadReply page = send("GET", "/certificate", hostLine() + "Accept-Language: es-ES,es;q=0.9\r\n");
    ASSERT_EQ(page.status, 200);
    const std::string marker = "<p class=\"fingerprint\">";
    const std::size_t at = page.body.find(marker);
    ASSERT_NE(at, std::string::npos);
    // Cuts out the text between the marker and the next closing tag. With the 23-character marker
    // at 100 and the tag at 200, the text starts at 123 and is 200 - 100 - 23 = 77 characters
    // long.
    const std::string shown =
        page.body.substr(at + marker.size(), page.body.find("</p>", at) - at - marker.size());
    EXPECT_EQ(shown, testing::testServedCertificate().fingerprint);
    EXPECT_NE(page.body.find("<html lang=\"es\">"), std::string::npos);

    const ReadReply download = send("GET", "/certificate/download", hostLine());
    ASSERT_EQ(download.status, 200);
    const auto& der = testing::testServedCertificate().certificateToTrust().der();
    // Building the string from iterators keeps zero bytes, which DER may contain, so the
    // comparison covers the whole certificate.
    EXPECT_EQ(download.body, std::string(der.begin(), der.end()));

    // Takes the certificate away from the fixture. Both routes must then answer 503, so this step
    // has to follow the checks that need the certificate.
    served.reset();
    EXPECT_EQ(send("GET", "/certificate", hostLine()).status, 503);
    EXPECT_EQ(send("GET", "/certificate/download", hostLine()).status, 503);
}

}  // namespace
}  // namespace lumvane::pageapi
