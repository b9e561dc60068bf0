/*
 * Turns the model's state into maps of finished texts and flags for QML, and hands out the share
 * form and activity card. Rows, link pages and the attempts note are worked out afresh on each
 * call, so nothing read from the model is kept here. A QML binding cannot see what an invokable
 * reads, so three observed model fields move a counter whose change signal tells views to ask
 * again. The observers are registered in the constructor and must be removed in the destructor,
 * because they hold a bare pointer to the object.
 */
#include "panels/PanelsObject.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QUrl>

#include "model/ModelCore.h"
#include "model/StoredPreferences.h"
#include "panels/AccessRow.h"
#include "panels/AccessesCardEntries.h"
#include "panels/ActivityCardObject.h"
#include "panels/PanelDates.h"
#include "panels/QRCodeItem.h"
#include "panels/QtValues.h"
#include "panels/ShareForm.h"
#include "panels/ShareFormObject.h"
#include "texts/PanelsTexts.h"

namespace lumvane::panels {

namespace {

QString dotName(TimeDot dot) {
    switch (dot) {
        case TimeDot::inUse:
            return QStringLiteral("inUse");
        case TimeDot::red:
            return QStringLiteral("red");
        case TimeDot::paused:
            return QStringLiteral("paused");
        // `none` leaves the switch and shares the empty return at the end. There is no default
        // label, so a compiler can warn when a new enumerator has no name here.
        case TimeDot::none:
            break;
    }
    return {};
}

}  // namespace

PanelsObject::PanelsObject(std::shared_ptr<shell::ModelCore> model, platform::Defaults& defaults,
                           FileChooser& chooser, QObject* parent)
    : QObject(parent), model_(std::move(model)), defaults_(defaults), chooser_(chooser) {
    // The number itself means nothing to a view; what counts is that it differs each time, so a
    // binding that reads it runs again and calls `linkPage` anew.
    const auto moveOn = [this] {
        ++linkRevision_;
        Q_EMIT linkRevisionChanged();
    };
    auto& core = *model_;
    // `observe` runs at once, while the closure is being built, and its id is kept inside; the
    // body, which removes the observer, runs only from the destructor. The reference to the model
    // stays good because `model_` shares ownership of it.
    unobserve_.push_back(
        [&core, id = core.selectedAddress.observe(moveOn)] { core.selectedAddress.unobserve(id); });
    unobserve_.push_back([&core, id = core.certificate.observe(moveOn)] { core.certificate.unobserve(id); });
    unobserve_.push_back(
        [&core, id = core.listedSimulators.observe(moveOn)] { core.listedSimulators.unobserve(id); });
}

PanelsObject::~PanelsObject() {
    // Members are destroyed after this body, so the model is still held while the observers are
    // taken off. Without this a later change in the model would call into a dead object.
    for (const auto& unobserve : unobserve_)
        unobserve();
}

QVariantMap PanelsObject::accessRow(const QString& id, const QDateTime& nowDate) const {
    const auto access = accessWithID(*model_, id.toStdString());
    if (!access) {
        return {{"name", QString()},        {"initial", QString()},    {"device", QString()},
                {"timeText", QString()},    {"dot", QString()},        {"isSwitchOn", false},
                {"isSwitchEnabled", false}, {"isAvatarDimmed", false}, {"isLocal", false}};
    }
    // One moment serves both the switch and the time line, so the two cannot disagree about
    // whether an access has run out.
    const auto now = wallTimeOf(nowDate);
    const auto language = core::currentLanguage();
    // An access may have no lease; the device text is then empty, and the time line is told of it
    // through the empty value.
    const auto lease = model_->snapshot().leaseForAccess(access->id);
    const auto actions = AccessRowActions::make(*access, model_->isSharing(), now);
    const auto line = accessTimeLine(*access, lease, now, language);
    return {{"name", qText(access::displayName(*access))},
            {"initial", qText(avatarInitial(*access))},
            {"device", lease ? qText(lease->browser) : QString()},
            {"timeText", qText(line.text)},
            {"dot", dotName(line.dot)},
            {"isSwitchOn", actions.isSwitchOn},
            {"isSwitchEnabled", actions.isSwitchEnabled},
            {"isAvatarDimmed", actions.isAvatarDimmed},
            {"isLocal", access->isLocal}};
}

QVariantMap PanelsObject::linkPage(const QString& id) const {
    const auto access = accessWithID(*model_, id.toStdString());
    if (!access)
        return {};
    // An access without an end date gets the text for no expiry instead of a blank.
    const auto expiry =
        access->expiresAt
            ? texts::share_msg_expires(dateTimeText(*access->expiresAt, core::currentLanguage()))
            : texts::share_msg_never_expires();
    return {{"title", qText(texts::share_label_link(access::displayName(*access)).text())},
            {"label", qText(model_->snapshot().accessLabel(*access))},
            {"expiry", qText(expiry.text())},
            {"link", qText(shareLink(*model_, *access))}};
}

QString PanelsObject::invalidAttemptsNote() const {
    // The `panels::` prefix is needed: inside the class the plain name finds this method, which
    // hides the free function.
    const auto note = panels::invalidAttemptsNote(model_->invalidAttempts.get(), core::currentLanguage());
    return note ? qText(*note) : QString();
}

void LinkClipboard::copy(const QString& text) const {
    auto* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

QString LinkClipboard::mailDraft(const QString& link) const {
    // The link has to be percent-encoded, or a character such as & would end the body early: "a&b"
    // becomes "a%26b". The encoded bytes are plain ASCII, so reading them as Latin-1 loses
    // nothing.
    return QStringLiteral("mailto:?body=") + QString::fromLatin1(QUrl::toPercentEncoding(link));
}

ShareFormObject* PanelsObject::makeShareForm() {
    // The default expiry is read when the form is made, so a later change of the setting shows in
    // the next form.
    auto* form = new ShareFormObject(model_, shell::storedDefaultExpiryDays(defaults_));
    // With JavaScript ownership the QML engine deletes the form once no script refers to it; C++
    // code must not keep or delete the pointer.
    QQmlEngine::setObjectOwnership(form, QQmlEngine::JavaScriptOwnership);
    return form;
}

ActivityCardObject* PanelsObject::makeActivityCard() {
    auto* card = new ActivityCardObject(model_, defaults_, chooser_);
    QQmlEngine::setObjectOwnership(card, QQmlEngine::JavaScriptOwnership);
    return card;
}

// Has to run before any QML that imports the module is loaded. The engine calls the singleton's
// factory on first use and owns what it returns. Uncreatable types can still be named in QML, and
// the last argument is the error text when a document tries to create one.
void registerPanelTypes() {
    qmlRegisterType<QRCodeItem>("Lumvane.Panels", 1, 0, "QRCode");
    qmlRegisterSingletonType<LinkClipboard>(
        "Lumvane.Panels", 1, 0, "LinkClipboard",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new LinkClipboard; });
    qmlRegisterUncreatableType<ShareFormObject>("Lumvane.Panels", 1, 0, "ShareForm", "made by PanelsObject");
    qmlRegisterUncreatableType<ActivityCardObject>("Lumvane.Panels", 1, 0, "ActivityCard",
                                                   "made by PanelsObject");
    qmlRegisterUncreatableType<PanelsObject>("Lumvane.Panels", 1, 0, "Panels", "made by the application");
}

}  // namespace lumvane::panels
