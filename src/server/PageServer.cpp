#include "server/PageServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <list>
#include <mutex>

#include "base/Log.h"
#include "base/LogLimiter.h"
#include "exec/AsyncLatch.h"
#include "exec/Deadline.h"
#include "server/AsTuple.h"
#include "server/ConnectionQueues.h"
#include "server/ConnectionTasks.h"
#include "server/Routes.h"

namespace lumvane::server {
namespace {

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
    // Reading ahead takes whatever the socket holds in one read, record headers and all.
    SSL_CTX_set_mode(native, SSL_MODE_RELEASE_BUFFERS);
    SSL_CTX_set_read_ahead(native, 1);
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
constexpr auto kCloseNotifyFor = std::chrono::seconds(1);
constexpr rlim_t kSpareDescriptors = 64;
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
    std::size_t total = 0;
    while (total <= kLingerBytes) {
        auto [error] = co_await socket.async_wait(asio::socket_base::wait_read, kAsTuple);
        if (error)
            break;
        // MSG_TRUNC drops TCP bytes where they lie: a closing connection needs no space for them.
        const ssize_t count = ::recv(socket.native_handle(), nullptr, kLingerBytes, MSG_TRUNC | MSG_DONTWAIT);
        if (count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            break;
        total += static_cast<std::size_t>(std::max<ssize_t>(count, 0));
    }
    *drained = true;
    limit.cancel();
}

// Counts the server handles on one io_context. The io_context's end takes the sockets, timers and
// tasks of its servers with it, so a handle that is still held then would reach into freed
// memory: the count must be zero by then.
class ServerHandles final : public asio::execution_context::service {
  public:
    static asio::execution_context::id id;

    explicit ServerHandles(asio::execution_context& context) : service(context) {}

    void add() { ++handles_; }
    void remove() { --handles_; }

  private:
    void shutdown() override {
        assert(handles_.load() == 0 && "a page server handle outlived the pool it runs on");
    }

    std::atomic<int> handles_{0};
};

asio::execution_context::id ServerHandles::id;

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

namespace {

// A completion for co_spawn that logs, once and with `label`, an exception that ended the task.
auto loggingEnd(std::string label) {
    return [label = std::move(label)](std::exception_ptr failure) {
        if (!failure)
            return;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            core::log(label + " ended by an error: " + error.what());
        } catch (...) {
            core::log(label + " ended by an unknown error");
        }
    };
}

}  // namespace

struct PageServer::State : std::enable_shared_from_this<PageServer::State> {
    State(asio::io_context& context, core::BlockingPool& blocking, asio::ssl::context tls,
          std::shared_ptr<RequestGate> gate, IdleAllowance allowance, ConnectionLimits limits,
          std::shared_ptr<const ServedResources> resources, std::shared_ptr<const Routes> routes)
        : context(context),
          blocking(blocking),
          tls(std::move(tls)),
          acceptor(asio::make_strand(context)),
          room(acceptor.get_executor()),
          gate(std::move(gate)),
          allowance(allowance),
          limits(limits),
          resources(std::move(resources)),
          routes(std::move(routes)) {}

    // One connection being served, from its accept to its end: what stop() needs to end it.
    struct Served {
        std::string address;                           // the peer's, as its handshake bound counts it
        bool isOver = false;                           // on the connection's strand
        bool isDropped = false;                        // on the connection's strand: its handshake was ended
        TlsStream* stream = nullptr;                   // in the serving coroutine; valid until isOver
        std::shared_ptr<ClientConnection> connection;  // once its handshake is done
    };
    using ServedList =
        std::list<std::pair<asio::strand<asio::io_context::executor_type>, std::shared_ptr<Served>>>;

    asio::io_context& context;
    core::BlockingPool& blocking;
    asio::ssl::context tls;
    asio::ip::tcp::acceptor acceptor;  // used on its own strand after start
    asio::steady_timer room;           // on the acceptor's strand: the accept loop waits on it at the bound
    const std::shared_ptr<RequestGate> gate;
    const IdleAllowance allowance;
    const ConnectionLimits limits;
    const std::shared_ptr<const ServedResources> resources;
    const std::shared_ptr<const Routes> routes;
    std::uint16_t port = 0;

    mutable std::mutex mutex;
    // Guarded by mutex.
    std::optional<std::string> failure;
    bool stopped = false;
    bool accepting = false;
    bool waitingForRoom = false;
    ServedList served;
    // The connections in their handshake, oldest first.
    std::list<ServedList::value_type> handshaking;
    std::condition_variable ended;
    // The route tasks the connections started; they may outlive their connections.
    RouteTasks routeTasks;

    void fail(const std::string& description) {
        core::log("page server failed: " + description + "; trying again");
        std::scoped_lock lock(mutex);
        failure = description;
    }

    // Wakes the accept loop when it waits for room. Requires: `mutex` held.
    void wakeAcceptLoop() {
        if (!waitingForRoom)
            return;
        waitingForRoom = false;
        asio::post(acceptor.get_executor(), [self = shared_from_this()] { self->room.cancel(); });
    }

    void handshakeEnded(const Served& ended) {
        std::scoped_lock lock(mutex);
        std::erase_if(handshaking, [&](const auto& entry) { return entry.second.get() == &ended; });
    }

    // Makes room for one more handshake from `address` by taking the oldest handshake from there
    // out of the list when that address is at its bound, else the oldest of all at the overall
    // bound; the one taken out, if any, is to be ended. Requires: `mutex` held.
    std::optional<ServedList::value_type> makeRoomForHandshake(const std::string& address) {
        std::size_t fromAddress = 0;
        auto oldestFromAddress = handshaking.end();
        for (auto it = handshaking.begin(); it != handshaking.end(); ++it) {
            if (it->second->address != address)
                continue;
            if (fromAddress++ == 0)
                oldestFromAddress = it;
        }
        auto dropped = handshaking.end();
        if (fromAddress >= std::max<std::size_t>(limits.handshakesPerAddress, 1))
            dropped = oldestFromAddress;
        else if (handshaking.size() >= std::max<std::size_t>(limits.handshakes, 1))
            dropped = handshaking.begin();
        if (dropped == handshaking.end())
            return std::nullopt;
        auto taken = std::move(*dropped);
        handshaking.erase(dropped);
        return taken;
    }

    // Ends the handshake of `entry` on its strand, unless it has just finished.
    static void endHandshake(const ServedList::value_type& entry) {
        asio::post(entry.first, [served = entry.second] {
            if (served->isOver || served->connection)
                return;
            served->isDropped = true;
            if (served->stream != nullptr)
                served->stream->cancel();
        });
    }

    void servedEnded(ServedList::iterator entry) {
        std::scoped_lock lock(mutex);
        std::erase_if(handshaking, [&](const auto& pending) { return pending.second == entry->second; });
        served.erase(entry);
        wakeAcceptLoop();
        ended.notify_all();
    }

    asio::awaitable<bool> waitForRoom();
    asio::awaitable<void> acceptLoop();
    asio::awaitable<void> serveConnection(asio::ip::tcp::socket socket, ServedList::iterator entry);
    asio::awaitable<void> runConnection(TlsStream& stream,
                                        const std::shared_ptr<ClientConnection>& connection);
};

// Waits while as many connections as the limit allows are under way, with one log line when the
// pause begins; false once the server stops. Handshakes never pause accepting: past their bounds
// the oldest ends instead.
asio::awaitable<bool> PageServer::State::waitForRoom() {
    bool paused = false;
    for (;;) {
        std::size_t open = 0, shaking = 0;
        {
            std::scoped_lock lock(mutex);
            if (stopped)
                co_return false;
            open = served.size();
            shaking = handshaking.size();
            waitingForRoom = open >= limits.connections;
            if (!waitingForRoom)
                co_return true;
        }
        if (!paused) {
            core::log("page server paused accepting: " + std::to_string(open) + " connections open, " +
                      std::to_string(shaking) + " in their handshake");
            paused = true;
        }
        room.expires_at(asio::steady_timer::time_point::max());
        co_await room.async_wait(kAsTuple);
    }
}

asio::awaitable<void> PageServer::State::acceptLoop() {
    auto self = shared_from_this();
    for (;;) {
        const bool hasRoom = co_await waitForRoom();
        if (!hasRoom) {
            core::log("page server stopped: " +
                      asio::error::make_error_code(asio::error::operation_aborted).message());
            break;
        }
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
        std::error_code unknown;
        const auto remote = socket.remote_endpoint(unknown);
        auto fresh = std::make_shared<Served>();
        fresh->address = unknown ? "?" : describeAddress(remote.address().to_string());
        ServedList::iterator entry;
        std::optional<ServedList::value_type> dropped;
        {
            std::scoped_lock lock(mutex);
            if (stopped) {
                std::error_code ignored;
                socket.close(ignored);
                continue;
            }
            entry = served.insert(served.end(), {strand, fresh});
            dropped = makeRoomForHandshake(fresh->address);
            handshaking.push_back(*entry);
        }
        if (dropped) {
            endHandshake(*dropped);
            core::LogLimiter::peers().log(
                dropped->second->address,
                "ended a TLS handshake from " + dropped->second->address + " to make room for a newer one");
        }
        asio::co_spawn(strand, serveConnection(std::move(socket), entry), loggingEnd("a connection"));
    }
    std::scoped_lock lock(mutex);
    accepting = false;
    ended.notify_all();
}

asio::awaitable<void> PageServer::State::serveConnection(asio::ip::tcp::socket socket,
                                                         ServedList::iterator entry) {
    auto self = shared_from_this();
    const std::shared_ptr<Served> served = entry->second;
    // However this coroutine ends, stop() no longer reaches into it, and join() hears of it.
    struct Ending {
        State& state;
        ServedList::iterator entry;
        Served& served;
        ~Ending() {
            served.isOver = true;
            state.servedEnded(entry);
        }
    } ending{*this, entry, *served};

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
    TlsStream stream(std::move(socket), tls.native_handle());
    served->stream = &stream;
    if (served->isDropped) {
        handshakeEnded(*served);
        stream.socket().close(ignored);
        co_return;
    }

    // A peer that never finishes its handshake would hold the socket for ever.
    const auto handshakeLimit =
        std::min(std::chrono::duration_cast<std::chrono::steady_clock::duration>(limits.handshakeTime),
                 std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::duration<double>(allowance.requestTimeout)));
    const auto handshaken = co_await core::withDeadline(stream.handshake(), handshakeLimit);
    handshakeEnded(*served);
    if (!handshaken || *handshaken) {
        stream.socket().close(ignored);
        co_return;
    }

    auto queues = std::make_shared<ClientConnection::Queues>(co_await asio::this_coro::executor);
    auto connection = std::make_shared<ClientConnection>(address, label, *allowance.clock, ends, resources,
                                                         routes, std::move(queues));
    {
        std::scoped_lock lock(mutex);
        if (stopped) {
            stream.socket().close(ignored);
            co_return;
        }
        served->connection = connection;
    }
    co_await runConnection(stream, connection);
    if (const auto& hooks = connection->routes().hooks; hooks->forgetClient)
        hooks->forgetClient(*connection);
    bool stopping = false;
    {
        std::scoped_lock lock(mutex);
        stopping = stopped;
    }
    if (!stopping) {
        // An orderly close: the peer learns that every reply is whole (TLS close_notify).
        co_await core::withDeadline(stream.shutdown(), kCloseNotifyFor);
    }
    stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
    if (!stopping)
        co_await drainPeer(stream.socket());
    stream.socket().close(ignored);
}

// Runs the connection's receiver, its request loop and its watch until the first says that the
// connection is over (or the receiver and the request loop are both done), then ends the others.
// The receiver runs in this coroutine and the request loop beside it: every task an idle
// connection keeps costs it memory.
asio::awaitable<void> PageServer::State::runConnection(TlsStream& stream,
                                                       const std::shared_ptr<ClientConnection>& connection) {
    // Shared with the request loop's end and the watch, which may come after this coroutine has
    // ended; every one of them runs on the connection's strand, so it needs no lock.
    struct Group {
        std::weak_ptr<ClientConnection> connection;
        TlsStream* stream = nullptr;  // while this coroutine runs
        core::AsyncLatch loopEnded;
        // Ends the connection and every wait of its tasks.
        void end() {
            if (const auto ending = connection.lock())
                ending->close();
            if (stream != nullptr)
                stream->cancel();
        }
    };
    auto group = std::make_shared<Group>();
    group->connection = connection;
    group->stream = &stream;
    const auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor, readRequests(stream, connection, gate, routeTasks, blocking),
                   [group, label = connection->label()](std::exception_ptr failure, bool isOver) {
                       if (failure)
                           loggingEnd("the request loop of " + label)(failure);
                       if (failure || isOver)
                           group->end();
                       group->loopEnded.open();
                   });
    auto watchTimer = std::make_shared<asio::steady_timer>(executor);
    watchTime(watchTimer, allowance, connection, [group] { group->end(); });

    bool receiverOver = true;
    try {
        receiverOver = co_await receiveBytes(stream, connection);
    } catch (...) {
        loggingEnd("the receiver of " + connection->label())(std::current_exception());
    }
    // A peer that has only finished sending is still answered: the request loop says when it is over.
    if (receiverOver)
        group->end();
    co_await group->loopEnded.wait();
    group->end();
    group->stream = nullptr;
    watchTimer->cancel();
}

core::Result<std::shared_ptr<PageServer>, ServerError> PageServer::start(
    const TlsIdentity& identity, int port, std::optional<std::string> host, std::shared_ptr<RequestGate> gate,
    IdleAllowance allowance, core::CooperativePool& pool, core::BlockingPool& blocking,
    ConnectionLimits limits, std::shared_ptr<const ServedResources> resources,
    std::shared_ptr<const Routes> routes) {
    if (port < 0 || port > 65'535)
        return core::Failure(ServerError::invalidPort);
    auto tls = makeTlsContext(identity);
    if (!tls)
        return core::Failure(ServerError::unusableIdentity);
    // Descriptors run out before the bound otherwise; a few stay for the rest of the process.
    if (rlimit files{}; ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        const auto usable = files.rlim_cur > kSpareDescriptors ? files.rlim_cur - kSpareDescriptors : 1;
        limits.connections = std::min<std::size_t>(limits.connections, usable);
    }
    auto state =
        std::make_shared<State>(pool.context(), blocking, std::move(*tls), std::move(gate), allowance, limits,
                                resources ? std::move(resources) : ServedResources::none(),
                                routes ? std::move(routes) : Routes::none());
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
    asio::co_spawn(acceptor.get_executor(), state->acceptLoop(), loggingEnd("the page server's accept loop"));
    return server;
}

PageServer::PageServer(std::shared_ptr<State> state) : state_(std::move(state)) {
    asio::use_service<ServerHandles>(state_->context).add();
}

PageServer::~PageServer() {
    stop();
    asio::use_service<ServerHandles>(state_->context).remove();
}

std::optional<std::string> PageServer::failure() const {
    std::scoped_lock lock(state_->mutex);
    return state_->failure;
}

std::uint16_t PageServer::port() const {
    return state_->port;
}

std::vector<std::shared_ptr<const ClientConnection>> PageServer::connections() const {
    std::vector<std::shared_ptr<const ClientConnection>> connections;
    std::scoped_lock lock(state_->mutex);
    for (const auto& [strand, served] : state_->served) {
        if (served->connection)
            connections.push_back(served->connection);
    }
    return connections;
}

void PageServer::stop() {
    State::ServedList open;
    {
        std::scoped_lock lock(state_->mutex);
        if (state_->stopped)
            return;
        state_->stopped = true;
        open = state_->served;
    }
    // The acceptor belongs to its strand, where the accept loop uses it; close it there.
    asio::post(state_->acceptor.get_executor(), [state = state_] {
        std::error_code ignored;
        state->acceptor.close(ignored);
        state->room.cancel();
    });
    // Each connection, in its handshake or after, ends on its own strand.
    for (auto& [strand, served] : open) {
        asio::post(strand, [served = served] {
            if (served->isOver)
                return;
            if (served->connection)
                served->connection->close();
            else
                served->isDropped = true;  // a handshake not yet begun never begins
            if (served->stream != nullptr)
                served->stream->cancel();
        });
    }
    state_->routeTasks.stop();
}

bool PageServer::join(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    {
        std::unique_lock lock(state_->mutex);
        if (!state_->ended.wait_until(lock, deadline,
                                      [&] { return !state_->accepting && state_->served.empty(); }))
            return false;
    }
    // Only connections start route tasks, so none starts after this point.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return state_->routeTasks.join(std::max(left, std::chrono::milliseconds(0)));
}

}  // namespace lumvane::server
