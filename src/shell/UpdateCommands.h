#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "model/MenuBarContent.h"

namespace lumvane::updates {
class UpdaterObject;
}  // namespace lumvane::updates

namespace lumvane::shell {

// What the menus and the windows show of the updater and call on it: whether a check can run
// now, the update waiting for the owner, and the two commands. The updater keeps it current;
// until one is wired in, it stands disabled with a line that says why. Main thread.
class UpdateCommands final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY changed)
    // "version (build)" of the waiting update; empty while none waits.
    Q_PROPERTY(QString waitingUpdate READ waitingUpdateText NOTIFY changed)
    // Why checks are off, for the settings and the menus; empty while an updater is wired in.
    Q_PROPERTY(QString unavailableNote READ unavailableNote NOTIFY changed)
    // Whether the updater checks on its own schedule; a write asks the updater to change it, and
    // the value follows once the updater has.
    Q_PROPERTY(
        bool checksAutomatically READ checksAutomatically WRITE changeChecksAutomatically NOTIFY changed)

  public:
    struct Actions {
        std::function<void()> check;
        std::function<void()> showUpdate;
        std::function<void(bool on)> setChecksAutomatically;
        // Why the updater can never check in this build; empty when it can.
        QString unavailableNote;
    };

    explicit UpdateCommands(QObject* parent = nullptr);

    // Wires an updater in: its actions, and from then on its state through the setters.
    void connectUpdater(Actions actions);
    void setCanCheck(bool canCheck);
    void setWaiting(std::optional<AvailableUpdate> update);
    void setAutomatic(bool checksAutomatically);
    // Wires `updater` in and follows its state while both live.
    void follow(updates::UpdaterObject& updater);

    bool canCheck() const { return canCheck_; }
    const std::optional<AvailableUpdate>& waiting() const { return waiting_; }
    QString waitingUpdateText() const;
    QString unavailableNote() const { return note_; }
    bool checksAutomatically() const { return automatic_; }
    void changeChecksAutomatically(bool on);

    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void showUpdate();

  Q_SIGNALS:
    void changed();

  private:
    Actions actions_;
    bool canCheck_ = false;
    bool automatic_ = false;
    std::optional<AvailableUpdate> waiting_;
    QString note_;
};

}  // namespace lumvane::shell
