/*
 * Drives one update session at a time, from a timer or the owner's request to the offer, the
 * download and the installer. A session fetches the feed, checks its signature and build number,
 * and then ends or moves window_ to its next phase; install() carries the same session on with the
 * package. Answers arrive later through forSession(), which drops them once session_ has moved on;
 * schedule_ does the same for timers. A session with an open window lasts until close(), and no
 * other check starts before that.
 */
#include "platform/updater/FeedUpdateEngine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "base/Log.h"

namespace lumvane::platform {

namespace {

// The package's file name: the last segment of its address, keeping only letters, digits, '.', '_'
// and '-' so that the name the feed gives can never leave the download folder; the installer picks
// its handler by the extension, which this keeps.
std::string packageFileName(const UpdateItem& item) {
    // The query and fragment are cut first, since a '/' in them would pass for the last separator:
    // "dir/app 2.deb?x=a/b" becomes "dir/app 2.deb", then "app 2.deb", and ends as "app_2.deb".
    std::string_view path = item.url;
    if (const auto end = path.find_first_of("?#"); end != std::string_view::npos)
        path = path.substr(0, end);
    if (const auto slash = path.rfind('/'); slash != std::string_view::npos)
        path = path.substr(slash + 1);
    std::string name;
    for (const char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           c == '.' || c == '_' || c == '-';
        name.push_back(plain ? c : '_');
    }
    // An empty name is no file, ".." would be the parent folder, and a command can take a leading
    // '-' for an option. The prefix avoids all three and keeps the extension: ".deb" of build 42
    // becomes "lumvane-update-42-.deb".
    if (name.empty() || name.front() == '.' || name.front() == '-')
        name = "lumvane-update-" + item.version + (name.empty() ? "" : "-" + name);
    return name;
}

// Writes the package next to its final name and renames it into place, so the installer never
// opens a part-written file. The path, or none when the folder or the file could not be written.
std::optional<std::string> savePackage(const std::string& folder, const std::string& name,
                                       const core::Bytes& bytes) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return std::nullopt;
    ::chmod(folder.c_str(), 0700);
    const std::string path = folder + "/" + name;
    const std::string partial = path + ".part";
    // O_TRUNC clears what an interrupted attempt left under this name, and O_NOFOLLOW makes the
    // open fail on a symbolic link instead of writing through it to another file.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return std::nullopt;
    std::size_t written = 0;
    // write() may take fewer bytes than asked, so the loop goes on from `written`. A signal is
    // retried; any other error or a zero count leaves `written` short, which makes `complete`
    // false.
    while (written < bytes.size()) {
        const auto n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that the final name is not given to a file whose content could
    // still be lost in a crash.
    const bool complete = written == bytes.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!complete || ::rename(partial.c_str(), path.c_str()) != 0) {
        ::unlink(partial.c_str());
        return std::nullopt;
    }
    return path;
}

UpdateFailure feedFailure(UpdateFeedError error) {
    switch (error) {
        case UpdateFeedError::badSignature:
            return UpdateFailure::feedNotTrusted;
        case UpdateFeedError::unreadable:
            return UpdateFailure::feedUnreadable;
        case UpdateFeedError::malformed:
        case UpdateFeedError::packageMismatch:
            break;
    }
    return UpdateFailure::feedMalformed;
}

}  // namespace

const char* describe(UpdateFailure failure) {
    switch (failure) {
        case UpdateFailure::feedUnreadable:
            return "the update feed could not be read";
        case UpdateFailure::feedMalformed:
            return "the update feed is not in its form";
        case UpdateFailure::feedNotTrusted:
            return "the update feed's signature is not the distributor's";
        case UpdateFailure::packageUnreadable:
            return "the update could not be downloaded";
        case UpdateFailure::packageNotTrusted:
            return "the downloaded update does not match its signed feed";
        case UpdateFailure::packageNotSaved:
            return "the update could not be saved";
        case UpdateFailure::installerNotOpened:
            return "the system's installer could not be opened";
    }
    return "?";
}

FeedUpdateEngine::FeedUpdateEngine(Options options, Ports ports, Defaults& defaults,
                                   UserDriverDelegate& delegate)
    : options_(std::move(options)), ports_(std::move(ports)), defaults_(defaults), delegate_(delegate) {}

FeedUpdateEngine::~FeedUpdateEngine() = default;

void FeedUpdateEngine::start() {
    if (started_)
        return;
    // Set even when automatic checks are off, because setAutomaticallyChecksForUpdates() schedules
    // only on a started engine.
    started_ = true;
    if (automaticallyChecksForUpdates())
        scheduleCheck(kFirstCheck);
}

bool FeedUpdateEngine::isConfigured() const {
    return !options_.feedUrl.empty() && !options_.publicKey.empty();
}

bool FeedUpdateEngine::canCheckForUpdates() const {
    return isConfigured() && !inSession_;
}

bool FeedUpdateEngine::automaticallyChecksForUpdates() const {
    return isConfigured() && defaults_.boolean(kChecksAutomaticallyKey).value_or(true);
}

void FeedUpdateEngine::setAutomaticallyChecksForUpdates(bool on) {
    if (!isConfigured() || on == automaticallyChecksForUpdates())
        return;
    defaults_.set(kChecksAutomaticallyKey, DefaultsValue{on});
    // Turning checks on starts a fresh schedule; turning them off drops the pending one.
    ++schedule_;
    // scheduleCheck() captures schedule_, so the number has to be raised before this. Turned off
    // and on within the first minute, it goes from 0 to 2: the old timer, carrying 0, does
    // nothing, and a single chain of checks remains.
    if (on && started_)
        scheduleCheck(kFirstCheck);
    propertiesChanged();
}

void FeedUpdateEngine::checkForUpdates() {
    if (!canCheckForUpdates())
        return;
    beginSession(true);
    showWindow({UpdateWindowState::Phase::checking, std::nullopt, std::nullopt, {}});
    fetchFeed();
}

void FeedUpdateEngine::setObserver(std::function<void()> observer) {
    observer_ = std::move(observer);
}

void FeedUpdateEngine::setWindowObserver(std::function<void()> observer) {
    windowObserver_ = std::move(observer);
}

void FeedUpdateEngine::install() {
    if (window_.phase != UpdateWindowState::Phase::offering || !window_.item)
        return;
    // A copy, because showWindow() replaces the state that holds the original. The phase leaves
    // offering before the fetch begins, so a second call stops at the guard above.
    const UpdateItem item = *window_.item;
    showWindow({UpdateWindowState::Phase::downloading, item, std::nullopt, {}});
    ports_.fetch(item.url, kMaxPackageBytes,
                 forSession([this, item](core::Result<core::Bytes, std::string> package) {
                     packageArrived(item, std::move(package));
                 }));
}

void FeedUpdateEngine::later() {
    if (window_.phase == UpdateWindowState::Phase::offering)
        close();
}

void FeedUpdateEngine::skip() {
    if (window_.phase != UpdateWindowState::Phase::offering || !window_.item)
        return;
    // feedArrived() compares this text for equality, so skipping build 120 does not hold back 121.
    // It has to be read before close(), which empties window_.
    defaults_.set(kSkippedBuildKey, DefaultsValue{window_.item->version});
    close();
}

// The ports offer no way to cancel a fetch, so a running one goes on and forSession() discards its
// answer.
void FeedUpdateEngine::close() {
    if (window_.phase != UpdateWindowState::Phase::hidden)
        showWindow({});
    if (inSession_)
        endSession();
}

void FeedUpdateEngine::beginSession(bool userInitiated) {
    ++session_;
    inSession_ = true;
    sessionState_ = UpdateState{userInitiated};
    propertiesChanged();
}

// The session is already marked as over when the delegate and the observer are called, so
// canCheckForUpdates() gives them its new value.
void FeedUpdateEngine::endSession() {
    ++session_;
    inSession_ = false;
    delegate_.willFinishUpdateSession();
    propertiesChanged();
}

void FeedUpdateEngine::endQuietly() {
    ++session_;
    inSession_ = false;
    propertiesChanged();
}

void FeedUpdateEngine::scheduleCheck(std::chrono::milliseconds delay) {
    std::weak_ptr<int> alive = alive_;
    ports_.after(delay, [this, alive, schedule = schedule_] {
        if (!alive.expired())
            scheduledCheck(schedule);
    });
}

void FeedUpdateEngine::scheduledCheck(std::uint64_t schedule) {
    if (schedule != schedule_ || !automaticallyChecksForUpdates())
        return;
    // Set before the test below, so the daily chain goes on even when this turn finds a session
    // under way and does nothing.
    scheduleCheck(kCheckInterval);
    // A session under way (the owner's own check, or the window) is left alone until the next turn.
    if (!canCheckForUpdates())
        return;
    beginSession(false);
    fetchFeed();
}

void FeedUpdateEngine::fetchFeed() {
    ports_.fetch(
        options_.feedUrl, UpdateFeed::kMaxFeedBytes,
        forSession([this](core::Result<core::Bytes, std::string> feed) { feedArrived(std::move(feed)); }));
}

FeedUpdateEngine::FetchDone FeedUpdateEngine::forSession(
    std::function<void(core::Result<core::Bytes, std::string>)> then) {
    std::weak_ptr<int> alive = alive_;
    // session_ is captured when the wrapper is made, so forSession() has to be called after
    // beginSession(). `alive` is tested first because the other two are members of an engine that
    // may be gone.
    return [this, alive, session = session_,
            then = std::move(then)](core::Result<core::Bytes, std::string> result) {
        if (!alive.expired() && session == session_ && inSession_)
            then(std::move(result));
    };
}

void FeedUpdateEngine::feedArrived(core::Result<core::Bytes, std::string> feed) {
    if (!feed)
        return fail(UpdateFailure::feedUnreadable, feed.error());
    const std::string_view text(reinterpret_cast<const char*>(feed->data()), feed->size());
    const auto item = UpdateFeed::parse(text, options_.publicKey);
    if (!item)
        return fail(feedFailure(item.error()), {});
    // Strictly greater: with build 120 running, a feed that names 120 or 119 is not newer. parse()
    // has already refused a build that is no number, so the 0 is only a fallback.
    const bool newer = UpdateFeed::buildNumber(item->version).value_or(0) > options_.currentBuild;
    if (!sessionState_.userInitiated) {
        if (!newer || defaults_.string(kSkippedBuildKey) == item->version)
            return endSession();
        const bool immediateFocus = ports_.immediateFocus();
        // A delegate without reminders of its own is not asked, and the engine shows the update
        // itself.
        const bool handle = !delegate_.supportsGentleScheduledUpdateReminders() ||
                            delegate_.shouldHandleShowingScheduledUpdate(*item, immediateFocus);
        delegate_.willHandleShowingUpdate(handle, *item, sessionState_);
        if (handle)
            return offer(*item);
        // The application reminds of the update; its own check later shows it here. Until then
        // nothing is under way, so the owner can check.
        return endQuietly();
    }
    // The session stays open behind this answer, so the next check has to wait for close().
    if (!newer)
        return showWindow({UpdateWindowState::Phase::upToDate, std::nullopt, std::nullopt, {}});
    delegate_.willHandleShowingUpdate(true, *item, sessionState_);
    offer(*item);
}

void FeedUpdateEngine::offer(const UpdateItem& item) {
    showWindow({UpdateWindowState::Phase::offering, item, std::nullopt, {}});
    delegate_.didReceiveUserAttention(item);
}

void FeedUpdateEngine::packageArrived(const UpdateItem& item,
                                      core::Result<core::Bytes, std::string> package) {
    if (!package)
        return fail(UpdateFailure::packageUnreadable, package.error());
    // Verified in memory before anything is written, so bytes that do not match the signed hash
    // reach neither the download folder nor the installer.
    if (!UpdateFeed::verifyPackage(item, *package))
        return fail(UpdateFailure::packageNotTrusted, {});
    const auto path = savePackage(options_.downloadFolder, packageFileName(item), *package);
    if (!path)
        return fail(UpdateFailure::packageNotSaved, options_.downloadFolder);
    if (!ports_.openInstaller(*path))
        return fail(UpdateFailure::installerNotOpened, *path);
    core::log("update " + item.displayVersion + " (" + item.version + ") handed to the installer: " + *path);
    showWindow({UpdateWindowState::Phase::handedOver, item, std::nullopt, {}});
}

void FeedUpdateEngine::fail(UpdateFailure failure, std::string detail) {
    core::log(std::string("update check failed: ") + describe(failure) +
              (detail.empty() ? "" : ": " + detail));
    // A scheduled check fails quietly, and says nothing about an update that already waits; the
    // owner's check and an install say so in the window.
    if (!sessionState_.userInitiated && window_.phase == UpdateWindowState::Phase::hidden)
        return endQuietly();
    // The item is copied from the phase that failed: empty after a failed check, the chosen update
    // after a failed install.
    showWindow({UpdateWindowState::Phase::failed, window_.item, failure, std::move(detail)});
}

void FeedUpdateEngine::showWindow(UpdateWindowState state) {
    if (state == window_)
        return;
    // Stored before the observer runs, so window() already returns the new state there.
    window_ = std::move(state);
    if (windowObserver_)
        windowObserver_();
}

void FeedUpdateEngine::propertiesChanged() {
    if (observer_)
        observer_();
}

}  // namespace lumvane::platform
