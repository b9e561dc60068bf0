#pragma once

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/read_until.hpp>
#include <asio/ssl.hpp>
#include <asio/write.hpp>
#include <cstdint>
#include <optional>
#include <string>

#include "support/HttpsReply.h"

namespace lumvane::testing {

// Sends `method path` with the header lines (each ending in CR LF) and the body on a new TLS
// connection to the loopback `port`, and reads the one reply.
inline HttpsReply sendHttps(std::uint16_t port, const std::string& method, const std::string& path,
                            const std::string& lines, const std::string& body = "") {
    using Tcp = asio::ip::tcp;
    asio::io_context io;
    asio::ssl::context context(asio::ssl::context::tls_client);
    asio::ssl::stream<Tcp::socket> stream(io, context);
    stream.lowest_layer().connect({asio::ip::make_address("127.0.0.1"), port});
    stream.handshake(asio::ssl::stream_base::client);
    std::string request = method + " " + path + " HTTP/1.1\r\n" + lines;
    if (!body.empty() || method == "POST")
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    request += "\r\n" + body;
    asio::write(stream, asio::buffer(request));
    std::string buffered;
    std::error_code error;
    asio::read_until(stream, asio::dynamic_buffer(buffered), "\r\n\r\n", error);
    HttpsReply reply;
    const std::size_t headEnd = buffered.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return reply;
    reply.head = buffered.substr(0, headEnd);
    reply.status = std::stoi(reply.head.substr(9, 3));
    const auto declared = reply.header("Content-Length");
    if (!declared) {  // a closing reply: the body runs to the end
        asio::read(stream, asio::dynamic_buffer(buffered), error);
        reply.body = buffered.substr(headEnd + 4);
        return reply;
    }
    const std::size_t length = std::stoul(*declared);
    if (buffered.size() < headEnd + 4 + length)
        asio::read(stream, asio::dynamic_buffer(buffered),
                   asio::transfer_exactly(headEnd + 4 + length - buffered.size()));
    reply.body = buffered.substr(headEnd + 4, length);
    return reply;
}

}  // namespace lumvane::testing
