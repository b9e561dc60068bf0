/*
 * Queues each piece of work to the application object, and compares the caller's thread with the
 * one that object lives on.
 */
#include "app/QtMainExecutor.h"

#include <QCoreApplication>
#include <QThread>

namespace lumvane::shell {

void QtMainExecutor::post(std::function<void()> work) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

bool QtMainExecutor::isCurrent() const {
    return QThread::currentThread() == QCoreApplication::instance()->thread();
}

}  // namespace lumvane::shell
