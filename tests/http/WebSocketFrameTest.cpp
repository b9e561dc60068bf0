/*
 * Checks the reader and writer of WebSocket frames on hand-built bytes, with no socket involved.
 * The helpers build client frames and expected events; readAll hands one buffer to a new reader
 * and collects what a single call to next gives. A table then pairs byte sequences with the events
 * and the problem they must produce, covering both good and refused input. The remaining tests
 * feed a frame in pieces, and compare encoded server frames and close frames byte for byte.
 */
#include <gtest/gtest.h>

#include "http/WebSocketFrame.h"

namespace lumvane::http {
namespace {

using Event = WebSocketReader::Event;
using WebSocketFrame::Problem;

// A client frame: first byte, then the payload masked with a fixed key.
Bytes clientFrame(std::uint8_t first, std::string_view payload, bool masked = true) {
    // Four different bytes, so a reader that began the key at the wrong place or repeated one byte
    // of it would give back the wrong text.
    const std::uint8_t key[4] = {0x11, 0x22, 0x33, 0x44};
    Bytes frame = {first};
    const std::uint8_t mask = masked ? 0x80 : 0x00;
    if (payload.size() <= 125) {
        frame.push_back(static_cast<std::uint8_t>(mask | payload.size()));
    } else {
        // 126 announces a two-byte length, high byte first: 16,384 is sent as 0x40 0x00. Payloads
        // must stay below 65,536 bytes, since higher bits of the size are dropped here.
        frame.push_back(mask | 126);
        frame.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
        frame.push_back(static_cast<std::uint8_t>(payload.size()));
    }
    if (masked)
        frame.insert(frame.end(), key, key + 4);
    for (std::size_t i = 0; i < payload.size(); ++i) {
        frame.push_back(static_cast<std::uint8_t>(payload[i]) ^ (masked ? key[i % 4] : 0));
    }
    return frame;
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A text frame (0x81) and a binary frame (0x82) are both expected as this one kind, so a case
// cannot tell them apart by the event.
Event message(std::string_view text) {
    return {Event::Kind::message, Bytes(text.begin(), text.end())};
}
Event ping(std::string_view text) {
    return {Event::Kind::ping, Bytes(text.begin(), text.end())};
}

struct Outcome {
    std::vector<Event> events;
    std::optional<Problem> problem;
};

Outcome readAll(const Bytes& bytes) {
    WebSocketReader reader;
    reader.append(bytes.data(), bytes.size());
    Outcome outcome;
    // The reader adds to the vector before it returns a problem, so the events read ahead of a bad
    // frame can be checked together with it.
    outcome.problem = reader.next(outcome.events);
    return outcome;
}

TEST(WebSocketFrameTest, AcceptValueOfTheHandshakeExample) {
    EXPECT_EQ(webSocketAccept("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketFrameTest, Reading) {
    // 16,384 bytes is the largest payload accepted. Two halves of 10,000 each pass as frames, but
    // together make a message of 20,000, which shows that the limit also holds for the joined
    // message.
    const std::string full(16'384, 'x');
    const std::string half(10'000, 'y');
    struct Case {
        const char* name;
        Bytes bytes;
        std::vector<Event> events;
        std::optional<Problem> problem;
    };
    // The first byte carries the final bit (0x80), the reserved bits and the opcode. So 0x01,
    // 0x89, 0x80 is an unfinished text, a whole ping and the last continuation: the ping comes out
    // first because the message waits for its final fragment. The 64-bit form is refused even for
    // a length of 1.
    const Case cases[] = {
        {"masked text", clientFrame(0x81, "hello"), {message("hello")}, std::nullopt},
        {"two frames in one chunk",
         join({clientFrame(0x81, "a"), clientFrame(0x82, "b")}),
         {message("a"), message("b")},
         std::nullopt},
        {"fragments with a ping between",
         join({clientFrame(0x01, "ab"), clientFrame(0x89, "p"), clientFrame(0x80, "cd")}),
         {ping("p"), message("abcd")},
         std::nullopt},
        {"pong is ignored", clientFrame(0x8A, "x"), {}, std::nullopt},
        {"close stops reading",
         join({clientFrame(0x88, ""), clientFrame(0x81, "after")}),
         {{Event::Kind::close, {}}},
         std::nullopt},
        {"events before a problem stay",
         join({clientFrame(0x81, "ok"), clientFrame(0x81, "no", false)}),
         {message("ok")},
         Problem::unmasked},
        {"64-bit length", Bytes{0x81, 0xFF, 0, 0, 0, 0, 0, 0, 0, 1}, {}, Problem::tooLarge},
        {"frame at the limit", clientFrame(0x81, full), {message(full)}, std::nullopt},
        {"frame over the limit", clientFrame(0x81, full + "x"), {}, Problem::tooLarge},
        {"message over the limit",
         join({clientFrame(0x01, half), clientFrame(0x80, half)}),
         {},
         Problem::tooLarge},
        {"ping in the 16-bit form", clientFrame(0x89, std::string(126, 'p')), {}, Problem::controlTooLarge},
        {"fragmented ping", clientFrame(0x09, "p"), {}, Problem::fragmentedControl},
        {"unknown opcode", clientFrame(0x83, "x"), {}, Problem::unknownOpcode},
        {"reserved bit", clientFrame(0xC1, "x"), {}, Problem::reservedBits},
        {"lone continuation", clientFrame(0x80, "x"), {}, Problem::unexpectedContinuation},
        {"text inside a fragmented message",
         join({clientFrame(0x01, "a"), clientFrame(0x81, "b")}),
         {},
         Problem::dataInsideFragmentedMessage},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = readAll(c.bytes);
        EXPECT_EQ(outcome.events, c.events);
        EXPECT_EQ(outcome.problem, c.problem);
    }
}

TEST(WebSocketFrameTest, ByteAtATimeGivesNothingUntilTheLastByte) {
    const Bytes frame = clientFrame(0x81, "hello");
    WebSocketReader reader;
    std::vector<Event> events;
    for (std::size_t i = 0; i < frame.size(); ++i) {
        // The frame has 2 header bytes, 4 key bytes and 5 payload bytes, so the event comes at
        // index 10. Until then an incomplete frame must count as waiting, not as a problem.
        reader.append(&frame[i], 1);
        EXPECT_EQ(reader.next(events), std::nullopt);
        EXPECT_EQ(events.size(), i + 1 == frame.size() ? 1u : 0u);
    }
    EXPECT_EQ(events, std::vector<Event>{message("hello")});
}

TEST(WebSocketFrameTest, ServerFrames) {
    // The three sizes sit at the changes of length form: 125 fits the second byte, 126 needs two
    // more bytes, and 65,536 needs eight, giving 10 + 65,536 = 65,546 bytes.
    const Bytes small = WebSocketFrame::encode(WebSocketFrame::Opcode::text, std::string(125, 'a'));
    EXPECT_EQ(Bytes(small.begin(), small.begin() + 2), (Bytes{0x81, 125}));
    const Bytes medium = WebSocketFrame::encode(WebSocketFrame::Opcode::text, std::string(126, 'a'));
    EXPECT_EQ(Bytes(medium.begin(), medium.begin() + 4), (Bytes{0x81, 0x7E, 0x00, 0x7E}));
    const Bytes large = WebSocketFrame::encode(WebSocketFrame::Opcode::text, std::string(65'536, 'a'));
    EXPECT_EQ(Bytes(large.begin(), large.begin() + 10), (Bytes{0x81, 0x7F, 0, 0, 0, 0, 0, 1, 0, 0}));
    EXPECT_EQ(large.size(), 65'546u);
    // The status code follows high byte first: 1002 is 0x03EA, and 0x03F1 is 1009.
    EXPECT_EQ(WebSocketFrame::close(1002), (Bytes{0x88, 0x02, 0x03, 0xEA}));
    EXPECT_EQ(WebSocketFrame::close(WebSocketFrame::closeCode(Problem::tooLarge)),
              (Bytes{0x88, 0x02, 0x03, 0xF1}));
    EXPECT_EQ(WebSocketFrame::closeCode(Problem::unmasked), 1002);
}

}  // namespace
}  // namespace lumvane::http
