/*
 * Checks how the user behind a loopback connection is found from the kernel's socket diagnostics.
 * Hand-built netlink answers go to peerUserFromReply, which must name a user only for an
 * established socket seen from the peer's side. Then a real connection within this process is
 * asked about through peerSocketUser and isOwnUsersPeer, before and after its peer end closes.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "pageapi/LoopbackPeer.h"

namespace lumvane::pageapi {
namespace {

// One kernel answer: a netlink header and one socket entry.
std::vector<char> reply(std::uint16_t type, std::uint8_t state, std::uint16_t sport, std::uint16_t dport,
                        std::uint32_t uid) {
    struct {
        nlmsghdr header;
        inet_diag_msg entry;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = type;
    message.entry.idiag_state = state;
    // The kernel reports ports in network byte order, while peerUserFromReply is given them in
    // host order, so they are converted here.
    message.entry.id.idiag_sport = htons(sport);
    message.entry.id.idiag_dport = htons(dport);
    message.entry.idiag_uid = uid;
    std::vector<char> bytes(sizeof(message));
    std::memcpy(bytes.data(), &message, sizeof(message));
    return bytes;
}

TEST(LoopbackPeer, OnlyAnEstablishedPeerSocketNamesItsUser) {
    struct Case {
        const char* name;
        std::vector<char> reply;
        std::optional<std::uint32_t> expected;
    };
    // The question is for source port 50000, the peer, and destination 47380, the server. The
    // time-wait entry carries uid 0, so reading it without its state would name root; the swapped
    // ports are the accepted end, which tells nothing about the peer.
    const Case cases[] = {
        {"established", reply(SOCK_DIAG_BY_FAMILY, TCP_ESTABLISHED, 50000, 47380, 1000), 1000u},
        {"time-wait entry of a closed peer", reply(SOCK_DIAG_BY_FAMILY, TCP_TIME_WAIT, 50000, 47380, 0),
         std::nullopt},
        {"peer that closed its end", reply(SOCK_DIAG_BY_FAMILY, TCP_FIN_WAIT2, 50000, 47380, 1000),
         std::nullopt},
        {"the server's own end", reply(SOCK_DIAG_BY_FAMILY, TCP_ESTABLISHED, 47380, 50000, 1000),
         std::nullopt},
        {"error reply", reply(NLMSG_ERROR, TCP_ESTABLISHED, 50000, 47380, 1000), std::nullopt},
        {"cut short", std::vector<char>(sizeof(nlmsghdr) + 4), std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(peerUserFromReply(c.reply, 50000, 47380), c.expected);
    }
}

// A loopback connection: the server's listening socket, the peer and the accepted end.
struct Connection {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int peer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int accepted = -1;
    server::ClientConnection::SocketEnds ends;

    // A failed step returns early and leaves accepted at -1, which the test asserts on. The zeroed
    // address binds to port 0, so the kernel picks a free port and getsockname must read it back
    // before connect. The backlog completes the handshake, so one thread can connect and then
    // accept.
    Connection() {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::connect(peer, reinterpret_cast<sockaddr*>(&address), length) != 0)
            return;
        accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        sockaddr_in own{};
        socklen_t ownLength = sizeof(own);
        ::getsockname(peer, reinterpret_cast<sockaddr*>(&own), &ownLength);
        ends = {"127.0.0.1", ntohs(address.sin_port), "127.0.0.1", ntohs(own.sin_port)};
    }
    ~Connection() {
        for (const int fd : {listener, peer, accepted}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
};

TEST(LoopbackPeer, PeerThatClosedItsEndIsOfUnknownUser) {
    Connection connection;
    ASSERT_GE(connection.accepted, 0);
    EXPECT_EQ(peerSocketUser(connection.ends), static_cast<std::uint32_t>(::geteuid()));
    EXPECT_TRUE(isOwnUsersPeer(connection.ends));
    // The request is in, and the peer is gone before the gate asks who it was.
    ::close(connection.peer);
    // Keeps the destructor from closing this number again, when it may already belong to another
    // descriptor.
    connection.peer = -1;
    EXPECT_EQ(peerSocketUser(connection.ends), std::nullopt);
    EXPECT_FALSE(isOwnUsersPeer(connection.ends));
}

}  // namespace
}  // namespace lumvane::pageapi
