#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "server/ClientConnection.h"

namespace lumvane::pageapi {

// The user id that owns the peer's end of a TCP connection made on this machine, read from the
// kernel's socket table (sock_diag netlink): the socket whose own end is `ends.peer*` and whose
// other end is `ends.local*`. None when the kernel knows no such socket (the peer is on another
// machine, or left: only an established connection counts) or cannot be asked. Blocks only for one netlink
// round trip. Thread-safe.
std::optional<std::uint32_t> peerSocketUser(const server::ClientConnection::SocketEnds& ends);

// The user of the peer's socket in the kernel's reply `reply` to that question: the uid of the
// one entry whose ports are the peer's and the server's, when that connection is established;
// none for an error reply, another socket or a closing or time-wait entry. Pure.
std::optional<std::uint32_t> peerUserFromReply(std::span<const char> reply, std::uint16_t peerPort,
                                               std::uint16_t localPort);

// Whether the peer's socket belongs to the user this process runs as. False when unknown.
bool isOwnUsersPeer(const server::ClientConnection::SocketEnds& ends);

}  // namespace lumvane::pageapi
