/*
 * Presents the updater and its reminder to QML. Getters read current values from the updater,
 * while canCheck_ and automatic_ hold the last announced ones, used to decide which signal to
 * emit. The updater and the reminder each have a single observer slot, which this object fills.
 */
#include "updates/UpdaterObject.h"

#include "texts/UpdatesTexts.h"

namespace lumvane::updates {

// The flags are read through updater_, as the parameter has been moved from by then.
UpdaterObject::UpdaterObject(std::shared_ptr<AppUpdater> updater, QObject* parent)
    : QObject(parent),
      updater_(std::move(updater)),
      canCheck_(updater_->canCheckForUpdates()),
      automatic_(updater_->checksAutomatically()) {
    updater_->setObserver([this] { updaterChanged(); });
    updater_->reminder().setObserver([this] { Q_EMIT waitingUpdateChanged(); });
}

UpdaterObject::~UpdaterObject() {
    // The updater is shared and may live on, so neither observer may keep `this`.
    updater_->setObserver({});
    updater_->reminder().setObserver({});
}

bool UpdaterObject::isConfigured() const {
    return updater_->isConfigured();
}

QString UpdaterObject::unavailableText() const {
    return isConfigured() ? QString() : QString::fromStdString(texts::updates_msg_not_configured().text());
}

bool UpdaterObject::canCheckForUpdates() const {
    return updater_->canCheckForUpdates();
}

bool UpdaterObject::checksAutomatically() const {
    return updater_->checksAutomatically();
}

void UpdaterObject::setChecksAutomatically(bool on) {
    // No signal is sent here; it follows when the engine reports the change.
    updater_->setChecksAutomatically(on);
}

bool UpdaterObject::hasWaitingUpdate() const {
    return updater_->reminder().waiting().has_value();
}

QString UpdaterObject::waitingVersion() const {
    const auto& waiting = updater_->reminder().waiting();
    return waiting ? QString::fromStdString(waiting->version) : QString();
}

QString UpdaterObject::waitingBuild() const {
    const auto& waiting = updater_->reminder().waiting();
    return waiting ? QString::fromStdString(waiting->build) : QString();
}

QString UpdaterObject::waitingTitle() const {
    const auto& waiting = updater_->reminder().waiting();
    return waiting ? QString::fromStdString(waiting->title()) : QString();
}

void UpdaterObject::checkForUpdates() {
    updater_->checkForUpdates();
}

void UpdaterObject::showWaitingUpdate() {
    // Runs the hook that AppUpdater::create() set, which starts a check.
    updater_->reminder().showUpdate();
}

void UpdaterObject::updaterChanged() {
    const bool canCheck = updater_->canCheckForUpdates();
    const bool automatic = updater_->checksAutomatically();
    // std::exchange stores the new value and returns the old: true turning false compares true
    // with false and signals, while false staying false does not.
    if (std::exchange(canCheck_, canCheck) != canCheck)
        Q_EMIT canCheckForUpdatesChanged();
    if (std::exchange(automatic_, automatic) != automatic)
        Q_EMIT checksAutomaticallyChanged();
}

}  // namespace lumvane::updates
