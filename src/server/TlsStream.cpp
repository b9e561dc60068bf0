#include "server/TlsStream.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <sys/socket.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/ssl/error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <cerrno>
#include <cstdint>

#include "server/AsTuple.h"

namespace lumvane::server {
namespace {

// The most plaintext one TLS record carries.
constexpr std::size_t kRecordSize = 16'384;

int descriptorOf(BIO* bio) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio)));
}

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// The socket under OpenSSL: plain recv and send, the latter without SIGPIPE, so that a peer that
// has gone cannot end the process whatever its signal settings.
int socketRead(BIO* bio, char* data, int size) {
    BIO_clear_retry_flags(bio);
    const ssize_t count = ::recv(descriptorOf(bio), data, static_cast<std::size_t>(size), 0);
    if (count == 0)
        BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
    if (count < 0 && wouldBlock(errno))
        BIO_set_retry_read(bio);
    return static_cast<int>(count);
}

int socketWrite(BIO* bio, const char* data, int size) {
    BIO_clear_retry_flags(bio);
    const ssize_t count = ::send(descriptorOf(bio), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
    if (count < 0 && wouldBlock(errno))
        BIO_set_retry_write(bio);
    return static_cast<int>(count);
}

long socketControl(BIO* bio, int command, long, void*) {
    switch (command) {
        case BIO_CTRL_FLUSH:
            return 1;
        case BIO_CTRL_EOF:
            return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) != 0 ? 1 : 0;
        default:
            return 0;
    }
}

int socketCreate(BIO* bio) {
    BIO_set_init(bio, 1);
    return 1;
}

BIO_METHOD* socketMethod() {
    static BIO_METHOD* const method = [] {
        BIO_METHOD* made = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "connection socket");
        BIO_meth_set_read(made, socketRead);
        BIO_meth_set_write(made, socketWrite);
        BIO_meth_set_ctrl(made, socketControl);
        BIO_meth_set_create(made, socketCreate);
        return made;
    }();
    return method;
}

// Reads one record's plaintext into `bytes`; OpenSSL's answer. The space is the thread's own and
// the bytes are copied out before any wait, so connections share it instead of each holding one.
// Not inlined: a coroutine may resume on another thread, and must not keep this thread's address.
[[gnu::noinline]] int readRecord(SSL* ssl, core::Bytes& bytes) {
    thread_local std::uint8_t space[kRecordSize];
    std::size_t count = 0;
    const int result = SSL_read_ex(ssl, space, sizeof(space), &count);
    if (result == 1)
        bytes.assign(space, space + count);
    return result;
}

}  // namespace

TlsStream::TlsStream(asio::ip::tcp::socket socket, SSL_CTX* context) : socket_(std::move(socket)) {
    std::error_code ignored;
    socket_.non_blocking(true, ignored);
    BIO* bio = BIO_new(socketMethod());
    ssl_ = bio == nullptr ? nullptr : SSL_new(context);
    if (ssl_ == nullptr) {
        BIO_free(bio);
        return;
    }
    BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(socket_.native_handle())));
    SSL_set_bio(ssl_, bio, bio);
    // Writes go out record by record, each retried from wherever the bytes are then.
    SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A peer that stops sending without close_notify has still finished sending, and may still be
    // answered: the end of its bytes must not fail the connection's TLS.
    SSL_set_options(ssl_, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_set_accept_state(ssl_);
}

TlsStream::~TlsStream() {
    SSL_free(ssl_);
}

void TlsStream::cancel() {
    cancelled_ = true;
    std::error_code ignored;
    socket_.cancel(ignored);
}

TlsStream::Wait TlsStream::judge(int result, std::error_code& error) {
    if (result > 0)
        return Wait::none;
    const int systemError = errno;
    switch (SSL_get_error(ssl_, result)) {
        case SSL_ERROR_WANT_READ:
            return Wait::read;
        case SSL_ERROR_WANT_WRITE:
            return Wait::write;
        case SSL_ERROR_ZERO_RETURN:
            error = asio::error::eof;
            return Wait::none;
        case SSL_ERROR_SYSCALL:
            failed_ = true;
            if (const unsigned long queued = ERR_get_error(); queued != 0) {
                error = std::error_code(static_cast<int>(queued), asio::error::get_ssl_category());
            } else if (systemError != 0 && !wouldBlock(systemError)) {
                error = std::error_code(systemError, std::system_category());
            } else {
                error = asio::error::connection_reset;
            }
            return Wait::none;
        default:
            failed_ = true;
            error = std::error_code(static_cast<int>(ERR_get_error()), asio::error::get_ssl_category());
            return Wait::none;
    }
}

template <typename Step>
asio::awaitable<std::error_code> TlsStream::drive(Step step, Wait first, bool closing) {
    if (ssl_ == nullptr)
        co_return std::make_error_code(std::errc::not_enough_memory);
    for (Wait wait = first;;) {
        if (cancelled_ && !closing)
            co_return asio::error::operation_aborted;
        if (wait != Wait::none) {
            const auto what =
                wait == Wait::read ? asio::socket_base::wait_read : asio::socket_base::wait_write;
            auto [waited] = co_await socket_.async_wait(what, kAsTuple);
            if (waited)
                co_return waited;
            // A wait that had already ended when a cancellation came must not let the step go on.
            const auto state = co_await asio::this_coro::cancellation_state;
            if ((cancelled_ && !closing) || state.cancelled() != asio::cancellation_type::none)
                co_return asio::error::operation_aborted;
        }
        if (failed_)
            co_return asio::error::broken_pipe;
        ERR_clear_error();
        std::error_code error;
        wait = judge(step(), error);
        if (error || wait == Wait::none)
            co_return error;
    }
}

asio::awaitable<std::error_code> TlsStream::handshake() {
    return drive([this] { return SSL_do_handshake(ssl_); }, Wait::none);
}

asio::awaitable<std::error_code> TlsStream::receive(core::Bytes& bytes) {
    // Only a connection with a record under way reads before the socket has bytes: an idle one
    // waits without a read buffer.
    const Wait first = ssl_ != nullptr && SSL_has_pending(ssl_) == 1 ? Wait::none : Wait::read;
    return drive([this, &bytes] { return readRecord(ssl_, bytes); }, first);
}

asio::awaitable<std::pair<std::error_code, std::size_t>> TlsStream::write(const std::uint8_t* data,
                                                                          std::size_t size) {
    std::size_t written = 0;
    std::error_code error;
    while (written < size && !error) {
        std::size_t count = 0;
        error = co_await drive([&] { return SSL_write_ex(ssl_, data + written, size - written, &count); },
                               Wait::none);
        written += count;
    }
    co_return std::pair{error, written};
}

asio::awaitable<std::error_code> TlsStream::shutdown() {
    // Nothing more can be said on a connection whose TLS has failed.
    if (failed_ || ssl_ == nullptr || SSL_is_init_finished(ssl_) != 1)
        co_return asio::error::broken_pipe;
    // 0 says that close_notify left and the peer's has not come: the drain that follows reads it.
    co_return co_await drive(
        [this] {
            const int result = SSL_shutdown(ssl_);
            return result == 0 ? 1 : result;
        },
        Wait::none, true);
}

}  // namespace lumvane::server
