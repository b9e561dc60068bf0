/*
 * Feeds a page's presence stream with one JSON line per event for as long as the page may stay.
 * openPresence books the page with the holder's feed and returns a stream whose producer marks the
 * page open and runs the loop. Each pass asks for readmission, then sends the status, a renewal
 * notice and, on some ticks, the details and the simulator list. Status, details and list lines
 * that equal the last one of their event are held back. Passes run one after another, so the
 * remembered lines, expiry and tick serve one pass at a time.
 */
#include "pageapi/routes/PageEvents.h"

#include <utility>

#include "http/Replies.h"
#include "pageapi/routes/SimulatorRoutes.h"
#include "server/ClientConnection.h"

namespace lumvane::pageroutes {
namespace {

core::Bytes bytesOf(std::string_view text) {
    return core::Bytes(text.begin(), text.end());
}

// The connection ends without a reply.
http::Reply closingSilently() {
    return http::Reply{.head = {}, .body = {}, .keepsAlive = false};
}

// The "simulators" line of the list the choice routes give; "{}" when it does not encode.
std::string simulatorsLine(const std::vector<feeds::SimulatorChoice::Entry>& entries) {
    try {
        // The list arrives as encoded text with its own "simulators" key; taking the inner value
        // keeps that key from being nested twice.
        const auto listed = nlohmann::ordered_json::parse(simulatorListJSON(entries));
        return PageEvents::line("simulators", listed.at("simulators"));
    } catch (const nlohmann::json::exception&) {
        return "{}\n";
    }
}

// Marks the page open once its head is on its way, then runs its loop.
asio::awaitable<void> runPresence(feeds::FeedPointer feed, picture::ViewerConnectionRef page,
                                  std::shared_ptr<PageEvents> events) {
    feed->viewers().beginOpenPage(page);
    co_await PageEvents::run(std::move(events));
}

}  // namespace

bool StreamViewerConnection::writeEventLine(std::string line, std::function<void(bool written)> sent) {
    return source_->push(bytesOf(line), std::move(sent));
}

// currentExpiry reads services_ and request_, so both have to be initialized before lastExpiry_.
// Starting from the present expiry keeps the first pass from announcing a renewal that did not
// happen.
PageEvents::PageEvents(std::shared_ptr<const PageServices> services, server::PageRequest request,
                       core::Language language, std::shared_ptr<server::StreamSource> source)
    : services_(std::move(services)),
      request_(std::move(request)),
      language_(language),
      source_(std::move(source)),
      lastExpiry_(currentExpiry()) {}

std::string PageEvents::line(std::string_view event, const nlohmann::ordered_json& payload) {
    try {
        // Re-encoded through the plain JSON type, whose objects keep their keys sorted.
        nlohmann::json sorted = nlohmann::json::object();
        // dump throws on text that is not valid UTF-8, so a bad name in a payload costs one line,
        // not the stream.
        sorted[std::string(event)] = nlohmann::json::parse(payload.dump());
        return sorted.dump() + "\n";
    } catch (const nlohmann::json::exception&) {
        return "{}\n";
    }
}

void PageEvents::sendIfChanged(const std::string& event, std::string line) {
    // A new event starts with an empty string, which differs from a built line, so its first line
    // is sent.
    auto& last = lastLines_[event];
    if (last == line)
        return;
    last = line;
    source_->push(bytesOf(line));
}

std::optional<core::WallTime> PageEvents::currentExpiry() const {
    const auto id = gateAdmission(request_).admitted.access.id;
    return services_->registry->withLock([&](access::AccessRegistry::Locked& locked) {
        // An access that is gone and one without an end both give nullopt.
        const access::Access* access = locked.accessWithID(id);
        return access ? access->expiresAt : std::nullopt;
    });
}

asio::awaitable<bool> PageEvents::pass() {
    if (source_->hasEnded())
        co_return false;
    const auto& admission = gateAdmission(request_);
    // Asked at the start of each pass, so a lost access ends the stream by the next one. An ended
    // session closes it without a line; another refusal sends its text as the last line.
    if (const auto refused = services_->readmit(admission)) {
        if (refused->reason == http::RefusalReply::sessionEnded().reason) {
            source_->close();
            co_return false;
        }
        nlohmann::ordered_json refusal = {{"error", refused->message.text(language_)}};
        if (refused->reason)
            refusal["reason"] = *refused->reason;
        const std::string last = line("refusal", refusal);
        source_->finish(bytesOf(last));
        co_return false;
    }

    // Looked up anew, as the holder's feed may have changed since the last pass.
    const feeds::FeedPointer feed = services_->feeds->holderSimulator(admission.holder).feed;
    if (services_->status) {
        auto status = services_->status(request_, *feed, language_);
        // A running countdown would make each status line differ and defeat sendIfChanged. Above
        // kCountdownFrom it is dropped; at that value or below it stays, so the page can show it.
        if (const auto seconds = status.find("secondsBeforeIdle");
            seconds != status.end() && seconds->is_number() && seconds->get<std::int64_t>() > kCountdownFrom)
            status.erase(seconds);
        sendIfChanged("status", line("status", status));
    }

    const auto expiry = currentExpiry();
    if (expiry != lastExpiry_) {
        // Pushed directly: two renewals give the same line, and sendIfChanged would swallow the
        // second.
        source_->push(bytesOf(line("renew", true)));
        lastExpiry_ = expiry;
    }

    // True for tick 0, kDetailsEvery, twice that and so on. The lookups are awaited here, so they
    // also delay the next pass.
    if (tick_ % kDetailsEvery == 0) {
        if (services_->details) {
            const auto details = co_await services_->details(request_, feed);
            sendIfChanged("details", line("details", details));
        }
        if (services_->simulators && admission.admitted.access.accessType == access::AccessType::control) {
            const auto entries = co_await services_->simulators(admission.holder);
            sendIfChanged("simulators", simulatorsLine(entries));
        }
    }
    ++tick_;
    co_return true;
}

// The parameter lives in the coroutine frame and keeps the events alive during a sleep. The
// interval counts from the end of a pass, so passes do not overlap; a false from sleep ends the
// loop.
asio::awaitable<void> PageEvents::run(std::shared_ptr<PageEvents> events) {
    for (;;) {
        const bool goesOn = co_await events->pass();
        if (!goesOn)
            co_return;
        const bool slept = co_await events->services_->sleep(kPassInterval);
        if (!slept)
            co_return;
    }
}

server::RouteResult openPresence(const std::shared_ptr<const PageServices>& services,
                                 const server::PageRequest& request, const std::string& viewer,
                                 feeds::FeedPointer feed, const server::ClientConnection& connection) {
    const server::ReplyTerms terms(connection);
    const auto& holder = gateAdmission(request).holder;
    auto source = std::make_shared<server::StreamSource>();
    auto page = std::make_shared<StreamViewerConnection>(&connection, source);
    while (!feed->viewers().openPage(page, holder, viewer)) {
        // openPage can fail on a live feed, which is answered as too many pages, or on a retired
        // one, where the holder's current feed is tried instead.
        const bool isRetired = feed->viewers().withState([](auto& state) { return state.isRetired; });
        if (!isRetired)
            return terms.refusal(feed->claims().tooManyPagesRefusal(holder));
        // The feed stopped meanwhile: the holder's current feed takes the page.
        auto current = services->feeds->holderSimulator(holder).feed;
        // Still the same retired feed: trying it again could loop without end.
        if (current == feed)
            return closingSilently();
        feed = std::move(current);
    }
    auto events = std::make_shared<PageEvents>(services, request, terms.language, source);
    // Captures the feed that took the page, which may not be the one passed in. runPresence takes
    // its arguments by value, so its coroutine does not depend on this lambda staying alive.
    auto producer = [feed, page, events] { return runPresence(feed, page, events); };
    return server::ReplyStream{http::eventStreamHead(terms.policy), std::move(source), std::move(producer)};
}

}  // namespace lumvane::pageroutes
