/*
 * Reads and writes WebSocket frames and computes the handshake's accept value.
 * WebSocketReader::next takes frames off the front of buffer_ through readFrame, which relies on
 * checkHeader and payloadLength, and joins fragments in pending_ until a final frame completes the
 * message. isInMessage_ carries the open message from one call to the next. The encoding functions
 * stand apart and keep no state.
 */
#include "http/WebSocketFrame.h"

#include "base/Base64.h"
#include "base/Digest.h"

namespace lumvane::http {
namespace WebSocketFrame {

std::string_view describe(Problem problem) {
    switch (problem) {
        case Problem::unmasked:
            return "unmasked";
        case Problem::tooLarge:
            return "tooLarge";
        case Problem::unknownOpcode:
            return "unknownOpcode";
        case Problem::reservedBits:
            return "reservedBits";
        case Problem::controlTooLarge:
            return "controlTooLarge";
        case Problem::fragmentedControl:
            return "fragmentedControl";
        case Problem::unexpectedContinuation:
            return "unexpectedContinuation";
        case Problem::dataInsideFragmentedMessage:
            return "dataInsideFragmentedMessage";
    }
    return "unknown";
}

// In the WebSocket protocol 1009 means a message too big to process and 1002 a protocol error.
std::uint16_t closeCode(Problem problem) {
    return problem == Problem::tooLarge ? 1009 : 1002;
}

namespace {
bool isControl(std::uint8_t opcode) {
    return opcode >= 8;
}
bool isKnown(std::uint8_t opcode) {
    return opcode <= 2 || (opcode >= 8 && opcode <= 10);
}
}  // namespace

// Needs two readable bytes. The order of the tests decides which problem is named when several
// apply. 0x81 0x85 passes as a final, masked text frame.
std::variant<Header, Problem> checkHeader(const std::uint8_t* bytes) {
    const std::uint8_t opcode = bytes[0] & 0x0F;
    const bool fin = (bytes[0] & 0x80) != 0;
    const std::uint8_t length = bytes[1] & 0x7F;
    if ((bytes[0] & 0x70) != 0)
        return Problem::reservedBits;
    if (!isKnown(opcode))
        return Problem::unknownOpcode;
    if ((bytes[1] & 0x80) == 0)
        return Problem::unmasked;
    if (isControl(opcode)) {
        if (!fin)
            return Problem::fragmentedControl;
        // 126 and 127 announce a longer length field, which a control frame may not have, so its
        // payload ends at 125 bytes.
        if (length >= 126)
            return Problem::controlTooLarge;
    }
    return Header{static_cast<Opcode>(opcode), fin};
}

// Gives the payload size and the header size without the masking key. A length of 127 announces a
// 64-bit field and is refused unread.
std::variant<Length, NeedMore, Problem> payloadLength(const std::uint8_t* bytes, std::size_t available) {
    const std::uint8_t length = bytes[1] & 0x7F;
    if (length < 126)
        return Length{length, 2};
    if (length == 127)
        return Problem::tooLarge;
    if (available < 4)
        return NeedMore{};
    // The high byte comes first: 0x01 0x2C gives 300, with a header of 4 bytes.
    return Length{static_cast<std::size_t>(bytes[2]) << 8 | bytes[3], 4};
}

// Writes one final, unmasked frame, as a server sends it. The longest header is 2 + 8 bytes, hence
// the 10 in reserve.
Bytes encode(Opcode opcode, std::string_view payload) {
    Bytes frame;
    frame.reserve(payload.size() + 10);
    frame.push_back(static_cast<std::uint8_t>(0x80 | static_cast<std::uint8_t>(opcode)));
    const std::uint64_t size = payload.size();
    if (size <= 125) {
        frame.push_back(static_cast<std::uint8_t>(size));
    } else if (size <= 65'535) {
        frame.push_back(126);
        frame.push_back(static_cast<std::uint8_t>(size >> 8));
        frame.push_back(static_cast<std::uint8_t>(size));
    } else {
        frame.push_back(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.push_back(static_cast<std::uint8_t>(size >> shift));
    }
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

// 0x88 is the final bit with opcode 8, and 0x02 the payload size. Code 1002 becomes 0x03 0xEA.
Bytes close(std::uint16_t code) {
    return {0x88, 0x02, static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code & 0xFF)};
}

}  // namespace WebSocketFrame

// The appended text is the fixed one of the WebSocket standard; a change to it makes clients
// refuse the handshake.
std::string webSocketAccept(std::string_view key) {
    std::string text(key);
    text += "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
    return core::base64Encode(core::sha1(text));
}

// Leaves the buffer as it is and reports the frame's full size for next to remove. Problems in the
// header are found before the payload has arrived.
std::variant<WebSocketReader::Frame, WebSocketFrame::NeedMore, WebSocketFrame::Problem>
WebSocketReader::readFrame(const Bytes& buffer) {
    using namespace WebSocketFrame;
    using WebSocketFrame::NeedMore;
    if (buffer.size() < 2)
        return NeedMore{};
    const auto header = checkHeader(buffer.data());
    if (const auto* problem = std::get_if<Problem>(&header))
        return *problem;
    const auto length = payloadLength(buffer.data(), buffer.size());
    if (const auto* problem = std::get_if<Problem>(&length))
        return *problem;
    if (std::holds_alternative<NeedMore>(length))
        return NeedMore{};
    const auto [payloadSize, headerSize] = std::get<Length>(length);
    // Tested before waiting for the payload, so an oversized frame is not collected first.
    if (payloadSize > kMaximumPayload)
        return Problem::tooLarge;
    // The 4 is the masking key: a 5-byte payload makes 2 + 4 + 5 = 11 bytes.
    const std::size_t total = headerSize + 4 + payloadSize;
    if (buffer.size() < total)
        return NeedMore{};
    const std::uint8_t* key = buffer.data() + headerSize;
    Frame frame{std::get<Header>(header).opcode, std::get<Header>(header).fin, Bytes(payloadSize), total};
    const std::uint8_t* masked = key + 4;
    for (std::size_t i = 0; i < payloadSize; ++i)
        frame.payload[i] = masked[i] ^ key[i % 4];
    return frame;
}

// Returns none when more bytes are needed and also after a close frame. Events found before a
// problem stay in events.
std::optional<WebSocketFrame::Problem> WebSocketReader::next(std::vector<Event>& events) {
    using namespace WebSocketFrame;
    using WebSocketFrame::NeedMore;
    for (;;) {
        auto read = readFrame(buffer_);
        if (const auto* problem = std::get_if<Problem>(&read))
            return *problem;
        if (std::holds_alternative<NeedMore>(read))
            return std::nullopt;
        Frame frame = std::move(std::get<Frame>(read));
        // The frame owns a copy of its payload, so its bytes can go before the opcode is handled.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(frame.size));
        switch (frame.opcode) {
            case Opcode::ping:
                // Control frames may come between fragments; continue skips the code below, so the
                // open message stays untouched.
                events.push_back({Event::Kind::ping, std::move(frame.payload)});
                continue;
            case Opcode::pong:
                continue;
            case Opcode::close:
                events.push_back({Event::Kind::close, {}});
                return std::nullopt;
            case Opcode::text:
            case Opcode::binary:
                if (isInMessage_)
                    return Problem::dataInsideFragmentedMessage;
                break;
            case Opcode::continuation:
                if (!isInMessage_)
                    return Problem::unexpectedContinuation;
                break;
        }
        pending_.insert(pending_.end(), frame.payload.begin(), frame.payload.end());
        // readFrame limits each frame; this limits the sum of the fragments.
        if (pending_.size() > kMaximumPayload)
            return Problem::tooLarge;
        isInMessage_ = !frame.fin;
        if (frame.fin) {
            events.push_back({Event::Kind::message, std::move(pending_)});
            // A moved-from vector has no promised content, so it is emptied before the next
            // message.
            pending_.clear();
        }
    }
}

}  // namespace lumvane::http
