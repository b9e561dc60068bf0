/*
 * Assembles the desktop updater: reads the feed settings, builds the feed engine with its fetcher,
 * timer and installer hooks, and wraps the result in objects for QML. The window object comes
 * after the updater because it needs the engine pointer set while the updater is made. Members are
 * destroyed in reverse order of declaration, so the view goes before the objects it binds to.
 */
#include "updates/DesktopUpdater.h"

#include <QObject>
#include <QQmlApplicationEngine>
#include <QTimer>
#include <cstdlib>

#include "base/Base64.h"
#include "base/Log.h"
#include "platform/system/Folders.h"
#include "platform/updater/FeedUpdateEngine.h"
#include "platform/updater/QtUpdateFetcher.h"
#include "updates/UpdateWindowObject.h"
#include "updates/UpdaterObject.h"

namespace lumvane::updates {

namespace {

// The owner's replacement of the feed's address.
constexpr const char* kFeedUrlKey = "updateFeedURL";

// $XDG_CACHE_HOME/lumvane/updates, else ~/.cache/lumvane/updates: packages kept for the installer.
std::string downloadFolder() {
    // Only an absolute path counts: "/var/c" gives "/var/c/lumvane/updates", while an unset, empty
    // or relative value such as "cache" falls back to the home folder.
    const char* cache = std::getenv("XDG_CACHE_HOME");
    const std::string root =
        cache != nullptr && *cache == '/' ? std::string(cache) : platform::homeFolder() + "/.cache";
    return root + "/lumvane/updates";
}

RunningBuild runningBuild() {
    return {LUMVANE_VERSION, LUMVANE_BUILD_NUMBER};
}

}  // namespace

UpdateFeedSettings updateFeedSettings(const platform::Defaults& defaults) {
    UpdateFeedSettings settings;
    const std::string key = LUMVANE_UPDATE_PUBLIC_KEY;
    if (!key.empty()) {
        const auto decoded = core::base64Decode(key);
        // An Ed25519 public key is exactly 32 bytes; anything else leaves publicKey empty and is
        // logged.
        if (decoded && decoded->size() == 32)
            settings.publicKey = *decoded;
        else
            core::log("updates are off: the build's update key is not a base64 Ed25519 public key");
    }
    settings.feedUrl = defaults.string(kFeedUrlKey).value_or(LUMVANE_UPDATE_FEED_URL);
    return settings;
}

DesktopUpdater::DesktopUpdater(Services services)
    : timers_(std::make_unique<QObject>()), fetcher_(std::make_unique<platform::QtUpdateFetcher>()) {
    const auto feed = updateFeedSettings(services.reminder.defaults);
    platform::FeedUpdateEngine::Options options{feed.feedUrl, feed.publicKey, LUMVANE_BUILD_NUMBER,
                                                downloadFolder()};
    // The hooks hold raw pointers, which is why fetcher_ and timers_ are declared ahead of
    // updater_. QTimer drops a pending call when its context object is destroyed.
    platform::FeedUpdateEngine::Ports ports{
        .fetch =
            [fetcher = fetcher_.get()](const std::string& url, std::size_t limit,
                                       platform::FeedUpdateEngine::FetchDone done) {
                fetcher->fetch(url, limit, std::move(done));
            },
        .openInstaller = platform::openWithSystemInstaller,
        .immediateFocus = std::move(services.immediateFocus),
        .after = [timers = timers_.get()](
                     std::chrono::milliseconds delay,
                     std::function<void()> work) { QTimer::singleShot(delay, timers, std::move(work)); },
    };
    platform::Defaults& defaults = services.reminder.defaults;
    auto makeEngine = [&](platform::UserDriverDelegate& delegate) {
        auto engine = std::make_unique<platform::FeedUpdateEngine>(options, ports, defaults, delegate);
        // AppUpdater exposes only the base type, so the concrete pointer is kept for the window
        // object.
        engine_ = engine.get();
        return engine;
    };
    // makeEngine captures locals by reference, which works because create() calls it before
    // returning and does not keep it.
    updater_ = makeUpdater(services.reminder, makeEngine);
    object_ = std::make_unique<UpdaterObject>(updater_);
    windowObject_ = std::make_unique<UpdateWindowObject>(*engine_, runningBuild());
    QObject::connect(windowObject_.get(), &UpdateWindowObject::contentChanged, windowObject_.get(),
                     [this] { showWindowWhenVisible(); });
}

// Defined here because the header only forward-declares types held by unique_ptr, and deleting
// them needs the full types.
DesktopUpdater::~DesktopUpdater() = default;

void DesktopUpdater::showWindowWhenVisible() {
    if (windowEngine_ || !windowObject_->visible())
        return;
    // The window binds its own visibility; the view is made once, when it first has something to show.
    windowEngine_ = std::make_unique<QQmlApplicationEngine>();
    // Initial properties and type registration have to precede load(), which creates the window.
    windowEngine_->setInitialProperties({{"content", QVariant::fromValue<QObject*>(windowObject_.get())}});
    registerUpdatesModule();
    windowEngine_->load(QUrl(kUpdateWindowUrl));
}

}  // namespace lumvane::updates
