#include "shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QThread>

namespace lumvane::shell {
namespace {

constexpr QByteArrayView kRaise = "raise\n";

// The socket's path: the folder's canonical path hashed, so that any folder gives a short name.
QString socketName(const QString& configFolder, const QString& runtimeFolder) {
    const auto canonical = QDir(configFolder).canonicalPath().toUtf8();
    const auto hash = QCryptographicHash::hash(canonical, QCryptographicHash::Sha256).toHex().left(24);
    return runtimeFolder + "/instance-" + QString::fromLatin1(hash) + ".sock";
}

}  // namespace

SingleInstance::SingleInstance(const QString& configFolder, const QString& runtimeFolder, QObject* parent)
    : QObject(parent), lock_(configFolder + "/instance.lock") {
    QDir().mkpath(configFolder);
    QDir().mkpath(runtimeFolder);
    QFile::setPermissions(runtimeFolder,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const auto name = socketName(configFolder, runtimeFolder);
    // A lock left by a process that has ended is taken over.
    lock_.setStaleLockTime(0);
    isFirst_ = lock_.tryLock(0);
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
