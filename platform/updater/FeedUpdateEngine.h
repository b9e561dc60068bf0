#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/Bytes.h"
#include "base/Result.h"
#include "platform/defaults/Defaults.h"
#include "platform/updater/UpdateEngine.h"
#include "platform/updater/UpdateFeed.h"

namespace lumvane::platform {

// What went wrong in the engine's window.
enum class UpdateFailure {
    feedUnreadable,      // the feed could not be fetched
    feedMalformed,       // the feed is not in the signed feed's form
    feedNotTrusted,      // the feed's signature is not the distributor's
    packageUnreadable,   // the package could not be fetched
    packageNotTrusted,   // the package's hash is not the one the signed feed names
    packageNotSaved,     // the package could not be written to the download folder
    installerNotOpened,  // the system's installer could not be started
};
const char* describe(UpdateFailure failure);

// What the engine's own window shows. A plain value.
struct UpdateWindowState {
    enum class Phase {
        hidden,       // no window
        checking,     // a check the owner asked for is running
        offering,     // `item` can be installed, put off or skipped
        upToDate,     // the owner's check found nothing newer than this build
        downloading,  // the package of `item` is being fetched and verified
        handedOver,   // the verified package is open in the system's installer
        failed,       // `failure` says what went wrong, `detail` in the fetcher's words
    };
    Phase phase = Phase::hidden;
    std::optional<UpdateItem> item;
    std::optional<UpdateFailure> failure;
    std::string detail;

    bool operator==(const UpdateWindowState&) const = default;
};

// The update engine over a signed JSON feed (UpdateFeed): scheduled checks a minute after start and
// then daily while automatic checks are on, the owner's checks, and a window state with Install,
// Later and Skip. Installing fetches the package, checks its hash against the signed feed, keeps
// it in the download folder and hands it to the system's installer; the engine never replaces the
// installed application itself. A scheduled check that finds a newer build asks the driver
// delegate whether to show it; a skipped build is only shown when the owner asks.
//
// Without a feed address or a key nothing is ever checked: canCheckForUpdates and
// automaticallyChecksForUpdates stay false.
// Main thread only; the ports are called and call back on it.
class FeedUpdateEngine final : public UpdateEngine {
  public:
    using FetchDone = std::function<void(core::Result<core::Bytes, std::string>)>;
    struct Ports {
        // Fetches at most `limit` bytes of `url` (file:// or https://); `done` runs later, on the main
        // thread, with the bytes or what failed in words for the log. Never calls `done` at once.
        std::function<void(const std::string& url, std::size_t limit, FetchDone done)> fetch;
        // Opens a package with the system's installer; false when that could not start.
        std::function<bool(const std::string& path)> openInstaller;
        // Whether the application is active with its main window shown.
        std::function<bool()> immediateFocus;
        // Runs `work` on the main thread once `delay` has passed.
        std::function<void(std::chrono::milliseconds delay, std::function<void()> work)> after;
    };
    struct Options {
        std::string feedUrl;    // empty: no feed
        core::Bytes publicKey;  // the distributor's raw Ed25519 key; empty: no key
        std::int64_t currentBuild = 0;
        std::string downloadFolder;  // where packages are kept for the installer
    };

    static constexpr std::chrono::milliseconds kFirstCheck = std::chrono::minutes(1);
    static constexpr std::chrono::milliseconds kCheckInterval = std::chrono::hours(24);
    static constexpr std::size_t kMaxPackageBytes = std::size_t{1} << 30;
    // Stored defaults of the engine's own.
    static constexpr const char* kChecksAutomaticallyKey = "updateChecksAutomatically";  // on when absent
    static constexpr const char* kSkippedBuildKey = "updateSkippedBuild";

    // `defaults` and `delegate` are borrowed and outlive the engine.
    FeedUpdateEngine(Options options, Ports ports, Defaults& defaults, UserDriverDelegate& delegate);
    ~FeedUpdateEngine() override;
    FeedUpdateEngine(const FeedUpdateEngine&) = delete;
    FeedUpdateEngine& operator=(const FeedUpdateEngine&) = delete;

    // UpdateEngine
    void start() override;
    bool isConfigured() const override;
    bool canCheckForUpdates() const override;
    bool automaticallyChecksForUpdates() const override;
    void setAutomaticallyChecksForUpdates(bool on) override;
    void checkForUpdates() override;
    void setObserver(std::function<void()> observer) override;

    // The window. Its observer is called after every change of its state.
    const UpdateWindowState& window() const { return window_; }
    void setWindowObserver(std::function<void()> observer);
    // Offering: fetches, verifies and opens the package.
    void install();
    // Offering: closes the window; a later scheduled check offers the build again.
    void later();
    // Offering: closes the window; scheduled checks leave this build alone.
    void skip();
    // Closes the window in any phase, ending its session (a download under way is dropped).
    void close();

  private:
    void beginSession(bool userInitiated);
    void endSession();
    // Ends a scheduled session that showed nothing, without telling the delegate: an update the
    // application reminds of stays waiting.
    void endQuietly();
    void scheduleCheck(std::chrono::milliseconds delay);
    void scheduledCheck(std::uint64_t schedule);
    void fetchFeed();
    void feedArrived(core::Result<core::Bytes, std::string> feed);
    void offer(const UpdateItem& item);
    void packageArrived(const UpdateItem& item, core::Result<core::Bytes, std::string> package);
    void fail(UpdateFailure failure, std::string detail);
    void showWindow(UpdateWindowState state);
    void propertiesChanged();
    // Runs `then` on the main thread with the result unless this engine or its session went away.
    FetchDone forSession(std::function<void(core::Result<core::Bytes, std::string>)> then);

    const Options options_;
    const Ports ports_;
    Defaults& defaults_;
    UserDriverDelegate& delegate_;
    std::function<void()> observer_;
    std::function<void()> windowObserver_;
    UpdateWindowState window_;
    bool started_ = false;
    bool inSession_ = false;
    UpdateState sessionState_;
    // Each session and each schedule has a number; a late answer for an older one is dropped.
    std::uint64_t session_ = 0;
    std::uint64_t schedule_ = 0;
    // Lives as long as the engine; pending answers hold it weakly.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace lumvane::platform
