#pragma once

#include <asio/awaitable.hpp>
#include <string>
#include <variant>
#include <vector>

#include "http/Replies.h"
#include "server/StreamSource.h"
#include "texts/Texts.h"

namespace lumvane::server {

class ClientConnection;

// What a route task gives once it has waited: a whole reply or a stream.
using Answer = std::variant<http::Reply, ReplyStream>;

// What a route handler answers with: a whole reply at once, a stream, or a route task (a
// coroutine) that waits for its work and then gives one of the two. The connection alone writes:
// it runs a route task on its own strand while it waits for the task's answer, and when the
// connection ends it does not wait for the task. The server owns the task: stopping it cancels the
// task and joining it waits for the task. A task therefore copies from the request and the
// connection what it needs before it first waits; it must not hold references to them.
using RouteResult = std::variant<http::Reply, ReplyStream, asio::awaitable<Answer>>;

// What a reply needs of its connection: the visitor's language and the page's policy. A route
// task copies them before it first waits, since it must not hold the connection. A plain value.
struct ReplyTerms {
    core::Language language = core::Language::english;
    std::string policy;

    explicit ReplyTerms(const ClientConnection& connection);
    ReplyTerms(core::Language language, std::string policy) : language(language), policy(std::move(policy)) {}

    // The refusal in the language with the policy; a closing one ends the connection.
    http::Reply refusal(const http::RefusalReply& refusal, bool closing = false) const;
    // A JSON reply with the policy; `body` is JSON text made by encodeReplyJSON.
    http::Reply json(std::string body, http::HTTPStatus status = http::HTTPStatus::ok,
                     const std::vector<std::string>& extraLines = {}) const;
};

// The answer of a route task whose request was dropped (its page left, its holder went): it writes
// nothing and ends the connection.
http::Reply endWithoutReply();

// The refusal in the connection's language with its policy; a closing one ends the connection.
http::Reply refusalFor(const ClientConnection& connection, const http::RefusalReply& refusal,
                       bool closing = false);
// A JSON reply with the connection's policy; `body` is JSON text made by encodeReplyJSON. It
// keeps the connection.
http::Reply jsonFor(const ClientConnection& connection, std::string body,
                    http::HTTPStatus status = http::HTTPStatus::ok,
                    const std::vector<std::string>& extraLines = {});

}  // namespace lumvane::server
