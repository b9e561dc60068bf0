/*
 * Cuts one HTTP request at a time off the front of a connection's byte buffer. readRequest looks
 * for the end of the head, checks and parses the head, and turns away requests whose length is in
 * doubt; takeIncoming then sorts the rest into upgrade, ordinary request or upload and removes the
 * bytes it hands over. Nothing is remembered between calls: after NeedMore the buffer is
 * unchanged, and the next call parses the head again from its start.
 */
#include "http/RequestReader.h"

#include <algorithm>
#include <string_view>

#include "base/Log.h"
#include "base/LogLimiter.h"
#include "base/Utf8.h"

namespace lumvane::http {
namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

// The view points into the buffer and is no longer valid once the buffer grows, is erased from or
// is cleared. RequestHead copies what it keeps, so a head may outlive that.
std::string_view asText(const core::Bytes& bytes, std::size_t count) {
    return {reinterpret_cast<const char*>(bytes.data()), count};
}

void erasePrefix(core::Bytes& buffer, std::size_t count) {
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count));
}

// The peer's address in a connection label ("192.168.1.20:50000", "[fe80::1]:50000"), an IPv4
// address mapped into IPv6 as itself, as the rest of the server counts peers.
std::string_view addressOf(std::string_view label) {
    label = label.substr(0, std::min(label.rfind(':'), label.size()));
    if (label.size() >= 2 && label.front() == '[' && label.back() == ']')
        label = label.substr(1, label.size() - 2);
    constexpr std::string_view kMapped = "::ffff:";
    if (label.starts_with(kMapped) && label.find('.') != std::string_view::npos)
        label.remove_prefix(kMapped.size());
    return label;
}

// Lines about what a peer sent before any link is checked: a peer that keeps sending the same
// faulty request writes a few of them, not one for each.
void logAboutPeer(const std::string& label, const std::string& text) {
    // The key leaves out the port, so connections from different ports of one address share it.
    core::LogLimiter::peers().log(addressOf(label), text);
}

ReadStep noRequest(const core::Bytes& buffer, const std::string& label) {
    logAboutPeer(label, label + " sent no HTTP request, " + std::to_string(buffer.size()) + " bytes");
    return End{};
}

ReadStep cannotDelimit(const std::string& label) {
    logAboutPeer(label, label + " sent a request Lumvane cannot delimit: closed");
    return End{};
}

// Classifies a parsed head whose body begins at `bodyStart`; none when more bytes are needed.
std::optional<Incoming> takeIncoming(RequestHead head, std::size_t bodyStart, core::Bytes& buffer,
                                     const std::string& label, const ReaderRoutes& routes) {
    Incoming incoming;
    // Tested before any body length, because all bytes after this head go to the socket, whatever
    // the head declares.
    if (routes.isUpgrade(head.line)) {
        incoming.kind = Incoming::Kind::upgrade;
        incoming.body.assign(buffer.begin() + static_cast<std::ptrdiff_t>(bodyStart), buffer.end());
        incoming.head = std::move(head);
        buffer.clear();
        return incoming;
    }
    const std::size_t available = buffer.size() - bodyStart;
    if (!routes.isUpload(head.line)) {
        // A missing length means no body. An unreadable one does not get this far, since
        // readRequest has already ended the connection.
        const std::int64_t declared = head.contentLength().value_or(0);
        const std::size_t limit =
            (routes.bodyLimit ? routes.bodyLimit(head.line) : std::nullopt).value_or(kHeadLimit);
        if (declared > static_cast<std::int64_t>(limit)) {
            logAboutPeer(label, loggedRequest(head.line) + " from " + label + " declares " +
                                    std::to_string(declared) + " bytes: too large");
            incoming.kind = Incoming::Kind::tooLarge;
            incoming.head = std::move(head);
            return incoming;
        }
        // The buffer must stay untouched here, since the next call needs the head again.
        if (available < static_cast<std::size_t>(declared))
            return std::nullopt;
        incoming.kind = Incoming::Kind::request;
        const auto from = buffer.begin() + static_cast<std::ptrdiff_t>(bodyStart);
        incoming.body.assign(from, from + declared);
        incoming.head = std::move(head);
        // Bytes past the body are the start of the next request: with bodyStart 100, a declared
        // length of 10 and 150 bytes in the buffer, 40 stay.
        erasePrefix(buffer, bodyStart + static_cast<std::size_t>(declared));
        return incoming;
    }
    logAboutPeer(label, requestLogLine(head.line, label));
    const std::optional<std::int64_t> length = head.contentLength();
    // An upload does not wait for its whole body. With 1000 declared and 300 here, start gets 300
    // and the caller has to read the other 700; without a length it gets everything available.
    const std::size_t startSize =
        length ? std::min<std::size_t>(available, static_cast<std::size_t>(*length)) : available;
    const auto from = buffer.begin() + static_cast<std::ptrdiff_t>(bodyStart);
    incoming.kind = Incoming::Kind::upload;
    incoming.upload = UploadRequest{std::move(head), length, core::Bytes(from, from + startSize)};
    erasePrefix(buffer, bodyStart + startSize);
    return incoming;
}

}  // namespace

ReadStep readRequest(core::Bytes& buffer, bool inboxEnded, const std::string& label,
                     const ReaderRoutes& routes) {
    const std::string_view text = asText(buffer, buffer.size());
    const std::size_t headEnd = text.find(kHeadEnd);
    if (headEnd == std::string_view::npos) {
        if (buffer.size() > kHeadLimit)
            return noRequest(buffer, label);
        if (!inboxEnded)
            return NeedMore{};
        // A connection that ends between requests is normal, so nothing is logged.
        if (buffer.empty())
            return End{};
        return noRequest(buffer, label);
    }
    if (headEnd > kHeadLimit) {
        logAboutPeer(label,
                     label + " sent a request head over " + std::to_string(kHeadLimit) + " bytes: closed");
        return End{};
    }
    const std::string_view headText = text.substr(0, headEnd);
    if (!core::isValidUtf8(headText))
        return cannotDelimit(label);
    RequestHead head = RequestHead::parse(headText);
    // Comes before the length checks, so a malformed line is answered as such even when it also
    // names a length. The buffer is cleared because the end of this request cannot be relied on.
    if (head.isMalformed) {
        logAboutPeer(label, label + " sent a malformed header line: refused");
        Incoming incoming;
        incoming.kind = Incoming::Kind::malformed;
        incoming.head = std::move(head);
        buffer.clear();
        return incoming;
    }
    if (head.namesTransferEncoding || head.namesDifferentLengths)
        return cannotDelimit(label);
    // An upload may go on without a readable length; its length is then empty.
    if (head.namesContentLength && !head.contentLength() && !routes.isUpload(head.line)) {
        logAboutPeer(label, label + " sent a Content-Length Lumvane cannot read: closed");
        return End{};
    }
    if (auto incoming = takeIncoming(std::move(head), headEnd + kHeadEnd.size(), buffer, label, routes)) {
        return std::move(*incoming);
    }
    // The body was cut short and no more bytes will come.
    if (inboxEnded)
        return End{};
    return NeedMore{};
}

}  // namespace lumvane::http
