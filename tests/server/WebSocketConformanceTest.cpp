/*
 * Runs WebSocket frames over a real TLS loopback connection and compares the server's answer byte
 * for byte. acceptEcho answers the upgrade and hands back an EchoSocket, which feeds what arrives
 * to WebSocketReader and queues an echo, a pong or a close. The client side is raw: clientFrame
 * builds correct and deliberately wrong frames, serverFrame the expected answers, and
 * conformanceCases pairs the two. The fixture puts the route in place in SetUp, so a test calls
 * startServer first and then upgraded for a client past the handshake.
 */
#include <gtest/gtest.h>

#include <asio/awaitable.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "http/WebSocketFrame.h"
#include "server/ConnectionQueues.h"
#include "server/UpgradedSocket.h"
#include "support/LoopbackServer.h"
#include "support/RouteRows.h"
#include "support/Service.h"

namespace lumvane::server {
namespace {

using testing::TlsClient;
using Opcode = http::WebSocketFrame::Opcode;

std::string text(const core::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Speaks the frame rules as the input socket does, echoing each message as a text frame.
class EchoSocket : public UpgradedSocket {
  public:
    asio::awaitable<void> run(std::shared_ptr<ClientConnection> connection, core::Bytes leftover) override {
        http::WebSocketReader reader;
        // Bytes that came in right behind the upgrade request have already been taken from the
        // connection; they go in first, or the reader would start in the middle of the frames.
        reader.append(leftover.data(), leftover.size());
        for (;;) {
            std::vector<http::WebSocketReader::Event> events;
            const auto problem = reader.next(events);
            // Events are handled before the problem is looked at, so messages read ahead of a
            // fault are still answered: a good text "ok" followed by a frame with RSV1 set gives
            // the echo and then the 1002 close.
            for (const auto& event : events) {
                switch (event.kind) {
                    case http::WebSocketReader::Event::Kind::message:
                        connection->queueChunk(
                            http::WebSocketFrame::encode(Opcode::text, text(event.payload)));
                        break;
                    case http::WebSocketReader::Event::Kind::ping:
                        connection->queueChunk(
                            http::WebSocketFrame::encode(Opcode::pong, text(event.payload)));
                        break;
                    case http::WebSocketReader::Event::Kind::close:
                        connection->finish(http::WebSocketFrame::encode(Opcode::close, ""));
                        // Returning here leaves whatever follows the close frame unanswered, even
                        // when it arrived in the same chunk.
                        co_return;
                }
            }
            if (problem) {
                connection->finish(http::WebSocketFrame::close(http::WebSocketFrame::closeCode(*problem)));
                co_return;
            }
            auto chunk = co_await connection->queues()->nextChunk();
            // No chunk means that nothing more will come from the peer; the connection then closes
            // without a close frame.
            if (!chunk) {
                connection->close();
                co_return;
            }
            reader.append(chunk->data(), chunk->size());
        }
    }
};

std::shared_ptr<UpgradedSocket> acceptEcho(const http::RequestHead& head,
                                           const std::shared_ptr<ClientConnection>& connection,
                                           RequestGate&) {
    const auto key = head.header("sec-websocket-key");
    if (!key) {
        connection->queue(refusalFor(*connection, http::RefusalReply::invalidRequest(), true));
        return nullptr;
    }
    const std::string reply =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        http::webSocketAccept(*key) + "\r\n\r\n";
    // The 101 head is queued as the first chunk of the stream, before the socket exists, so no
    // frame can go out ahead of it.
    connection->startStreaming();
    connection->queueChunk(core::Bytes(reply.begin(), reply.end()));
    return std::make_shared<EchoSocket>();
}

// A client frame: `first` is the FIN, reserved bits and opcode byte; the length takes its shortest
// form unless `longForm` asks for the 64-bit one; the payload is masked unless `masked` is false.
std::string clientFrame(std::uint8_t first, std::string_view payload, bool masked = true,
                        bool longForm = false) {
    // Example: clientFrame(0x81, "x") gives 81 81 37 FA 21 3D 4F: FIN with the text opcode, the
    // mask bit with length 1, the four key bytes, and 0x78 XOR 0x37. The first byte is taken as
    // given, so a test can ask for a forbidden one. Payloads over 65,535 bytes need longForm, as
    // the 16-bit form holds no more.
    std::string frame(1, static_cast<char>(first));
    const std::uint8_t mask = masked ? 0x80 : 0;
    const std::size_t length = payload.size();
    if (longForm) {
        frame += static_cast<char>(mask | 127);
        // Eight length bytes, highest first: a payload of one byte gives seven zeros and 01.
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((length >> shift) & 0xFF);
    } else if (length < 126) {
        frame += static_cast<char>(mask | length);
    } else {
        // Here 126 is a marker and not a length; the two bytes after it hold the length, highest
        // first. A masked payload of 126 bytes gives FE 00 7E.
        frame += static_cast<char>(mask | 126);
        frame += static_cast<char>(length >> 8);
        frame += static_cast<char>(length & 0xFF);
    }
    const char key[4] = {0x37, static_cast<char>(0xFA), 0x21, 0x3D};
    if (masked)
        frame.append(key, 4);
    for (std::size_t i = 0; i < length; ++i)
        frame += masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i];
    return frame;
}

// A server frame as the client expects it: final, unmasked, shortest length form.
std::string serverFrame(std::uint8_t first, std::string_view payload) {
    std::string frame(1, static_cast<char>(first));
    if (payload.size() < 126) {
        frame += static_cast<char>(payload.size());
    } else {
        frame += static_cast<char>(126);
        frame += static_cast<char>(payload.size() >> 8);
        frame += static_cast<char>(payload.size() & 0xFF);
    }
    return frame + std::string(payload);
}

const std::string kProtocolError = "\x88\x02\x03\xEA";  // close 1002
const std::string kTooBig = "\x88\x02\x03\xF1";         // close 1009
const std::string kClose = clientFrame(0x88, "\x03\xE8");
// The length is passed because the second byte is zero; built from the literal alone, the string
// would end after 0x88.
const std::string kClosed = std::string("\x88\x00", 2);

struct Case {
    const char* name;
    std::string sent;
    std::string answered;  // every byte the server sends before it closes the connection
};

// Cases grouped as the common conformance suites group them. A case the server answers without
// closing ends with the client's close, which the server answers with an empty close.
std::vector<Case> conformanceCases() {
    // 125 and 126 lie on the two sides of the step from the one-byte length to the 16-bit form.
    // 10,000 bytes fit under the 16,384 limit as one frame, but two such fragments make a message
    // of 20,000.
    const std::string a125(125, 'a'), a126(126, 'b'), limit(16'384, 'c'), tenThousand(10'000, 'd');
    // In the first byte 0x80 is FIN, 0x70 the reserved bits and 0x0F the opcode: 0x99 is a final
    // ping (9) with RSV3 (0x10). The frame written out by hand passes its length, 10, because it
    // holds zero bytes. The 64-bit length form gets 1009 even for a payload of one byte, so it is
    // the form that is refused there, not the size.
    return {
        // Framing.
        {"empty text", clientFrame(0x81, "") + kClose, serverFrame(0x81, "") + kClosed},
        {"text of 125 bytes", clientFrame(0x81, a125) + kClose, serverFrame(0x81, a125) + kClosed},
        {"text of 126 bytes", clientFrame(0x81, a126) + kClose, serverFrame(0x81, a126) + kClosed},
        {"text at the limit", clientFrame(0x81, limit) + kClose, serverFrame(0x81, limit) + kClosed},
        {"binary echoed as text", clientFrame(0x82, "\x01\x02") + kClose,
         serverFrame(0x81, "\x01\x02") + kClosed},
        {"16-bit form of a short length", std::string("\x81\xFE\x00\x02\x00\x00\x00\x00hi", 10) + kClose,
         serverFrame(0x81, "hi") + kClosed},
        {"two frames in one write", clientFrame(0x81, "a") + clientFrame(0x81, "b") + kClose,
         serverFrame(0x81, "a") + serverFrame(0x81, "b") + kClosed},
        // Pings and pongs.
        {"empty ping", clientFrame(0x89, "") + kClose, serverFrame(0x8A, "") + kClosed},
        {"ping of 125 bytes", clientFrame(0x89, a125) + kClose, serverFrame(0x8A, a125) + kClosed},
        {"ping of 126 bytes", clientFrame(0x89, a126), kProtocolError},
        {"unasked pong", clientFrame(0x8A, "x") + clientFrame(0x81, "y") + kClose,
         serverFrame(0x81, "y") + kClosed},
        // Reserved bits.
        {"RSV1 on text", clientFrame(0xC1, "x"), kProtocolError},
        {"RSV2 on text", clientFrame(0xA1, "x"), kProtocolError},
        {"RSV3 on ping", clientFrame(0x99, "x"), kProtocolError},
        {"answers before the fault stand", clientFrame(0x81, "ok") + clientFrame(0xC1, "x"),
         serverFrame(0x81, "ok") + kProtocolError},
        // Opcodes.
        {"opcode 3", clientFrame(0x83, "x"), kProtocolError},
        {"opcode 7", clientFrame(0x87, "x"), kProtocolError},
        {"opcode 11", clientFrame(0x8B, "x"), kProtocolError},
        {"opcode 15", clientFrame(0x8F, "x"), kProtocolError},
        // Masking.
        {"unmasked text", clientFrame(0x81, "x", false), kProtocolError},
        // Fragmentation.
        {"three fragments",
         clientFrame(0x01, "ab") + clientFrame(0x00, "cd") + clientFrame(0x80, "ef") + kClose,
         serverFrame(0x81, "abcdef") + kClosed},
        {"ping between fragments",
         clientFrame(0x01, "ab") + clientFrame(0x89, "p") + clientFrame(0x80, "cd") + kClose,
         serverFrame(0x8A, "p") + serverFrame(0x81, "abcd") + kClosed},
        {"continuation without a message", clientFrame(0x80, "x"), kProtocolError},
        {"text inside a fragmented message", clientFrame(0x01, "a") + clientFrame(0x81, "b"), kProtocolError},
        {"fragmented ping", clientFrame(0x09, "x"), kProtocolError},
        {"fragmented close", clientFrame(0x08, ""), kProtocolError},
        {"message at the limit in fragments",
         clientFrame(0x01, limit.substr(0, 8'000)) + clientFrame(0x80, limit.substr(8'000)) + kClose,
         serverFrame(0x81, limit) + kClosed},
        // Close.
        {"close without a code", clientFrame(0x88, ""), kClosed},
        {"close with a code", kClose, kClosed},
        {"frames after the close are not read", kClose + clientFrame(0x81, "late"), kClosed},
        // Limits.
        {"frame over the limit", clientFrame(0x81, limit + "c"), kTooBig},
        {"64-bit length form", clientFrame(0x81, "x", true, true), kTooBig},
        {"message over the limit", clientFrame(0x01, tenThousand) + clientFrame(0x80, tenThousand), kTooBig},
    };
}

class WebSocketConformanceTest : public testing::LoopbackServerTest {
  protected:
    void SetUp() override {
        lumvane::testing::putRoute(routes_, {.method = "GET",
                                             .path = "/api/input",
                                             .access = RouteAccess::control,
                                             .quiet = true,
                                             .handler = UpgradeHandler(acceptEcho)});
    }

    // A client past the upgrade; the server's 101 head is checked and taken from the buffer.
    std::unique_ptr<TlsClient> upgraded() {
        auto client = connect();
        // EXPECT and not ASSERT in this helper: ASSERT returns without a value, which a function
        // that returns a client cannot do.
        EXPECT_TRUE(client->handshaken());
        client->write(
            "GET /api/input HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        const std::string head = client->readReply();
        EXPECT_TRUE(head.starts_with("HTTP/1.1 101 Switching Protocols\r\n")) << head;
        // The accept value is computed from the fixed key sent above, so the two must change
        // together.
        EXPECT_NE(head.find("\r\nSec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n"), std::string::npos);
        return client;
    }
};

TEST_F(WebSocketConformanceTest, FrameRules) {
    startServer();
    // 0 sends a case in one write. 7 cuts through frame heads and payloads, so the reader must
    // keep partial frames between chunks: the text of 125 bytes and its close, 131 + 8 bytes, go
    // as 19 writes of 7 and one of 6.
    for (const std::size_t writeSize : {std::size_t{0}, std::size_t{7}}) {
        for (const auto& c : conformanceCases()) {
            SCOPED_TRACE(std::string(c.name) + (writeSize ? ", sent in 7-byte writes" : ", sent at once"));
            auto client = upgraded();
            std::string_view rest = c.sent;
            while (!rest.empty()) {
                const std::size_t size = writeSize ? std::min(writeSize, rest.size()) : rest.size();
                // The result of the write is not looked at: in a fault case the server may close
                // before the last piece is sent.
                client->write(rest.substr(0, size));
                rest.remove_prefix(size);
            }
            EXPECT_TRUE(client->closedByServer());
            // Compared after the close, when nothing more can come, so a frame too many fails just
            // like a missing one.
            EXPECT_EQ(client->buffered(), c.answered);
        }
    }
}

TEST_F(WebSocketConformanceTest, UpgradeWithoutAKeyIsRefusedAndClosed) {
    startServer();
    auto client = connect();
    ASSERT_TRUE(client->handshaken());
    client->write("GET /api/input HTTP/1.1\r\nUpgrade: websocket\r\n\r\n");
    const std::string reply = client->readReply();
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 400 Bad Request\r\n")) << reply;
    EXPECT_TRUE(client->closedByServer());
}

TEST_F(WebSocketConformanceTest, PeerThatLeavesEndsTheSocket) {
    startServer();
    auto client = upgraded();
    client->write(clientFrame(0x81, "x"));
    // Ends the client's sending side, while it can still read. The socket then gets no further
    // chunk and closes without a close frame, so the echo is the whole answer.
    client->halfClose();
    EXPECT_TRUE(client->closedByServer());
    EXPECT_EQ(client->buffered(), serverFrame(0x81, "x"));
}

// The outgoing queue is bounded: a socket that queues more frames than it holds, before the writer
// has written any, closes the connection instead of growing. A writer already waiting takes the
// first frame straight away, beside the queue's 256.
TEST_F(WebSocketConformanceTest, FramesPastTheOutgoingBoundCloseTheConnection) {
    startServer();
    auto client = upgraded();
    std::string messages;
    for (int i = 0; i < 300; ++i)
        messages += clientFrame(0x81, "m");
    ::testing::internal::CaptureStdout();
    // EchoSocket queues the echoes of one batch without a co_await between them. 300 frames of 7
    // bytes are 2,100 bytes, well within one TLS record.
    client->write(messages);  // one record, so the socket reads all 300 at once
    EXPECT_TRUE(client->closedByServer());
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find(" fell behind what it was sent: closed"), std::string::npos) << log;
    // An upper bound: 257 frames of 3 bytes are 771 bytes, and fewer may have been written when
    // the connection closed.
    EXPECT_LE(client->buffered().size(),
              (ClientConnection::Queues::kOutgoingItems + 1) * serverFrame(0x81, "m").size());
}

// A WebSocket client library from the system's packages speaks to the same path.
TEST_F(WebSocketConformanceTest, SystemClientLibraryInteroperates) {
    // Named from the source folder CMake gives: with a compiler cache's base folder, __FILE__ is
    // relative to the build and would not be found from the test's working folder.
    const auto script = std::filesystem::path(LUMVANE_SERVER_TESTS_DIR) / "websocket_interop.py";
    // Asks the same interpreter that runs the script, since another Python may have other
    // packages.
    LUMVANE_REQUIRE_SERVICE(std::system("/usr/bin/python3 -c 'import websockets' 2>/dev/null") == 0,
                            "python3-websockets");
    startServer();
    const std::string command =
        "/usr/bin/python3 " + script.string() + " " + std::to_string(server_->port()) + " 2>&1";
    // The command merges standard error into the output, so a Python traceback shows up in the
    // failed comparison. The 1005 in the last line is what a client reports for a close frame
    // without a code, which is what EchoSocket answers.
    const std::string output = testing::commandOutput(command);
    EXPECT_EQ(output,
              "echo hello\n"
              "pong\n"
              "echo 16384 bytes\n"
              "fragmented echo 12000 bytes\n"
              "closed by the server with 1009\n"
              "closed by the client, server answered 1005\n");
}

}  // namespace
}  // namespace lumvane::server
