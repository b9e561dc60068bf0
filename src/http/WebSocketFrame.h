#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/Base64.h"

namespace lumvane::http {

using core::Bytes;

// The WebSocket codec of the input socket: client frames must be masked; a frame and a whole
// message carry at most 16,384 bytes; 64-bit lengths, reserved bits and unknown opcodes are
// refused. Server frames are single, final and unmasked. Pure functions over bytes.
namespace WebSocketFrame {

inline constexpr std::size_t kMaximumPayload = 16'384;

enum class Opcode : std::uint8_t {
    continuation = 0,
    text = 1,
    binary = 2,
    close = 8,
    ping = 9,
    pong = 10,
};

// Why the reader gives up. The input socket closes with 1009 for tooLarge and 1002 for the others.
enum class Problem {
    unmasked,                     // a client frame without the mask bit
    tooLarge,                     // a 64-bit length, a frame or a gathered message over 16,384 bytes
    unknownOpcode,                // opcode 3 to 7 or 11 to 15
    reservedBits,                 // RSV1, RSV2 or RSV3 set
    controlTooLarge,              // a close, ping or pong with the 16- or 64-bit length form
    fragmentedControl,            // a close, ping or pong without FIN
    unexpectedContinuation,       // a continuation with no fragmented message under way
    dataInsideFragmentedMessage,  // a text or binary frame inside a fragmented message
};

// The problem's case name, as logged.
std::string_view describe(Problem problem);

// The close status that answers `problem`: 1009 for tooLarge, 1002 otherwise.
std::uint16_t closeCode(Problem problem);

struct Header {
    Opcode opcode;
    bool fin;
};
// Checks the first two bytes of a frame. Requires: at least two bytes.
std::variant<Header, Problem> checkHeader(const std::uint8_t* bytes);

struct Length {
    std::size_t payload;
    std::size_t headerSize;  // without the masking key
};
struct NeedMore {};
// Reads the payload length. Requires: at least two bytes in `available`.
std::variant<Length, NeedMore, Problem> payloadLength(const std::uint8_t* bytes, std::size_t available);

// One server frame: FIN set, unmasked, the shortest length form.
Bytes encode(Opcode opcode, std::string_view payload);
// A close frame carrying `code`, big-endian, without a reason.
Bytes close(std::uint16_t code);

}  // namespace WebSocketFrame

// The Sec-WebSocket-Accept value for a Sec-WebSocket-Key value, taken exactly as received.
std::string webSocketAccept(std::string_view key);

// Turns the bytes a browser sends into events. A value owned by one socket's task.
class WebSocketReader {
  public:
    struct Event {
        enum class Kind { message, ping, close };
        Kind kind;
        Bytes payload;  // empty for close

        bool operator==(const Event&) const = default;
    };

    struct Frame {
        WebSocketFrame::Opcode opcode;
        bool fin;
        Bytes payload;     // unmasked
        std::size_t size;  // header, key and payload
    };

    // Appends received bytes to the buffer.
    void append(const std::uint8_t* bytes, std::size_t count) {
        buffer_.insert(buffer_.end(), bytes, bytes + count);
    }

    // Appends to `events` every complete event in the buffer. A close event stops the reading; the
    // bytes after it stay unread. On a protocol violation the events found before it stay in
    // `events` and the problem is returned; the reader does not recover.
    std::optional<WebSocketFrame::Problem> next(std::vector<Event>& events);

    // The frame at the front of `buffer`, none when more bytes are needed; consumes nothing.
    static std::variant<Frame, WebSocketFrame::NeedMore, WebSocketFrame::Problem> readFrame(
        const Bytes& buffer);

  private:
    Bytes buffer_;
    Bytes pending_;
    bool isInMessage_ = false;
};

}  // namespace lumvane::http
