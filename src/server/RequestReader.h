#pragma once

#include <optional>
#include <string>
#include <variant>

#include "core/Base64.h"
#include "server/RequestHead.h"
#include "server/StreamedUpload.h"

namespace lumvane::server {

// The largest request head, ordinary body and undelimited buffer, in bytes.
inline constexpr std::size_t kHeadLimit = 131'072;

// What the request reader hands to the request loop.
struct Incoming {
    enum class Kind {
        request,   // `head` and exactly its declared `body`
        upload,    // `upload` and its `destination`
        tooLarge,  // `head` whose declared body is over the limit
        upgrade,   // `head` of the input socket and the bytes after it in `body`
    };
    Kind kind = Kind::request;
    RequestHead head;
    core::Bytes body;
    UploadRequest upload;
    std::optional<UploadDestination> destination;
};

// Delimits the next request at the front of `buffer`. Pure apart from its log lines.
// - an Incoming: the bytes it took are gone from `buffer` (a too-large head leaves it unchanged);
// - NeedMore: wait for the next chunk and call again;
// - End: the connection should end (a log line says why, where there is a reason).
// `inboxEnded` says that no more bytes will come. `label` names the connection in log lines.
struct NeedMore {};
struct End {};
using ReadStep = std::variant<Incoming, NeedMore, End>;
ReadStep readRequest(core::Bytes& buffer, bool inboxEnded, const std::string& label);

}  // namespace lumvane::server
