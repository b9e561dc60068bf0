#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <mutex>
#include <utility>

namespace lumvane::testing {

// Collects the warnings the views print (those naming a QML file, "qrc:…" or "file:…") while it
// lives, so a test that renders views fails on a binding that reads what is not there. One at a
// time; any thread.
class ViewWarnings {
  public:
    ViewWarnings() { earlier_ = qInstallMessageHandler(&ViewWarnings::handle); }
    ~ViewWarnings() { qInstallMessageHandler(earlier_); }
    ViewWarnings(const ViewWarnings&) = delete;
    ViewWarnings& operator=(const ViewWarnings&) = delete;

    // The warnings so far, and none afterwards.
    QStringList take() {
        std::scoped_lock lock(mutex());
        return std::exchange(collected(), {});
    }

  private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type == QtWarningMsg &&
            (message.startsWith(QLatin1String("qrc:")) || message.startsWith(QLatin1String("file:")))) {
            std::scoped_lock lock(mutex());
            collected().push_back(message);
        }
        if (earlier_)
            earlier_(type, context, message);
    }
    static std::mutex& mutex() {
        static std::mutex shared;
        return shared;
    }
    static QStringList& collected() {
        static QStringList shared;  // Guarded by mutex().
        return shared;
    }

    static inline QtMessageHandler earlier_ = nullptr;
};

}  // namespace lumvane::testing
