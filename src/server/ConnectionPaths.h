#pragma once

#include "server/AsyncQueue.h"
#include "server/ClientConnection.h"

namespace lumvane::server {

// The two byte paths of a connection, for the coroutines that move its bytes: the receiver pushes
// into `incoming`, the request loop (or, after an upgrade, the input socket) reads it; every writer
// pushes into `outgoing`, only the request loop reads it.
struct ClientConnection::Paths {
    static constexpr std::size_t kIncomingChunks = 64;

    AsyncQueue<core::Bytes> incoming{kIncomingChunks};
    AsyncQueue<Outgoing> outgoing;
};

}  // namespace lumvane::server
