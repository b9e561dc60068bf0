// Requests per second over one kept-alive TLS connection to a page server on loopback: one request
// at a time, as a page polls. Prints its figures; run by hand: server_request_rate [requests].
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/ssl.hpp>
#include <asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <string>

#include "exec/BlockingPool.h"
#include "exec/CooperativePool.h"
#include "server/ClientConnection.h"
#include "server/PageServer.h"
#include "server/Routes.h"
#include "support/RouteRows.h"
#include "support/SelfSignedIdentity.h"
#include "support/TestGate.h"

int main(int argc, char** argv) {
    using namespace lumvane;
    // Without an argument 20,000 requests are sent; text that is not a number makes std::stoi
    // throw.
    const int requests = argc > 1 ? std::stoi(argv[1]) : 20'000;
    server::Routes routes({lumvane::testing::pageRoute(
        "GET", "/api/apps",
        [](const server::PageRequest&, const server::ClientConnection& connection) -> server::RouteResult {
            return server::jsonFor(connection, R"({"apps":[]})");
        },
        server::RouteAccess::control, true)});

    // Both pools are declared before the server's handles, so they are destroyed after them.
    core::BlockingPool blocking;
    core::CooperativePool pool(2);
    // Port 0 lets the system pick a free port, which the client below asks for through
    // server->port().
    auto started = server::PageServer::start(
        testing::makeSelfSignedIdentity(), 0, std::string("127.0.0.1"), std::make_shared<testing::TestGate>(),
        server::IdleAllowance::standard(), pool, blocking, {}, server::ServedResources::none(),
        std::make_shared<const server::Routes>(std::move(routes)));
    if (!started.ok() || started.value()->failure())
        return 1;
    auto server = started.value();

    asio::io_context io;
    // No verify mode is set, so OpenSSL's default applies and the handshake accepts the
    // self-signed certificate.
    asio::ssl::context context(asio::ssl::context::tls_client);
    asio::ssl::stream<asio::ip::tcp::socket> stream(io, context);
    stream.lowest_layer().connect({asio::ip::make_address("127.0.0.1"), server->port()});
    stream.handshake(asio::ssl::stream_base::client);
    // Without this, Nagle's algorithm could hold back small writes and the figure would show that
    // delay.
    stream.lowest_layer().set_option(asio::ip::tcp::no_delay(true));

    const std::string request = "GET /api/apps HTTP/1.1\r\nHost: localhost\r\n\r\n";
    std::string buffer;
    // The clock starts after connecting and the handshake, so neither is in the figure.
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < requests; ++i) {
        asio::write(stream, asio::buffer(request));
        // Returns the length of the head with its blank line; the buffer may already hold part or
        // all of the body.
        const std::size_t headEnd = asio::read_until(stream, asio::dynamic_buffer(buffer), "\r\n\r\n");
        const std::size_t at = buffer.find("Content-Length: ");
        // 16 is the length of "Content-Length: ", and std::stoul stops at the line end after the
        // digits.
        const std::size_t length = std::stoul(buffer.substr(at + 16));
        // With a head of 200 bytes, a body of 11 and 205 bytes in the buffer, 6 more are read.
        if (buffer.size() < headEnd + length) {
            asio::read(stream, asio::dynamic_buffer(buffer),
                       asio::transfer_exactly(headEnd + length - buffer.size()));
        }
        // Drops this reply, so the next search for the length starts at the next head and not at
        // an old one.
        buffer.erase(0, headEnd + length);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // For example, 20,000 requests in 2 s print as 10,000 per second and 100 us each.
    std::printf("%d requests in %.3f s: %.0f requests per second, %.1f us each\n", requests, seconds,
                requests / seconds, seconds * 1e6 / requests);
    // The client closes first and any error from that is dropped; then the server is told to stop,
    // and join is given 5 s.
    std::error_code ignored;
    stream.lowest_layer().close(ignored);
    server->stop();
    server->join(std::chrono::seconds(5));
    return 0;
}
