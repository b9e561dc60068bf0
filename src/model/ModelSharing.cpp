// The sharing switch and the certificate actions behind it: sharing goes on only with a
// certificate the visitors' devices can come to trust.

#include "access/SessionSweep.h"
#include "base/Log.h"
#include "model/ModelCore.h"
#include "model/StoredPreferences.h"
#include "texts/ModelTexts.h"

namespace lumvane::shell {
namespace {

// Asks for the machine's own authority to be trusted here, and logs how that went. Background.
void trustAuthority(ServedCertificates& certificates) {
    const auto status = certificates.trustMacAuthority();
    // No status means there is no outcome to log; 0 is success, and other values are logged as
    // numbers.
    if (!status)
        return;
    if (*status == 0)
        core::log("the Mac certificate is trusted on this Mac");
    else
        core::log("trust not set: status " + std::to_string(*status));
}

}  // namespace

std::function<void()> ModelCore::settingsChanged(std::function<void()> done) {
    // Wraps `done` for use after background work: the settings state and the model are refreshed
    // first, so `done` runs after both calls. If the model is gone, `done` is dropped.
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
    // While the install sheet is set this is false even with isSharingOn true; the reminder sheet
    // does not affect it.
    return isSharingOn.get() && certificateSheet.get() != CertificateSheetKind::installOnThisMac;
}

void ModelCore::setSharing(bool on) {
    const auto data = data_.get();
    if (!data)
        return;
    // Numbers this request so that a later one overrules it. Turning on takes 1 and starts a trust
    // read; turning off before it ends takes 2, and the read's result finds 1 is not 2 and is
    // dropped. Counting ahead of the early returns lets a plain turn-off cancel too.
    const auto switches = ++sharingSwitches_;
    // Turning off, or on while already sharing, needs no look at the certificate.
    if (!on || data->registry().view().isSharing) {
        switchSharing(on, false);
        return;
    }
    const auto served = services_.certificates.served();
    // An own certificate goes on without the trust read and without the reminder, which concern
    // the Mac's authority.
    if (served && served->isOwn) {
        switchSharing(true, false);
        return;
    }
    auto trusted = std::make_shared<bool>(false);
    auto read = [&certificates = services_.certificates, trusted] {
        *trusted = certificates.isMacAuthorityTrusted();
    };
    auto then = [weak = weak_from_this(), trusted, switches] {
        const auto model = weak.lock();
        if (model && model->sharingSwitches_ == switches)
            model->sharingTrustRead(*trusted);
    };
    services_.executor.inBackground(std::move(read), std::move(then));
}

void ModelCore::sharingTrustRead(bool isTrusted) {
    // The data may have gone while the trust was being read.
    if (!data_.get())
        return;
    if (!isTrusted) {
        core::log("sharing stays off: the certificate is not installed on this Mac");
        openCertificateSheet(CertificateSheetKind::installOnThisMac);
        return;
    }
    // The reminder is due until its stored mark is set, which switchSharing() does when it opens
    // the sheet.
    switchSharing(true, !storedCertificateReminderShown(services_.defaults));
}

void ModelCore::switchSharing(bool on, bool isReminderDue) {
    const auto data = data_.get();
    if (!data)
        return;
    auto& registry = data->registry();
    const auto ended = registry.setSharing(on);
    // setSharing() returns the sessions that the change ended; they are closed here before the
    // refresh.
    if (!ended.empty())
        access::closeEndedSessions(registry, ended, std::nullopt);
    core::log(on ? "sharing turned on" : "sharing turned off");
    if (isReminderDue) {
        storeCertificateReminderShown(services_.defaults);
        openCertificateSheet(CertificateSheetKind::reminder);
    }
    refresh();
}

void ModelCore::openCertificateSheet(CertificateSheetKind kind) {
    isSharePresented.set(false);
    // Clears the message of an earlier install attempt, so the newly opened sheet starts without
    // it.
    installProblem.set(std::nullopt);
    certificateSheet.set(kind);
    openMainWindow();
}

std::optional<CertificateSheetKind> ModelCore::presentedCertificateSheet() const {
    // The sheet is held back until the welcome is decided and no longer shown. certificateSheet
    // keeps its value meanwhile, so the sheet appears afterwards, and isSharing() already takes it
    // into account.
    if (isWelcomeDecided.get() && !isWelcomeShown.get())
        return certificateSheet.get();
    return std::nullopt;
}

void ModelCore::trustMacCertificate(std::function<void()> done) {
    // How the request went is only logged; `done` gets no result and runs after the refresh either
    // way.
    auto trust = [&certificates = services_.certificates] { trustAuthority(certificates); };
    auto then = settingsChanged(std::move(done));
    services_.executor.inBackground(std::move(trust), std::move(then));
}

void ModelCore::installCertificateOnThisMac(std::function<void()> done) {
    // Asking for trust and reading it back both open the certificate database: in the background.
    struct Outcome {
        bool isOwnServed = false;
        bool isTrusted = false;
    };
    auto outcome = std::make_shared<Outcome>();
    auto trust = [&certificates = services_.certificates, outcome] {
        trustAuthority(certificates);
        const auto served = certificates.served();
        outcome->isOwnServed = served && served->isOwn;
        // Trust is read back only when no own certificate is served, so the two flags are not both
        // true. The read decides the outcome, not the status of the request.
        outcome->isTrusted = !outcome->isOwnServed && certificates.isMacAuthorityTrusted();
    };
    // settingsChanged() refreshes first and then runs this lambda, which settles the sheet and the
    // sharing switch before it calls the caller's `done`.
    auto then = settingsChanged([weak = weak_from_this(), outcome, done = std::move(done)] {
        auto model = weak.lock();
        if (!model)
            return;
        if (outcome->isOwnServed || outcome->isTrusted) {
            model->installProblem.set(std::nullopt);
            // Has to come before the switch below: sharingTrustRead() can open the reminder in
            // this same property, and clearing it later would close that sheet again.
            model->certificateSheet.set(std::nullopt);
            // This replaces a turn-on still waiting for its own read.
            ++model->sharingSwitches_;
            if (const auto data = model->data_.get(); data && !data->registry().view().isSharing) {
                if (outcome->isOwnServed)
                    model->switchSharing(true, false);
                else
                    model->sharingTrustRead(true);
            }
        } else {
            // The sheet stays set, so the message appears with it and sharing is not turned on.
            model->installProblem.set(texts::certificate_msg_not_installed_on_mac().text());
        }
        if (done)
            done();
    });
    services_.executor.inBackground(std::move(trust), std::move(then));
}

void ModelCore::importOwnCertificate(std::vector<std::string> paths,
                                     std::function<void(std::optional<std::string>)> done) {
    // Empty means the import worked. On a problem nothing is refreshed, and `done` receives the
    // text.
    auto problem = std::make_shared<std::optional<std::string>>();
    auto import = [&certificates = services_.certificates, problem, paths = std::move(paths)] {
        *problem = certificates.importOwn(paths);
    };
    std::weak_ptr<ModelCore> weak = weak_from_this();
    auto then = [weak, problem, done = std::move(done)] {
        auto model = weak.lock();
        if (!model)
            return;
        if (!*problem) {
            model->refreshSettingsState();
            model->refresh();
        }
        if (done)
            done(*problem);
    };
    services_.executor.inBackground(std::move(import), std::move(then));
}

void ModelCore::useMacCertificate(std::function<void()> done) {
    auto remove = [&certificates = services_.certificates] { certificates.removeOwn(); };
    // Removing the own certificate can change what is served, so the settings state is read again
    // before `done`.
    auto then = settingsChanged(std::move(done));
    services_.executor.inBackground(std::move(remove), std::move(then));
}

}  // namespace lumvane::shell
