/*
 * Answers the inspector cards' questions from the model at the moment of each call and keeps no
 * copy of the data. The constructor observes the model fields the cards depend on, and a change in
 * one of them raises revision. QML can't tell when the result of an invokable is out of date, so a
 * binding reads revision beside the call to be evaluated again. The destructor removes the
 * observers while model_ still holds the model.
 */
#include "panels/InspectorObject.h"

#include "model/AccessTypeName.h"
#include "model/ModelCore.h"
#include "model/StoredPreferences.h"
#include "panels/QtValues.h"
#include "panels/ShareForm.h"
#include "stage/InspectorCards.h"
#include "texts/StagewindowTexts.h"

namespace lumvane::panels {

namespace {

QVariantList ids(const std::vector<access::Access>& accesses) {
    QVariantList list;
    for (const auto& access : accesses)
        list.push_back(qText(access.id.text()));
    return list;
}

// Registers moveOn on the field at once and stores the matching removal. The stored lambda refers
// to the field inside the model, so it must run while the model is alive.
template <typename Field>
void follow(std::vector<std::function<void()>>& unobserve, Field& field,
            const std::function<void()>& moveOn) {
    unobserve.push_back([&field, id = field.observe(moveOn)] { field.unobserve(id); });
}

}  // namespace

InspectorObject::InspectorObject(std::shared_ptr<shell::ModelCore> model, shell::ChosenSimulator chosen,
                                 QObject* parent)
    : QObject(parent), model_(std::move(model)), chosen_(std::move(chosen)) {
    // The number itself carries no meaning beyond being different from the last one, which is what
    // makes bindings run again.
    const std::function<void()> moveOn = [this] {
        ++revision_;
        Q_EMIT revisionChanged();
    };
    auto& core = *model_;
    // A model field that a card starts to read needs its own line here, or the card keeps showing
    // the old value until another field changes.
    follow(unobserve_, core.accesses, moveOn);
    follow(unobserve_, core.listedSimulators, moveOn);
    follow(unobserve_, core.stageDeviceID, moveOn);
    follow(unobserve_, core.lineup, moveOn);
    follow(unobserve_, core.presences, moveOn);
    follow(unobserve_, core.xcode, moveOn);
    follow(unobserve_, core.activity, moveOn);
    follow(unobserve_, core.selectedAddress, moveOn);
    follow(unobserve_, core.certificate, moveOn);
}

InspectorObject::~InspectorObject() {
    for (const auto& unobserve : unobserve_)
        unobserve();
}

QVariantMap InspectorObject::accessesCard() const {
    const auto language = core::currentLanguage();
    const auto lists = stage::accessesCardLists(model_->snapshot(), language);
    QString xcodeProblem;
    // The text stays empty both when no Xcode is known and when the known version has no problem,
    // so the card can test it for emptiness.
    if (const auto& xcode = model_->xcode.get()) {
        if (const auto problem = simulators::Xcode::problem(xcode->version))
            xcodeProblem = qText(problem->text(language));
    }
    return {{"accesses", ids(lists.accesses)},
            {"simulatorOff", ids(lists.simulatorOff)},
            {"emptyText", qText(lists.emptyText)},
            {"xcodeProblem", xcodeProblem}};
}

QVariantMap InspectorObject::accessDetails(const QString& id, const QDateTime& now) const {
    const auto access = accessWithID(*model_, id.toStdString());
    // An access may be removed while its details are open; the empty map then leaves every key
    // undefined in QML.
    if (!access)
        return {};
    const auto language = core::currentLanguage();
    // The lease and the simulator title come from one snapshot, so they can't disagree about who
    // holds what.
    const auto snapshot = model_->snapshot();
    const auto lease = snapshot.leaseForAccess(access->id);
    // A local access without a simulator of its own hides the line; one that isn't local shows it
    // even when no simulator is set.
    const bool showsSimulator = !access->isLocal || access->simulatorID.has_value();
    return {
        {"showsSimulator", showsSimulator},
        {"simulator", showsSimulator ? qText(snapshot.simulatorTitle(*access, lease, chosen_)) : QString()},
        {"isLocal", access->isLocal},
        {"type", qText(std::string(access::accessTypeText(access->accessType)))},
        {"typeName", qText(shell::localizedName(access->accessType))},
        {"showsExpiry", !access->isLocal},
        {"expiryTitle", qText(stage::expiryMenuTitle(access->expiresAt, panels::wallTimeOf(now), language))},
        {"link", qText(panels::shareLink(*model_, *access))},
        {"removeLabel", qText(texts::stage_a11y_remove_access(access::displayName(*access)).text(language))}};
}

QVariantList InspectorObject::expiryChoices() const {
    QVariantList choices;
    for (const int days : {1, 7, 30, 0})
        choices.push_back(QVariantMap{{"days", days}, {"title", qText(shell::expiryLabel(days))}});
    return choices;
}

QString InspectorObject::removalTitle(const QString& id) const {
    const auto access = accessWithID(*model_, id.toStdString());
    return access ? qText(stage::removalTitle(*access, core::currentLanguage())) : QString();
}

QVariantMap InspectorObject::sessionsToday(const QDateTime& now) const {
    const auto today =
        stage::sessionsToday(model_->activity.get(), panels::wallTimeOf(now), core::currentLanguage());
    // Stored as qint64, since QVariant needs an exact type and the count may be wider than an int.
    return {{"count", QVariant::fromValue<qint64>(today.count)}, {"text", qText(today.text)}};
}

}  // namespace lumvane::panels
