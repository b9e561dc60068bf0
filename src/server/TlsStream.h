#pragma once

#include <openssl/ssl.h>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <utility>

#include "base/Bytes.h"

namespace lumvane::server {

// The server's side of one TLS connection, with OpenSSL working straight on the socket: the socket
// is non-blocking, and a step that cannot go on waits until the socket is ready and tries again.
// Record buffers are taken for a record and given back once it is read or written, so an idle
// connection holds its TLS state and nothing more (most connections are idle most of the time).
// Errors are values: asio::error::eof when the peer has finished sending (with close_notify or
// without: either way what it sent is whole TLS records, and it may still be answered),
// asio::error::operation_aborted after cancel(), else the socket's or TLS's error.
// Not thread-safe: every call is made on the connection's strand. One receive() and one write()
// may be under way at once; handshake() and shutdown() run alone.
class TlsStream {
  public:
    // Takes `socket`, connected; `context` is borrowed for the call.
    TlsStream(asio::ip::tcp::socket socket, SSL_CTX* context);
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    asio::ip::tcp::socket& socket() { return socket_; }

    // The server's side of the handshake.
    asio::awaitable<std::error_code> handshake();
    // Replaces `bytes` with the peer's next bytes, at most one record's, never none; on an error
    // leaves them as they were. `bytes` must outlive the wait.
    asio::awaitable<std::error_code> receive(core::Bytes& bytes);
    // Writes all `size` bytes at `data`, which stay valid until it ends; the error, if any, and how
    // many bytes were taken.
    asio::awaitable<std::pair<std::error_code, std::size_t>> write(const std::uint8_t* data,
                                                                   std::size_t size);
    // Sends close_notify without waiting for the peer's; after a failure, does nothing.
    asio::awaitable<std::error_code> shutdown();
    // Ends the waits under way, and every later handshake(), receive() and write() at once, with
    // operation_aborted. A shutdown() may still follow; a cancel() during it ends its wait.
    // Requires: called on the connection's strand.
    void cancel();

  private:
    enum class Wait { none, read, write };
    // What an OpenSSL call that answered `result` asks for next; `error` is set when it failed.
    // Notes a failure, after which the connection's TLS can say nothing more.
    Wait judge(int result, std::error_code& error);
    // Runs `step` (an OpenSSL call answering as SSL_do_handshake does) until it succeeds or fails,
    // waiting for the socket as it asks, and first for `first`. Only the closing step's waits
    // outlive cancel().
    template <typename Step>
    asio::awaitable<std::error_code> drive(Step step, Wait first, bool closing = false);

    asio::ip::tcp::socket socket_;
    SSL* ssl_ = nullptr;
    bool cancelled_ = false;
    bool failed_ = false;
};

}  // namespace lumvane::server
