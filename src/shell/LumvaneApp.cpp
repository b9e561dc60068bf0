#include "shell/LumvaneApp.h"

#include "core/StoredSettings.h"
#include "pageapi/PageGate.h"
#include "platform/notifications/DBusNotificationService.h"
#include "server/PageServer.h"
#include "shell/LaunchOptions.h"

namespace lumvane::shell {
namespace {

// The registry's stored accesses as the store read them with the same strict reading; a document
// whose accesses do not read was kept aside by the store, which then starts empty.
access::AccessFile initialAccesses(const core::SecureStore& store) {
    auto initial = access::decodeAccessFile(store.initial().accessesJson);
    return initial.ok() ? std::move(*initial) : access::AccessFile{};
}

}  // namespace

LumvaneApp::LogInstallation::LogInstallation(std::shared_ptr<core::LogFile> file) {
    if (!file)
        return;
    core::installLogFile(std::move(file));
    installed = true;
}

LumvaneApp::LogInstallation::~LogInstallation() {
    if (installed)
        core::installLogFile(nullptr);
}

LumvaneApp::Services LumvaneApp::standardServices(const LaunchOptions& options) {
    Services services;
    services.logFile = std::make_shared<core::LogFile>(options.logPath);
    services.keychains = platform::Keychains::openSystem();
    services.notifications = std::make_shared<platform::DBusNotificationService>();
    services.defaultsPath = platform::Defaults::standardPath();
    services.host = options.host;
    services.port = options.port;
    return services;
}

LumvaneApp::LumvaneApp(Services services)
    : log_(std::move(services.logFile)),
      clock_(*services.clock),
      host_(std::move(services.host)),
      port_(services.port),
      cooperativePool_(services.cooperativeThreads),
      blockingPool_(std::in_place),
      defaults_(std::move(services.defaultsPath)),
      dataProtection_([](std::string_view text) { core::log(text); }),
      store_(services.keychains, dataProtection_, access::accessesCodec(),
             core::SecureStore::Options{.clock = &clock_}),
      systemKeychain_(services.keychains, dataProtection_),
      notificationCenter_(std::move(services.notifications), std::move(services.main)),
      notices_([this](core::MacNotice::Kind kind) {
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
          auto options = certificates::Certificates::standardOptions(certificateKeychain_, defaults_);
          options.tags = services.keyTags;
          options.clock = &clock_;
          return options;
      }()),
      catalog_(xcode_),
      screenNotes_([this](const std::string& udid) { return simulators::askActiveDisplay(xcode_, udid); }),
      gate_(pageapi::PageGate::make(registry_, certificates_)) {
    notices_.installDelivery(
        [this](const core::MacNotice& notice) { return notificationCenter_.post(notice); });
}

LumvaneApp::~LumvaneApp() {
    stop();
    join();
    // The delivery reaches into the notification center, which goes before the notices.
    notices_.installDelivery({});
}

core::Status<server::ServerError> LumvaneApp::startPageServer(const server::TlsIdentity& identity) {
    if (server_) {
        server_->stop();
        server_->join(kJoinLimit);
    }
    auto started = server::PageServer::start(identity, port_, host_, gate_, server::IdleAllowance::standard(),
                                             cooperativePool_, *blockingPool_);
    if (!started)
        return core::Failure(started.error());
    server_ = std::move(*started);
    return core::Done{};
}

void LumvaneApp::stop() {
    if (server_)
        server_->stop();
}

void LumvaneApp::join() {
    if (server_ && !server_->join(kJoinLimit))
        core::log("the page server did not end in time");
    cooperativePool_.stop();
    cooperativePool_.join();
    blockingPool_.reset();
    if (!store_.flush(kJoinLimit))
        core::log("the keychain writes did not end in time");
}

}  // namespace lumvane::shell
