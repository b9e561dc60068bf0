#pragma once

#include <cstdint>
#include <optional>

#include "server/ClientConnection.h"

namespace lumvane::pageapi {

// The user id that owns the peer's end of a TCP connection made on this machine, read from the
// kernel's socket table (sock_diag netlink): the socket whose own end is `ends.peer*` and whose
// other end is `ends.local*`. None when the kernel knows no such socket (the peer is on another
// machine, or left) or cannot be asked. Blocks only for one netlink round trip. Thread-safe.
std::optional<std::uint32_t> peerSocketUser(const server::ClientConnection::SocketEnds& ends);

// Whether the peer's socket belongs to the user this process runs as. False when unknown.
bool isOwnUsersPeer(const server::ClientConnection::SocketEnds& ends);

}  // namespace lumvane::pageapi
