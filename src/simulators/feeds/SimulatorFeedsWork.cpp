/*
 * Keeps the lists of open input sockets and uploads with the holder behind each, and runs the work
 * that spans the feeds: merging what they report, telling them about their watchers and stopping
 * them at quit. The lists live in State and are reached through withState. A connection is
 * registered with its close callback and leaves its list either by identity or by a test on its
 * holder. In the second case the entries are first taken out and then closed, outside withState.
 */
#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "simulators/feeds/SimulatorFeeds.h"

namespace lumvane::feeds {

using access::VideoHolder;
using HolderTest = std::function<bool(const VideoHolder&)>;

bool isSameBrowserOtherAccess(const VideoHolder& a, const VideoHolder& b) {
    return a.browserID == b.browserID && a.accessID != b.accessID;
}

void SimulatorFeeds::State::removeInputSocket(const void* identity) {
    std::erase_if(inputSockets, [&](const HolderConnection& entry) { return entry.identity == identity; });
}

// With an empty `upload`, each entry of `identity` goes; with a number, just those that carry it,
// so the client's other uploads stay.
void SimulatorFeeds::State::removeUpload(const void* identity, std::optional<std::uint64_t> upload) {
    std::erase_if(uploads, [&](const HolderConnection& entry) {
        return entry.identity == identity && (!upload || entry.upload == *upload);
    });
}

// Splits `list` by the test: matches are returned and the others stay, both in their former order.
std::vector<HolderConnection> SimulatorFeeds::State::takeConnections(std::vector<HolderConnection>& list,
                                                                     const HolderTest& picks) {
    std::vector<HolderConnection> taken;
    std::vector<HolderConnection> kept;
    for (auto& entry : list)
        (picks(entry.holder) ? taken : kept).push_back(std::move(entry));
    list = std::move(kept);
    return taken;
}

SimulatorFeeds::Holders SimulatorFeeds::State::uploadingHolders() const {
    Holders holders;
    for (const auto& entry : uploads)
        holders.insert(entry.holder);
    return holders;
}

void SimulatorFeeds::addInputSocket(const VideoHolder& holder, const void* identity, CloseConnection close) {
    withState([&](State& state) { state.inputSockets.push_back({holder, std::move(close), identity, 0}); });
}

void SimulatorFeeds::addUpload(const VideoHolder& holder, const void* identity, std::uint64_t upload,
                               CloseConnection close) {
    withState([&](State& state) { state.uploads.push_back({holder, std::move(close), identity, upload}); });
}

void SimulatorFeeds::removeUpload(const void* identity, std::uint64_t upload) {
    withState([&](State& state) { state.removeUpload(identity, upload); });
}

// Goes by browser alone, whatever the access, and leaves uploads open; dropHolders closes both
// kinds.
void SimulatorFeeds::closeConnections(const std::string& browserID) {
    closeInputSockets([&](const VideoHolder& holder) { return holder.browserID == browserID; });
}

// The callbacks run after their entries have left the list and withState has returned, so a second
// call with the same test does not find them again.
void SimulatorFeeds::closeInputSockets(const HolderTest& picks) {
    const auto taken =
        withState([&](State& state) { return State::takeConnections(state.inputSockets, picks); });
    for (const auto& entry : taken)
        entry.close();
}

void SimulatorFeeds::closeUploads(const HolderTest& picks) {
    const auto taken = withState([&](State& state) { return State::takeConnections(state.uploads, picks); });
    for (const auto& entry : taken)
        entry.close();
}

// The address of `client` is the identity, so this must get the same object the uploads were added
// under, before another can take its address.
void SimulatorFeeds::forgetClient(const server::ClientConnection& client) {
    for (const auto& feed : allFeeds())
        feed->forgetConnection(client);
    withState([&](State& state) { state.removeUpload(&client); });
}

void SimulatorFeeds::dropHolders(const HolderTest& picks) {
    for (const auto& feed : allFeeds())
        feed->dropHolders(picks);
    closeInputSockets(picks);
    closeUploads(picks);
}

void SimulatorFeeds::pruneViewers() {
    for (const auto& feed : allFeeds())
        feed->viewers().releaseStaleRequests();
}

std::map<VideoHolder, picture::VideoLink> SimulatorFeeds::videoLinks() {
    std::map<VideoHolder, picture::VideoLink> merged;
    for (const auto& feed : allFeeds()) {
        const auto now = feed->clock().sinceBoot();
        const auto links =
            feed->viewers().withState([&](picture::Viewers::State& state) { return state.videoLinks(now); });
        for (const auto& [holder, link] : links) {
            // try_emplace leaves an existing entry as it is and hands it back, so a holder on two
            // feeds ends with the poorer of its two links.
            auto [entry, isNew] = merged.try_emplace(holder, link);
            if (!isNew)
                entry->second = entry->second.poorer(link);
        }
    }
    return merged;
}

std::map<VideoHolder, picture::VideoReading> SimulatorFeeds::videoReadings() {
    std::map<VideoHolder, picture::VideoReading> merged;
    for (const auto& feed : allFeeds()) {
        for (const auto& [holder, reading] : feed->video().readings()) {
            auto [entry, isNew] = merged.try_emplace(holder, reading);
            if (!isNew)
                entry->second = entry->second.merged(reading);
        }
    }
    return merged;
}

SimulatorFeeds::Holders SimulatorFeeds::watchingHolders() {
    Holders holders;
    for (const auto& feed : allFeeds())
        holders.merge(feed->watchingHolders());
    return holders;
}

// A holder with nothing but an input socket is not counted.
SimulatorFeeds::Holders SimulatorFeeds::connectedHolders() {
    Holders holders = watchingHolders();
    holders.merge(withState([](State& state) { return state.uploadingHolders(); }));
    return holders;
}

void SimulatorFeeds::updateWatchers() {
    for (const auto& feed : allFeeds()) {
        feed->appLog().answerExpiredPolls();
        const bool watched = !feed->viewers().watchingHolders().empty() || feed->isWanted();
        feed->appLog().reviewInterest(watched);
        // isWanted counts as interest in the log even with no viewers, but the view-only test goes
        // by the actual watchers, read anew after the log's review.
        const Holders watchers = feed->viewers().watchingHolders();
        const bool viewOnly = withState([&](State& state) { return state.hasViewOnlyPin(watchers); });
        feed->macInteraction().setWatching(viewOnly);
    }
}

void SimulatorFeeds::shutDown() {
    struct Pending {
        std::mutex mutex;
        std::condition_variable finished;
        std::size_t count = 0;  // Guarded by mutex.
    };
    // Shared with the callbacks, since one may still come after the wait below has given up and
    // this call has returned.
    auto pending = std::make_shared<Pending>();
    const auto feeds = allFeeds();
    // Set before the first finish, which may call back at once, as the empty input form does;
    // counting up in the loop could reach zero early. With no feeds the wait is skipped.
    pending->count = feeds.size();
    for (const auto& feed : feeds) {
        feed->input().finish([pending] {
            std::scoped_lock lock(pending->mutex);
            if (--pending->count == 0)
                pending->finished.notify_all();
        });
        feed->appLog().stopFollowing();
        feed->macInteraction().stopStream();
    }
    // A stuck input queue, or an app log's check, does not hold the quit up for longer. The bound
    // is on the registry's clock, looked at between short waits.
    const auto& clock = services_.clock;
    const auto deadline = clock.sinceBoot() + std::chrono::seconds(2);
    {
        std::unique_lock lock(pending->mutex);
        while (pending->count != 0 && clock.sinceBoot() < deadline)
            pending->finished.wait_for(lock, std::chrono::milliseconds(20));
    }
    // One deadline covers inputs and logs: if the inputs took 1.5 s, 500 ms are left for joining
    // all the logs together, and past the deadline a join gets 0 ms. The first join to return
    // false ends the loop.
    for (const auto& feed : feeds) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.sinceBoot());
        if (!feed->appLog().joinTasks(std::max(left, std::chrono::milliseconds(0))))
            break;
    }
}

}  // namespace lumvane::feeds
