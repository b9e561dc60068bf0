#include "server/PageServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <condition_variable>
#include <list>
#include <mutex>

#include "core/AsyncLatch.h"
#include "core/Deadline.h"
#include "core/Log.h"
#include "server/ConnectionTasks.h"
#include "server/RouteHandlers.h"

// g++ 12 with the sanitizers takes Asio's coroutine frame allocator for a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace lumvane::server {
namespace {

constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);
constexpr unsigned char kAlpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

// Picks "http/1.1" when the client offers it; a client that offers only other protocols is
// refused; one that offers none goes on without a protocol.
int selectProtocol(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* offered,
                   unsigned int offeredLength, void*) {
    unsigned char* chosen = nullptr;
    if (SSL_select_next_proto(&chosen, outLength, kAlpn, sizeof(kAlpn), offered, offeredLength) !=
        OPENSSL_NPN_NEGOTIATED) {
        return SSL_TLSEXT_ERR_ALERT_FATAL;
    }
    *out = chosen;
    return SSL_TLSEXT_ERR_OK;
}

std::optional<asio::ssl::context> makeTlsContext(const TlsIdentity& identity) {
    asio::ssl::context context(asio::ssl::context::tls_server);
    SSL_CTX* native = context.native_handle();
    SSL_CTX_set_min_proto_version(native, TLS1_3_VERSION);
    SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION);
    SSL_CTX_set_alpn_select_cb(native, selectProtocol, nullptr);
    // An idle connection keeps no record buffers; most connections are idle most of the time.
    SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
    if (identity.chain.empty())
        return std::nullopt;
    for (std::size_t i = 0; i < identity.chain.size(); ++i) {
        const unsigned char* der = identity.chain[i].data();
        X509* certificate = d2i_X509(nullptr, &der, static_cast<long>(identity.chain[i].size()));
        if (certificate == nullptr)
            return std::nullopt;
        const int added = i == 0 ? SSL_CTX_use_certificate(native, certificate)
                                 : SSL_CTX_add1_chain_cert(native, certificate);
        X509_free(certificate);
        if (added != 1)
            return std::nullopt;
    }
    const unsigned char* der = identity.privateKey.data();
    EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &der, static_cast<long>(identity.privateKey.size()));
    if (key == nullptr)
        return std::nullopt;
    const int used = SSL_CTX_use_PrivateKey(native, key);
    EVP_PKEY_free(key);
    if (used != 1 || SSL_CTX_check_private_key(native) != 1)
        return std::nullopt;
    return context;
}

void setSocketOptions(asio::ip::tcp::socket& socket) {
    const int fd = socket.native_handle();
    const int on = 1, idle = 5, count = 3, interval = 2;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof(on));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof(idle));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof(count));
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof(interval));
}

constexpr auto kLingerFor = std::chrono::seconds(2);
constexpr std::size_t kLingerBytes = 262'144;

// Reads and drops what the peer still sends, until it closes, for at most kLingerFor and
// kLingerBytes. A socket closed with unread bytes is reset, and a reset can make the peer drop the
// last reply (a closing refusal, a close frame) before it has read it.
// The limit's timer runs on the connection's strand, like this coroutine; `drained` tells a
// handler that was already queued when the drain ended not to touch the socket, which may be gone.
asio::awaitable<void> drainPeer(asio::ip::tcp::socket& socket) {
    auto drained = std::make_shared<bool>(false);
    asio::steady_timer limit(co_await asio::this_coro::executor, kLingerFor);
    limit.async_wait([&socket, drained](std::error_code error) {
        std::error_code ignored;
        if (!error && !*drained)
            socket.cancel(ignored);
    });
    std::vector<char> space(16'384);
    std::size_t total = 0;
    for (;;) {
        auto [error, count] = co_await socket.async_read_some(asio::buffer(space), kAsTuple);
        total += count;
        if (error || total > kLingerBytes)
            break;
    }
    *drained = true;
    limit.cancel();
}

std::string endpointLabel(const asio::ip::tcp::endpoint& endpoint) {
    const auto address = endpoint.address();
    const std::string host = address.to_string();
    return (address.is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(endpoint.port());
}

}  // namespace

const char* describe(ServerError error) {
    switch (error) {
        case ServerError::invalidPort:
            return "invalidPort";
        case ServerError::unusableIdentity:
            return "unusableIdentity";
    }
    return "unknown";
}

struct PageServer::State : std::enable_shared_from_this<PageServer::State> {
    State(asio::io_context& context, asio::ssl::context tls, std::shared_ptr<RequestGate> gate,
          IdleAllowance allowance)
        : context(context),
          tls(std::move(tls)),
          acceptor(asio::make_strand(context)),
          gate(std::move(gate)),
          allowance(allowance) {}

    asio::io_context& context;
    asio::ssl::context tls;
    asio::ip::tcp::acceptor acceptor;  // used on its own strand after start
    const std::shared_ptr<RequestGate> gate;
    const IdleAllowance allowance;
    std::uint16_t port = 0;

    mutable std::mutex mutex;
    // Guarded by mutex.
    std::optional<std::string> failure;
    bool stopped = false;
    bool accepting = false;
    std::list<std::weak_ptr<ClientConnection>> connections;
    std::size_t live = 0;
    std::condition_variable ended;

    void fail(const std::string& description) {
        core::log("page server failed: " + description + "; trying again");
        std::scoped_lock lock(mutex);
        failure = description;
    }

    void connectionEnded(std::list<std::weak_ptr<ClientConnection>>::iterator entry) {
        std::scoped_lock lock(mutex);
        connections.erase(entry);
        --live;
        ended.notify_all();
    }

    asio::awaitable<void> acceptLoop();
    asio::awaitable<void> serveConnection(asio::ip::tcp::socket socket);
};

asio::awaitable<void> PageServer::State::acceptLoop() {
    auto self = shared_from_this();
    for (;;) {
        auto [error, socket] = co_await acceptor.async_accept(kAsTuple);
        if (error == asio::error::operation_aborted || !acceptor.is_open()) {
            core::log("page server stopped: " + error.message());
            break;
        }
        if (error) {
            // Out of descriptors or a peer that left at once: pause and go on listening.
            core::log("page server could not accept a connection: " + error.message());
            asio::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(100));
            co_await pause.async_wait(kAsTuple);
            continue;
        }
        auto strand = asio::make_strand(context);
        asio::co_spawn(strand, serveConnection(std::move(socket)), [self](std::exception_ptr) {});
    }
    std::scoped_lock lock(mutex);
    accepting = false;
    ended.notify_all();
}

asio::awaitable<void> PageServer::State::serveConnection(asio::ip::tcp::socket socket) {
    auto self = shared_from_this();
    setSocketOptions(socket);
    std::error_code ignored;
    const auto remote = socket.remote_endpoint(ignored);
    const std::string address = ignored ? "?" : describeAddress(remote.address().to_string());
    const std::string label = ignored ? "?" : endpointLabel(remote);
    std::optional<ClientConnection::SocketEnds> ends;
    if (const auto local = socket.local_endpoint(ignored); !ignored && address != "?") {
        ends = ClientConnection::SocketEnds{describeAddress(local.address().to_string()), local.port(),
                                            address, remote.port()};
    }
    TlsStream stream(std::move(socket), tls);

    // A peer that never finishes its handshake would hold the socket for ever.
    const auto handshakeLimit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(allowance.requestTimeout));
    const auto handshaken = co_await core::withDeadline(
        stream.async_handshake(asio::ssl::stream_base::server, kAsTuple), handshakeLimit);
    if (!handshaken || std::get<0>(*handshaken)) {
        stream.lowest_layer().close(ignored);
        co_return;
    }

    auto connection = std::make_shared<ClientConnection>(address, label, *allowance.clock, ends);
    std::list<std::weak_ptr<ClientConnection>>::iterator entry;
    {
        std::scoped_lock lock(mutex);
        if (stopped) {
            stream.lowest_layer().close(ignored);
            co_return;
        }
        entry = connections.insert(connections.end(), connection);
        ++live;
    }

    struct Group {
        core::AsyncLatch over;
        core::AsyncLatch allEnded;
        int running = 3;
        void report(bool isOver) {
            if (isOver || --running == 0)
                over.open();
        }
        void childEnded() {
            if (--finished == 0)
                allEnded.open();
        }
        int finished = 3;
    };
    // Every child and this coroutine run on the connection's strand, so Group needs no lock.
    auto group = std::make_shared<Group>();
    asio::steady_timer watchTimer(co_await asio::this_coro::executor);
    const auto executor = co_await asio::this_coro::executor;
    auto completion = [group](std::exception_ptr failure, bool isOver) {
        group->report(failure != nullptr || isOver);
        group->childEnded();
    };
    asio::co_spawn(executor, receiveBytes(stream, connection), completion);
    asio::co_spawn(executor, readRequests(stream, connection, gate), completion);
    asio::co_spawn(executor, watchTime(watchTimer, allowance, connection), completion);

    co_await group->over.wait();
    connection->close();
    stream.lowest_layer().cancel(ignored);
    watchTimer.cancel();
    co_await group->allEnded.wait();
    if (const auto hooks = feedHooks(); hooks->forgetClient)
        hooks->forgetClient(*connection);
    bool stopping = false;
    {
        std::scoped_lock lock(mutex);
        stopping = stopped;
    }
    stream.lowest_layer().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    if (!stopping)
        co_await drainPeer(stream.next_layer());
    stream.lowest_layer().close(ignored);
    connectionEnded(entry);
}

core::Result<std::shared_ptr<PageServer>, ServerError> PageServer::start(
    const TlsIdentity& identity, int port, std::optional<std::string> host, std::shared_ptr<RequestGate> gate,
    IdleAllowance allowance, core::CooperativePool& pool) {
    if (port < 0 || port > 65'535)
        return core::Failure(ServerError::invalidPort);
    auto tls = makeTlsContext(identity);
    if (!tls)
        return core::Failure(ServerError::unusableIdentity);
    auto state = std::make_shared<State>(pool.context(), std::move(*tls), std::move(gate), allowance);
    std::shared_ptr<PageServer> server(new PageServer(state));

    std::error_code error;
    std::optional<asio::ip::tcp::endpoint> endpoint;
    if (host) {
        asio::ip::tcp::resolver resolver(pool.context());
        const auto results = resolver.resolve(*host, std::to_string(port), error);
        if (!error && !results.empty())
            endpoint = results.begin()->endpoint();
    }
    auto& acceptor = state->acceptor;
    const auto bind = [&](const asio::ip::tcp::endpoint& at) {
        acceptor.close(error);
        error = {};
        acceptor.open(at.protocol(), error);
        if (!error)
            acceptor.set_option(asio::socket_base::reuse_address(true), error);
        if (!error && at.protocol() == asio::ip::tcp::v6() && !host)
            acceptor.set_option(asio::ip::v6_only(false), error);
        if (!error)
            acceptor.bind(at, error);
        if (!error)
            acceptor.listen(asio::socket_base::max_listen_connections, error);
    };
    if (host && !endpoint) {
        if (!error)
            error = asio::error::host_not_found;
    } else if (host) {
        bind(*endpoint);
    } else {
        bind(asio::ip::tcp::endpoint(asio::ip::tcp::v6(), static_cast<std::uint16_t>(port)));
        if (error)
            bind(asio::ip::tcp::endpoint(asio::ip::tcp::v4(), static_cast<std::uint16_t>(port)));
    }
    if (error) {
        state->fail(error.message());
        return server;
    }
    state->port = acceptor.local_endpoint(error).port();
    core::log("page over HTTPS on port " + std::to_string(state->port) + ", " +
              host.value_or("every network interface"));
    {
        std::scoped_lock lock(state->mutex);
        state->accepting = true;
    }
    asio::co_spawn(acceptor.get_executor(), state->acceptLoop(), [state](std::exception_ptr) {});
    return server;
}

PageServer::PageServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

PageServer::~PageServer() {
    stop();
}

std::optional<std::string> PageServer::failure() const {
    std::scoped_lock lock(state_->mutex);
    return state_->failure;
}

std::uint16_t PageServer::port() const {
    return state_->port;
}

void PageServer::stop() {
    std::vector<std::shared_ptr<ClientConnection>> open;
    {
        std::scoped_lock lock(state_->mutex);
        if (state_->stopped)
            return;
        state_->stopped = true;
        for (const auto& weak : state_->connections) {
            if (auto connection = weak.lock())
                open.push_back(std::move(connection));
        }
    }
    // The acceptor belongs to its strand, where the accept loop uses it; close it there.
    asio::post(state_->acceptor.get_executor(), [state = state_] {
        std::error_code ignored;
        state->acceptor.close(ignored);
    });
    for (const auto& connection : open)
        connection->close();
}

bool PageServer::join(std::chrono::milliseconds limit) {
    std::unique_lock lock(state_->mutex);
    return state_->ended.wait_for(lock, limit, [&] { return !state_->accepting && state_->live == 0; });
}

}  // namespace lumvane::server
