#pragma once

#include <functional>
#include <memory>

#include "platform/updater/UpdateEngine.h"
#include "updates/UpdateReminder.h"

namespace lumvane::updates {

// The update engine's driver delegate: it asks for gentle reminders of updates that scheduled
// checks find, and hands an update the engine does not show at once to the reminder. Main
// executor only.
class GentleReminders final : public platform::UserDriverDelegate {
  public:
    // `executor` is borrowed and outlives this.
    GentleReminders(std::shared_ptr<UpdateReminder> reminder, ModelExecutor& executor)
        : reminder_(std::move(reminder)), executor_(executor) {}

    bool supportsGentleScheduledUpdateReminders() override { return true; }
    // The engine shows the update itself exactly when the application would be in immediate focus.
    bool shouldHandleShowingScheduledUpdate(const platform::UpdateItem& item, bool immediateFocus) override;
    void willHandleShowingUpdate(bool handleShowingUpdate, const platform::UpdateItem& item,
                                 const platform::UpdateState& state) override;
    void didReceiveUserAttention(const platform::UpdateItem& item) override;
    void willFinishUpdateSession() override;

  private:
    const std::shared_ptr<UpdateReminder> reminder_;
    ModelExecutor& executor_;
};

// The application's updater: it owns the update engine (started at once) and mirrors whether a
// check can start now and whether the engine checks on its own, for the menus, the tray and the
// settings. Made by makeUpdater; `executor` outlives it. Main executor only.
class AppUpdater {
  public:
    // Makes the engine with the driver delegate it calls (borrowed; it outlives the engine).
    using EngineFactory =
        std::function<std::unique_ptr<platform::UpdateEngine>(platform::UserDriverDelegate& delegate)>;

    // Makes the engine, starts it, and lets the reminder's showUpdate start a check the owner asked
    // for. Both properties hold the engine's values when this returns.
    static std::shared_ptr<AppUpdater> create(std::shared_ptr<UpdateReminder> reminder,
                                              ModelExecutor& executor, const EngineFactory& makeEngine);
    AppUpdater(const AppUpdater&) = delete;
    AppUpdater& operator=(const AppUpdater&) = delete;

    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    bool checksAutomatically() const { return checksAutomatically_; }
    // False when the build names no update feed: the update commands stay disabled for good.
    bool isConfigured() const { return controller_->isConfigured(); }
    UpdateReminder& reminder() { return *reminder_; }
    platform::UpdateEngine& controller() { return *controller_; }

    // A check the owner asked for; the engine shows what it finds.
    void checkForUpdates();
    // A click on the update notice: the waiting update is shown (through a check the owner asked
    // for).
    void showWaitingUpdate() { checkForUpdates(); }
    // The application left for the tray alone: the reminder posts its notice if one is due, in a
    // later turn of the main executor, and not once the reminder is gone.
    void recheckReminder();
    // Writes the engine's setting; the value comes back through the observation.
    void setChecksAutomatically(bool on);
    // Called after either property changes; replaces the previous observer.
    void setObserver(std::function<void()> observer);

  private:
    AppUpdater(std::shared_ptr<UpdateReminder> reminder, ModelExecutor& executor);
    void engineChanged();

    bool canCheckForUpdates_ = false;
    const std::shared_ptr<UpdateReminder> reminder_;
    ModelExecutor& executor_;
    bool checksAutomatically_ = false;
    std::unique_ptr<GentleReminders> driverDelegate_;
    std::unique_ptr<platform::UpdateEngine> controller_;
    std::function<void()> observer_;
};

// Makes the reminder and the updater over it.
std::shared_ptr<AppUpdater> makeUpdater(UpdateReminder::Services services,
                                        const AppUpdater::EngineFactory& makeEngine);

}  // namespace lumvane::updates
