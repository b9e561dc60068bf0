/*
 * Decides which sheet the main window shows and walks the user through its pages. Changes to the
 * window state or the observed model fields go through scheduleDecide() into decide(), which hands
 * a chosen sheet to show(), at once or after the first-run state was read. The buttons then drive
 * advance() until no question is left, and finish() stores the build and calls show() with
 * nothing, which schedules the next decision. sheet() and page() are derived from sheet_,
 * questions_ and asked_.
 */
#include "panels/WelcomePresenter.h"

#include <QPointer>
#include <QTimer>

#include "model/ModelCore.h"
#include "panels/SettingsPanes.h"
#include "platform/defaults/Defaults.h"

namespace lumvane::panels {

WelcomePresenter::WelcomePresenter(std::shared_ptr<shell::ModelCore> model, platform::Defaults& defaults,
                                   SettingsPanes& panes, Launch launch, QObject* parent)
    : QObject(parent),
      model_(std::move(model)),
      defaults_(defaults),
      panes_(panes),
      launch_(std::move(launch)) {
    auto watch = [this](const auto& field) {
        const auto id = field.observe([this] { scheduleDecide(); });
        // Holds a reference to the field, so these must run while model_ is still held; the
        // destructor body does that before the members go.
        unobserve_.push_back([&field, id] { field.unobserve(id); });
    };
    watch(model_->isSharePresented);
    watch(model_->welcomeRequest);
    watch(model_->data());
    connect(&panes_, &SettingsPanes::notificationsAnswered, this, [this] {
        // An answer to a question asked elsewhere must not turn the page. The flag is cleared
        // first because advance() does nothing while it is set.
        if (!isAsking_)
            return;
        isAsking_ = false;
        advance();
    });
    scheduleDecide();
}

WelcomePresenter::~WelcomePresenter() {
    for (const auto& unobserve : unobserve_)
        unobserve();
    // decide() raises isWelcomeShown before sheet_ is filled, so a pending status read counts too.
    if (sheet_ || isReadingStatus_)
        model_->isWelcomeShown.set(false);
}

void WelcomePresenter::setWindowActive(bool active) {
    if (active == isWindowActive_)
        return;
    isWindowActive_ = active;
    Q_EMIT isWindowActiveChanged();
    scheduleDecide();
}

QString WelcomePresenter::sheet() const {
    if (!sheet_)
        return {};
    return sheet_->kind == Sheet::Kind::welcome ? QStringLiteral("welcome") : QStringLiteral("whatsNew");
}

QString WelcomePresenter::page() const {
    if (!sheet_)
        return {};
    // With the questions notifications and openAtLogin, an empty asked_ gives "intro", 0 gives
    // "notifications" and 1 gives "openAtLogin".
    if (asked_ && *asked_ >= 0 && static_cast<std::size_t>(*asked_) < questions_.size())
        return questions_[static_cast<std::size_t>(*asked_)] == Question::notifications
                   ? QStringLiteral("notifications")
                   : QStringLiteral("openAtLogin");
    return sheet_->kind == Sheet::Kind::welcome ? QStringLiteral("intro") : QStringLiteral("whatsNew");
}

bool WelcomePresenter::isReady() const {
    return isWindowActive_ && !model_->isSharePresented.get() && model_->data().get() != nullptr;
}

// Each change of what the decision reads runs it once, after the change that caused it is done,
// so that the writes of one run never run another inside it.
void WelcomePresenter::scheduleDecide() {
    if (isDecideScheduled_)
        return;
    isDecideScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the run, so that a model write inside decide() can schedule a further
        // one.
        isDecideScheduled_ = false;
        decide();
    });
}

void WelcomePresenter::decide() {
    // A chosen welcome that waits for the notification status is as good as shown.
    if (!isReady() || isReadingStatus_)
        return;
    const auto decision =
        decideWelcome({isDecided_, sheet_, model_->welcomeRequest.get(), defaults_.integer("lastSeenBuild"),
                       launch_.currentBuild, launch_.everyWelcomeScreen});
    // An open sheet is never replaced: only the request is updated, and show() schedules a new run
    // when the sheet closes.
    if (sheet_) {
        model_->welcomeRequest.set(decision.remainingRequest);
        return;
    }
    isDecided_ = true;
    model_->welcomeRequest.set(decision.remainingRequest);
    if (!decision.present) {
        model_->isWelcomeShown.set(false);
        model_->isWelcomeDecided.set(true);
        return;
    }
    // The shown flag is set before the decided flag in both branches, so an observer of the
    // decision finds it up to date.
    model_->isWelcomeShown.set(true);
    model_->isWelcomeDecided.set(true);
    const auto chosen = *decision.present;
    // The launch option asks both questions whatever the desktop says; a what's-new sheet asks none.
    if (launch_.everyWelcomeScreen || chosen.kind != Sheet::Kind::welcome) {
        show(chosen, shell::WelcomeGate::questions(chosen, launch_.everyWelcomeScreen, false));
        return;
    }
    // Once chosen, the welcome shows whatever happens meanwhile.
    isReadingStatus_ = true;
    // The presenter may be gone when the callback comes, hence the QPointer. Until then
    // isReadingStatus_ keeps decide() from choosing again.
    model_->readFirstRunState([self = QPointer<WelcomePresenter>(this), chosen] {
        if (!self)
            return;
        self->isReadingStatus_ = false;
        const auto& model = *self->model_;
        self->show(
            chosen,
            shell::WelcomeGate::questions(
                chosen, model.notificationStatus.get() == core::NotificationAuthorization::notDetermined,
                model.loginItemStatus.get() == shell::LoginItemStatus::enabled));
    });
}

void WelcomePresenter::show(std::optional<Sheet> sheet, std::vector<Question> questions) {
    sheet_ = sheet;
    questions_ = std::move(questions);
    asked_.reset();
    // Closing the sheet during a question drops the wait, so a late answer is ignored.
    isAsking_ = false;
    model_->isWelcomeShown.set(sheet_.has_value());
    Q_EMIT sheetChanged();
    Q_EMIT pageChanged();
    scheduleDecide();
}

void WelcomePresenter::advance() {
    if (!sheet_ || isAsking_)
        return;
    const auto next = nextWelcomePage(asked_, static_cast<int>(questions_.size()));
    if (!next) {
        finish();
        return;
    }
    asked_ = next;
    Q_EMIT pageChanged();
}

void WelcomePresenter::finish() {
    if (!sheet_)
        return;
    // An unknown current build is stored as 0.
    defaults_.set("lastSeenBuild", platform::DefaultsValue{launch_.currentBuild.value_or(0)});
    show(std::nullopt, {});
}

void WelcomePresenter::askNotifications() {
    if (isAsking_ || page() != QStringLiteral("notifications"))
        return;
    // Set before the panes are called, so that an answer arriving during that very call is
    // accepted.
    isAsking_ = true;
    Q_EMIT pageChanged();
    panes_.askNotifications();
}

void WelcomePresenter::allowOpenAtLogin() {
    if (page() != QStringLiteral("openAtLogin"))
        return;
    model_->changeLoginItem(true);
    advance();
}

}  // namespace lumvane::panels
