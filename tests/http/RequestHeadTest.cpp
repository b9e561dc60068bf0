/*
 * Covers the reading of a request's head, first the request line with its path and query, then the
 * header lines and what is drawn from them: lengths, cookies, host and origin. Input that can't be
 * read still gives a value in these cases, with the trouble shown by a fallback path, an empty
 * optional or a flag. It is then for the caller to refuse the request, so these flags and
 * optionals must be looked at before the head is acted on.
 */
#include <gtest/gtest.h>

#include "http/RequestHead.h"

namespace lumvane::http {
namespace {

TEST(RequestLineTest, TargetsReadAsUrlReferences) {
    struct Case {
        const char* line;
        const char* method;
        const char* path;
        const char* encodedPath;
    };
    // The path is percent-decoded and the encoded path is kept as sent: "/api/st%61tus" gives
    // "/api/status" beside its original spelling. Query, fragment, scheme and host are left out of
    // both. A target that is absent or can't be read makes both "/", so such a request looks like
    // one for the root.
    const Case cases[] = {
        {"GET /api/status?after=3 HTTP/1.1", "GET", "/api/status", "/api/status"},
        {"GET /api/st%61tus HTTP/1.1", "GET", "/api/status", "/api/st%61tus"},
        {"GET /%zz HTTP/1.1", "GET", "/", "/"},             // invalid escape
        {"GET /a%ff HTTP/1.1", "GET", "/", "/"},            // decodes to bytes that are not UTF-8
        {"GET /a\"b HTTP/1.1", "GET", "/", "/"},            // a character a reference cannot hold
        {"GET", "GET", "/", "/"},                           // no target
        {"", "", "/", "/"},                                 // nothing at all
        {"get   /x   HTTP/1.1  extra", "get", "/x", "/x"},  // runs of spaces, case kept
        {"GET https://host:1/p/q?x=1 HTTP/1.1", "GET", "/p/q", "/p/q"},
        {"GET /a%20b#frag HTTP/1.1", "GET", "/a b", "/a%20b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const RequestLine line = RequestLine::parse(c.line);
        EXPECT_EQ(line.method, c.method);
        EXPECT_EQ(line.path, c.path);
        EXPECT_EQ(line.percentEncodedPath, c.encodedPath);
    }
}

TEST(RequestLineTest, QueryValues) {
    // Values are percent-decoded, so "a%2Fb" reads as "a/b". An item without "=" gives the same
    // answer as one that isn't there.
    const RequestLine line =
        RequestLine::parse("GET /api/log?wait=0&after=12&flag&size=a%2Fb&wait=1 HTTP/1.1");
    EXPECT_EQ(line.queryValue("wait"), "0");  // the first item of a name wins
    EXPECT_EQ(line.queryValue("after"), "12");
    EXPECT_EQ(line.queryValue("flag"), std::nullopt);  // an item without a value
    EXPECT_EQ(line.queryValue("size"), "a/b");
    EXPECT_EQ(line.queryValue("missing"), std::nullopt);
}

TEST(RequestHeadTest, HeadersAndTheirChecks) {
    // parse() is given the head's text and does not look for its end: the Transfer-Encoding line
    // after the blank line still counts below. The caller must therefore cut the text at the blank
    // line first.
    const RequestHead head = RequestHead::parse(
        "POST /auth HTTP/1.1\r\nHost: Box.Local:47380\r\nX-Twice: first\r\nx-twice: second\r\n"
        "Content-Length : 10\r\nbare line\r\nEmpty:\r\n\r\nTransfer-Encoding: chunked");
    EXPECT_EQ(head.line.method, "POST");
    // Names are looked up in lowercase, whatever case they were sent in, while values keep theirs.
    // Of two headers with one name, the first is given.
    EXPECT_EQ(head.header("host"), "Box.Local:47380");
    EXPECT_EQ(head.header("x-twice"), "first");
    // The flag is set even though the name is misspelt by a space, so the request can't pass for
    // one that declares no length.
    EXPECT_TRUE(head.namesContentLength);
    // The name with a space before its colon is stored with that space, so it reads as unreadable.
    EXPECT_EQ(head.header("content-length "), "10");
    EXPECT_EQ(head.contentLength(), std::nullopt);
    EXPECT_TRUE(head.namesTransferEncoding);
    EXPECT_FALSE(head.namesDifferentLengths);
    EXPECT_EQ(head.header("empty"), std::nullopt);
    EXPECT_EQ(head.host(), "box.local");
    EXPECT_TRUE(head.isMalformed) << "the spaced name and the bare line";
    // An empty value makes header() give nothing, but it isn't malformed; this shows that the flag
    // above doesn't come from the "Empty:" line.
    EXPECT_FALSE(RequestHead::parse("GET / HTTP/1.1\r\nHost: a\r\nEmpty:").isMalformed);
}

TEST(RequestHeadTest, ContentLengths) {
    struct Case {
        const char* lines;
        std::optional<std::int64_t> length;
        bool different;
    };
    // A length is digits alone, with leading zeros allowed, so "007" is 7. Repeated lengths are
    // compared as text: 10 and 010 count as different though both mean ten, and the first is still
    // given. One more than INT64_MAX gives nothing and does not wrap round to a negative number.
    const Case cases[] = {
        {"Content-Length: 007", 7, false},
        {"Content-Length: 10\r\nContent-Length: 10", 10, false},
        {"Content-Length: 10\r\nContent-Length: 010", 10, true},
        {"Content-Length: +5", std::nullopt, false},
        {"Content-Length: -5", std::nullopt, false},
        {"Content-Length: 1 0", std::nullopt, false},
        {"Content-Length: 0x10", std::nullopt, false},
        {"Content-Length: 9223372036854775807", INT64_MAX, false},
        {"Content-Length: 9223372036854775808", std::nullopt, false},
        {"Content-Length:", std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const RequestHead head = RequestHead::parse(std::string("POST / HTTP/1.1\r\n") + c.lines);
        // True even where the value is unreadable, which lets a caller tell a bad length from none
        // at all.
        EXPECT_TRUE(head.namesContentLength);
        EXPECT_EQ(head.contentLength(), c.length);
        EXPECT_EQ(head.namesDifferentLengths, c.different);
    }
}

TEST(RequestHeadTest, Cookies) {
    // Items are split at ";" and then at their first "=", so "s3cr=t" keeps its own "=". Spaces
    // around names and values are trimmed, and items lacking a name or a value are dropped. The
    // first "a" wins over the second.
    const RequestHead head =
        RequestHead::parse("GET / HTTP/1.1\r\nCookie: a=1; b=; =3; a=2; lumvane_signin = s3cr=t ;;");
    const std::map<std::string, std::string> expected = {{"a", "1"}, {"lumvane_signin", "s3cr=t"}};
    EXPECT_EQ(head.cookies, expected);
}

TEST(RequestHeadTest, HostAndOrigin) {
    struct Case {
        const char* lines;
        std::optional<std::string> host;
        bool sameOrigin;
    };
    const Case cases[] = {
        {"Host: 192.168.1.20:47380", "192.168.1.20", true},
        {"Host: [FE80::1]:47380\r\nOrigin: https://[FE80::1]:47380", "fe80::1", true},
        {"Host: [fe80::1", std::nullopt, true},  // no closing bracket: no Host
        {"Host: [::1", std::nullopt, true},
        {"Host: box.local:47380\r\nOrigin: https://BOX.local:47380", "box.local", false},  // exact text
        {"Host: box.local\r\nOrigin: https://box.local:443", "box.local", false},
        {"Origin: https://box.local", std::nullopt, false},
        {"Host: :47380", std::nullopt, true},
        {"", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        const RequestHead head = RequestHead::parse(std::string("POST / HTTP/1.1\r\n") + c.lines);
        EXPECT_EQ(head.host(), c.host);
        EXPECT_EQ(head.isSameOrigin(), c.sameOrigin);
    }
}

// A log line shows at most 32 bytes of method and 256 of path, however long the request's are.
TEST(RequestHeadTest, LoggedRequestsAreCut) {
    const RequestLine line = RequestLine::parse(std::string(100, 'M') + " /" + std::string(100'000, 'p'));
    const std::string logged = requestLogLine(line, "peer");
    // The slash counts towards the path's 256 bytes, which leaves room for 255 of the p's. The
    // ellipsis comes on top of the limit.
    EXPECT_EQ(logged, std::string(32, 'M') + "\u2026 /" + std::string(255, 'p') + "\u2026 from peer");
    // The query is left out of the log line, so values sent in it don't reach the log.
    EXPECT_EQ(requestLogLine(RequestLine::parse("GET /api/x?secret=1"), "peer"), "GET /api/x from peer");
}

// The line comes without a line break: it is one of the extra lines a reply's head takes, and the
// break is added there.
TEST(RequestHeadTest, SetCookieLineKeepsMaxAgeLast) {
    EXPECT_EQ(setCookieHeader("n", "v", 60),
              "Set-Cookie: n=v; Secure; HttpOnly; SameSite=Strict; Path=/; Max-Age=60");
}

}  // namespace
}  // namespace lumvane::http
