#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "base/Base64.h"
#include "http/RequestHead.h"

namespace lumvane::http {

// The largest request head, ordinary body and undelimited buffer, in bytes.
inline constexpr std::size_t kHeadLimit = 131'072;

// The head of an upload and the body bytes that came with it. A plain value.
struct UploadRequest {
    RequestHead head;
    std::optional<std::int64_t> length;  // the readable Content-Length
    core::Bytes start;
};

// The routes the reader treats apart, as the server's router knows them.
struct ReaderRoutes {
    // A "POST" whose body is streamed into a file, however long it is declared.
    std::function<bool(const RequestLine&)> isUpload;
    // The WebSocket upgrade: the bytes after its head belong to the socket.
    std::function<bool(const RequestLine&)> isUpgrade;
    // The largest ordinary body of a request, when its route allows more than kHeadLimit; none
    // (or an empty function) keeps kHeadLimit.
    std::function<std::optional<std::size_t>(const RequestLine&)> bodyLimit;
};

// What the request reader hands to the request loop.
struct Incoming {
    enum class Kind {
        request,    // `head` and exactly its declared `body`
        upload,     // `upload`, for an upload route
        tooLarge,   // `head` whose declared body is over the limit
        upgrade,    // `head` of the input socket and the bytes after it in `body`
        malformed,  // `head` with a header line no reader may guess at; nothing after it is read
    };
    Kind kind = Kind::request;
    RequestHead head;
    core::Bytes body;
    UploadRequest upload;
};

// Delimits the next request at the front of `buffer`. Pure apart from its log lines.
// - an Incoming: the bytes it took are gone from `buffer` (a too-large head leaves it unchanged);
// - NeedMore: wait for the next chunk and call again;
// - End: the connection should end (a log line says why, where there is a reason).
// `inboxEnded` says that no more bytes will come. `label` names the connection in log lines;
// `routes` says which requests are uploads and upgrades.
struct NeedMore {};
struct End {};
using ReadStep = std::variant<Incoming, NeedMore, End>;
ReadStep readRequest(core::Bytes& buffer, bool inboxEnded, const std::string& label,
                     const ReaderRoutes& routes);

}  // namespace lumvane::http
