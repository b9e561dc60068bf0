#pragma once

#include <optional>
#include <string>

#include "http/HTTPStatus.h"
#include "http/WebText.h"

namespace lumvane::http {

// A refusal at the page edge, as a value: the status, the message (resolved in the visitor's
// language only when the reply is written) and an optional short reason word that pages and
// agents branch on. The page server writes it as {"error", "reason"}. Never an error thrown
// across a subsystem. A plain value.
struct RefusalReply {
    HTTPStatus status = HTTPStatus::badRequest;
    WebText message;
    std::optional<std::string> reason;

    bool operator==(const RefusalReply&) const = default;

    // The refusals shared by the gate, the page server and the routes; each made once.
    static const RefusalReply& originNotAllowed();       // 403, a POST or upgrade from another origin
    static const RefusalReply& noSimulator();            // 409 "noSimulator"
    static const RefusalReply& invalidRequest();         // 400, a body that cannot be decoded
    static const RefusalReply& invalidAction();          // 400
    static const RefusalReply& invalidGesture();         // 400
    static const RefusalReply& refTakesTapOrPress();     // 400
    static const RefusalReply& notFound();               // 404
    static const RefusalReply& hostNotAllowed();         // 421, a Host the server does not answer to
    static const RefusalReply& agentOnlyHere();          // 403, an agent route from elsewhere
    static const RefusalReply& anotherPage();            // 403 "anotherPage"
    static const RefusalReply& pageIdentifierMissing();  // 400
    static const RefusalReply& bodyTooLarge();           // 413
    static const RefusalReply& uploadNeedsLength();      // 411
    static const RefusalReply& fileIsEmpty();            // 400
    static const RefusalReply& sessionEnded();           // 403 "sessionEnded"
    static const RefusalReply& couldNotSave();           // 500, an upload's file could not be written
    static const RefusalReply& shortOfSpace();           // 507, the file would fill the Mac's disk
    static const RefusalReply& uploadsHoldEnough();      // 507, the holder's uploads hold their share
};

}  // namespace lumvane::http
