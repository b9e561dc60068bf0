/*
 * Carries a page's touch commands over a WebSocket and answers them with JSON text frames. The
 * handler admits the upgrade, queues the 101 head and registers a closer with the feeds; run then
 * reads frames until the socket ends and removes that registration. handleMessage takes a place in
 * the window, asks the gate again and passes the command to the sender, whose callback gives the
 * place back and queues the reply. While the window is full the reading stops, so commands do not
 * pile up here. As several can be in flight, a reply repeats the id and finger of its command.
 */
#include "pageapi/routes/InputSocket.h"

#include <nlohmann/json.hpp>

#include "base/Base64.h"
#include "base/Log.h"
#include "http/Replies.h"
#include "http/ReplyJSON.h"
#include "http/WebSocketFrame.h"
#include "pageapi/PageGate.h"
#include "pageapi/routes/InputRefusals.h"
#include "server/ConnectionQueues.h"
#include "server/RequestEntry.h"
#include "server/RouteResult.h"
#include "texts/InputTexts.h"

namespace lumvane::pageroutes {

using http::WebSocketFrame::Opcode;
using input::InputOutcome;
using input::TouchCommand;

namespace {

std::string lowered(std::string text) {
    // std::tolower is undefined for negative values other than EOF, so the char has to pass
    // through unsigned char first.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Connection may be a list such as "keep-alive, Upgrade", so it is searched for the word, while
// Upgrade has to match whole. A missing version is an empty optional, which differs from "13" and
// so fails too.
bool isWebSocketRequest(const http::RequestHead& head) {
    const auto upgrade = head.header("upgrade");
    const auto connection = head.header("connection");
    const auto version = head.header("sec-websocket-version");
    const auto key = head.header("sec-websocket-key");
    if (!upgrade || lowered(*upgrade) != "websocket" || !connection ||
        lowered(*connection).find("upgrade") == std::string::npos || version != "13" || !key)
        return false;
    // The key has to be base64 of 16 bytes, which is 24 characters with padding.
    const auto decoded = core::base64Decode(*key);
    return decoded && decoded->size() == 16;
}

const http::RefusalReply& needsWebSocket() {
    // Built once on the first call, so the returned reference stays valid for later callers.
    static const http::RefusalReply refusal{
        http::HTTPStatus::badRequest, http::WebText(texts::server_msg_input_needs_websocket()), std::nullopt};
    return refusal;
}

core::Bytes bytesOf(std::string_view text) {
    return core::Bytes(text.begin(), text.end());
}

// One reply of the socket as a text frame, unless the connection is ending.
void sendReply(server::ClientConnection& client, std::optional<std::int64_t> id,
               std::optional<std::int64_t> finger, std::string outcome, std::optional<std::string> error) {
    nlohmann::ordered_json reply;
    if (id)
        reply["id"] = *id;
    if (finger)
        reply["finger"] = *finger;
    reply["outcome"] = std::move(outcome);
    if (error)
        reply["error"] = std::move(*error);
    client.queueChunk(http::WebSocketFrame::encode(Opcode::text, http::encodeReplyJSON(reply)));
}

void sendRefusal(server::ClientConnection& client, const http::RefusalReply& refusal,
                 const std::optional<TouchCommand>& command) {
    // A message that did not decode has no command, so its refusal goes out without id and finger.
    sendReply(client, command ? command->id : std::nullopt, command ? command->finger : std::nullopt,
              refusal.reason.value_or("refused"), refusal.message.text(client.language()));
}

}  // namespace

// With size 4, four gestures raise taken_ to 4 and return at once; the fifth stores a latch and
// waits, leaving taken_ at 4. There is room for one waiter: a second would replace waiting_ and
// the first would not be woken.
asio::awaitable<void> GestureWindow::enter() {
    std::shared_ptr<core::AsyncLatch> place;
    {
        std::scoped_lock lock(mutex_);
        if (taken_ < size_) {
            ++taken_;
            co_return;
        }
        place = waiting_ = std::make_shared<core::AsyncLatch>();
    }
    // Waits outside the lock, since leave needs the mutex to reach the latch. The local pointer
    // keeps the latch alive after leave has cleared waiting_; leave may even open it before this
    // wait begins.
    co_await place->wait();
}

// Each enter needs exactly one leave. With a waiter the place changes hands and taken_ stays at 4;
// without one it drops to 3. Taking the latch out under the lock keeps two leaves from handing
// their places to the same waiter.
void GestureWindow::leave() {
    std::shared_ptr<core::AsyncLatch> passed;
    {
        std::scoped_lock lock(mutex_);
        if (waiting_)
            passed = std::exchange(waiting_, nullptr);
        else
            --taken_;
    }
    if (passed)
        passed->open();
}

// The request head is kept as long as the socket, because the gate judges each message against it.
InputSocket::InputSocket(http::RequestHead head, server::RequestGate& gate,
                         std::shared_ptr<feeds::SimulatorFeeds> feeds, access::AccessRegistry& registry)
    : head_(std::move(head)), gate_(gate), feeds_(std::move(feeds)), registry_(registry) {}

server::UpgradeHandler InputSocket::handler(std::shared_ptr<feeds::SimulatorFeeds> feeds,
                                            access::AccessRegistry& registry) {
    return [feeds = std::move(feeds), &registry](
               const http::RequestHead& head, const std::shared_ptr<server::ClientConnection>& connection,
               server::RequestGate& gate) -> std::shared_ptr<server::UpgradedSocket> {
        core::log(head.line.method + " " + head.line.percentEncodedPath + " (WebSocket) from " +
                  connection->label());
        const auto admission = server::admitOrReply(head, *connection, gate);
        if (!admission)
            return nullptr;
        // Set before the header check, so that the refusal below can already use the page's
        // language.
        if (const auto language = head.line.queryValue("lang"))
            connection->setLanguage(core::languageFromTag(*language));
        if (!isWebSocketRequest(head)) {
            connection->queue(server::refusalFor(*connection, needsWebSocket(), true));
            return nullptr;
        }
        std::string lines =
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            http::webSocketAccept(*head.header("sec-websocket-key")) + "\r\nCache-Control: no-store";
        for (const auto& line : http::securityHeaderLines(connection->policy()))
            lines += "\r\n" + line;
        lines += "\r\n\r\n";
        // The 101 head has to be queued before the closer is registered; otherwise a close frame
        // could get ahead of it.
        connection->queueChunk(bytesOf(lines));
        const auto& admitted = static_cast<const pageapi::GateAdmission&>(*admission);
        // The socket's last item is a close frame with an empty payload; the connection closes
        // once it is written.
        auto close = [weak = std::weak_ptr(connection)] {
            // The feeds are given this closer, so it holds the connection weakly and does nothing
            // once the connection is gone.
            if (const auto client = weak.lock())
                client->finish(http::WebSocketFrame::encode(http::WebSocketFrame::Opcode::close, {}));
        };
        feeds->addInputSocket(admitted.holder, connection.get(), std::move(close));
        return std::shared_ptr<InputSocket>(new InputSocket(head, gate, feeds, registry));
    };
}

asio::awaitable<void> InputSocket::run(std::shared_ptr<server::ClientConnection> connection,
                                       core::Bytes leftover) {
    http::WebSocketReader reader;
    // A client may send frames right behind its upgrade request; bytes already read with the head
    // come first in the stream.
    reader.append(leftover.data(), leftover.size());
    for (bool goesOn = true; goesOn;) {
        std::vector<http::WebSocketReader::Event> events;
        // One call can give events and a problem together; the events are handled first, then the
        // problem closes the socket.
        const auto problem = reader.next(events);
        for (auto& event : events) {
            if (event.kind == http::WebSocketReader::Event::Kind::message) {
                // Awaited in place, so commands are taken in arrival order and a full window also
                // holds back the frames behind them, pings and closes included.
                goesOn = co_await handleMessage(std::move(event.payload), connection);
            } else if (event.kind == http::WebSocketReader::Event::Kind::ping) {
                connection->queueChunk(http::WebSocketFrame::encode(
                    Opcode::pong, std::string_view(reinterpret_cast<const char*>(event.payload.data()),
                                                   event.payload.size())));
            } else {
                connection->finish(http::WebSocketFrame::encode(Opcode::close, {}));
                goesOn = false;
            }
            if (!goesOn)
                break;
        }
        if (!goesOn)
            break;
        if (problem) {
            core::log("input socket of " + connection->label() +
                      " closed: " + std::string(http::WebSocketFrame::describe(*problem)));
            connection->finish(http::WebSocketFrame::close(http::WebSocketFrame::closeCode(*problem)));
            break;
        }
        if (connection->queues() == nullptr) {
            connection->close();
            break;
        }
        std::optional<core::Bytes> chunk = co_await connection->queues()->nextChunk();
        if (!chunk) {
            connection->close();
            break;
        }
        reader.append(chunk->data(), chunk->size());
    }
    // Each break above leads here, with the same connection pointer the handler registered, so the
    // feeds do not keep an entry for a socket that has ended.
    feeds_->withState(
        [&](feeds::SimulatorFeeds::State& state) { state.removeInputSocket(connection.get()); });
}

asio::awaitable<bool> InputSocket::handleMessage(core::Bytes message,
                                                 const std::shared_ptr<server::ClientConnection>& client) {
    // Decoded before the gate is asked, so that a refusal can name the command's id. A decoding
    // failure is reported only after admission.
    const auto command =
        TouchCommand::decode(std::string_view(reinterpret_cast<const char*>(message.data()), message.size()));
    // The wait can be long and the access may change meanwhile, so the gate is asked after it.
    // From here the place is given back once on each path: directly on the two early exits,
    // through the reply callback for an accepted command.
    co_await window_->enter();
    const server::GateDecision decision = gate_.decide(head_, *client);
    if (decision.kind != server::GateDecision::Kind::admitted) {
        window_->leave();
        // A decision that is neither admitted nor refused ends the socket with the close frame
        // alone.
        if (decision.kind == server::GateDecision::Kind::refused)
            sendRefusal(*client, decision.refusal, command);
        client->finish(http::WebSocketFrame::encode(Opcode::close, {}));
        co_return false;
    }
    if (!command) {
        window_->leave();
        sendRefusal(*client, http::RefusalReply::invalidGesture(), std::nullopt);
        co_return true;
    }
    const auto& admitted = static_cast<const pageapi::GateAdmission&>(*decision.admission);
    // Built anew for each command, as the holder's feed and session may differ from those of the
    // message before.
    const input::InputSender sender{
        .holder = admitted.holder,
        .signInHash = admitted.admitted.signInHash,
        .registry = &registry_,
        .feed = feeds_->holderSimulator(admitted.holder).feed,
        .isAgent = false,
        .session = access::SessionMark{registry_.currentSession(admitted.holder)},
    };
    // May run after handleMessage has returned, so it owns what it needs: window and client are
    // shared, the command is copied. The socket object is not captured, which works because
    // sendOutcome is static.
    auto reply = [window = window_, client, command = *command](input::InputResult result) {
        window->leave();
        sendOutcome(result, command, *client);
    };
    sender.send(*command, std::move(reply));
    co_return true;
}

void InputSocket::sendOutcome(const input::InputResult& result, const TouchCommand& command,
                              server::ClientConnection& client) {
    if (const auto* refusal = std::get_if<input::InputRefusal>(&result)) {
        sendRefusal(client, inputRefusalReply(*refusal), command);
        return;
    }
    const InputOutcome outcome = std::get<InputOutcome>(result);
    // Success without an id stays silent; other outcomes are answered even then, so a failed
    // command does not go unnoticed.
    if (outcome == InputOutcome::done && !command.id)
        return;
    const auto message = input::message(outcome);
    sendReply(client, command.id, command.finger, std::string(input::rawValue(outcome)),
              message ? std::optional(message->text(client.language())) : std::nullopt);
}

}  // namespace lumvane::pageroutes
