#include "shell/SingleInstance.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QThread>

#include "texts/ShellTexts.h"

namespace lumvane::shell {
namespace {

constexpr QByteArrayView kRaise = "raise\n";

// The socket's path: the folder's canonical path hashed, so that any folder gives a short name.
QString socketName(const QString& configFolder, const QString& runtimeFolder) {
    const auto canonical = QDir(configFolder).canonicalPath().toUtf8();
    const auto hash = QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex().left(24);
    return runtimeFolder + "/instance-" + QString::fromLatin1(hash) + ".sock";
}

// The folder's owner as a user name, or its number when the name is unknown.
std::string ownerName(uid_t owner) {
    if (const passwd* entry = ::getpwuid(owner); entry != nullptr && entry->pw_name != nullptr)
        return entry->pw_name;
    return "uid " + std::to_string(owner);
}

// Makes `folder` readable by this user alone; why not, when it is another account's, a link, or
// its mode cannot be set (a folder in the shared temporary folder may have been made by anyone).
std::optional<std::string> privateFolderRefusal(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    struct stat status {};
    if (::lstat(path.constData(), &status) != 0)
        return std::nullopt;  // not made: the socket cannot be made there either, and says so
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || ::chmod(path.constData(), 0700) != 0)
        return texts::shell_msg_runtime_folder_not_yours(folder.toStdString(), ownerName(status.st_uid))
            .text();
    return std::nullopt;
}

// Opens the folder's lock file and takes its lock without waiting; invalid when another open file
// of it holds the lock (another launch, or this one a second time), or it cannot be opened. What
// the file holds is not read: a file left by an earlier run, with that run's process number and
// machine name, is taken like any other.
core::UniqueFd takeLock(const QString& configFolder) {
    const QByteArray path = QFile::encodeName(configFolder + "/instance.lock");
    core::UniqueFd file(::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file.valid() || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return {};
    return file;
}

}  // namespace

SingleInstance::SingleInstance(const QString& configFolder, const QString& runtimeFolder, QObject* parent)
    : QObject(parent) {
    QDir().mkpath(configFolder);
    QDir().mkpath(runtimeFolder);
    refusal_ = privateFolderRefusal(runtimeFolder);
    if (refusal_)
        return;
    const auto name = socketName(configFolder, runtimeFolder);
    lock_ = takeLock(configFolder);
    isFirst_ = lock_.valid();
    if (isFirst_)
        listen(name);
    else
        askFirstToRaise(name);
}

SingleInstance::~SingleInstance() = default;

void SingleInstance::listen(const QString& name) {
    // The lock is ours, so a socket still there was left by a process that ended.
    QLocalServer::removeServer(name);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.listen(name);
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->canReadLine() && socket->readLine() == kRaise)
                    Q_EMIT raiseRequested();
                socket->disconnectFromServer();
            });
        }
    });
}

bool SingleInstance::askFirstToRaise(const QString& name) {
    // The first may still be starting: it listens only once it holds the lock.
    const QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(500)) {
            socket.write(kRaise.data(), kRaise.size());
            return socket.waitForBytesWritten(1000);
        }
        QThread::msleep(100);
    }
    return false;
}

}  // namespace lumvane::shell
