#pragma once

#include <asio/awaitable.hpp>
#include <functional>
#include <memory>

#include "base/Base64.h"
#include "http/RequestHead.h"
#include "server/RequestGate.h"

namespace lumvane::server {

class ClientConnection;

// The socket a WebSocket upgrade ("GET /api/input") turns a connection into. Its run reads the
// connection's incoming queue (ConnectionQueues.h) and queues its frames as chunks; the request
// loop writes them meanwhile and waits for the run to end.
class UpgradedSocket {
  public:
    virtual ~UpgradedSocket() = default;
    // Runs on the connection's executor until the socket ends; `leftover` are the bytes that
    // followed the upgrade's head.
    virtual asio::awaitable<void> run(std::shared_ptr<ClientConnection> connection, core::Bytes leftover) = 0;
};

// Admits an upgrade and queues its "101" head, giving the socket; or queues a closing refusal and
// gives none. Given by the subsystem of the input socket; without one the upgrade gets 404.
using UpgradeHandler = std::function<std::shared_ptr<UpgradedSocket>(
    const http::RequestHead&, const std::shared_ptr<ClientConnection>&, RequestGate&)>;

}  // namespace lumvane::server
