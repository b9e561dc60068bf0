// The sharing switch and the certificate actions behind it: sharing goes on only with a
// certificate the visitors' devices can come to trust.

#include "access/SessionSweep.h"
#include "base/Log.h"
#include "shell/ModelCore.h"
#include "shell/StoredPreferences.h"
#include "texts/GeneratedTexts.h"

namespace lumvane::shell {

// Wraps `done` as the follow-up of a background certificate action. The state is refreshed first,
// so `done` already sees the outcome; if the model is gone, `done` is not called.
std::function<void()> ModelCore::settingsChanged(std::function<void()> done) {
    return [weak = weak_from_this(), done = std::move(done)] {
        auto model = weak.lock();
        if (!model)
            return;
        model->refreshSettingsState();
        model->refresh();
        if (done)
            done();
    };
}

bool ModelCore::isSharing() const {
    // While the install sheet is up, sharing reads as off even if the registry's switch is on.
    // With no sheet the comparison holds, and the switch alone decides.
    return isSharingOn.get() && certificateSheet.get() != CertificateSheetKind::installOnThisMac;
}

void ModelCore::setSharing(bool on) {
    // A copy of the pointer, which keeps the registry alive through the whole call.
    const auto data = data_.get();
    if (!data)
        return;
    auto& registry = data->registry();
    bool isReminderDue = false;
    // Only the step from off to on is checked. Turning off, or turning on again while on, goes
    // straight to the registry.
    if (on && !registry.view().isSharing) {
        const auto served = services_.certificates.served();
        // The user's own certificate needs neither trust nor reminder. Otherwise the machine's
        // authority must be trusted, or the switch stays untouched and the install sheet opens.
        if (!served || !served->isOwn) {
            if (!services_.certificates.isMacAuthorityTrusted()) {
                core::log("sharing stays off: the certificate is not installed on this Mac");
                openCertificateSheet(CertificateSheetKind::installOnThisMac);
                return;
            }
            isReminderDue = !storedCertificateReminderShown(services_.defaults);
        }
    }
    const auto ended = registry.setSharing(on);
    // The registry hands back the sessions this change ended; they still have to be closed here.
    if (!ended.empty())
        access::closeEndedSessions(registry, ended, std::nullopt);
    core::log(on ? "sharing turned on" : "sharing turned off");
    if (isReminderDue) {
        // Recorded as shown before the sheet opens, so the reminder comes up once and not at each
        // later switch-on.
        storeCertificateReminderShown(services_.defaults);
        openCertificateSheet(CertificateSheetKind::reminder);
    }
    refresh();
}

// Closes the share view and drops the problem left by an earlier attempt, so the sheet starts
// clean, then brings up the window.
void ModelCore::openCertificateSheet(CertificateSheetKind kind) {
    isSharePresented.set(false);
    installProblem.set(std::nullopt);
    certificateSheet.set(kind);
    openMainWindow();
}

// The same condition setSharing() applies, asked of the services anew on each call.
bool ModelCore::canShareWithCertificate() const {
    const auto served = services_.certificates.served();
    if (served && served->isOwn)
        return true;
    return services_.certificates.isMacAuthorityTrusted();
}

std::optional<CertificateSheetKind> ModelCore::presentedCertificateSheet() const {
    // A sheet asked for before the welcome is decided, or while it shows, is held back, not lost:
    // certificateSheet keeps it, and it appears once the welcome is out of the way.
    if (isWelcomeDecided.get() && !isWelcomeShown.get())
        return certificateSheet.get();
    return std::nullopt;
}

void ModelCore::trustMacCertificate(std::function<void()> done) {
    // Runs in the background because asking for trust may block. The status is only logged;
    // callers learn the outcome by asking whether the authority is trusted now.
    auto trust = [&certificates = services_.certificates] {
        const auto status = certificates.trustMacAuthority();
        if (!status)
            return;
        if (*status == 0)
            core::log("the Mac certificate is trusted on this Mac");
        else
            core::log("trust not set: status " + std::to_string(*status));
    };
    auto then = settingsChanged(std::move(done));
    services_.executor.inBackground(std::move(trust), std::move(then));
}

void ModelCore::installCertificateOnThisMac(std::function<void()> done) {
    std::weak_ptr<ModelCore> weak = weak_from_this();
    trustMacCertificate([weak, done = std::move(done)] {
        auto model = weak.lock();
        if (!model)
            return;
        if (model->canShareWithCertificate()) {
            model->installProblem.set(std::nullopt);
            // Cleared before setSharing(), which may open the reminder sheet: clearing afterwards
            // would close that reminder at once.
            model->certificateSheet.set(std::nullopt);
            model->setSharing(true);
        } else {
            // The sheet stays open with the problem in it, and the owner can try again.
            model->installProblem.set(texts::certificate_msg_not_installed_on_mac().text());
        }
        if (done)
            done();
    });
}

void ModelCore::importOwnCertificate(std::vector<std::string> paths,
                                     std::function<void(std::optional<std::string>)> done) {
    // Filled by the background import and read by the follow-up, which runs after it. None means
    // success.
    auto problem = std::make_shared<std::optional<std::string>>();
    auto import = [&certificates = services_.certificates, problem, paths = std::move(paths)] {
        *problem = certificates.importOwn(paths);
    };
    std::weak_ptr<ModelCore> weak = weak_from_this();
    auto then = [weak, problem, done = std::move(done)] {
        auto model = weak.lock();
        if (!model)
            return;
        // A refused import skips the refresh, but `done` still receives the problem.
        if (!*problem) {
            model->refreshSettingsState();
            model->refresh();
        }
        if (done)
            done(*problem);
    };
    services_.executor.inBackground(std::move(import), std::move(then));
}

// Removal may block, so it runs in the background, and the settings state is read again only once
// it has finished.
void ModelCore::useMacCertificate(std::function<void()> done) {
    auto remove = [&certificates = services_.certificates] { certificates.removeOwn(); };
    auto then = settingsChanged(std::move(done));
    services_.executor.inBackground(std::move(remove), std::move(then));
}

}  // namespace lumvane::shell
