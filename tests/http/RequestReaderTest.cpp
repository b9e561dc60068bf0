/*
 * Feeds bytes to readRequest as a connection would and checks each answer: NeedMore while a
 * request is incomplete, an Incoming when there is something to act on, or End when the connection
 * can't go on. The fixture's buffer is the state between steps: put() appends to it, read() takes
 * from its front, and what remains is where the next read begins. The order of calls therefore
 * matters, and a loop over unrelated inputs empties the buffer before each.
 */
#include <gtest/gtest.h>

#include "http/RequestReader.h"

namespace lumvane::http {
namespace {

class RequestReaderTest : public ::testing::Test {
  protected:
    // A plain literal passed here ends at its first zero byte, so input that holds one must come
    // as a std::string.
    void put(std::string_view text) { buffer_.insert(buffer_.end(), text.begin(), text.end()); }
    // With ended true, the reader is told that no more bytes will come, so waiting is no longer an
    // answer.
    ReadStep read(bool ended = false) { return readRequest(buffer_, ended, "peer", routes_); }
    std::string rest() const { return std::string(buffer_.begin(), buffer_.end()); }

    // Builds a head of exactly the given size, not counting the blank line that ends it. The fixed
    // beginning is 19 bytes long, so a smaller size would make the subtraction wrap round.
    static std::string head(std::size_t size) {
        std::string text = "GET / HTTP/1.1\r\nX: ";
        text.append(size - text.size(), 'a');
        return text;
    }

    core::Bytes buffer_;
    // One upload route and the input socket's upgrade, as the server's router names them.
    const ReaderRoutes routes_{
        .isUpload =
            [](const RequestLine& line) { return line.method == "POST" && line.path == "/api/media"; },
        .isUpgrade =
            [](const RequestLine& line) { return line.method == "GET" && line.path == "/api/input"; },
        .bodyLimit = [](const RequestLine& line) -> std::optional<std::size_t> {
            // The limit goes by path alone, whatever the method. Nothing means that the reader's
            // usual limit applies.
            if (line.path == "/api/paste")
                return kPasteLimit;
            return std::nullopt;
        },
    };
    // 1024 × 1024 bytes. The lambda above can use it before its declaration because member
    // initializers see the whole class.
    static constexpr std::size_t kPasteLimit = 1'048'576;
};

// A step of another kind fails the test here and gives an empty Incoming, where std::get alone
// would throw and hide the checks that follow.
Incoming incomingOf(ReadStep step) {
    EXPECT_TRUE(std::holds_alternative<Incoming>(step));
    return std::holds_alternative<Incoming>(step) ? std::get<Incoming>(std::move(step)) : Incoming{};
}

// The limit counts the head without its final blank line: the buffer holds four bytes more than
// kHeadLimit and is still accepted.
TEST_F(RequestReaderTest, HeadExactlyAtLimitIsAccepted) {
    put(head(kHeadLimit) + "\r\n\r\n");
    EXPECT_EQ(incomingOf(read()).kind, Incoming::Kind::request);
}

TEST_F(RequestReaderTest, HeadOneByteOverLimitCloses) {
    put(head(kHeadLimit + 1) + "\r\n\r\n");
    EXPECT_TRUE(std::holds_alternative<End>(read()));
}

// Until the blank line comes, the whole buffer counts as head. At the limit the reader still
// waits, and one more byte ends the connection, which bounds what an endless head can make it
// hold.
TEST_F(RequestReaderTest, UndelimitedBufferOverLimitCloses) {
    put(head(kHeadLimit));
    EXPECT_TRUE(std::holds_alternative<NeedMore>(read()));
    put("x");
    EXPECT_TRUE(std::holds_alternative<End>(read()));
}

TEST_F(RequestReaderTest, HeadsThatCannotBeDelimitedClose) {
    // In the first two, the headers disagree on where the body ends, so the start of the next
    // request can't be known either. 10 and 010 are equal as numbers but still count as a
    // disagreement.
    const char* heads[] = {
        "POST /auth HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\nabc",
        "POST /auth HTTP/1.1\r\nContent-Length: 10\r\nContent-Length: 010\r\n\r\n",
        "GET /\xff HTTP/1.1\r\n\r\n",  // not UTF-8
    };
    for (const char* text : heads) {
        SCOPED_TRACE(text);
        buffer_.clear();
        put(text);
        EXPECT_TRUE(std::holds_alternative<End>(read()));
    }
}

// A line that readers could take for different headers is answered 400, not guessed at; nothing
// after its head is read, its declared body included.
TEST_F(RequestReaderTest, MalformedHeadLinesAreRefusedNotGuessed) {
    // Held as std::string because one of the heads contains a zero byte, which would cut a C
    // string short.
    const std::string heads[] = {
        "POST /auth HTTP/1.1\r\nContent-Length : 3\r\n\r\nabc",
        "GET / HTTP/1.1\r\nHost : evil.example\r\nHost: localhost\r\n\r\n",
        "GET / HTTP/1.1\r\nX-Note: a" + std::string(1, '\0') + "b\r\n\r\n",
        "GET / HTTP/1.1\r\nX-Note: a\x01\r\n\r\n",
        "GET / HTTP/1.1\r\nno colon\r\n\r\n",
        "GET / HTTP/1.1\r\n: no name\r\n\r\n",
        "GET / HTTP/1.1\r\nX-Note: a\r\n\tfolded\r\n\r\n",
        "GET / HTTP/1.1\r\nX(Note): a\r\n\r\n",
    };
    for (const std::string& text : heads) {
        SCOPED_TRACE(text);
        buffer_.clear();
        put(text);
        EXPECT_EQ(incomingOf(read()).kind, Incoming::Kind::malformed);
        // The "abc" of the first head goes too, so a body whose length is in doubt can't be taken
        // for the next request. The request put in after the loop also needs this empty buffer.
        EXPECT_EQ(rest(), "");
    }
    // Tabs in values, and every token character in names, are fine.
    put("GET / HTTP/1.1\r\nX-Note: a\tb\r\nX!#$%&'*+-.^_`|~9: c\r\n\r\n");
    EXPECT_EQ(incomingOf(read()).kind, Incoming::Kind::request);
}

TEST_F(RequestReaderTest, EqualLengthsAreAccepted) {
    put("POST /auth HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 3\r\n\r\nabc");
    const Incoming incoming = incomingOf(read());
    EXPECT_EQ(std::string(incoming.body.begin(), incoming.body.end()), "abc");
}

TEST_F(RequestReaderTest, PipelinedRequestsComeOneAfterTheOther) {
    // The first body is the two bytes "hi", and the next head follows at once. Each read takes one
    // request, and the unfinished "GET /x" stays for a later one.
    put("POST /auth HTTP/1.1\r\nContent-Length: 2\r\n\r\nhiGET /api/status HTTP/1.1\r\n\r\nGET /x");
    EXPECT_EQ(incomingOf(read()).head.line.path, "/auth");
    EXPECT_EQ(incomingOf(read()).head.line.path, "/api/status");
    EXPECT_TRUE(std::holds_alternative<NeedMore>(read()));
    EXPECT_EQ(rest(), "GET /x");
}

// NeedMore leaves the head and the partial body in the buffer, so the second read can start again
// from the beginning and find all five bytes.
TEST_F(RequestReaderTest, BodySplitOverReadsWaitsForItsWholeLength) {
    put("POST /auth HTTP/1.1\r\nContent-Length: 5\r\n\r\nab");
    EXPECT_TRUE(std::holds_alternative<NeedMore>(read()));
    put("cde");
    const Incoming incoming = incomingOf(read());
    EXPECT_EQ(std::string(incoming.body.begin(), incoming.body.end()), "abcde");
    EXPECT_TRUE(buffer_.empty());
}

// A partial body like this one gives NeedMore on an open connection. Once the stream has ended, it
// can't be completed and gives End.
TEST_F(RequestReaderTest, EndOfStream) {
    EXPECT_TRUE(std::holds_alternative<End>(read(true)));  // nothing came
    put("POST /auth HTTP/1.1\r\nContent-Length: 5\r\n\r\nab");
    EXPECT_TRUE(std::holds_alternative<End>(read(true)));  // the body never came
    buffer_.clear();
    put("GET / HTTP/1.1\r\n");
    EXPECT_TRUE(std::holds_alternative<End>(read(true)));  // a head that never ended
}

TEST_F(RequestReaderTest, DeclaredBodyOverLimitIsTooLargeAndLeavesTheBuffer) {
    // The declared length, 128 × 1024 + 1, decides by itself, before the body arrives: just two of
    // its bytes are here. Unlike a malformed head, this one leaves the buffer as it was.
    put("POST /auth HTTP/1.1\r\nContent-Length: 131073\r\n\r\nab");
    const std::string before = rest();
    EXPECT_EQ(incomingOf(read()).kind, Incoming::Kind::tooLarge);
    EXPECT_EQ(rest(), before);
}

// A route with a larger limit reads bodies up to it; one byte more is too large, and every other
// route keeps the usual limit.
TEST_F(RequestReaderTest, ARouteWithItsOwnBodyLimitReadsUpToIt) {
    struct Case {
        const char* path;
        std::size_t length;
        Incoming::Kind kind;
    };
    const Case cases[] = {
        {"/api/paste", kPasteLimit, Incoming::Kind::request},
        {"/api/paste", kPasteLimit + 1, Incoming::Kind::tooLarge},
        {"/auth", kHeadLimit + 1, Incoming::Kind::tooLarge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.length));
        buffer_.clear();
        // The whole body is supplied, even in the cases that are too large, so the answer can't
        // come from missing bytes.
        put("POST " + std::string(c.path) + " HTTP/1.1\r\nContent-Length: " + std::to_string(c.length) +
            "\r\n\r\n" + std::string(c.length, 'x'));
        const Incoming incoming = incomingOf(read());
        EXPECT_EQ(incoming.kind, c.kind);
        if (c.kind == Incoming::Kind::request) {
            EXPECT_EQ(incoming.body.size(), c.length);
        }
    }
}

TEST_F(RequestReaderTest, UpgradeTakesEveryByteAfterItsHead) {
    // The declared length of 2 plays no part: all six bytes, \x81, \x85 and "wxyz", go with the
    // upgrade. What follows its head belongs to the new protocol, so none may stay behind to be
    // read as a request.
    put("GET /api/input HTTP/1.1\r\nContent-Length: 2\r\n\r\n\x81\x85wxyz");
    const Incoming incoming = incomingOf(read());
    EXPECT_EQ(incoming.kind, Incoming::Kind::upgrade);
    EXPECT_EQ(incoming.body.size(), 6u);
    EXPECT_TRUE(buffer_.empty());
}

// An upload is handed over without waiting for its whole body, so it carries the declared length
// and the bytes that are already here. Its start stops at that length: of "abcdefGET" it takes
// four bytes, and "efGET" stays. The route matches although the target has a query, since the path
// excludes it.
TEST_F(RequestReaderTest, UploadsTakeTheirStartAndLeaveTheRest) {
    put("POST /api/media?x=1 HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcdefGET");
    const Incoming incoming = incomingOf(read());
    ASSERT_EQ(incoming.kind, Incoming::Kind::upload);
    EXPECT_EQ(incoming.upload.length, 4);
    EXPECT_EQ(std::string(incoming.upload.start.begin(), incoming.upload.start.end()), "abcd");
    EXPECT_EQ(rest(), "efGET");
}

// With no length to stop at, the start takes all three bytes on hand. The empty length tells the
// upload's handler that it can't know where the body ends.
TEST_F(RequestReaderTest, UploadRouteWithUnreadableLengthIsLeftToTheUpload) {
    put("POST /api/media HTTP/1.1\r\nContent-Length: abc\r\n\r\nxyz");
    const Incoming incoming = incomingOf(read());
    ASSERT_EQ(incoming.kind, Incoming::Kind::upload);
    EXPECT_EQ(incoming.upload.length, std::nullopt);
    EXPECT_EQ(incoming.upload.start.size(), 3u);
}

TEST_F(RequestReaderTest, RequestsTheRoutesDoNotNameAreOrdinary) {
    // These are the special paths with each other's methods, which shows that a route is chosen by
    // method and path together.
    for (const char* text : {"GET /api/media HTTP/1.1\r\n\r\n", "POST /api/input HTTP/1.1\r\n\r\n"}) {
        SCOPED_TRACE(text);
        buffer_.clear();
        put(text);
        EXPECT_EQ(incomingOf(read()).kind, Incoming::Kind::request);
    }
}

}  // namespace
}  // namespace lumvane::http
