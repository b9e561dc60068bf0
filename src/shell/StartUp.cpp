#include "shell/StartUp.h"

#include <asio/io_context.hpp>

#include "input/InputDriverSteps.h"
#include "shell/LumvaneApp.h"
#include "shell/StoredPreferences.h"

namespace lumvane::shell {

void installServices(LumvaneApp& app) {
    // Typing reads the keyboard layout and the pasteboard; with no tree reads installed, a text that
    // needs pasting finds no focused field.
    auto steps =
        std::make_shared<input::InputDriverSteps>(app.xcode(), input::Pasteboard::toolURL(), nullptr);
    simulators::installXcodeDriver(app.driver(), app.blockingPool(), app.screenNotes(), app.xcode(),
                                   std::move(steps));
    app.lister().install([&app] { return app.catalog().list(app.blockingPool()); });
}

void applyStoredLanguage(const platform::Defaults& defaults) {
    if (const auto& language = launchLanguage(defaults))
        core::setLanguageOverride(core::languageFromTag(*language));
}

AppModel::AppModel(LumvaneApp& app, Platform platform)
    : executor_(app.mainExecutor(), app.blockingPool(), app.timers()),
      certificates_(app.certificates()),
      feeds_(app.feeds()),
      keepAwake_("Lumvane"),
      loginItem_(std::move(platform.installedEntry), std::move(platform.showFolder)),
      apps_(app.notificationCenter(), app.openApps(), app.cooperativePool().context().get_executor()) {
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
}

}  // namespace lumvane::shell
