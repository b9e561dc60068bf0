#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "access/AccessRegistry.h"
#include "access/CoreServices.h"
#include "apps/AppDefaults.h"
#include "apps/AppInstall.h"
#include "apps/OpenApps.h"
#include "apps/Recording.h"
#include "apps/SimulatorEnvironment.h"
#include "base/Clock.h"
#include "base/Log.h"
#include "base/Result.h"
#include "certificates/Certificates.h"
#include "certificates/StoreKeychain.h"
#include "core/ActivityRecords.h"
#include "core/DataProtectionKeychain.h"
#include "core/MacNotices.h"
#include "core/NotificationCenter.h"
#include "core/SecureStore.h"
#include "core/SystemKeychain.h"
#include "exec/BlockingPool.h"
#include "exec/CooperativePool.h"
#include "exec/MainExecutor.h"
#include "exec/TaskGroup.h"
#include "input/ElementRefs.h"
#include "input/PasteboardLocks.h"
#include "input/ScreenText.h"
#include "input/TreeReadQueues.h"
#include "input/TreeReader.h"
#include "pageapi/routes/PageContext.h"
#include "picture/WebRTCContext.h"
#include "platform/defaults/Defaults.h"
#include "platform/keychain/Keychain.h"
#include "platform/notifications/NotificationService.h"
#include "simulators/SimulatorCatalog.h"
#include "simulators/SimulatorDriver.h"
#include "simulators/SimulatorScreen.h"
#include "simulators/Xcode.h"
#include "simulators/feeds/SimulatorFeeds.h"

namespace lumvane::picture {
class Display;
class Timers;
}  // namespace lumvane::picture

namespace lumvane::pageapi {
class PageGate;
}

namespace lumvane::pageroutes {
struct PageServices;
}

namespace lumvane::server {
class PageServer;
struct Routes;
struct ServedResources;
struct TlsIdentity;
enum class ServerError;
}  // namespace lumvane::server

namespace lumvane::shell {

struct LaunchOptions;

// The application object: it owns every service of the running application as a member, declared
// below in the order they depend on each other, hands each what it needs by reference, and takes
// them down in reverse: stop() stops them all, join() waits for them all, and the destructor does
// both before the members go.
//
// Making it reads the keychain (the secure store loads the stored accesses and activity): make it
// from background work, never on the GUI thread. The accessors are thread-safe as the services
// they give are; start, stop and join belong to the owner's thread.
class LumvaneApp {
  public:
    // What the application is made of: the real platform in main(), fakes in tests.
    struct Services {
        // Installed as the process's log sink for the application's life; none keeps standard
        // output alone.
        std::shared_ptr<core::LogFile> logFile;
        // The protected keychain and the file keychain.
        platform::Keychains keychains;
        // The desktop's notification service.
        std::shared_ptr<platform::NotificationService> notifications;
        // The main actor; none until the GUI hands it over (notificationCenter().setMainExecutor).
        // The feeds' refresh passes run on it; without one they run on a thread of their own.
        std::shared_ptr<core::MainExecutor> main;
        // The user-defaults file.
        std::string defaultsPath;
        // Borrowed, must outlive the application: the dates of the stored data, the registry and
        // the certificates.
        const core::Clock* clock = &core::Clock::system();
        // Where the page server listens; none means every interface.
        std::optional<std::string> host;
        std::uint16_t port = 0;
        // The folder of the page's fixed resources (the repository's resources/); none serves none.
        std::optional<std::string> resourcesFolder;
        std::size_t cooperativeThreads = core::CooperativePool::defaultThreadCount();
        // The certificate service's key tags.
        certificates::mac_certificate::KeyTags keyTags = certificates::mac_certificate::standardKeyTags();
    };

    // The real platform: the log file and listen address of the launch options, the Secret Service
    // and the file keychain, the session bus's notification service, the standard defaults file.
    static Services standardServices(const LaunchOptions& options);

    explicit LumvaneApp(Services services);
    // Stops and joins, then frees the services in reverse order.
    ~LumvaneApp();
    LumvaneApp(const LumvaneApp&) = delete;
    LumvaneApp& operator=(const LumvaneApp&) = delete;

    // Starts the page server with `identity` on the services' host and port, with the page's
    // resources, the gate's open and agent routes and the feeds' routes, replacing a server that
    // ran before (stopped at once, joined by join()). Fails as PageServer::start does.
    core::Status<server::ServerError> startPageServer(const server::TlsIdentity& identity);
    // Stops the running page server, if any (joined by join()); none runs afterwards.
    void stopPageServer();

    // Interrupts the running recordings (their movies are saved as at quit), stops the tree reads
    // (queued ones answer noAnswer), the feeds' refresh passes and the page server, and asks the
    // blocking work to end early (tool runs kill their children); non-blocking and idempotent.
    void stop();
    // Waits for every page server stopped so far, the last and those replaced before it (their
    // connections end on the cooperative pool), then gives the feeds their last work (the input
    // actors stop at their next check and end; at most 2 s), then ends the threads of the
    // cooperative pool, of the displays' pool and of the deliveries, then drains the blocking pool
    // (finished work posts into the stopped pools, never runs), then waits for the tree read that
    // still runs, if any, then writes the secure store's queued data. Afterwards only the
    // destructor may be called. Requires: stop() was called; not called from a pool thread.
    void join();

    const core::Clock& clock() const { return clock_; }
    // The port the page server listens on.
    std::uint16_t port() const { return port_; }
    core::CooperativePool& cooperativePool() { return cooperativePool_; }
    core::BlockingPool& blockingPool() { return *blockingPool_; }
    platform::Defaults& defaults() { return defaults_; }
    core::DataProtectionKeychain& dataProtection() { return dataProtection_; }
    core::SecureStore& secureStore() { return store_; }
    core::NotificationCenter& notificationCenter() { return notificationCenter_; }
    core::MacNotices& notices() { return notices_; }
    core::ActivityRecords& activity() { return activity_; }
    access::AccessRegistry& registry() { return registry_; }
    certificates::Certificates& certificates() { return certificates_; }
    simulators::XcodeLookup& xcode() { return xcode_; }
    simulators::SimulatorCatalog& catalog() { return catalog_; }
    simulators::ScreenNotes& screenNotes() { return screenNotes_; }
    simulators::InstalledDriver& driver() { return driver_; }
    simulators::SimulatorCatalog::InstalledLister& lister() { return lister_; }
    feeds::SimulatorFeeds& feeds() { return *feeds_; }
    const std::shared_ptr<apps::OpenApps>& openApps() const { return openApps_; }
    // The reader of the simulators' trees, and the queues its reads run on.
    const std::shared_ptr<input::InstalledTreeReader>& treeReader() const { return treeReader_; }
    input::TreeReadQueues& treeReads() { return treeReads_; }
    // The element references that tree replies give and taps by reference resolve.
    input::ElementRefs& elementRefs() { return *elementRefs_; }
    // What installing an app build uses: the same for the page's install and the owner's.
    std::shared_ptr<const apps::InstallServices> appInstallServices();
    apps::Recording& recordings() { return *recordings_; }
    // The main actor: the GUI's, else a thread of the application's own.
    const std::shared_ptr<core::MainExecutor>& mainExecutor() const { return main_; }
    // The timers of the feeds, on the cooperative pool.
    picture::Timers& timers() { return *timers_; }
    const std::shared_ptr<pageapi::PageGate>& gate() const { return gate_; }
    // The running page server; none before startPageServer.
    std::shared_ptr<server::PageServer> pageServer() const { return server_; }

    // Asks for a refresh of the simulator feeds; the server loop calls it every 2 s. Any thread.
    void refreshFeeds() { feeds_->refresh(); }
    // What the page status and details read beyond a request and its feed: the registry, the
    // settings and the stage as the feeds know it; no recording and no open app yet.
    pageroutes::PageContext pageContext();
    // Every route the page server answers, as each area declares its own, and the feeds' side of
    // connections and uploads.
    std::shared_ptr<const server::Routes> routes();
    // What the page routes use of the application.
    std::shared_ptr<const pageroutes::PageServices> pageServices();

    // How long join() gives the page server and the keychain writes.
    static constexpr std::chrono::seconds kJoinLimit{10};
    // For the tasks of a service to end once cancelled, or once tool runs are refused.
    static constexpr std::chrono::seconds kTaskLimit{2};

  private:
    feeds::SimulatorFeeds::Services feedServices();
    // A new feed's video peers, input actor and reader of touches made at the machine.
    feeds::FeedMembers feedMembers(const feeds::FeedMemberContext& context);
    // Opens a simulator's display on the displays' pool; what a feed's video source awaits.
    asio::awaitable<std::shared_ptr<picture::Display>> openDisplay(std::string deviceID);

    // Installs the log file for as long as it lives.
    struct LogInstallation {
        explicit LogInstallation(std::shared_ptr<core::LogFile> file);
        ~LogInstallation();
        LogInstallation(const LogInstallation&) = delete;
        LogInstallation& operator=(const LogInstallation&) = delete;
        bool installed = false;
    };

    // Settings and platform.
    LogInstallation log_;
    const core::Clock& clock_;
    const std::optional<std::string> host_;
    const std::uint16_t port_;
    // The screens in use. Declared before the cooperative pool: work that the pool still holds when
    // it goes may end a display, which takes its note away here.
    simulators::ScreenNotes screenNotes_;
    core::CooperativePool cooperativePool_;
    // The simulators' tree read queues, which the tree reads run on.
    // Declared after the cooperative pool: the reads resume their callers there, so they are
    // joined, and their queued work dropped, before that pool's executor goes.
    input::TreeReadQueues treeReads_;
    // The reader of the simulators' trees that every user holds: start-up installs the real one in
    // it, and the application empties it before it goes.
    const std::shared_ptr<input::InstalledTreeReader> treeReader_ =
        std::make_shared<input::InstalledTreeReader>();
    // The element references of the tree replies, which taps by reference resolve. Shared with the
    // route tasks, which may end after the application.
    const std::shared_ptr<input::ElementRefs> elementRefs_ = std::make_shared<input::ElementRefs>();
    // The space that the uploads in progress hold, given to every page server: a restarted server
    // still counts the uploads that finish after it.
    const std::shared_ptr<server::UploadSpace> uploadSpace_ = std::make_shared<server::UploadSpace>();
    // Freed by join(), which waits for its tasks, before any service they use goes; their results
    // resume on the cooperative pool, which outlives it.
    std::optional<core::BlockingPool> blockingPool_;
    platform::Defaults defaults_;
    core::DataProtectionKeychain dataProtection_;
    // Over the keychains: the store reads the stored document when it is made; the certificates'
    // keys and items go through systemKeychain_.
    core::SecureStore store_;
    core::SystemKeychain systemKeychain_;

    // Notices and activity.
    core::NotificationCenter notificationCenter_;
    core::MacNotices notices_;
    core::ActivityRecords activity_;

    // Accesses: the registry over the store, the activity and the notices.
    access::StoreSink storeSink_;
    access::ActivitySink activitySink_;
    access::NoticeSink noticeSink_;
    access::AccessRegistry registry_;

    // Certificates over the keychain and the defaults.
    certificates::StoreKeychain certificateKeychain_;
    certificates::Certificates certificates_;

    // Simulators: the selected Xcode, the catalog over its simulator tool, and
    // the driver and the listing function that the start-up installs for the feeds.
    simulators::XcodeLookup xcode_;
    simulators::SimulatorCatalog catalog_;
    simulators::InstalledDriver driver_;
    simulators::SimulatorCatalog::InstalledLister lister_;
    // The apps of the simulators: the chosen and open apps over the defaults and the simulator tool.
    std::shared_ptr<apps::OpenApps> openApps_;
    // The simulators' pasteboard locks, shared by typing and the paste route.
    const std::shared_ptr<input::PasteboardLocks> pasteboards_ = input::PasteboardLocks::make();
    // The screen text's recognition engines, made on first use and kept.
    std::shared_ptr<input::TextRecognizer> textRecognizer_ = std::make_shared<input::TextRecognizer>();

    // The displays' strands: their short calls into the runtime stay off the cooperative pool.
    core::CooperativePool displayPool_;
    // The displays' questions to the device tool of which screen is lit; join() waits for them
    // before the displays' pool and the blocking pool stop.
    core::TaskGroup displayQuestions_{"a question of which screen is lit"};
    // The frame replies: JPEG coding and queuing, one thread per core. Declared before the feeds,
    // whose viewers post to it.
    core::CooperativePool deliveryPool_;

    // The one WebRTC context the feeds' video peers run on, when the media elements are installed;
    // stopped and joined after the feeds' last work.
    picture::WebRTCContext webRTC_;
    const bool hasVideo_;

    // The simulator feeds: the one registry, its refresh passes on the main actor, its timers on
    // the cooperative pool. Installed in the access registry for its sweeps while it lives.
    std::shared_ptr<core::MainExecutor> main_;
    std::shared_ptr<picture::Timers> timers_;
    std::shared_ptr<feeds::SimulatorFeeds> feeds_;
    // The saved settings of the open apps, the simulators' environment and their screen
    // recordings, over the simulator tool; the recordings are installed in the access registry
    // for its sweeps while they live.
    std::shared_ptr<apps::AppDefaults> appDefaults_;
    std::shared_ptr<apps::SimulatorEnvironment> environment_;
    std::shared_ptr<apps::Recording> recordings_;

    // The page: the gate over the registry and the certificates, and the server over the gate.
    std::shared_ptr<pageapi::PageGate> gate_;
    const std::shared_ptr<const server::ServedResources> resources_;
    std::shared_ptr<server::PageServer> server_;
    // Servers replaced or stopped while the application runs: their connections end on their own,
    // and join() waits for them.
    std::vector<std::shared_ptr<server::PageServer>> stoppedServers_;
};

}  // namespace lumvane::shell
