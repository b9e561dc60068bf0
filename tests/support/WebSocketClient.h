#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/LoopbackServer.h"

namespace lumvane::testing {

// One client frame of the input socket: final, masked with a fixed key.
inline std::string clientFrame(std::uint8_t opcode, std::string_view payload) {
    std::string frame(1, static_cast<char>(0x80 | opcode));
    if (payload.size() < 126) {
        frame += static_cast<char>(0x80 | payload.size());
    } else {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(payload.size() >> 8);
        frame += static_cast<char>(payload.size() & 0xFF);
    }
    const char key[4] = {0x11, 0x22, 0x33, 0x44};
    frame.append(key, 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
        frame += static_cast<char>(payload[i] ^ key[i % 4]);
    return frame;
}

// One server frame: its opcode and payload; opcode -1 when none came.
struct ServerFrame {
    int opcode = -1;
    std::string payload;
};

// The next server frame on `client` within `limit`.
inline ServerFrame nextFrame(TlsClient& client, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    for (;;) {
        auto& bytes = client.buffered();
        if (bytes.size() >= 2) {
            std::size_t length = static_cast<std::uint8_t>(bytes[1]) & 0x7F;
            std::size_t header = 2;
            if (length == 126 && bytes.size() >= 4) {
                length = (static_cast<std::uint8_t>(bytes[2]) << 8) | static_cast<std::uint8_t>(bytes[3]);
                header = 4;
            }
            if (bytes.size() >= header + length) {
                ServerFrame frame{static_cast<std::uint8_t>(bytes[0]) & 0x0F, bytes.substr(header, length)};
                bytes.erase(0, header + length);
                return frame;
            }
        }
        if (client.receive(limit) != TlsClient::Seen::bytes)
            return {};
    }
}

// Sends the upgrade of "GET /api/input" with the header lines (each ending in CR LF) and gives the
// head of the reply, taken out of the client's buffer.
inline std::string upgradeToInputSocket(TlsClient& client, const std::string& lines,
                                        const std::string& version = "13",
                                        const std::string& target = "/api/input",
                                        const std::string& key = "dGhlIHNhbXBsZSBub25jZQ==") {
    client.write("GET " + target + " HTTP/1.1\r\n" + lines +
                 "Upgrade: websocket\r\nConnection: keep-alive, Upgrade\r\nSec-WebSocket-Version: " +
                 version + "\r\nSec-WebSocket-Key: " + key + "\r\n\r\n");
    std::size_t end;
    while ((end = client.buffered().find("\r\n\r\n")) == std::string::npos)
        if (client.receive() != TlsClient::Seen::bytes)
            return client.buffered();
    std::string head = client.buffered().substr(0, end + 4);
    client.buffered().erase(0, end + 4);
    return head;
}

}  // namespace lumvane::testing
