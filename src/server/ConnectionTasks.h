#pragma once

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <functional>
#include <memory>

#include "exec/BlockingPool.h"
#include "server/ClientConnection.h"
#include "server/RequestGate.h"
#include "server/RouteTasks.h"
#include "server/TlsStream.h"

namespace lumvane::server {

// The tasks of one connection, run on its strand. Each answers true when the connection is over
// and false when only the task itself is done; the first true ends the others.

// Moves received bytes into the incoming queue. A peer that finishes sending ends only the incoming
// queue, so what it already sent is still answered, unless the reply is a stream.
asio::awaitable<bool> receiveBytes(TlsStream& stream, std::shared_ptr<ClientConnection> connection);

// Reads one request at a time, hands it on and writes its reply before reading the next, so
// replies leave in request order. A route handler's route task runs in `tasks`, borrowed; upload
// file work runs on `blocking`, borrowed.
asio::awaitable<bool> readRequests(TlsStream& stream, std::shared_ptr<ClientConnection> connection,
                                   std::shared_ptr<RequestGate> gate, RouteTasks& tasks,
                                   core::BlockingPool& blocking);

// Every `watchEvery`, closes a connection whose next request is late, whose upload is too slow or
// whose peer has stopped taking its replies, and then calls `closed`; a connection found closed,
// or a cancelled `timer`, also ends the watch with `closed`. A chain of waits on `timer`, which
// the chain keeps, on its executor (the connection's strand): an idle connection holds no
// coroutine for it.
void watchTime(std::shared_ptr<asio::steady_timer> timer, IdleAllowance allowance,
               std::weak_ptr<ClientConnection> connection, std::function<void()> closed);

}  // namespace lumvane::server
