#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "base/UniqueFd.h"

namespace lumvane::shell {

// One running application per configuration folder: the first launch holds a lock in the folder
// and listens on a socket named after it; a later launch for the same folder finds the lock and
// asks the first to come forward instead of starting. Launches with other folders (tests with
// homes of their own) never meet. The lock is the kernel's lock on an open file: it goes with the
// process however that ends (a quit, an exit without clean-up, a crash), whatever the file holds
// and whatever the machine is called now. Main thread.
class SingleInstance final : public QObject {
    Q_OBJECT

  public:
    // `configFolder`: the application's configuration folder; `runtimeFolder`: where the socket
    // lives (the user's runtime folder).
    SingleInstance(const QString& configFolder, const QString& runtimeFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process holds the folder. Otherwise the running one was asked to come
    // forward (within 3 s, when it answers at all), or the runtime folder is not this user's.
    bool isFirst() const { return isFirst_; }
    // Why the application cannot start, when the runtime folder belongs to another account or
    // cannot be made private: a text naming the folder and its owner. None otherwise.
    const std::optional<std::string>& refusal() const { return refusal_; }

  Q_SIGNALS:
    // A later launch for the same folder asked for the main window.
    void raiseRequested();

  private:
    void listen(const QString& name);
    static bool askFirstToRaise(const QString& name);

    core::UniqueFd lock_;
    QLocalServer server_;
    bool isFirst_ = false;
    std::optional<std::string> refusal_;
};

}  // namespace lumvane::shell
