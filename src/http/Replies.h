#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Base64.h"
#include "http/RefusalReply.h"
#include "texts/Texts.h"

namespace lumvane::http {

using core::Bytes;

// One whole reply: the head (status line and header lines, ending in the empty line), the body,
// and whether the connection goes on after it. A plain value.
struct Reply {
    Bytes head;
    Bytes body;
    bool keepsAlive = true;
};

// The three lines every reply head carries: the policy, nosniff and no-referrer.
std::vector<std::string> securityHeaderLines(std::string_view policy);

// The page's Content-Security-Policy: scripts and styles only from the page's own inline blocks
// (by hash), connections to itself and, with a host (no port, no brackets), its WebSocket.
std::string contentSecurityPolicy(std::string_view page, const std::optional<std::string>& host);

// The 'sha256-...' tokens of every exact "<tag>" ... "</tag>" block of `page`, joined by spaces;
// "'none'" without blocks. A tag with attributes or in other letter case is not a block.
std::string inlineSourceHashes(std::string_view tag, std::string_view page);

// The status line, then `lines`, joined by CR LF and ended by an empty line.
Bytes composeHead(HTTPStatus status, const std::vector<std::string>& lines);

// The JSON reply: status, JSON type, no-store, the security lines with `policy`, the extra lines,
// the length, keep-alive. `body` is already encoded.
Reply jsonReply(HTTPStatus status, std::string body, const std::vector<std::string>& extraLines,
                std::string_view policy);

// {"error": message in `language`, "reason": reason when there is one}. Closing refusals carry
// "Connection: close" and no length; the connection ends after them.
Reply refusalReply(const RefusalReply& refusal, core::Language language, bool closing,
                   std::string_view policy);

// "GET /": the page with its own policy for `host`.
Reply indexPageReply(Bytes page, const std::optional<std::string>& host);

// A fixed resource of the page (icons, the Spanish texts) with `contentType`.
Reply resourceReply(Bytes bytes, std::string_view contentType, std::string_view policy);

// "GET /certificate/download": the DER certificate a visitor installs, as an attachment.
Reply certificateDownloadReply(Bytes certificate, std::string_view policy);

// The head of the presence event stream: no length, "Connection: close"; the events follow.
Bytes eventStreamHead(std::string_view policy);

}  // namespace lumvane::http
