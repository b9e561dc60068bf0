#include "platform/simulator/runtime/AppUrlGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QQmlEngine>

#include "base/Log.h"

namespace lumvane::platform {
namespace {

// The place every refused URL is turned into: a resource that does not exist.
const QString kRefused = QStringLiteral("qrc:/lumvane/refused");

// The path with links resolved; for a path that does not exist (the engine looks for files that
// may not be there), its cleaned absolute form with the links of its longest existing ancestor
// resolved.
QString resolvedPath(const QString& path) {
    const QFileInfo info(path);
    if (info.exists())
        return info.canonicalFilePath();
    const QString cleaned = QDir::cleanPath(info.absoluteFilePath());
    const int slash = cleaned.lastIndexOf('/');
    if (slash <= 0)
        return cleaned;
    const QString parent = resolvedPath(cleaned.left(slash));
    return parent + cleaned.mid(slash);
}

QString asFolder(const QString& path) {
    const QString resolved = resolvedPath(path);
    return resolved.endsWith('/') ? resolved : resolved + '/';
}

}  // namespace

AppUrlGuard::AppUrlGuard(const QString& dataFolder, const QStringList& ownFolders)
    : dataFolder_(asFolder(dataFolder)) {
    addOwnFolders(ownFolders);
}

void AppUrlGuard::addOwnFolders(const QStringList& folders) {
    for (const QString& folder : folders) {
        if (!folder.isEmpty() && !folder.startsWith(QStringLiteral("qrc:")) && !folder.startsWith(':'))
            ownFolders_ << asFolder(folder);
    }
}

bool AppUrlGuard::allows(const QUrl& url) const {
    if (!url.isLocalFile())
        return true;
    const QString path = resolvedPath(url.toLocalFile());
    for (const QString& folder : ownFolders_) {
        if (path.startsWith(folder))
            return true;
    }
    return path.startsWith(dataFolder_) &&
           path.indexOf(QStringLiteral("/Containers/Bundle/Application/"), dataFolder_.size() - 1) >= 0;
}

QUrl AppUrlGuard::intercept(const QUrl& url, DataType) {
    if (allows(url))
        return url;
    core::log("simruntimed: an app may not load " + url.toLocalFile().toStdString());
    return QUrl(kRefused);
}

void AppUrlGuard::install(QQmlEngine& engine) {
    addOwnFolders(engine.importPathList());
    addOwnFolders(
        {QLibraryInfo::path(QLibraryInfo::QmlImportsPath), QLibraryInfo::path(QLibraryInfo::PluginsPath)});
    engine.addUrlInterceptor(this);
}

}  // namespace lumvane::platform
