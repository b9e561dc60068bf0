#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Base64.h"
#include "base/Result.h"
#include "exec/BlockingPool.h"
#include "exec/CooperativePool.h"
#include "server/ClientConnection.h"
#include "server/PageResources.h"
#include "server/RequestGate.h"
#include "server/Routes.h"

namespace lumvane::server {

// Why the server could not start.
enum class ServerError {
    invalidPort,       // the port is not a TCP port number
    unusableIdentity,  // the certificate chain or the key cannot be read, or they do not match
};
// The case name, as logged.
const char* describe(ServerError error);

// The TLS identity to present: the certificate chain in DER, leaf first, and its private key in
// DER (PKCS #8 or the key type's own form). A plain value.
struct TlsIdentity {
    std::vector<core::Bytes> chain;
    core::Bytes privateKey;
};

// How many connections the server serves at once, how many of them may be in their TLS handshake,
// in all and from one address, and for how long a handshake may take. At the connection bound the
// server stops accepting until one ends (the bound is lowered to what the process's descriptor
// limit allows); a new connection past a handshake bound ends the oldest handshake under that bound
// instead, so peers that never finish theirs cannot keep anyone else out. A plain value.
struct ConnectionLimits {
    std::size_t connections = 4096;
    std::size_t handshakes = 64;
    std::size_t handshakesPerAddress = 8;
    std::chrono::milliseconds handshakeTime = std::chrono::seconds(10);
};

// The HTTPS listener of the page and agent API: TLS 1.3 only, ALPN "http/1.1", on one host or on
// every interface. Each accepted connection runs its receiver, request loop and watcher on a
// strand of its own until the first says the connection is over. The server reports its state by
// log lines and one stored failure text, which the owner reads to replace a failed server.
// Thread-safe.
class PageServer {
  public:
    // Starts listening on `port` (0 picks a free one) and `host` (an address or a name; every
    // interface without one). Does not wait for connections. A listener that cannot bind or
    // listen logs "page server failed: ...; trying again" and keeps the text as its failure.
    // `pool` and `blocking` are borrowed: the server's sockets and tasks live in them, so a server
    // cannot own them.
    // Requires: every handle to the server is gone before `pool` is destroyed (checked by an
    // assertion when the pool's io_context ends), and the server was stopped and joined before
    // `blocking` is drained, which must also outlive every upload destination's work. `resources` are what
    // the server answers the page's fixed routes with (none: 503 for the page, 404 for the icons); `routes`
    // what the later subsystems answer (none: every such route answers as missing).
    static core::Result<std::shared_ptr<PageServer>, ServerError> start(
        const TlsIdentity& identity, int port, std::optional<std::string> host,
        std::shared_ptr<RequestGate> gate, IdleAllowance allowance, core::CooperativePool& pool,
        core::BlockingPool& blocking, ConnectionLimits limits = {},
        std::shared_ptr<const ServedResources> resources = ServedResources::none(),
        std::shared_ptr<const Routes> routes = nullptr);
    ~PageServer();
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;

    // The failure the listener reported; none while there is none.
    std::optional<std::string> failure() const;
    // The port listened on; 0 when the listener failed.
    std::uint16_t port() const;
    // The connections being served whose handshake is done, for whoever watches the server.
    std::vector<std::shared_ptr<const ClientConnection>> connections() const;

    // Stops accepting, ends every connection, those still in their handshake too, and cancels
    // every route task; a task waiting on blocking work ends when that work delivers, its answer
    // dropped. Idempotent, non-blocking.
    void stop();
    // Waits until the accept loop, every connection (handshakes included) and every route task have
    // ended; false when `limit` passed first. Requires: not called from the pool's threads.
    bool join(std::chrono::milliseconds limit);

    struct State;

  private:
    explicit PageServer(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace lumvane::server
