#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/MacNotices.h"
#include "model/AvailableUpdate.h"
#include "model/ModelPorts.h"
#include "platform/defaults/Defaults.h"

namespace lumvane::updates {

// The update that waits, as the model shows it, and the model's executor the updater runs on.
using shell::AvailableUpdate;
using shell::ModelExecutor;

// Holds the update that a scheduled check found and the update engine did not show itself, while
// the stage toolbar and the tray offer it; when the application runs without a main window it
// also posts one notice per build ("update-" + build), remembered across launches in
// "updateNotifiedBuild", and withdraws it once the owner has dealt with the update.
// Main executor only; held by a shared pointer (the hooks and the posting task hold it weakly).
class UpdateReminder : public std::enable_shared_from_this<UpdateReminder> {
  public:
    // The services are borrowed and outlive the reminder.
    struct Services {
        core::MacNotices& notices;
        platform::Defaults& defaults;
        // True while the application has no main window on screen (the tray alone).
        std::function<bool()> isDockless;
        // Removes the delivered and pending notices of this identifier.
        std::function<void(const std::string& identifier)> withdraw;
        // The main executor's tasks, and the wait for a notice's delivery off it.
        ModelExecutor& executor;
    };

    // The stored default holding the build of the last posted notice.
    static constexpr const char* kNotifiedBuildKey = "updateNotifiedBuild";

    explicit UpdateReminder(Services services);
    UpdateReminder(const UpdateReminder&) = delete;
    UpdateReminder& operator=(const UpdateReminder&) = delete;

    const std::optional<AvailableUpdate>& waiting() const { return waiting_; }
    // The observer hears only real changes.
    void setWaiting(std::optional<AvailableUpdate> update);
    // Called after each change of waiting(); replaces the previous observer.
    void setObserver(std::function<void()> observer);

    // Shows the waiting update (a check the owner asked for, once the updater is made).
    void showUpdate();
    void setShowUpdate(std::function<void()> show);

    // Posts the notice for the waiting update when it is due: something waits, no post is under
    // way, the application has no main window, and this build was not announced before. A notice
    // the service did not take leaves nothing stored, so a later call tries again; one that was
    // taken while the waiting update changed is withdrawn at once.
    void postIfNeeded();

    // The owner dealt with the update: its notice is withdrawn and nothing waits any more.
    void end();

  private:
    void delivered(const AvailableUpdate& posted, bool taken);

    Services services_;
    std::optional<AvailableUpdate> waiting_;
    std::function<void()> showUpdate_;
    std::function<void()> observer_;
    bool isPosting_ = false;
};

}  // namespace lumvane::updates
