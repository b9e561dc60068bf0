#include "shell/StartUp.h"

#include <asio/io_context.hpp>

#include "apps/OpenApps.h"
#include "input/InputDriverSteps.h"
#include "input/TreePasteReads.h"
#include "input/TreeReader.h"
#include "model/StoredPreferences.h"
#include "platform/system/InstallFolders.h"
#include "shell/LumvaneApp.h"

namespace lumvane::shell {

void installServices(LumvaneApp& app) {
    // Typing reads the keyboard layout and the pasteboard, and finds the focused field and the Paste
    // item through the application's tree reader.
    auto steps = std::make_shared<input::InputDriverSteps>(
        app.xcode(), input::Pasteboard::toolURL(),
        std::make_shared<input::TreePasteReads>(app.treeReads(), app.treeReader()));
    simulators::installXcodeDriver(app.driver(), app.blockingPool(), app.screenNotes(), app.xcode(),
                                   std::move(steps));
    app.lister().install([&app] { return app.catalog().list(app.blockingPool()); });
    // The screen reader for agents: which app owns a process comes from the simulator's launchd list.
    auto listing =
        [apps = app.openApps()](
            const std::string& udid) -> std::optional<std::vector<input::AppIdentifiers::Running>> {
        const auto running = apps->listRunning(udid);
        if (!running)
            return std::nullopt;
        std::vector<input::AppIdentifiers::Running> listed;
        for (const auto& entry : *running)
            listed.push_back({entry.processID, entry.identifier});
        return listed;
    };
    app.treeReader()->install(std::make_shared<input::SimulatorTreeReader>(
        app.xcode(), std::make_shared<input::AppIdentifiers>(std::move(listing))));
}

namespace {

// What the notices read of the model: whether the stage window is active. Main executor only.
class ModelNotices final : public core::NoticeModel {
  public:
    explicit ModelNotices(std::weak_ptr<ModelCore> model) : model_(std::move(model)) {}
    bool isWindowActive() const override {
        const auto model = model_.lock();
        return model && model->isWindowActive.get();
    }

  private:
    std::weak_ptr<ModelCore> model_;
};

}  // namespace

void applyStoredLanguage(const platform::Defaults& defaults) {
    if (const auto& language = launchLanguage(defaults))
        core::setLanguageOverride(core::languageFromTag(*language));
}

AppModel::AppModel(LumvaneApp& app, Platform platform)
    : executor_(app.mainExecutor(), app.blockingPool(), app.timers()),
      certificates_(app.certificates()),
      feeds_(app.feeds()),
      keepAwake_("Lumvane"),
      loginItem_(std::move(platform.installedEntry), platform::installFolders().program,
                 std::move(platform.showFolder)),
      apps_(app.notificationCenter(), app.openApps(), app.appInstallServices(),
            app.cooperativePool().context().get_executor()),
      notificationCenter_(app.notificationCenter()) {
    ModelCore::Services services{
        .executor = executor_,
        .defaults = app.defaults(),
        .network = network_,
        .certificates = certificates_,
        .clipboard = platform.clipboard,
        .feeds = feeds_,
        .keepAwake = keepAwake_,
        .loginItem = loginItem_,
        .apps = apps_,
        .clock = app.clock(),
        .findXcode = [&app] { return app.xcode().current(); },
        .port = app.port(),
        .machineLanguage = core::currentLanguage(),
    };
    auto data = std::make_shared<ServiceModelData>(app.registry(), app.activity(), app.secureStore());
    core_ = ModelCore::make(std::move(services), std::move(data));
    noticeModel_ = std::make_shared<ModelNotices>(core_);
    notificationCenter_.setModel(noticeModel_);
    // "Renew", "Open accesses" and a click on an access notice; an answer that comes after the
    // model is gone is dropped.
    notificationCenter_.setAccessAnswerHandler(
        [weak = std::weak_ptr<ModelCore>(core_)](std::optional<core::MacNotice::Action> action,
                                                 std::optional<core::Uuid> id) {
            if (const auto model = weak.lock())
                model->answerNotice(action, id);
        });
}

AppModel::~AppModel() {
    notificationCenter_.setAccessAnswerHandler({});
    notificationCenter_.setModel({});
}

}  // namespace lumvane::shell
