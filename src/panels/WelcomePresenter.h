#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "panels/WelcomeFlow.h"

namespace lumvane::platform {
class Defaults;
}

namespace lumvane::shell {
class ModelCore;
}

namespace lumvane::panels {

class SettingsPanes;

// The welcome and what's-new sheets of the main window: takes the launch decision once the
// window is ready (active, no share popover, the data loaded), serves the menu's requests, walks
// the welcome's pages and keeps the model's welcome flags, which hold the certificate sheets
// back. Finishing a sheet stores the build seen. Main thread.
class WelcomePresenter final : public QObject {
    Q_OBJECT

    // Whether the window the sheets show over is active.
    Q_PROPERTY(bool isWindowActive READ isWindowActive WRITE setWindowActive NOTIFY isWindowActiveChanged)
    // "welcome", "whatsNew", or empty while no sheet shows.
    Q_PROPERTY(QString sheet READ sheet NOTIFY sheetChanged)
    // "intro", "notifications", "openAtLogin" or "whatsNew".
    Q_PROPERTY(QString page READ page NOTIFY pageChanged)
    Q_PROPERTY(bool isAsking READ isAsking NOTIFY pageChanged)
    Q_PROPERTY(QString version READ version CONSTANT)

  public:
    struct Launch {
        std::optional<std::int64_t> currentBuild;
        QString version;
        bool everyWelcomeScreen = false;
    };

    WelcomePresenter(std::shared_ptr<shell::ModelCore> model, platform::Defaults& defaults,
                     SettingsPanes& panes, Launch launch, QObject* parent = nullptr);
    // Gone while holding a sheet: the model no longer counts a welcome as shown.
    ~WelcomePresenter() override;

    bool isWindowActive() const { return isWindowActive_; }
    void setWindowActive(bool active);
    QString sheet() const;
    QString page() const;
    bool isAsking() const { return isAsking_; }
    QString version() const { return launch_.version; }

    // The introduction's button and "not now": the next question, or the end.
    Q_INVOKABLE void advance();
    // The what's-new page's button and the end of the last page: stores the build seen, closes.
    Q_INVOKABLE void finish();
    // The notifications question's button: waits for the answer (bounded), then goes on.
    Q_INVOKABLE void askNotifications();
    // The open-at-login question's button: turns the login item on and goes on at once.
    Q_INVOKABLE void allowOpenAtLogin();

  Q_SIGNALS:
    void isWindowActiveChanged();
    void sheetChanged();
    void pageChanged();

  private:
    bool isReady() const;
    void scheduleDecide();
    void decide();
    void show(std::optional<Sheet> sheet, std::vector<Question> questions);

    std::shared_ptr<shell::ModelCore> model_;
    platform::Defaults& defaults_;
    SettingsPanes& panes_;
    Launch launch_;
    bool isWindowActive_ = false;
    bool isDecided_ = false;
    bool isDecideScheduled_ = false;
    bool isReadingStatus_ = false;  // a chosen welcome waits for the notification status
    std::optional<Sheet> sheet_;
    std::vector<Question> questions_;
    std::optional<int> asked_;
    bool isAsking_ = false;
    std::vector<std::function<void()>> unobserve_;
};

}  // namespace lumvane::panels
