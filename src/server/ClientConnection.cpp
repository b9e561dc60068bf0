/*
 * Carries what one client is sent: replies, streams and chunks become Outgoing items that pass
 * through send() into a channel, and a connection whose channel is full is closed rather than
 * waited for. close() takes effect once, setting the closed flag before it ends the streaming
 * source and the queues. endingMutex_ guards that source and keeps chunks ahead of the last one,
 * while readingMutex_ settles whether the peer ended before or after streaming began. The free
 * functions at the end build replies from the connection's language and policy and reduce
 * addresses to a plain form.
 */
#include "server/ClientConnection.h"

#include "base/Log.h"
#include "server/ConnectionQueues.h"
#include "server/Routes.h"

namespace lumvane::server {

// Null `routes` are replaced by Routes::none(). createdAt_ is the zero point of elapsed(), so
// upload dates count from the connection's creation, not from boot.
ClientConnection::ClientConnection(std::string address, std::string label, const core::Clock& clock,
                                   std::optional<SocketEnds> ends,
                                   std::shared_ptr<const ServedResources> resources,
                                   std::shared_ptr<const Routes> routes, std::shared_ptr<Queues> queues)
    : address_(std::move(address)),
      label_(std::move(label)),
      ends_(std::move(ends)),
      resources_(std::move(resources)),
      routes_(routes ? std::move(routes) : Routes::none()),
      clock_(clock),
      createdAt_(clock.sinceBoot()),
      queues_(std::move(queues)) {}

ClientConnection::~ClientConnection() = default;

core::BootTime ClientConnection::elapsed() const {
    return clock_.sinceBoot() - createdAt_;
}

void ClientConnection::close() {
    bool expected = false;
    // Only the caller that flips the flag goes on; later or concurrent calls return, perhaps
    // before the teardown is done.
    if (!closed_.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return;
    std::shared_ptr<StreamSource> streaming;
    {
        // The source is moved out under the lock but closed after it is released, so no source
        // code runs while endingMutex_ is held.
        std::scoped_lock lock(endingMutex_);
        streaming = std::move(streaming_);
    }
    if (streaming)
        streaming->close();
    if (queues_)
        Queues::close(queues_);
}

ClientConnection::Sent ClientConnection::send(Outgoing& item) {
    if (!queues_ || isClosed())
        return Sent::closed;
    if (queues_->outgoing.try_send(std::error_code(), std::move(item)))
        return Sent::queued;
    // A refused send on a channel that is still open means it is full; a channel closed meanwhile
    // counts as closed, so the client is not blamed for falling behind.
    return queues_->outgoing.is_open() ? Sent::full : Sent::closed;
}

// An item for a closed connection is dropped silently; only a full channel ends the connection.
void ClientConnection::queue(Outgoing item) {
    if (send(item) == Sent::full)
        fellBehind();
}

void ClientConnection::fellBehind() {
    if (isClosed())
        return;
    core::log(label_ + " fell behind what it was sent: closed");
    close();
}

void ClientConnection::queue(http::Reply reply) {
    queue(Outgoing{.kind = Outgoing::Kind::response,
                   .head = std::move(reply.head),
                   .body = std::move(reply.body),
                   .keepsAlive = reply.keepsAlive});
}

void ClientConnection::queue(Answer answer) {
    if (auto* reply = std::get_if<http::Reply>(&answer))
        return queue(std::move(*reply));
    auto& stream = std::get<ReplyStream>(answer);
    // This copy outlives the move into the item, so that a stream that was never queued can still
    // have its source closed below.
    const auto source = stream.source;
    Outgoing item{.kind = Outgoing::Kind::stream,
                  .head = std::move(stream.head),
                  .source = std::move(stream.source),
                  .producer = std::move(stream.producer),
                  .length = stream.length};
    const Sent outcome = send(item);
    if (outcome == Sent::queued)
        return;
    source->close();
    if (outcome == Sent::full)
        fellBehind();
}

bool ClientConnection::queueChunk(core::Bytes bytes) {
    Sent outcome = Sent::closed;
    {
        // Held across the send, so that no chunk can slip in behind the last one queued by
        // finish().
        std::scoped_lock lock(endingMutex_);
        if (isEnding_)
            return false;
        Outgoing item{.kind = Outgoing::Kind::chunk, .head = std::move(bytes)};
        outcome = send(item);
    }
    // Runs after the lock is released, because fellBehind() leads to close(), which takes
    // endingMutex_ itself.
    if (outcome == Sent::full)
        fellBehind();
    return outcome == Sent::queued;
}

void ClientConnection::finish(core::Bytes lastChunk) {
    bool alreadyFinished = false;
    {
        std::scoped_lock lock(endingMutex_);
        if (isEnding_)
            return;
        isEnding_ = true;
        // A full queue cannot take the last chunk either: the connection closes without it.
        Outgoing item{.kind = Outgoing::Kind::chunk, .head = std::move(lastChunk), .closesAfter = true};
        // True when the last chunk was not queued, whether the channel was full or closed. No
        // queued item will then end the connection, so close() is called below, outside the lock.
        alreadyFinished = send(item) != Sent::queued;
    }
    if (alreadyFinished)
        close();
}

// Pairs with notePeerEnded() under readingMutex_: if the peer ended first, this call closes the
// connection; if streaming began first, notePeerEnded() returns true and its caller learns that a
// stream was running.
void ClientConnection::startStreaming() {
    bool ended = false;
    {
        std::scoped_lock lock(readingMutex_);
        isStreaming_ = true;
        ended = hasEnded_;
    }
    if (ended)
        close();
}

// The source is stored before the closed flag is read, while close() sets the flag before taking
// the source, so at least one side closes it. Both may do so, hence a source must accept being
// closed twice. False means the connection is closed and nothing should be streamed.
bool ClientConnection::streamFrom(std::shared_ptr<StreamSource> source, bool isOpenEnded) {
    {
        std::scoped_lock lock(endingMutex_);
        streaming_ = source;
    }
    if (isOpenEnded)
        startStreaming();
    // A close that came before the source was known has not ended it.
    if (isClosed())
        source->close();
    return !isClosed();
}

// Forgets the source once its stream is over, so that a later close() no longer reaches it.
void ClientConnection::endSizedStream() {
    std::scoped_lock lock(endingMutex_);
    streaming_.reset();
}

bool ClientConnection::notePeerEnded() {
    peerEnded_->store(true);
    std::scoped_lock lock(readingMutex_);
    hasEnded_ = true;
    return isStreaming_;
}

core::Language ClientConnection::language() const {
    std::scoped_lock lock(languageMutex_);
    return language_;
}

void ClientConnection::setLanguage(core::Language language) {
    std::scoped_lock lock(languageMutex_);
    language_ = language;
}

void ClientConnection::setWaitingSince(std::optional<core::BootTime> since) {
    std::scoped_lock lock(timesMutex_);
    times_.waitingSince = since;
}

std::optional<core::BootTime> ClientConnection::waitingSince() const {
    std::scoped_lock lock(timesMutex_);
    return times_.waitingSince;
}

void ClientConnection::setWritingSince(std::optional<core::BootTime> since) {
    std::scoped_lock lock(timesMutex_);
    times_.writingSince = since;
}

// Copies all the times under one lock, so the waiting, writing and upload values belong to the
// same moment.
ConnectionTimes ClientConnection::times() const {
    std::scoped_lock lock(timesMutex_);
    return times_;
}

void ClientConnection::beginUpload(std::uint64_t upload, std::int64_t length) {
    const core::BootTime now = elapsed();
    std::scoped_lock lock(timesMutex_);
    // Replaces any earlier upload's progress. lastBytes starts at the beginning time, so an upload
    // that has sent nothing yet still has a date to measure from.
    times_.body = BodyProgress{upload, now, length, now};
}

void ClientConnection::noteUploadBytes() {
    const core::BootTime now = elapsed();
    std::scoped_lock lock(timesMutex_);
    if (times_.body)
        times_.body->lastBytes = now;
}

void ClientConnection::endUpload(std::uint64_t upload) {
    std::scoped_lock lock(timesMutex_);
    // The number must match: if upload 8 began before upload 7 is ended, ending 7 leaves the
    // progress of 8 in place.
    if (times_.body && times_.body->upload == upload)
        times_.body.reset();
}

std::optional<ClientConnection::BodyProgress> ClientConnection::bodyProgress() const {
    std::scoped_lock lock(timesMutex_);
    return times_.body;
}

// The language is read once here, so a later setLanguage() does not alter replies built from these
// terms.
ReplyTerms::ReplyTerms(const ClientConnection& connection)
    : language(connection.language()), policy(connection.policy()) {}

http::Reply ReplyTerms::refusal(const http::RefusalReply& refused, bool closing) const {
    return http::refusalReply(refused, language, closing, policy);
}

http::Reply ReplyTerms::json(std::string body, http::HTTPStatus status,
                             const std::vector<std::string>& extraLines) const {
    return http::jsonReply(status, std::move(body), extraLines, policy);
}

http::Reply endWithoutReply() {
    // An empty head writes nothing, and a reply that does not keep the connection ends it.
    return http::Reply{.head = {}, .body = {}, .keepsAlive = false};
}

http::Reply refusalFor(const ClientConnection& connection, const http::RefusalReply& refusal, bool closing) {
    return ReplyTerms(connection).refusal(refusal, closing);
}

http::Reply jsonFor(const ClientConnection& connection, std::string body, http::HTTPStatus status,
                    const std::vector<std::string>& extraLines) {
    return http::jsonReply(status, std::move(body), extraLines, connection.policy());
}

std::string describeAddress(std::string_view address) {
    // Cuts a zone suffix such as "%eth0"; without a "%", find() gives npos and min() keeps the
    // whole text.
    address = address.substr(0, std::min(address.find('%'), address.size()));
    constexpr std::string_view kMapped = "::ffff:";
    // Only a mapped address with a dotted tail loses the seven characters of "::ffff:". A tail in
    // hexadecimal groups has no dot and stays whole, since without the prefix it would not be a
    // valid address.
    if (address.size() > kMapped.size() && (address.starts_with(kMapped) || address.starts_with("::FFFF:")) &&
        address.substr(kMapped.size()).find('.') != std::string_view::npos) {
        address.remove_prefix(kMapped.size());
    }
    return std::string(address);
}

}  // namespace lumvane::server
