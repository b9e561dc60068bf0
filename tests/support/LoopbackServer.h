#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "exec/Background.h"
#include "exec/BlockingPool.h"
#include "exec/CooperativePool.h"
#include "server/PageServer.h"
#include "server/Routes.h"
#include "support/Command.h"
#include "support/SelfSignedIdentity.h"
#include "support/TestGate.h"

namespace lumvane::testing {

using namespace std::chrono_literals;

inline constexpr unsigned char kHttp11[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};

// A TLS client on a loopback port, on a non-blocking socket so that every wait has a limit and a
// server that stays silent fails the test instead of hanging it. Each receive returns at most one
// TLS record, so a test can see how the server split its writes.
class TlsClient {
  public:
    enum class Seen { nothing, bytes, closed };

    TlsClient(std::uint16_t port, long maxVersion = TLS1_3_VERSION, const unsigned char* alpn = kHttp11,
              unsigned alpnLength = sizeof(kHttp11)) {
        // OpenSSL may answer a closed peer with an alert; that write must not end the test.
        ::signal(SIGPIPE, SIG_IGN);
        context_ = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_max_proto_version(context_, maxVersion);
        if (alpn)
            SSL_CTX_set_alpn_protos(context_, alpn, alpnLength);
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ssl_ = SSL_new(context_);
        SSL_set_fd(ssl_, fd_);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        for (;;) {
            const int outcome = SSL_connect(ssl_);
            if (outcome == 1) {
                handshaken_ = true;
                break;
            }
            if (!waitFor(SSL_get_error(ssl_, outcome), deadline))
                break;
        }
        ERR_clear_error();
    }
    ~TlsClient() {
        SSL_free(ssl_);
        SSL_CTX_free(context_);
        if (fd_ >= 0)
            ::close(fd_);
    }
    TlsClient(const TlsClient&) = delete;
    TlsClient& operator=(const TlsClient&) = delete;

    bool handshaken() const { return handshaken_; }
    SSL* ssl() const { return ssl_; }
    // The bytes received and not yet taken by readReply.
    std::string& buffered() { return buffered_; }

    bool write(std::string_view text) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!text.empty()) {
            const int written = SSL_write(ssl_, text.data(), static_cast<int>(text.size()));
            if (written > 0) {
                text.remove_prefix(static_cast<std::size_t>(written));
            } else if (!waitFor(SSL_get_error(ssl_, written), deadline)) {
                ERR_clear_error();
                return false;
            }
        }
        return true;
    }

    // Ends this side's sending, as a peer that half-closes does.
    void halfClose() { ::shutdown(fd_, SHUT_WR); }

    // Waits up to `limit` for one TLS record of data (appended to the buffer) or the end.
    Seen receive(std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        char space[65'536];
        for (;;) {
            const int count = SSL_read(ssl_, space, sizeof(space));
            if (count > 0) {
                lastRecord_ = static_cast<std::size_t>(count);
                buffered_.append(space, static_cast<std::size_t>(count));
                return Seen::bytes;
            }
            const int error = SSL_get_error(ssl_, count);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                ERR_clear_error();
                return Seen::closed;
            }
            if (!waitFor(error, deadline))
                return Seen::nothing;
        }
    }
    std::size_t lastRecordSize() const { return lastRecord_; }

    // The next whole reply: its head and, as the head says, Content-Length bytes of body or every
    // byte until the server closes. Empty when none came within 10 s.
    std::string readReply(std::chrono::milliseconds limit = 10s) {
        std::size_t headEnd;
        while ((headEnd = buffered_.find("\r\n\r\n")) == std::string::npos) {
            if (receive(limit) != Seen::bytes)
                return "";
        }
        const std::string head = buffered_.substr(0, headEnd + 4);
        std::size_t size = buffered_.size();
        if (const std::size_t at = head.find("Content-Length: "); at != std::string::npos) {
            size = headEnd + 4 + std::stoul(head.substr(at + 16));
            while (buffered_.size() < size && receive() == Seen::bytes) {
            }
        } else if (head.find("Connection: close\r\n") != std::string::npos) {
            while (receive() == Seen::bytes) {
            }
            size = buffered_.size();
        } else {
            size = headEnd + 4;
        }
        std::string reply = buffered_.substr(0, size);
        buffered_.erase(0, reply.size());
        return reply;
    }

    // True when the server closes the connection within `limit`; data before the end is kept.
    bool closedByServer(std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return false;
            const Seen seen = receive(left);
            if (seen != Seen::bytes)
                return seen == Seen::closed;
        }
    }

    // True when nothing at all arrives within `limit` and the connection stays open.
    bool staysQuiet(std::chrono::milliseconds limit = 150ms) { return receive(limit) == Seen::nothing; }

  private:
    // Waits until the socket is ready for what OpenSSL asked for; false at the deadline or when
    // the error is not a wait.
    bool waitFor(int sslError, std::chrono::steady_clock::time_point deadline) {
        if (sslError != SSL_ERROR_WANT_READ && sslError != SSL_ERROR_WANT_WRITE)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left <= 0ms)
            return false;
        pollfd entry{fd_, static_cast<short>(sslError == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        const int ready = ::poll(&entry, 1, static_cast<int>(left.count()));
        return ready > 0 || (ready < 0 && errno == EINTR);
    }

    SSL_CTX* context_ = nullptr;
    SSL* ssl_ = nullptr;
    int fd_ = -1;
    bool handshaken_ = false;
    std::string buffered_;
    std::size_t lastRecord_ = 0;
};

// A route task that answers `answer` after `delay` of blocking work on `blocking`, running `work`
// there just before it answers, as a handler that waits for a tool does.
inline asio::awaitable<server::Answer> answerAfter(core::BlockingPool& blocking,
                                                   std::chrono::milliseconds delay, server::Answer answer,
                                                   std::function<void()> work = {}) {
    auto wait = [delay, work = std::move(work)] {
        std::this_thread::sleep_for(delay);
        if (work)
            work();
    };
    co_await core::inBackground(blocking, std::move(wait));
    co_return answer;
}

inline std::string bodyOf(const std::string& reply) {
    return reply.substr(reply.find("\r\n\r\n") + 4);
}

// A page server on 127.0.0.1, port 0, with the test gate and the routes the test gives it.
class LoopbackServerTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (server_) {
            server_->stop();
            EXPECT_TRUE(server_->join(5s));
        }
    }

    void startServer(
        server::IdleAllowance allowance = server::IdleAllowance::standard(),
        server::ConnectionLimits limits = {},
        std::shared_ptr<const server::ServedResources> resources = server::ServedResources::none()) {
        auto started = server::PageServer::start(identity(), 0, std::string("127.0.0.1"), gate_, allowance,
                                                 pool_, blocking_, limits, std::move(resources),
                                                 std::make_shared<const server::Routes>(routes_));
        ASSERT_TRUE(started.ok());
        server_ = std::move(started.value());
        ASSERT_EQ(server_->failure(), std::nullopt);
    }

    std::unique_ptr<TlsClient> connect(long maxVersion = TLS1_3_VERSION, const unsigned char* alpn = kHttp11,
                                       unsigned alpnLength = sizeof(kHttp11)) {
        return std::make_unique<TlsClient>(server_->port(), maxVersion, alpn, alpnLength);
    }

    static const server::TlsIdentity& identity() {
        static const server::TlsIdentity made = makeSelfSignedIdentity();
        return made;
    }

    // Each test's own pools, destroyed in the application's order: the blocking pool is drained
    // and joined first, so no blocking task still holds one of the cooperative pool's executors
    // when that pool stops.
    core::CooperativePool pool_{2};
    // Drained when the test ends, after the server has stopped.
    core::BlockingPool blocking_;
    std::shared_ptr<TestGate> gate_ = std::make_shared<TestGate>();
    // The server's own routes and what the later subsystems would give it; filled before
    // startServer.
    server::Routes routes_{server::resourceRoutes()};
    std::shared_ptr<server::PageServer> server_;
};

}  // namespace lumvane::testing
