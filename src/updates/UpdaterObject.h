#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "updates/AppUpdater.h"

namespace lumvane::updates {

// The updater as the menus, the tray, the stage toolbar and the settings bind to it: whether a
// check can start, whether checks are automatic, the update that waits, and the two actions.
// Without an update feed in the build, isConfigured is false for good and unavailableText says why
// the update commands are disabled. GUI thread only.
class UpdaterObject : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConfigured READ isConfigured CONSTANT)
    Q_PROPERTY(QString unavailableText READ unavailableText CONSTANT)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(bool checksAutomatically READ checksAutomatically WRITE setChecksAutomatically NOTIFY
                   checksAutomaticallyChanged)
    Q_PROPERTY(bool hasWaitingUpdate READ hasWaitingUpdate NOTIFY waitingUpdateChanged)
    Q_PROPERTY(QString waitingVersion READ waitingVersion NOTIFY waitingUpdateChanged)
    Q_PROPERTY(QString waitingBuild READ waitingBuild NOTIFY waitingUpdateChanged)
    // "version (build)", the argument of the tray's "update available" item.
    Q_PROPERTY(QString waitingTitle READ waitingTitle NOTIFY waitingUpdateChanged)

  public:
    // Observes `updater` and its reminder for as long as this object lives.
    explicit UpdaterObject(std::shared_ptr<AppUpdater> updater, QObject* parent = nullptr);
    ~UpdaterObject() override;

    bool isConfigured() const;
    QString unavailableText() const;
    bool canCheckForUpdates() const;
    bool checksAutomatically() const;
    void setChecksAutomatically(bool on);
    bool hasWaitingUpdate() const;
    QString waitingVersion() const;
    QString waitingBuild() const;
    QString waitingTitle() const;

    // "Check for updates": the engine's window shows what the check finds.
    Q_INVOKABLE void checkForUpdates();
    // "Update available" in the toolbar and the tray: shows the waiting update.
    Q_INVOKABLE void showWaitingUpdate();

  Q_SIGNALS:
    void canCheckForUpdatesChanged();
    void checksAutomaticallyChanged();
    void waitingUpdateChanged();

  private:
    void updaterChanged();

    const std::shared_ptr<AppUpdater> updater_;
    bool canCheck_;
    bool automatic_;
};

}  // namespace lumvane::updates
