/*
 * Stands between the update engine, the reminder and whoever observes the updater. An update the
 * engine leaves unshown goes from the delegate through the executor to the reminder, and a request
 * to show it comes back through the reminder's hook as an ordinary check. Engine changes refresh
 * two mirrored flags, and the observer is called only when one differs.
 */
#include "updates/AppUpdater.h"

namespace lumvane::updates {

bool GentleReminders::shouldHandleShowingScheduledUpdate(const platform::UpdateItem&, bool immediateFocus) {
    return immediateFocus;
}

void GentleReminders::willHandleShowingUpdate(bool handleShowingUpdate, const platform::UpdateItem& item,
                                              const platform::UpdateState&) {
    if (handleShowingUpdate)
        return;
    // The task carries its own copies, as `item` is only a reference and may be gone when it runs.
    auto remind = [reminder = reminder_, update = AvailableUpdate{item.displayVersion, item.version}] {
        reminder->setWaiting(update);
        reminder->postIfNeeded();
    };
    executor_.post(std::move(remind));
}

void GentleReminders::didReceiveUserAttention(const platform::UpdateItem&) {
    reminder_->end();
}

void GentleReminders::willFinishUpdateSession() {
    reminder_->end();
}

AppUpdater::AppUpdater(std::shared_ptr<UpdateReminder> reminder, ModelExecutor& executor)
    : reminder_(std::move(reminder)), executor_(executor) {}

std::shared_ptr<AppUpdater> AppUpdater::create(std::shared_ptr<UpdateReminder> reminder,
                                               ModelExecutor& executor, const EngineFactory& makeEngine) {
    // The constructor is private, so std::make_shared cannot reach it.
    std::shared_ptr<AppUpdater> updater(new AppUpdater(std::move(reminder), executor));
    updater->driverDelegate_ = std::make_unique<GentleReminders>(updater->reminder_, executor);
    updater->controller_ = makeEngine(*updater->driverDelegate_);
    updater->controller_->start();
    // Weak, because the updater owns the reminder that stores this hook; a shared pointer here
    // would form a cycle and neither would be freed.
    updater->reminder_->setShowUpdate([weak = std::weak_ptr<AppUpdater>(updater)] {
        if (const auto self = weak.lock())
            self->checkForUpdates();
    });
    updater->controller_->setObserver([weak = std::weak_ptr<AppUpdater>(updater)] {
        if (const auto self = weak.lock())
            self->engineChanged();
    });
    // Read after start(), so the flags begin with the started engine's values, not the false
    // defaults.
    updater->canCheckForUpdates_ = updater->controller_->canCheckForUpdates();
    updater->checksAutomatically_ = updater->controller_->automaticallyChecksForUpdates();
    return updater;
}

void AppUpdater::checkForUpdates() {
    controller_->checkForUpdates();
}

void AppUpdater::recheckReminder() {
    executor_.post([weak = std::weak_ptr<UpdateReminder>(reminder_)] {
        if (const auto reminder = weak.lock())
            reminder->postIfNeeded();
    });
}

void AppUpdater::setChecksAutomatically(bool on) {
    controller_->setAutomaticallyChecksForUpdates(on);
}

void AppUpdater::setObserver(std::function<void()> observer) {
    observer_ = std::move(observer);
}

void AppUpdater::engineChanged() {
    const bool canCheck = controller_->canCheckForUpdates();
    const bool automatic = controller_->automaticallyChecksForUpdates();
    if (canCheck == canCheckForUpdates_ && automatic == checksAutomatically_)
        return;
    // Both flags are stored before the call, so an observer that reads them sees the new pair.
    canCheckForUpdates_ = canCheck;
    checksAutomatically_ = automatic;
    if (observer_)
        observer_();
}

std::shared_ptr<AppUpdater> makeUpdater(UpdateReminder::Services services,
                                        const AppUpdater::EngineFactory& makeEngine) {
    // The reference names the executor itself, not a field of `services`, so it stays valid after
    // the move.
    ModelExecutor& executor = services.executor;
    auto reminder = std::make_shared<UpdateReminder>(std::move(services));
    return AppUpdater::create(std::move(reminder), executor, makeEngine);
}

}  // namespace lumvane::updates
