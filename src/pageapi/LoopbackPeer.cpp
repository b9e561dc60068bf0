#include "pageapi/LoopbackPeer.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "base/Log.h"

namespace lumvane::pageapi {
namespace {

// Closes the netlink socket on every way out.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

bool putAddress(int family, const std::string& text, std::uint32_t (&into)[4]) {
    return inet_pton(family, text.c_str(), into) == 1;
}

}  // namespace

std::optional<std::uint32_t> peerSocketUser(const server::ClientConnection::SocketEnds& ends) {
    const int family = ends.peerAddress.find(':') != std::string::npos ? AF_INET6 : AF_INET;
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof(message);
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;
    inet_diag_req_v2& request = message.request;
    request.sdiag_family = static_cast<std::uint8_t>(family);
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = 1u << TCP_ESTABLISHED;
    // Seen from the peer's socket: its own end is the source, the server's end the destination.
    request.id.idiag_sport = htons(ends.peerPort);
    request.id.idiag_dport = htons(ends.localPort);
    if (!putAddress(family, ends.peerAddress, request.id.idiag_src) ||
        !putAddress(family, ends.localAddress, request.id.idiag_dst)) {
        return std::nullopt;
    }
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    const Descriptor socket{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
    if (socket.fd < 0) {
        core::log(std::string("could not ask the kernel who owns a loopback peer: ") + std::strerror(errno));
        return std::nullopt;
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(socket.fd, &message, sizeof(message), 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof(kernel)) < 0) {
        core::log(std::string("could not ask the kernel who owns a loopback peer: ") + std::strerror(errno));
        return std::nullopt;
    }
    alignas(nlmsghdr) std::array<char, 8192> buffer;
    const ssize_t received = ::recv(socket.fd, buffer.data(), buffer.size(), 0);
    if (received < 0)
        return std::nullopt;
    return peerUserFromReply(std::span<const char>(buffer.data(), static_cast<size_t>(received)),
                             ends.peerPort, ends.localPort);
}

std::optional<std::uint32_t> peerUserFromReply(std::span<const char> reply, std::uint16_t peerPort,
                                               std::uint16_t localPort) {
    int length = static_cast<int>(reply.size());
    for (auto* header = reinterpret_cast<const nlmsghdr*>(reply.data()); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY)
            return std::nullopt;  // NLMSG_ERROR: no such socket, or the kernel refused
        if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return std::nullopt;
        inet_diag_msg found;
        std::memcpy(&found, NLMSG_DATA(header), sizeof found);
        // Only the very socket asked about counts, never the server's own end of the connection.
        if (found.id.idiag_sport != htons(peerPort) || found.id.idiag_dport != htons(localPort))
            return std::nullopt;
        // A peer that has closed its end leaves an entry the kernel owns (a time-wait entry reads as
        // user 0): only a live connection tells who is on the other side.
        if (found.idiag_state != TCP_ESTABLISHED)
            return std::nullopt;
        return found.idiag_uid;
    }
    return std::nullopt;
}

bool isOwnUsersPeer(const server::ClientConnection::SocketEnds& ends) {
    const auto user = peerSocketUser(ends);
    return user && *user == static_cast<std::uint32_t>(::geteuid());
}

}  // namespace lumvane::pageapi
