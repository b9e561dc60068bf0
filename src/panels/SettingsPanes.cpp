/*
 * Serves the settings and welcome views: it reads stored preferences and model state on demand and
 * passes the user's choices on. Setters write to the store and send no signal themselves; the
 * store's observer reports changes through one signal, after which views read again. Work that
 * answers later goes through the model with a guarded pointer, so an answer after the object's end
 * is dropped. Both kinds of observer are set up in the constructor and taken down in the
 * destructor.
 */
#include "panels/SettingsPanes.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QPointer>
#include <QSysInfo>
#include <QTimer>

#include "base/Clock.h"
#include "model/ModelCore.h"
#include "model/StoredPreferences.h"
#include "panels/AppDrop.h"
#include "panels/QtValues.h"
#include "panels/SettingsChoices.h"
#include "platform/defaults/Defaults.h"
#include "shell/AppAppearance.h"
#include "texts/CommonTexts.h"
#include "texts/Formats.h"
#include "texts/ModelTexts.h"
#include "texts/PictureTexts.h"

namespace lumvane::panels {
namespace {

QStringList dayLabels(const PeriodSetting& setting) {
    QStringList labels;
    // Among the day choices 0 means no end, so it gets words of its own instead of a count of
    // days.
    for (const auto days : setting.choices)
        labels.push_back(days == 0 ? qText(texts::common_msg_no_expiry().text())
                                   : qText(shell::dayCount(days)));
    return labels;
}

// Null for a key that names none of the three periods, which makes `choosePeriod` do nothing.
const PeriodSetting* periodOf(const QString& key) {
    for (const auto* setting : {&kIdleMinutes, &kExpiryDays, &kActivityDays})
        if (key.toStdString() == setting->key)
            return setting;
    return nullptr;
}

// How long a `setNoticeSwitch` may wait before the welcome goes on without the answer: the
// session bus's own time-out for a call.
constexpr int kNotificationAnswerWaitMs = 25'000;

}  // namespace

SettingsPanes::SettingsPanes(std::shared_ptr<shell::ModelCore> model, platform::Defaults& defaults,
                             std::uint16_t port, std::optional<std::string> launchLanguage, QObject* parent)
    : QObject(parent),
      model_(std::move(model)),
      defaults_(defaults),
      port_(port),
      launchLanguage_(std::move(launchLanguage)) {
    // The store tells on its own queue; the views hear of it on the main thread.
    QPointer<SettingsPanes> self(this);
    // The observer only posts to the application object and leaves the guarded pointer untested
    // until the posted call runs on the main thread. Testing it on the store's queue could race
    // with the object's destruction. The changed key is ignored, so a change to any key sends the
    // same signal.
    storeObserver_ = defaults_.observe([self](const std::string&) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self)
                    Q_EMIT self->storedChanged();
            },
            Qt::QueuedConnection);
    });
    // Ties one model field to one signal and notes how to undo it. The closure keeps a reference
    // to the field, so `relay` may be given only something that lives as long as the model, never
    // a local.
    auto relay = [this](const auto& field, void (SettingsPanes::*signal)()) {
        const auto id = field.observe([this, signal] { Q_EMIT(this->*signal)(); });
        unobserve_.push_back([&field, id] { field.unobserve(id); });
    };
    relay(model_->xcode, &SettingsPanes::xcodeChanged);
    relay(model_->certificate, &SettingsPanes::certificateChanged);
}

SettingsPanes::~SettingsPanes() {
    // Both kinds of observer go while `defaults_` and `model_` can still be reached; the field
    // observers hold a bare `this` and would otherwise outlive it.
    defaults_.unobserve(storeObserver_);
    for (const auto& unobserve : unobserve_)
        unobserve();
}

QStringList SettingsPanes::idleLabels() const {
    QStringList labels;
    for (const auto minutes : kIdleMinutes.choices)
        labels.push_back(qText(core::durationText(std::chrono::minutes(minutes), core::currentLanguage())));
    return labels;
}

QStringList SettingsPanes::expiryLabels() const {
    return dayLabels(kExpiryDays);
}

QStringList SettingsPanes::activityLabels() const {
    return dayLabels(kActivityDays);
}

int SettingsPanes::idleChoice() const {
    return shownChoice(kIdleMinutes, defaults_);
}

int SettingsPanes::expiryChoice() const {
    return shownChoice(kExpiryDays, defaults_);
}

int SettingsPanes::activityChoice() const {
    return shownChoice(kActivityDays, defaults_);
}

int SettingsPanes::languageChoice() const {
    return languageIndex(shell::storedLanguageOverride(defaults_));
}

bool SettingsPanes::showsRestartRow() const {
    // Compares with the override the process started with, so choosing another language and then
    // the first one again hides the row.
    return shell::storedLanguageOverride(defaults_) != launchLanguage_;
}

QString SettingsPanes::appearance() const {
    switch (shell::storedAppearance(defaults_)) {
        case shell::AppAppearance::light:
            return QStringLiteral("light");
        case shell::AppAppearance::dark:
            return QStringLiteral("dark");
        case shell::AppAppearance::system:
            break;
    }
    return QStringLiteral("system");
}

bool SettingsPanes::showsMenuBarIcon() const {
    // A missing value counts as on, so the icon shows until the user turns it off.
    return defaults_.boolean("showsMenuBarIcon").value_or(true);
}

QVariantList SettingsPanes::noticeSwitches() const {
    QVariantList switches;
    for (const bool on : readNoticeSwitches(defaults_))
        switches.push_back(on);
    return switches;
}

QString SettingsPanes::systemName() const {
    auto name = QSysInfo::kernelType();
    // The check protects the access to the first letter; "linux" becomes "Linux".
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

QString SettingsPanes::systemVersion() const {
    return QSysInfo::prettyProductName() + QStringLiteral(" \u00B7 ") + QSysInfo::kernelVersion();
}

bool SettingsPanes::isXcodeOK() const {
    const auto& xcode = model_->xcode.get();
    // False also while the model has no Xcode result yet, so a view needs `xcodeDetail` to tell
    // waiting from a real problem.
    return xcode && !simulators::Xcode::problem(xcode->version);
}

QString SettingsPanes::xcodeDetail() const {
    const auto& xcode = model_->xcode.get();
    // Three stages in order: no result yet gives the starting text, a result with a problem gives
    // that problem's text, and otherwise the version is shown.
    if (!xcode)
        return qText(texts::common_msg_starting().text());
    if (const auto problem = simulators::Xcode::problem(xcode->version))
        return qText(problem->text());
    return QStringLiteral("Xcode ") + qText(xcode->version.value_or(""));
}

bool SettingsPanes::hasCertificate() const {
    return model_->certificate.get().has_value();
}

QString SettingsPanes::certificateName() const {
    const auto& served = model_->certificate.get();
    return served ? qText(served->displayName()) : QString();
}

QString SettingsPanes::certificateExpires() const {
    const auto& served = model_->certificate.get();
    if (!served)
        return {};
    // The date comes from the first certificate of the chain, which must not be empty here. A date
    // that cannot be read gives the text for not available, unlike the empty string for no
    // certificate at all.
    const auto notAfter = served->chain.front().notAfter();
    if (!notAfter)
        return qText(texts::common_msg_not_available().text());
    return qText(core::dateText(*notAfter, core::DateStyle::dateAndTime, core::currentLanguage()));
}

QString SettingsPanes::certificateFingerprint() const {
    const auto& served = model_->certificate.get();
    return served ? qText(served->fingerprint) : QString();
}

QString SettingsPanes::authorityName() const {
    const auto& served = model_->certificate.get();
    // A missing certificate and one without a readable subject both end at the fixed name below,
    // so the view is never left with a blank.
    const auto summary = served ? served->certificateToTrust().subjectSummary() : std::nullopt;
    return summary ? qText(*summary) : QStringLiteral("Lumvane authority");
}

QString SettingsPanes::ownCertificateName() const {
    const auto& served = model_->certificate.get();
    if (!served)
        return {};
    const auto& names = served->names.dnsNames;
    // The first DNS name is preferred; a certificate that has none is shown by its display name.
    return qText(names.empty() ? served->displayName() : names.front());
}

void SettingsPanes::choosePeriod(const QString& key, int index) {
    if (const auto* setting = periodOf(key))
        storeChoice(*setting, defaults_, index);
}

void SettingsPanes::chooseLanguage(int index) {
    // The prefix picks the free function over this method. Its answer is not needed, because the
    // view reads `showsRestartRow` instead.
    panels::chooseLanguage(defaults_, index, launchLanguage_);
}

void SettingsPanes::chooseAppearance(const QString& appearance) {
    const auto text = appearance.toStdString();
    // Text that reads as the system appearance is stored as the one word "system", however it was
    // written; light and dark keep the text given.
    defaults_.set("appearance",
                  platform::DefaultsValue{
                      shell::appearanceFromText(text) == shell::AppAppearance::system ? "system" : text});
}

void SettingsPanes::setShowsMenuBarIcon(bool shows) {
    defaults_.set("showsMenuBarIcon", platform::DefaultsValue{shows});
}

void SettingsPanes::setNoticeSwitch(int index, bool on) {
    // The switch is stored first, and the model then gets the values from both sides of the
    // change, so it can judge from them whether to ask for permission.
    auto change = storeNoticeSwitch(defaults_, index, on);
    model_->requestNotificationPermission(std::move(change.before), std::move(change.after));
}

void SettingsPanes::installCertificate() {
    // One installation at a time: a second call is ignored until the callback lowers the flag.
    if (isInstallingCertificate_)
        return;
    // Raised before the model is called, so a callback that came at once would still find the flag
    // set and lower it last.
    isInstallingCertificate_ = true;
    Q_EMIT isInstallingCertificateChanged();
    model_->installCertificateOnThisMac([self = QPointer<SettingsPanes>(this)] {
        if (!self)
            return;
        // The flag goes down before `certificateInstalled` is sent, so a view reacting to that
        // signal already sees the work as ended. The callback carries no result, so the signal by
        // itself says nothing about success.
        self->isInstallingCertificate_ = false;
        Q_EMIT self->isInstallingCertificateChanged();
        Q_EMIT self->certificateInstalled();
    });
}

void SettingsPanes::askNotifications() {
    // Whichever comes first, the answer or the bus's time-out, lets the welcome go on, once.
    auto answered = std::make_shared<bool>(false);
    // The timer and the model each get their own copy of this closure, so the flag has to be
    // shared between the copies. Each call of `askNotifications` makes a new flag and so sends its
    // own signal.
    auto tell = [self = QPointer<SettingsPanes>(this), answered] {
        if (!self || *answered)
            return;
        *answered = true;
        Q_EMIT self->notificationsAnswered();
    };
    // Naming this object as the context cancels the timer when the object is destroyed.
    QTimer::singleShot(kNotificationAnswerWaitMs, this, tell);
    // A list of one switch going from off to on puts the question to the model without storing any
    // switch.
    model_->requestNotificationPermission({false}, {true}, tell);
}

void SettingsPanes::sendFeedback() const {
    const QUrl page(QStringLiteral(LUMVANE_CONTACT_PAGE), QUrl::StrictMode);
    // An address without a scheme counts as relative; it is not opened, and neither is one that
    // fails the strict parse.
    if (page.isValid() && !page.isRelative())
        QDesktopServices::openUrl(page);
}

void SettingsPanes::refreshNow() {
    model_->settingsPaneActivated();
}

QStringList SettingsPanes::localPaths(const QList<QUrl>& urls) const {
    QStringList paths;
    for (const auto& url : urls)
        if (url.isLocalFile())
            paths.push_back(url.toLocalFile());
    return paths;
}

}  // namespace lumvane::panels

namespace lumvane::panels {

// Unlike `localPaths`, this keeps items that are not local files and marks them, so the decision
// sees the whole drop. The method itself only reports the outcome.
QVariantMap SettingsPanes::acceptDrop(const QList<QUrl>& urls) const {
    std::vector<DroppedItem> items;
    for (const auto& url : urls)
        items.push_back(
            {url.isLocalFile(), (url.isLocalFile() ? url.toLocalFile() : url.path()).toStdString()});
    const auto outcome = panels::acceptDrop(items);
    // A key is present only when the outcome has that value, so a view has to test for it; an
    // empty map means neither applies.
    QVariantMap result;
    if (outcome.installPath)
        result.insert("installPath", qText(*outcome.installPath));
    if (outcome.notAppName)
        result.insert("notAppName", qText(*outcome.notAppName));
    return result;
}

QString SettingsPanes::fileName(const QString& path) const {
    return qText(lastPathComponent(path.toStdString()));
}

QString SettingsPanes::buildName(const QString& path) const {
    return qText(panels::buildName(path.toStdString()));
}

}  // namespace lumvane::panels

namespace lumvane::panels {

// For example "Notes", "2.1", "45" and "org.example.notes" give "Notes 2.1 (45) ·
// org.example.notes".
QString SettingsPanes::appLabel(const QString& name, const QString& version, const QString& build,
                                const QString& identifier) {
    return name + QLatin1Char(' ') + version + QStringLiteral(" (") + build + QStringLiteral(") \u00B7 ") +
           identifier;
}

void SettingsPanes::loadApps() {
    // Each request takes a number, and only the latest may deliver. If request 2 starts before
    // request 1 answers, the first answer finds `appsLoad_` at 2 and is dropped, so an old list
    // cannot replace a newer one.
    const auto load = ++appsLoad_;
    model_->listInstalledApps(
        [self = QPointer<SettingsPanes>(this), load](std::vector<shell::OpenApp> listed) {
            if (!self || load != self->appsLoad_)
                return;
            QVariantList apps;
            for (const auto& app : listed) {
                const auto identifier = qText(app.identifier);
                const auto name = qText(app.name);
                apps.push_back(
                    QVariantMap{{"identifier", identifier},
                                {"name", name},
                                {"label", appLabel(name, qText(app.version), qText(app.build), identifier)}});
            }
            // The list is replaced in one step once it is complete; until then views keep the
            // earlier one.
            self->apps_ = std::move(apps);
            Q_EMIT self->appsChanged();
        });
}

}  // namespace lumvane::panels
