#include "core/NotificationCenter.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "base/Html.h"
#include "base/Log.h"
#include "exec/MainExecutor.h"
#include "texts/CoreTexts.h"

namespace lumvane::core {
namespace {

using platform::NotificationCloseReason;

std::string buttonLabel(MacNotice::Action action) {
    return action == MacNotice::Action::renew ? texts::notice_btn_renew().text()
                                              : texts::notice_btn_open_accesses().text();
}

// A server that announces "body-markup" reads the body as markup; the notice's body is plain text
// (access names, browser labels and addresses that visitors choose), so its markup characters are
// escaped there and nothing a visitor writes can change how the notice reads.
std::string bodyText(const std::string& body, bool isMarkup) {
    return isMarkup ? core::htmlEscaped(body) : body;
}

platform::DesktopNotification desktopNotification(const MacNotice& notice, std::uint32_t replacesId,
                                                  bool isWindowActive, bool isBodyMarkup) {
    platform::DesktopNotification notification;
    notification.appName = "Lumvane";
    notification.replacesId = replacesId;
    notification.summary = notice.title;
    notification.body = bodyText(notice.body, isBodyMarkup);
    notification.actions.push_back({"default", ""});
    if (notice.buttons) {
        for (const auto action : MacNotice::actionsOf(*notice.buttons))
            notification.actions.push_back({MacNotice::actionIdentifier(action), buttonLabel(action)});
    }
    // While the owner looks at the stage window, a notice should not interrupt.
    notification.urgency =
        isWindowActive ? platform::NotificationUrgency::low : platform::NotificationUrgency::normal;
    notification.suppressSound = isWindowActive;
    return notification;
}

}  // namespace

bool noticeSwitchesTurnedOn(const std::vector<bool>& earlier, const std::vector<bool>& later,
                            NotificationAuthorization status) {
    if (status != NotificationAuthorization::notDetermined)
        return false;
    for (size_t i = 0; i < earlier.size() && i < later.size(); ++i) {
        if (!earlier[i] && later[i])
            return true;
    }
    return false;
}

// What the bridge remembers of the notices it posted, and its way to the main thread.
// Thread-safe.
struct NotificationCenter::State : std::enable_shared_from_this<NotificationCenter::State> {
    // Runs `work` on the main thread: posted there, or kept in order until the executor comes.
    void onMain(std::function<void()> work) {
        std::shared_ptr<MainExecutor> executor;
        {
            std::scoped_lock lock(mainMutex);
            if (isClosed)
                return;
            if (!main) {
                waitingForMain.push_back(std::move(work));
                return;
            }
            executor = main;
        }
        executor->post(std::move(work));
    }

    void setMain(std::shared_ptr<MainExecutor> executor) {
        // The executor becomes visible only once nothing waits, so later work cannot overtake the
        // work that waited; what comes during the hand-over joins the next round.
        for (;;) {
            std::vector<std::function<void()>> waiting;
            {
                std::scoped_lock lock(mainMutex);
                if (waitingForMain.empty()) {
                    main = std::move(executor);
                    return;
                }
                waiting.swap(waitingForMain);
            }
            for (auto& work : waiting)
                executor->post(std::move(work));
        }
    }

    // Main thread only.
    bool isModelWindowActive() {
        std::shared_ptr<NoticeModel> current;
        {
            std::scoped_lock lock(mainMutex);
            current = model.lock();
        }
        return current && current->isWindowActive();
    }

    // Main thread only.
    void handOn(const NoticeAnswer& answer) {
        if (answer.kind == NoticeAnswer::Kind::update) {
            UpdateAnswerHandler handler;
            {
                std::scoped_lock lock(mainMutex);
                handler = updateAnswer;
            }
            if (handler)
                handler();
            return;
        }
        AccessAnswerHandler handler;
        {
            std::scoped_lock lock(mainMutex);
            handler = accessAnswer;
        }
        if (handler)
            handler(answer.action, answer.accessID);
    }

    struct Posted {
        std::string identifier;
        NoticeUserInfo info;
    };

    // The live notification of an identifier, or 0.
    std::uint32_t liveId(const std::string& identifier) {
        std::scoped_lock lock(mutex);
        const auto found = idsByIdentifier.find(identifier);
        return found != idsByIdentifier.end() ? found->second : 0;
    }

    void startPost(const std::string& identifier) {
        std::scoped_lock lock(mutex);
        ++postsUnderWay[identifier];
    }

    void endPost(const std::string& identifier) {
        std::scoped_lock lock(mutex);
        if (--postsUnderWay[identifier] > 0)
            return;
        postsUnderWay.erase(identifier);
        withdrawnUnderWay.erase(identifier);
    }

    // Notes a posted notice; false when it was withdrawn while under way and must go again.
    bool record(const MacNotice& notice, std::uint32_t id) {
        std::scoped_lock lock(mutex);
        if (withdrawnUnderWay.contains(notice.identifier))
            return false;
        const auto previous = idsByIdentifier.find(notice.identifier);
        if (previous != idsByIdentifier.end() && previous->second != id)
            postedById.erase(previous->second);
        idsByIdentifier[notice.identifier] = id;
        postedById[id] = {notice.identifier, userInfo(notice)};
        return true;
    }

    // The live notification of `identifier`, forgotten; 0 when there is none.
    std::uint32_t withdraw(const std::string& identifier) {
        std::scoped_lock lock(mutex);
        if (postsUnderWay.contains(identifier))
            withdrawnUnderWay.insert(identifier);
        const auto found = idsByIdentifier.find(identifier);
        if (found == idsByIdentifier.end())
            return 0;
        const std::uint32_t id = found->second;
        idsByIdentifier.erase(found);
        postedById.erase(id);
        return id;
    }

    void onAction(std::uint32_t id, const std::string& actionKey) {
        std::optional<NoticeUserInfo> info;
        {
            std::scoped_lock lock(mutex);
            if (const auto found = postedById.find(id); found != postedById.end())
                info = found->second.info;
        }
        if (!info)
            return;
        if (auto answer = NoticeAnswer::fromResponse(actionKey, *info))
            onMain([self = shared_from_this(), answer = *answer] { self->handOn(answer); });
    }

    // A closed notice can no longer be replaced or withdrawn; one the owner dismissed answers
    // nothing.
    void onClosed(std::uint32_t id) {
        std::scoped_lock lock(mutex);
        const auto found = postedById.find(id);
        if (found == postedById.end())
            return;
        if (const auto live = idsByIdentifier.find(found->second.identifier);
            live != idsByIdentifier.end() && live->second == id) {
            idsByIdentifier.erase(live);
        }
        postedById.erase(found);
    }

    std::mutex mutex;
    // Guarded by mutex.
    std::map<std::string, std::uint32_t> idsByIdentifier;
    std::map<std::uint32_t, Posted> postedById;
    std::map<std::string, int> postsUnderWay;
    std::set<std::string> withdrawnUnderWay;

    std::mutex mainMutex;  // innermost; held only to copy in or out
    // Guarded by mainMutex.
    std::shared_ptr<MainExecutor> main;
    std::vector<std::function<void()>> waitingForMain;
    bool isClosed = false;  // the bridge is gone: later work is dropped
    AccessAnswerHandler accessAnswer;
    UpdateAnswerHandler updateAnswer;
    std::weak_ptr<NoticeModel> model;
};

NotificationCenter::NotificationCenter(std::shared_ptr<platform::NotificationService> service,
                                       std::shared_ptr<MainExecutor> main)
    : state_(std::make_shared<State>()), service_(std::move(service)) {
    if (main)
        state_->setMain(std::move(main));
    service_->setSignals({
        [state = state_](std::uint32_t id, const std::string& key) { state->onAction(id, key); },
        [state = state_](std::uint32_t id, NotificationCloseReason) { state->onClosed(id); },
    });
}

NotificationCenter::~NotificationCenter() {
    service_->setSignals({});
    // Work that still waits for a main executor holds the state; it is dropped with the bridge,
    // and so is work that answers still under way would add.
    std::vector<std::function<void()>> waiting;
    {
        std::scoped_lock lock(state_->mainMutex);
        state_->isClosed = true;
        waiting.swap(state_->waitingForMain);
    }
}

void NotificationCenter::setMainExecutor(std::shared_ptr<MainExecutor> main) {
    state_->setMain(std::move(main));
}

void NotificationCenter::setAccessAnswerHandler(AccessAnswerHandler handler) {
    std::scoped_lock lock(state_->mainMutex);
    state_->accessAnswer = std::move(handler);
}

void NotificationCenter::setUpdateAnswerHandler(UpdateAnswerHandler handler) {
    std::scoped_lock lock(state_->mainMutex);
    state_->updateAnswer = std::move(handler);
}

void NotificationCenter::setModel(std::weak_ptr<NoticeModel> model) {
    std::scoped_lock lock(state_->mainMutex);
    state_->model = std::move(model);
}

std::shared_future<void> NotificationCenter::requestAuthorization() {
    auto answered = std::make_shared<std::promise<void>>();
    service_->capabilities([answered](auto capabilities) {
        if (!capabilities)
            log("notifications not available: " + capabilities.error());
        answered->set_value();
    });
    return answered->get_future().share();
}

std::shared_future<NotificationAuthorization> NotificationCenter::authorization() {
    auto status = std::make_shared<std::promise<NotificationAuthorization>>();
    service_->capabilities([status](auto capabilities) {
        status->set_value(capabilities ? NotificationAuthorization::authorized
                                       : NotificationAuthorization::denied);
    });
    return status->get_future().share();
}

std::shared_future<bool> NotificationCenter::post(const MacNotice& notice) {
    auto taken = std::make_shared<std::promise<bool>>();
    auto future = taken->get_future().share();
    state_->startPost(notice.identifier);
    auto finish = [state = state_, taken, identifier = notice.identifier](bool isTaken) {
        state->endPost(identifier);
        taken->set_value(isTaken);
    };
    std::weak_ptr<platform::NotificationService> weakService = service_;
    service_->capabilities([state = state_, weakService, notice, finish](auto capabilities) {
        if (!capabilities) {
            log("notification not posted: Lumvane may not post notifications");
            finish(false);
            return;
        }
        const bool isBodyMarkup =
            std::find(capabilities->begin(), capabilities->end(), "body-markup") != capabilities->end();
        // The model's window is read on the main thread.
        state->onMain([state, weakService, notice, finish, isBodyMarkup] {
            const auto service = weakService.lock();
            if (!service) {
                finish(false);
                return;
            }
            auto notification = desktopNotification(notice, state->liveId(notice.identifier),
                                                    state->isModelWindowActive(), isBodyMarkup);
            service->notify(std::move(notification), [state, weakService, notice, finish](auto id) {
                if (!id) {
                    log("could not post a notification: " + id.error());
                    finish(false);
                    return;
                }
                if (!state->record(notice, *id)) {
                    if (const auto service = weakService.lock())
                        service->close(*id);
                }
                finish(true);
            });
        });
    });
    return future;
}

void NotificationCenter::removeDelivered(const std::string& identifier) {
    if (const std::uint32_t id = state_->withdraw(identifier))
        service_->close(id);
}

}  // namespace lumvane::core
