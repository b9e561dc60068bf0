#pragma once

#include <QQmlAbstractUrlInterceptor>
#include <QString>
#include <QStringList>
#include <QUrl>

class QQmlEngine;

namespace lumvane::platform {

// Keeps what the engine loads from this machine's files to the runtime's own folders and the
// installed apps' bundles. Installed apps are QML that runs inside the service as its user, so a
// file URL an app names (an import, a script, a qmldir, an image source) would otherwise reach any
// file the user can read. A local file URL passes when its path, links resolved, lies inside one of
// the runtime's own folders, or inside an app's bundle folder (".../Containers/Bundle/Application/")
// under the simulators' data folder; any other is replaced by a URL that loads nothing. URLs of
// other schemes (the built-in "qrc:" scenes, "data:", "http:") pass unchanged. Thread rule: the
// engine may ask from its loading thread; the object is immutable once installed.
class AppUrlGuard : public QQmlAbstractUrlInterceptor {
  public:
    // `dataFolder`: the simulators' data folder, whose devices hold the installed bundles.
    // `ownFolders`: where the runtime's QML modules and their plugins lie, besides those of the
    // engine it is installed on.
    explicit AppUrlGuard(const QString& dataFolder, const QStringList& ownFolders = {});

    QUrl intercept(const QUrl& url, DataType type) override;
    // True when `url` is one the engine may load as it is.
    bool allows(const QUrl& url) const;

    // Adds the engine's import folders and the Qt library's QML and plugin folders to the own
    // folders and guards the engine's loads. A plugin loads from beside the qmldir that names it,
    // so plugins come from the own folders only: a bundle with a plugin line is not started. The
    // guard must outlive the engine.
    void install(QQmlEngine& engine);

  private:
    void addOwnFolders(const QStringList& folders);

    QStringList ownFolders_;  // canonical, each ending in "/"
    QString dataFolder_;      // canonical, ending in "/"
};

}  // namespace lumvane::platform
