#pragma once

#include "server/AsyncQueue.h"
#include "server/ClientConnection.h"

namespace lumvane::server {

// The two byte paths of a connection, for the coroutines that move its bytes: the receiver pushes
// into `incoming` and waits while it is full, the request loop (or, after an upgrade, the input
// socket) reads it; every writer pushes into `outgoing`, only the request loop reads it. Both are
// bounded: a peer that sends faster than it is read stops being read, and a connection whose
// replies or stream chunks pile up past kOutgoingItems is closed.
struct ClientConnection::Paths {
    static constexpr std::size_t kIncomingChunks = 64;
    static constexpr std::size_t kOutgoingItems = 256;

    AsyncQueue<core::Bytes> incoming{kIncomingChunks};
    AsyncQueue<Outgoing> outgoing{kOutgoingItems};
};

}  // namespace lumvane::server
