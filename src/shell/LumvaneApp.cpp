/*
 * Builds the running application, links its services and takes them down again. The constructor
 * makes the members in the header's order, and small factories here turn them into the bundles of
 * callbacks that the feeds and the routes use. A request passes from the page server through the
 * gate to a route, which reaches the simulators through such a bundle. Many callbacks hold `this`
 * or plain pointers to members, so stop() must run first, then join(), before a member goes; the
 * destructor calls both.
 */
#include "shell/LumvaneApp.h"

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <thread>

#include "apps/AppInstall.h"
#include "apps/AppLog.h"
#include "apps/AppLogRoute.h"
#include "apps/AppRoutes.h"
#include "apps/Screenshot.h"
#include "core/StoredSettings.h"
#include "input/MacInteraction.h"
#include "input/Pasteboard.h"
#include "input/SimulatorInput.h"
#include "input/TreePasteReads.h"
#include "input/TreeReader.h"
#include "model/LaunchOptions.h"
#include "pageapi/PageApi.h"
#include "pageapi/PageGate.h"
#include "pageapi/PublicFiles.h"
#include "pageapi/routes/FrameRoute.h"
#include "pageapi/routes/PageDetails.h"
#include "pageapi/routes/PageRoutes.h"
#include "pageapi/routes/PageStatus.h"
#include "pageapi/routes/PasteRoute.h"
#include "pageapi/routes/TreeRoute.h"
#include "picture/SimulatorDisplay.h"
#include "picture/Timers.h"
#include "picture/VideoPeersImpl.h"
#include "platform/notifications/DBusNotificationService.h"
#include "platform/system/InstallFolders.h"
#include "server/PageServer.h"
#include "server/Routes.h"
#include "simulators/feeds/AdmittedUse.h"
#include "simulators/feeds/FeedsService.h"
#include "simulators/feeds/SimulatorChoice.h"
#include "web/apps/AppsRoutes.h"
#include "web/screen/ScreenRoutes.h"

namespace lumvane::shell {
namespace {

// The registry's stored accesses as the store read them with the same strict reading; a document
// whose accesses do not read was kept aside by the store, which then starts empty.
access::AccessFile initialAccesses(const core::SecureStore& store) {
    auto initial = access::decodeAccessFile(store.initial().accessesJson);
    return initial.ok() ? std::move(*initial) : access::AccessFile{};
}

// The application's main actor: the GUI's, else a thread of the application's own.
std::shared_ptr<core::MainExecutor> mainActor(std::shared_ptr<core::MainExecutor> main) {
    return main ? std::move(main) : std::make_shared<core::ThreadMainExecutor>();
}

// What the install routes use: the simulator tool, the feeds' simulators and the blocking pool,
// all borrowed from the application, which outlives the server. The open app's steps come from
// the apps' open-app service.
std::shared_ptr<const apps::InstallServices> installServices(simulators::XcodeLookup& xcode,
                                                             std::shared_ptr<feeds::SimulatorFeeds> feeds,
                                                             core::BlockingPool& blocking,
                                                             std::shared_ptr<apps::OpenApps> openApps) {
    auto services = std::make_shared<apps::InstallServices>();
    // The install steps pass the simulator first, while the open-app service takes the app's
    // identifier first: these adapters swap the two. They share ownership of the service, so the
    // bundle keeps it alive.
    services->steps.rememberChosen = [openApps](const simulators::Simulator& simulator,
                                                const std::string& identifier) {
        openApps->rememberChosen(identifier, simulator.identifier);
    };
    services->steps.launch = [openApps](const simulators::Simulator& simulator,
                                        const std::string& identifier) {
        return openApps->launchNow(identifier, simulator.identifier);
    };
    services->steps.findOpen = [openApps](const simulators::Simulator& simulator) {
        return openApps->lookUpChosenNow(simulator.identifier);
    };
    services->steps.opened = [feeds](const simulators::Simulator& simulator, const apps::OpenApp& app) {
        apps::followNow(*feeds, simulator, app);
    };
    // The tool's path is looked up on each call instead of being stored, so an install uses the
    // Xcode that is current when it runs.
    services->simctlPath = [&xcode] { return xcode.current().simctlPath(); };
    services->bootedSimulator = [feeds](const std::string& id) { return feeds->bootedSimulator(id); };
    // The holder is read from the gate's admission of this very request, so two holders can get
    // different simulators from the same route.
    services->holderSimulator = [feeds](const server::PageRequest& request) {
        return feeds->chosenSimulator(pageroutes::gateAdmission(request).holder);
    };
    services->blocking = &blocking;
    return services;
}

// What the screenshot routes use: the simulator framework and tool, the screen in use, the
// holder's feed and the blocking pool, all borrowed from the application, which outlives the server.
std::shared_ptr<const apps::ScreenshotServices> screenshotServices(
    simulators::XcodeLookup& xcode, simulators::ScreenNotes& notes,
    std::shared_ptr<feeds::SimulatorFeeds> feeds, core::BlockingPool& blocking) {
    auto services = std::make_shared<apps::ScreenshotServices>();
    // The fixed arguments mean no standard input, errors kept apart from the output and no added
    // environment; the caller sets just the arguments and the time-out.
    services->simctl = [&xcode](const std::vector<std::string>& arguments, double timeout) {
        return simulators::runTool(xcode.current().simctlPath(), arguments, std::nullopt, false, {}, timeout);
    };
    services->screen = [&xcode, &notes](const std::string& udid) {
        return simulators::SimulatorScreen::current(udid, notes, xcode);
    };
    services->writeScreen = apps::frameworkScreenWriter(xcode);
    services->source = [feeds](const server::PageRequest& request) {
        return apps::feedScreenSource(feeds, pageroutes::gateAdmission(request).holder);
    };
    services->blocking = &blocking;
    return services;
}

// The booted simulator `holder` sees while the feeds are there. The recordings hold the feeds
// only weakly: their last movies' removal may outlive the application's services.
asio::awaitable<std::optional<simulators::Simulator>> holderSimulatorWhileFeeds(
    std::weak_ptr<feeds::SimulatorFeeds> feeds, access::VideoHolder holder) {
    // The lock lasts until the coroutine ends, so the feeds cannot go while the lookup is
    // suspended. Once they are gone the answer is "no simulator" and not an error. Both parameters
    // are taken by value because a reference could dangle across the suspension.
    const auto held = feeds.lock();
    if (!held)
        co_return std::nullopt;
    co_return co_await apps::holderBootedSimulator(held, std::move(holder));
}

}  // namespace

LumvaneApp::LogInstallation::LogInstallation(std::shared_ptr<core::LogFile> file) {
    // With no file, `installed` stays false and the destructor leaves the process's log sink
    // alone.
    if (!file)
        return;
    core::installLogFile(std::move(file));
    installed = true;
}

LumvaneApp::LogInstallation::~LogInstallation() {
    // As log_ is the first member, it is destroyed last: the other members can still write to the
    // log file from their destructors.
    if (installed)
        core::installLogFile(nullptr);
}

LumvaneApp::Services LumvaneApp::standardServices(const LaunchOptions& options) {
    // Leaves `main` empty and the clock at its default. Without a main executor from the caller,
    // the constructor makes a thread for one, and the notification center starts without any.
    Services services;
    services.logFile = std::make_shared<core::LogFile>(options.logPath);
    services.keychains = platform::Keychains::openSystem();
    services.notifications = std::make_shared<platform::DBusNotificationService>();
    services.defaultsPath = platform::Defaults::standardPath();
    services.host = options.host;
    services.port = options.port;
    services.resourcesFolder = platform::installFolders().resources;
    return services;
}

// The initialisers run in the header's order of declaration, so one that uses another member at
// once needs it declared earlier. A callback that only captures `this` may name a later member, as
// the screen notes' does with xcode_, but must not be called until that member exists. `services`
// is emptied piece by piece: the notification center copies `main` before main_ moves it out.
LumvaneApp::LumvaneApp(Services services)
    : log_(std::move(services.logFile)),
      clock_(*services.clock),
      host_(std::move(services.host)),
      port_(services.port),
      screenNotes_([this](const std::string& udid) { return simulators::askActiveDisplay(xcode_, udid); }),
      cooperativePool_(services.cooperativeThreads),
      blockingPool_(std::in_place),
      defaults_(std::move(services.defaultsPath)),
      dataProtection_([](std::string_view text) { core::log(text); }),
      store_(services.keychains, dataProtection_, access::accessesCodec(),
             core::SecureStore::Options{.clock = &clock_}),
      systemKeychain_(services.keychains, dataProtection_),
      notificationCenter_(std::move(services.notifications), services.main),
      notices_([this](core::MacNotice::Kind kind) {
          // The setting is read whenever the notices ask, so a switch turned off counts from the
          // next question on, without a restart.
          return core::isNoticeKindOn(core::MacNotice::switchKey(kind), defaults_);
      }),
      activity_(store_, notices_, defaults_, clock_),
      storeSink_(store_),
      activitySink_(activity_),
      noticeSink_(notices_),
      registry_(
          access::AccessRegistry::Services{
              .store = storeSink_,
              .activity = activitySink_,
              .notices = noticeSink_,
              .clock = clock_,
              .idleMinutes = [this] { return core::storedIdleMinutes(defaults_); },
          },
          initialAccesses(store_), store_.isFirstLaunch()),
      certificateKeychain_(systemKeychain_),
      certificates_([&] {
          // Starts from the standard options and replaces the key tags and the clock, so that the
          // certificates share the application's clock and tests can keep their keys under other
          // tags.
          auto options = certificates::Certificates::standardOptions(certificateKeychain_, defaults_);
          options.tags = services.keyTags;
          options.clock = &clock_;
          return options;
      }()),
      catalog_(xcode_),
      openApps_(apps::OpenApps::make(apps::OpenApps::Services{
          .simctl =
              [this](const std::vector<std::string>& arguments, const std::optional<std::string>& input,
                     bool mergesErrors, const std::map<std::string, std::string>& environment,
                     double timeout) {
                  // Asks for the current Xcode at each run, so openApps_ follows a change of Xcode
                  // without being made again.
                  return simulators::runTool(xcode_.current().simctlPath(), arguments, input, mergesErrors,
                                             environment, timeout);
              },
          .defaults = defaults_,
          .blocking = *blockingPool_,
          .clock = clock_})),
      displayPool_(2, "simulator-display"),
      deliveryPool_(std::max(2U, std::thread::hardware_concurrency()), "deliveries"),
      hasVideo_(picture::WebRTCContext::elementsAvailable()),
      main_(mainActor(std::move(services.main))),
      timers_(std::make_shared<picture::AsioTimers>(cooperativePool_.context())),
      feeds_(std::make_shared<feeds::SimulatorFeeds>(feedServices())),
      appDefaults_(std::make_shared<apps::AppDefaults>(openApps_, clock_)),
      environment_(std::make_shared<apps::SimulatorEnvironment>(openApps_, clock_)),
      recordings_(apps::Recording::make(apps::Recording::standardServices(
          xcode_, screenNotes_,
          [feeds = std::weak_ptr(feeds_)](access::VideoHolder holder) {
              return holderSimulatorWhileFeeds(feeds, std::move(holder));
          },
          *blockingPool_, cooperativePool_.context().get_executor()))),
      gate_(pageapi::PageGate::make(
          registry_, certificates_,
          [this](const std::string& browserID) { feeds_->closeConnections(browserID); },
          [this](const access::Admitted& admitted) {
              // The gate is shared with the page servers while this handler holds `this`, so the
              // servers have to end before the members go; join() waits for them.
              feeds::noteAdmittedUse(*feeds_, registry_, admitted);
          })),
      resources_(services.resourcesFolder ? std::make_shared<const server::ServedResources>(
                                                pageapi::loadPageResources(*services.resourcesFolder))
                                          : server::ServedResources::none()) {
    notices_.installDelivery(
        [this](const core::MacNotice& notice) { return notificationCenter_.post(notice); });
    // The registry is made before the feeds and the recordings that it calls, so these links can
    // only be made here, once both ends exist. The destructor undoes them.
    registry_.feeds().install(std::make_shared<feeds::FeedsService>(feeds_));
    registry_.recordings().install(recordings_);
    if (hasVideo_)
        webRTC_.start();
}

// Runs inside the initialiser of feeds_: whatever it reads at once, such as main_, timers_ and the
// stored stage device, must be declared before feeds_. The callbacks are called later and may
// reach any member.
feeds::SimulatorFeeds::Services LumvaneApp::feedServices() {
    feeds::SimulatorFeeds::Services services{
        .clock = clock_,
        .main = main_,
        .tasks = cooperativePool_.context().get_executor(),
        .blocking = *blockingPool_,
        .timers = timers_,
    };
    // Nothing may be installed in lister_ yet. The callback goes through it at each listing, so
    // the function that start-up installs is picked up.
    services.lister = [this] { return lister_.list(); };
    services.openingScreen = [this](std::string deviceID) { return openDisplay(std::move(deviceID)); };
    services.noteInteraction = [this](const feeds::SimulatorFeeds::Holders& holders) {
        registry_.markActive(holders);
    };
    // Turns the watchers of a simulator that went off into a notice. The registry's accesses are
    // copied as facts at this moment, and each watcher adds its access ID, repeats included.
    services.noteShutDown = [this](const simulators::Simulator& simulator,
                                   const feeds::SimulatorFeeds::Holders& watchers) {
        std::vector<core::AccessFacts> accesses;
        for (const auto& access : registry_.view().accesses)
            accesses.push_back(access::accessFacts(access));
        std::vector<core::Uuid> holderAccessIDs;
        for (const auto& holder : watchers)
            holderAccessIDs.push_back(holder.accessID);
        // Read once, so that the notice and its posting carry the same time even if the clock
        // moves on between the two calls.
        const core::WallTime now = clock_.now();
        notices_.post(core::MacNotice::simulatorOff(simulator.identifier, simulator.name, holderAccessIDs,
                                                    accesses, now),
                      now);
    };
    // Read a single time, as the feeds' starting choice; later writes to this setting do not reach
    // the feeds through here.
    services.stageChoice = defaults_.string("stageDevice");
    // asio::post queues the reply and never runs it within the call, so the caller does not wait
    // for the work in it.
    services.deliveries = [this](core::UniqueFunction<void()> reply) {
        asio::post(deliveryPool_.context(), std::move(reply));
    };
    services.makeMembers = [this](const feeds::FeedMemberContext& context) { return feedMembers(context); };
    return services;
}

// Makes the parts that belong to one feed. Without the media elements `video` stays null, so users
// of the members must allow for that. The driver is passed as a shared_ptr that points at driver_
// but owns nothing: copies of it do not keep driver_ alive.
feeds::FeedMembers LumvaneApp::feedMembers(const feeds::FeedMemberContext& context) {
    feeds::FeedMembers members;
    if (hasVideo_)
        members.video = std::make_shared<picture::VideoPeersImpl>(picture::VideoPeersImpl::Setup{
            .claims = context.viewers->claims(), .context = webRTC_, .clock = clock_});
    // The driver lives as long as the application object, which outlives every feed.
    members.input = input::SimulatorInput::make(
        context.deviceID, std::shared_ptr<simulators::SimulatorDriver>(std::shared_ptr<void>(), &driver_),
        std::chrono::seconds(1), input::ActorTime::monotonic(), pasteboards_);
    // Copies both pieces out of `context`, which is a reference and may be gone when a touch
    // arrives. A touch at the machine has no holder of its own, so it counts as activity of all
    // those watching at that time.
    auto noteTouch = [viewers = context.viewers, note = context.noteInteraction] {
        note(viewers->watchingHolders());
    };
    members.macInteraction =
        input::MacInteraction::make(context.deviceID, std::move(noteTouch),
                                    input::MacInteraction::logStream(xcode_, context.deviceID), clock_);
    // The log stream's starter is handed over here; each feed gets its own log, while openApps_ is
    // shared by all feeds.
    members.appLog =
        apps::AppLog::make(apps::AppLog::Setup{.viewers = context.viewers,
                                               .apps = openApps_,
                                               .start = apps::AppLog::logStream(xcode_),
                                               .clock = clock_,
                                               .tasks = cooperativePool_.context().get_executor()});
    return members;
}

// The identifier is taken by value because the coroutine may be suspended after its caller has
// returned.
asio::awaitable<std::shared_ptr<picture::Display>> LumvaneApp::openDisplay(std::string deviceID) {
    co_return co_await picture::SimulatorDisplay::open(
        std::move(deviceID), picture::SimulatorDisplay::services(displayPool_.context(), *blockingPool_,
                                                                 screenNotes_, xcode_, &displayQuestions_));
}

pageroutes::PageContext LumvaneApp::pageContext() {
    // The context borrows the registry and the settings by reference, but its callbacks share
    // ownership of the open apps and the recordings. A copy of it is therefore usable only while
    // the application lives.
    auto context = pageroutes::PageContext{
        .registry = registry_, .defaults = defaults_, .isStageShowing = pageroutes::stageShowing(feeds_)};
    context.findOpenApp = [apps = openApps_](simulators::Simulator simulator) {
        return apps->findOpen(simulator.identifier);
    };
    context.recording = [recordings = recordings_](
                            const access::VideoHolder& holder,
                            const std::string& deviceID) -> std::optional<pageroutes::RecordingState> {
        const auto state = recordings->makeState(holder, deviceID);
        // An empty state means that there is nothing to report for this holder and device, and is
        // passed on as such, not as a recording of zero seconds.
        if (!state)
            return std::nullopt;
        return pageroutes::RecordingState{state->seconds, state->holder, state->isMine, state->readyID};
    };
    return context;
}

std::shared_ptr<const apps::InstallServices> LumvaneApp::appInstallServices() {
    return installServices(xcode_, feeds_, *blockingPool_, openApps_);
}

std::shared_ptr<const server::Routes> LumvaneApp::routes() {
    // Each call builds new bundles and a new table over the same shared services. A restarted
    // server thus finds the recordings, element references and pasteboard locks of the one before.
    const auto appServices = std::make_shared<const apps::AppRouteServices>(feeds_, openApps_, appDefaults_,
                                                                            environment_, recordings_);
    // These values are given by position: they must keep the order of the fields in PasteServices,
    // and a field added there in the middle would shift those after it.
    auto paste = std::make_shared<const pageroutes::PasteServices>(pageroutes::PasteServices{
        feeds_, &registry_, &*blockingPool_, &xcode_, input::Pasteboard::toolURL(),
        std::make_shared<input::TreePasteReads>(treeReads_, treeReader_), pasteboards_});
    auto agents = std::make_shared<const pageapi::AgentRoutes>(
        pageapi::standardAgentServices(*gate_, port_, defaults_));

    std::vector<server::RouteSpec> rows = server::resourceRoutes();
    // gate_ is copied into the open routes, while the agent services above take it by reference,
    // so they rely on the application to keep it.
    server::addRoutes(rows, pageapi::openRoutes(gate_, std::move(agents)));
    server::addRoutes(rows, pageroutes::pageRoutes(pageServices()));
    server::addRoutes(rows, web::apps::routes({.services = appServices, .install = appInstallServices()}));
    server::addRoutes(rows,
                      web::screen::routes({
                          .screenshots = screenshotServices(xcode_, screenNotes_, feeds_, *blockingPool_),
                          .recognizer = textRecognizer_,
                          .paste = std::move(paste),
                      }));
    auto routes = std::make_shared<server::Routes>(std::move(rows), pageroutes::feedHooks(feeds_));
    routes->uploadSpace = uploadSpace_;
    return routes;
}

std::shared_ptr<const pageroutes::PageServices> LumvaneApp::pageServices() {
    auto services = std::make_shared<pageroutes::PageServices>();
    services->feeds = feeds_;
    // A plain pointer, like those to the tree queues and the blocking pool below: the bundle does
    // not keep them alive, so no route may run on it after join() has freed the pool.
    services->registry = &registry_;
    services->readmit = [gate = gate_](const server::Admission& admission) {
        return gate->readmit(admission);
    };
    services->simulators = [feeds = feeds_](access::VideoHolder holder) {
        return feeds::SimulatorChoice::entries(feeds, std::move(holder));
    };
    // The context is made once, here, and kept in the callback. It still gives current answers,
    // because it holds references and callbacks and not a copy of the registry or the settings.
    services->status = [context = pageContext()](const server::PageRequest& request,
                                                 feeds::SimulatorFeed& feed, core::Language language) {
        return pageroutes::PageStatus::make(request, feed, language, context).json();
    };
    services->details = [context = pageContext()](server::PageRequest request, feeds::FeedPointer feed) {
        return pageroutes::PageDetails::makeJSON(std::move(request), std::move(feed), context);
    };
    services->frame = pageroutes::routeFrameRequest;
    services->treeReader = treeReader_;
    services->treeReads = &treeReads_;
    services->elementRefs = elementRefs_;
    // `blocking` points at the pool inside the optional, so it dangles once join() resets
    // blockingPool_. The reader and the references are shared instead and may outlive the
    // application with a route's task.
    services->tree = [blocking = &*blockingPool_, queues = &treeReads_, reader = treeReader_,
                      refs = elementRefs_](feeds::FeedPointer feed,
                                           const server::ClientConnection& connection) {
        return pageroutes::routeTree(std::move(feed), connection, *blocking, *queues, reader, refs);
    };
    services->lookAtTree = input::treeLookerOver(treeReads_, treeReader_);
    return services;
}

LumvaneApp::~LumvaneApp() {
    // The owner may have called both already. stop() then finds blockingPool_ empty and leaves it
    // out.
    stop();
    join();
    // The delivery reaches into the notification center, which goes before the notices.
    notices_.installDelivery({});
    // registry_ is destroyed after the feeds, the recordings and many services they use, so it has
    // to let go of them here, while those services still exist.
    registry_.feeds().install(nullptr);
    // The installed tree reader looks up the application's Xcode.
    treeReader_->install(nullptr);
    registry_.recordings().install(nullptr);
}

core::Status<server::ServerError> LumvaneApp::startPageServer(const server::TlsIdentity& identity) {
    // The old server goes first, as the new one listens on the same port. If the start then fails,
    // server_ is null and no server runs: the old one is not brought back.
    stopPageServer();
    auto started = server::PageServer::start(identity, port_, host_, gate_, server::IdleAllowance::standard(),
                                             cooperativePool_, *blockingPool_, {}, resources_, routes());
    if (!started)
        return core::Failure(started.error());
    server_ = std::move(*started);
    return core::Done{};
}

void LumvaneApp::stopPageServer() {
    if (!server_)
        return;
    // Stopping does not wait for open connections, so the server is kept in stoppedServers_ until
    // it has ended.
    server_->stop();
    // Those that ended already are let go; a restart must not wait for the connections of the old.
    std::erase_if(stoppedServers_,
                  [](const auto& stopped) { return stopped->join(std::chrono::milliseconds(0)); });
    // Added after the sweep, so this server is first checked at the next stop. With servers A, B
    // and C started in turn, starting C drops A if it has ended and adds B; join() waits for
    // whichever are left.
    stoppedServers_.push_back(std::move(server_));
    server_ = nullptr;
}

void LumvaneApp::stop() {
    // The recorders finish their movies while the rest ends; join() then saves them.
    recordings_->interruptAll();
    // Queued and later tree reads answer noAnswer at once, so no wait blocks the end on them.
    treeReads_.stop();
    // Ends the refresh passes only. The feeds still exist for requests that are finishing, until
    // join() shuts them down.
    feeds_->stop();
    stopPageServer();
    // What runs in the background ends early: tool runs kill their children, so that neither the
    // server's last requests nor the pool's drain wait for a run of minutes.
    if (blockingPool_)
        blockingPool_->stopWork();
}

void LumvaneApp::join() {
    // server_ needs no wait of its own, because stop() has moved it into this list. Each server
    // has the full limit: two that do not end take 20 s. Running out of time is logged and the
    // shutdown goes on.
    for (const auto& stopped : stoppedServers_) {
        if (!stopped->join(kJoinLimit))
            core::log("the page server did not end in time");
    }
    // Cleared only after the waits and while the pools exist, as the servers were started on the
    // cooperative and the blocking pool.
    stoppedServers_.clear();
    // The input actors end before the driver, the pools and the registry they reach.
    feeds_->shutDown();
    // A listing still under way ends now that tool runs are refused; left in the stopped pool, it
    // would end the feeds only when that pool goes, after the services they use.
    if (!feeds_->waitForListings(kJoinLimit))
        core::log("a simulator listing did not end in time");
    // The tasks that outlive requests end before the pools they run on and use.
    if (!recordings_->shutDown(kTaskLimit))
        core::log("the recordings' tasks did not end in time");
    // These lookups run tools and resume on the cooperative pool, so they are waited for before it
    // stops. The four limits follow one another, which makes 8 s the longest wait here.
    const auto lookupsEnded = openApps_->joinLookups(kTaskLimit) && appDefaults_->joinLookups(kTaskLimit) &&
                              environment_->joinLookups(kTaskLimit) && displayQuestions_.join(kTaskLimit);
    if (!lookupsEnded)
        core::log("the simulators' lookups did not end in time");
    // From here on, tasks resumed on this pool no longer run, so whatever had to finish its work
    // there must have done so above.
    cooperativePool_.stop();
    cooperativePool_.join();
    displayPool_.stop();
    displayPool_.join();
    // Replies still queued are dropped: their connections have ended with the server.
    deliveryPool_.stop();
    deliveryPool_.join();
    // Frees the pool, which waits for its tasks. The optional is empty afterwards, so
    // blockingPool(), routes() and startPageServer(), which dereference it, must not be called
    // again.
    blockingPool_.reset();
    // A read that still runs ends within the bridge's time-out; it resumes its caller into the
    // stopped cooperative pool, which is still there.
    treeReads_.join();
    // Also reached when the media elements are missing and the constructor never started the
    // context.
    webRTC_.stop();
    webRTC_.join();
    // Comes last because requests, feeds and lookups could still change the stored accesses or
    // activity until they ended; a flush before that could miss their final writes.
    if (!store_.flush(kJoinLimit))
        core::log("the keychain writes did not end in time");
}

}  // namespace lumvane::shell
