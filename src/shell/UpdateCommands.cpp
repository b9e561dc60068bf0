#include "shell/UpdateCommands.h"

#include "texts/GeneratedTexts.h"

namespace lumvane::shell {

UpdateCommands::UpdateCommands(QObject* parent)
    : QObject(parent), note_(QString::fromStdString(texts::shell_msg_updates_not_set_up().text())) {}

void UpdateCommands::connectUpdater(Actions actions) {
    actions_ = std::move(actions);
    note_.clear();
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

QString UpdateCommands::waitingUpdateText() const {
    if (!waiting_)
        return {};
    return QString::fromStdString(waiting_->version + " (" + waiting_->build + ")");
}

void UpdateCommands::checkForUpdates() {
    if (canCheck_ && actions_.check)
        actions_.check();
}

void UpdateCommands::showUpdate() {
    if (waiting_ && actions_.showUpdate)
        actions_.showUpdate();
}

}  // namespace lumvane::shell
