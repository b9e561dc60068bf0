/*
 * Stands between the updater and the interface: state flows in through the setters, commands flow
 * out through the callbacks in `actions_`. Each state setter announces `changed` only when its
 * value differs, so repeated reports are harmless. `follow()` wires both directions to a real
 * updater.
 */
#include "shell/UpdateCommands.h"

#include "texts/UpdatesTexts.h"
#include "updates/UpdaterObject.h"

namespace lumvane::shell {

UpdateCommands::UpdateCommands(QObject* parent)
    : QObject(parent), note_(QString::fromStdString(texts::updates_msg_not_configured().text())) {}

void UpdateCommands::connectUpdater(Actions actions) {
    // The note is moved out first, because the next line moves the rest of `actions` away; from
    // here on `note_` is the copy that is read.
    note_ = std::move(actions.unavailableNote);
    actions_ = std::move(actions);
    Q_EMIT changed();
}

void UpdateCommands::setCanCheck(bool canCheck) {
    if (canCheck == canCheck_)
        return;
    canCheck_ = canCheck;
    Q_EMIT changed();
}

void UpdateCommands::setWaiting(std::optional<AvailableUpdate> update) {
    if (update == waiting_)
        return;
    waiting_ = std::move(update);
    Q_EMIT changed();
}

void UpdateCommands::setAutomatic(bool checksAutomatically) {
    if (checksAutomatically == automatic_)
        return;
    automatic_ = checksAutomatically;
    Q_EMIT changed();
}

void UpdateCommands::follow(updates::UpdaterObject& updater) {
    connectUpdater({[&updater] { updater.checkForUpdates(); }, [&updater] { updater.showWaitingUpdate(); },
                    [&updater](bool on) { updater.setChecksAutomatically(on); }, updater.unavailableText()});
    // One lambda serves all three signals and reads the whole state again. When only the waiting
    // update has changed, the first two setters return early and a single `changed` goes out.
    auto follow = [this, &updater] {
        setCanCheck(updater.canCheckForUpdates());
        setAutomatic(updater.checksAutomatically());
        setWaiting(updater.hasWaitingUpdate()
                       ? std::optional<AvailableUpdate>(
                             {updater.waitingVersion().toStdString(), updater.waitingBuild().toStdString()})
                       : std::nullopt);
    };
    // The signals tell only of later changes, so the present state is taken over here.
    follow();
    connect(&updater, &updates::UpdaterObject::canCheckForUpdatesChanged, this, follow);
    connect(&updater, &updates::UpdaterObject::checksAutomaticallyChanged, this, follow);
    connect(&updater, &updates::UpdaterObject::waitingUpdateChanged, this, follow);
}

void UpdateCommands::changeChecksAutomatically(bool on) {
    if (actions_.setChecksAutomatically)
        actions_.setChecksAutomatically(on);
    // A refused change leaves the switch as the updater has it.
    Q_EMIT changed();
}

QString UpdateCommands::waitingUpdateText() const {
    if (!waiting_)
        return {};
    return QString::fromStdString(waiting_->title());
}

void UpdateCommands::checkForUpdates() {
    // The callback is tested as well as the flag, since `setCanCheck()` can be called before an
    // updater is wired in and calling an empty `std::function` throws.
    if (canCheck_ && actions_.check)
        actions_.check();
}

void UpdateCommands::showUpdate() {
    if (waiting_ && actions_.showUpdate)
        actions_.showUpdate();
}

}  // namespace lumvane::shell
