#pragma once

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/MacNotice.h"
#include "core/NoticeAnswer.h"
#include "platform/notifications/NotificationService.h"

namespace lumvane::core {

// Whether this application may post notifications. The desktop asks no permission: a service that
// answers is "authorized", no service is "denied", and "not determined" never comes up here.
enum class NotificationAuthorization {
    notDetermined,  // the owner has not decided yet
    denied,         // notices are not shown
    authorized,     // notices are shown
};

// Whether a change of the notification switches should lead to a permission request: only while
// the authorisation is not determined, when some switch that was off in `earlier` is on in
// `later` (compared index by index as far as both lists go).
bool noticeSwitchesTurnedOn(const std::vector<bool>& earlier, const std::vector<bool>& later,
                            NotificationAuthorization status);

// What the notices need of the application's model. Main thread only.
class NoticeModel {
  public:
    virtual ~NoticeModel() = default;
    // True while the stage window is the active window.
    virtual bool isWindowActive() const = 0;
};

class MainExecutor;

// The handlers of the owner's answers, run on the main thread.
using AccessAnswerHandler = std::function<void(std::optional<MacNotice::Action>, std::optional<Uuid>)>;
using UpdateAnswerHandler = std::function<void()>;

// The bridge between the notices and the desktop's notification service: it posts a MacNotice as a
// desktop notification (its buttons as actions, "default" for a click on the notice itself),
// replaces and withdraws notices by their identifiers, and turns the owner's clicks into
// NoticeAnswers for the handlers the application installs. A notice posted while the stage window
// is active goes to the list quietly (low urgency, no sound); the desktop has no list-only mode,
// so a service may still show it briefly.
//
// Main-thread work (reading the model's window, running the answer handlers) is always posted to
// the main executor, never run on the calling thread: until the application hands one over, that
// work waits in order and is posted when the executor arrives (or dropped with the bridge).
// Thread-safe; nothing blocks the caller.
class NotificationCenter {
  public:
    // `main` may be none; setMainExecutor() hands it over later.
    explicit NotificationCenter(std::shared_ptr<platform::NotificationService> service,
                                std::shared_ptr<MainExecutor> main = nullptr);
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // Posts the main-thread work that waited, in order, and every later piece, to `main`.
    // Requires: `main` is not null, and no executor was set before.
    void setMainExecutor(std::shared_ptr<MainExecutor> main);
    // The handlers of the owner's answers; answers that come while none is set are dropped.
    void setAccessAnswerHandler(AccessAnswerHandler handler);
    void setUpdateAnswerHandler(UpdateAnswerHandler handler);
    // The model, held weakly; without one, notices show as if the stage window were in the back.
    void setModel(std::weak_ptr<NoticeModel> model);

    // Asks whether notices may be shown; logs "notifications not available: " + the reason when
    // no service answers. Ready when the service has answered.
    std::shared_future<void> requestAuthorization();
    // "authorized" when the service answers, else "denied".
    std::shared_future<NotificationAuthorization> authorization();
    // Posts the notice, replacing the live one of the same identifier; true when the service took
    // it. A refusal is logged ("notification not posted: ..." or "could not post a notification:
    // ...") and gives false. Returns at once; callers may hold their own locks.
    std::shared_future<bool> post(const MacNotice& notice);
    // Withdraws the notice of this identifier, also one whose posting is still under way.
    void removeDelivered(const std::string& identifier);

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::shared_ptr<platform::NotificationService> service_;
};

}  // namespace lumvane::core
