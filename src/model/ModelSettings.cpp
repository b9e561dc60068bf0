// The settings' side of the model: the login item, the notification permission, the apps of
// the shown simulator, and the owner's grid over the mirror.

#include <utility>

#include "base/Log.h"
#include "model/ModelCore.h"
#include "platform/defaults/Defaults.h"
#include "texts/CommonTexts.h"
#include "texts/ModelTexts.h"

namespace lumvane::shell {

void ModelCore::refreshSettingsState() {
    // With no settings pane shown, neither the login item nor the certificate trust is read.
    if (shownSettingsPanes_ < 1)
        return;
    loginItemStatus.set(services_.loginItem.status());
    readTrust();
}

void ModelCore::readTrust() {
    // The certificate database can take long to open, the more while a trust change holds it: it
    // is read in the background, one read at a time, and one asked for meanwhile follows.
    if (isReadingTrust_) {
        // Several requests during one read leave a single flag, so three of them cause one further
        // read, not three.
        isTrustReadDue_ = true;
        return;
    }
    isReadingTrust_ = true;
    // Carries the answer from the background read to `publish`; the shared pointer keeps it alive
    // for both lambdas.
    auto trusted = std::make_shared<bool>(false);
    auto read = [&certificates = services_.certificates, trusted] {
        *trusted = certificates.isMacAuthorityTrusted();
    };
    // The weak pointer lets the model go away while the read runs; the answer is then dropped. It
    // needs a model owned by a shared_ptr, or the lock fails and isReadingTrust_ stays set.
    auto publish = [weak = weak_from_this(), trusted] {
        auto model = weak.lock();
        if (!model)
            return;
        model->isCertificateTrustedOnThisMac.set(*trusted);
        model->isReadingTrust_ = false;
        // isReadingTrust_ has to be cleared before this call, or readTrust() would just set the
        // due flag again and start nothing. The exchange clears the flag first, so the follow-up
        // read does not repeat itself.
        if (std::exchange(model->isTrustReadDue_, false))
            model->readTrust();
    };
    services_.executor.inBackground(std::move(read), std::move(publish));
}

void ModelCore::changeLoginItem(bool on) {
    // A returned error means the change failed; its text goes into a message that depends on the
    // direction tried. Success clears the problem left by an earlier attempt.
    if (const auto error = services_.loginItem.change(on)) {
        core::log("could not change the login item: " + error->description);
        const auto message = on ? texts::settings_msg_open_at_login_not_on(error->description)
                                : texts::settings_msg_open_at_login_not_off(error->description);
        loginItemProblem.set(LoginItemProblem{message.text(), error->needsApproval});
    } else {
        loginItemProblem.set(std::nullopt);
    }
    // The status is read again after a failure too, so a shown pane goes by what the login item
    // reports and not by what was asked for.
    refreshSettingsState();
    refresh();
}

void ModelCore::requestNotificationPermission(std::vector<bool> before, std::vector<bool> after,
                                              std::function<void()> done) {
    // Stays empty unless permission was asked for and the request returned true; `publish` then
    // leaves notificationStatus as it was.
    auto status = std::make_shared<std::optional<core::NotificationAuthorization>>();
    auto ask = [&apps = services_.apps, status, before = std::move(before), after = std::move(after)] {
        // The order matters: the request is made only when noticeSwitchesTurnedOn() says so for
        // the two switch lists and the current status.
        if (core::noticeSwitchesTurnedOn(before, after, apps.notificationStatus()) &&
            apps.requestNotifications())
            *status = apps.notificationStatus();
    };
    auto publish = [weak = weak_from_this(), status, done = std::move(done)] {
        auto model = weak.lock();
        if (model && *status)
            model->notificationStatus.set(**status);
        // `done` runs even when the model is gone, unlike in readFirstRunState(), where it is
        // dropped with the model.
        if (done)
            done();
    };
    services_.executor.inBackground(std::move(ask), std::move(publish));
}

void ModelCore::readFirstRunState(std::function<void()> done) {
    auto status =
        std::make_shared<core::NotificationAuthorization>(core::NotificationAuthorization::notDetermined);
    auto read = [&apps = services_.apps, status] { *status = apps.notificationStatus(); };
    auto publish = [weak = weak_from_this(), status, done = std::move(done)] {
        auto model = weak.lock();
        if (!model)
            return;
        model->notificationStatus.set(*status);
        // Read here and not in the background part, and set whether or not a settings pane is
        // shown.
        model->loginItemStatus.set(model->services_.loginItem.status());
        if (done)
            done();
    };
    services_.executor.inBackground(std::move(read), std::move(publish));
}

void ModelCore::openApp(const OpenApp& app, const simulators::Simulator& simulator,
                        std::function<void()> done) {
    // The identifiers are copied, so `app` and `simulator` need not outlive this call.
    auto launch = [&apps = services_.apps, appID = app.identifier, simulatorID = simulator.identifier] {
        const bool isOpened = apps.launch(appID, simulatorID);
        core::log(std::string("app ") + (isOpened ? "opened" : "not opened") + " from the Mac: " + appID);
    };
    auto then = [weak = weak_from_this(), done = std::move(done)] {
        if (auto model = weak.lock()) {
            // Cleared before refresh(), so that it runs with no earlier app check on record. This
            // happens after a failed launch too; the outcome itself goes to the log alone.
            model->lastAppCheck_.reset();
            model->refresh();
        }
        if (done)
            done();
    };
    services_.executor.inBackground(std::move(launch), std::move(then));
}

void ModelCore::listInstalledApps(std::function<void(std::vector<OpenApp>)> done) {
    const auto simulator = shownSimulator.get();
    if (!simulator) {
        // Without a shown simulator the answer is an empty list, given before this method returns.
        // `done` is called unchecked here and below, so it must hold a function.
        done({});
        return;
    }
    auto listed = [weak = weak_from_this(), &executor = services_.executor,
                   done = std::move(done)](std::vector<OpenApp> apps) mutable {
        // The answer is passed on through the executor instead of being given where
        // listInstalled() calls back. `done` is moved out on the way, so `listed` serves a single
        // call. The lock merely tests that the model still exists.
        executor.post([weak, done = std::move(done), apps = std::move(apps)]() mutable {
            if (weak.lock())
                done(std::move(apps));
        });
    };
    services_.apps.listInstalled(*simulator, std::move(listed));
}

void ModelCore::installApp(std::string path, std::function<void(std::optional<std::string>)> done) {
    const auto simulator = shownSimulator.get();
    if (!simulator) {
        if (done)
            done(texts::common_msg_no_simulator_sight().text());
        return;
    }
    // Empty means the install worked; otherwise it holds the text for the user.
    auto problem = std::make_shared<std::optional<std::string>>();
    // The simulator is copied, so choosing another one meanwhile does not redirect the install.
    // The language is copied as well, because the error text is made in the background.
    auto install = [&apps = services_.apps, problem, path = std::move(path), simulator = *simulator,
                    language = services_.machineLanguage] {
        const auto installed = apps.install(path, simulator);
        if (!installed)
            *problem = installed.error().text(language);
    };
    auto then = [weak = weak_from_this(), problem, done = std::move(done)] {
        auto model = weak.lock();
        // A failed install skips the refresh but still reaches `done` with its text, as does a
        // result that comes after the model is gone.
        if (model && !*problem) {
            model->lastAppCheck_.reset();
            model->refresh();
        }
        if (done)
            done(*problem);
    };
    services_.executor.inBackground(std::move(install), std::move(then));
}

void ModelCore::setShowsGrid(bool shows) {
    services_.defaults.set("showsGrid", platform::DefaultsValue{shows});
    // The grid is read back from the defaults instead of being patched in memory, so grid_ holds
    // what a later read of the same store gives. The step and color setters below do the same.
    grid_.set(core::readStoredGrid(services_.defaults));
}

void ModelCore::setGridStep(std::int64_t step) {
    core::storeGridStep(services_.defaults, step);
    grid_.set(core::readStoredGrid(services_.defaults));
}

void ModelCore::setGridColor(core::GridColor color) {
    core::storeGridColor(services_.defaults, color);
    grid_.set(core::readStoredGrid(services_.defaults));
}

}  // namespace lumvane::shell
