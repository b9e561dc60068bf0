#pragma once

#include <memory>

#include "base/Base64.h"
#include "http/RequestHead.h"
#include "server/PageRequest.h"
#include "server/RequestGate.h"
#include "server/RouteResult.h"

namespace lumvane::server {

class ClientConnection;

// Takes one complete request to the code that answers it: sets the page language, logs the
// request (unless its path is quiet), asks the gate and hands the request to its route's handler.
// Runs in the connection's request
// loop and never waits: it gives the handler's answer (a refusal when there is no handler), for the
// request loop to write.
RouteResult handleRequest(const http::RequestHead& head, core::Bytes body,
                          const std::shared_ptr<ClientConnection>& connection, RequestGate& gate);

// Sets the connection's language from the head's Accept-Language.
void setPageLanguage(const http::RequestHead& head, ClientConnection& connection);

// Admits an upload or an upgrade: the admission, or none after a closing refusal was queued (the
// gate's refusal, or 404 for a route that is open or an agent's).
std::shared_ptr<const Admission> admitOrReply(const http::RequestHead& head, ClientConnection& connection,
                                              RequestGate& gate);

}  // namespace lumvane::server
