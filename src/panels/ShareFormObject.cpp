/*
 * Puts a ShareForm before the views as Qt properties, translating between Qt strings and the
 * form's optionals and enums. Setters write to the form, then emit changed, the one signal behind
 * the properties that can change, because one field can alter several checks. Changes in the
 * observed model fields arrive in modelChanged and leave through the same signal. submit
 * additionally emits shared when the form returns an access.
 */
#include "panels/ShareFormObject.h"

#include <utility>

#include "model/StoredPreferences.h"

namespace lumvane::panels {

namespace {

QString textOf(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text) : QString();
}

// An empty string stands for none, the reverse of textOf.
std::optional<std::string> optionalOf(const QString& text) {
    return text.isEmpty() ? std::nullopt : std::optional(text.toStdString());
}

}  // namespace

// The initializers rely on the members' order: model_ is declared before form_ and
// hasBootedSimulators_, which read it because the parameter has been moved from.
ShareFormObject::ShareFormObject(std::shared_ptr<shell::ModelCore> model, std::int64_t expiryDays,
                                 QObject* parent)
    : QObject(parent),
      model_(std::move(model)),
      form_(*model_, expiryDays),
      hasBootedSimulators_(!model_->snapshot().bootedSimulators().empty()) {
    const auto observe = [this](const auto& field) {
        const auto id = field.observe([this] { modelChanged(); });
        unobserve_.push_back([&field, id] { field.unobserve(id); });
    };
    observe(model_->accesses);
    observe(model_->listedSimulators);
    observe(model_->data());
}

ShareFormObject::~ShareFormObject() {
    // The observers capture this, so they are removed here, while model_ still keeps the model
    // alive.
    for (const auto& unobserve : unobserve_)
        unobserve();
}

void ShareFormObject::modelChanged() {
    const bool hasBooted = !model_->snapshot().bootedSimulators().empty();
    // The exchange yields the old flag, so the pick is made only when the first simulator boots:
    // going from 0 to 1 booted calls pickerAppeared, from 1 to 2 does not.
    if (hasBooted && !std::exchange(hasBootedSimulators_, hasBooted))
        form_.pickerAppeared();
    // Needed when nothing is booted, as the condition then skips the exchange; otherwise the next
    // first boot would go unnoticed.
    hasBootedSimulators_ = hasBooted;
    Q_EMIT changed();
}

QString ShareFormObject::mode() const {
    return form_.mode == ShareForm::Mode::existing ? QStringLiteral("existing") : QStringLiteral("new");
}

void ShareFormObject::setMode(const QString& mode) {
    form_.mode = mode == QLatin1String("existing") ? ShareForm::Mode::existing : ShareForm::Mode::newAccess;
    Q_EMIT changed();
}

void ShareFormObject::setName(const QString& name) {
    form_.setName(name.toStdString());
    Q_EMIT changed();
}

QString ShareFormObject::accessType() const {
    return QString::fromStdString(std::string(access::accessTypeText(form_.accessType)));
}

void ShareFormObject::setAccessType(const QString& type) {
    // An unknown text falls back to viewOnly, not to control.
    form_.accessType = access::accessTypeFromText(type.toStdString()).value_or(access::AccessType::viewOnly);
    Q_EMIT changed();
}

QString ShareFormObject::simulatorID() const {
    return textOf(form_.simulatorID);
}

void ShareFormObject::setSimulatorID(const QString& identifier) {
    form_.simulatorID = optionalOf(identifier);
    Q_EMIT changed();
}

void ShareFormObject::setExpiryDays(int days) {
    form_.expiryDays = days;
    Q_EMIT changed();
}

QString ShareFormObject::existingID() const {
    return form_.existingID ? QString::fromStdString(form_.existingID->text()) : QString();
}

void ShareFormObject::setExistingID(const QString& id) {
    // Text that is no UUID clears the pick, and canSubmit is then false in existing mode.
    form_.existingID = access::Uuid::parse(id.toStdString());
    Q_EMIT changed();
}

QString ShareFormObject::problem() const {
    return textOf(form_.problem());
}

QVariantList ShareFormObject::existingAccesses() const {
    QVariantList rows;
    for (const auto& access : form_.existingAccesses())
        rows.push_back(QVariantMap{{"id", QString::fromStdString(access.id.text())},
                                   {"title", QString::fromStdString(access::displayName(access))}});
    return rows;
}

QVariantList ShareFormObject::bootedSimulators() const {
    QVariantList rows;
    for (const auto& simulator : model_->snapshot().bootedSimulators())
        rows.push_back(
            QVariantMap{{"identifier", QString::fromStdString(simulator.identifier)},
                        {"title", QString::fromStdString(simulator.name + " · " + simulator.system)}});
    return rows;
}

QVariantList ShareFormObject::expiryChoices() const {
    QVariantList rows;
    for (const auto days : ShareForm::kExpiryChoices)
        rows.push_back(QVariantMap{{"days", static_cast<int>(days)},
                                   {"title", QString::fromStdString(shell::expiryLabel(days))}});
    return rows;
}

void ShareFormObject::appear() {
    form_.appear();
    Q_EMIT changed();
}

void ShareFormObject::submit() {
    const auto access = form_.submit();
    // Emitted on failure too, so that views read the new problem, and before shared.
    Q_EMIT changed();
    if (access)
        Q_EMIT shared(QString::fromStdString(access->id.text()));
}

}  // namespace lumvane::panels
