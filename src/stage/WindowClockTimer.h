#pragma once

#include <QDateTime>
#include <QObject>
#include <QTimer>

namespace lumvane::stage {

// The timer that drives a window clock: while it runs, `now` moves on to the current date on
// every tick of the clock's schedule; stopped, `now` holds the date it stopped at, so the views
// that read it draw once and stay still. Main thread.
class WindowClockTimer : public QObject {
    Q_OBJECT
    // Seconds between ticks.
    Q_PROPERTY(double interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(QDateTime now READ now NOTIFY nowChanged)

  public:
    explicit WindowClockTimer(QObject* parent = nullptr);

    double interval() const { return interval_; }
    void setInterval(double seconds);
    bool running() const { return running_; }
    void setRunning(bool running);
    QDateTime now() const { return now_; }

  Q_SIGNALS:
    void intervalChanged();
    void runningChanged();
    void nowChanged();

  private:
    void schedule();
    void tick();

    QTimer timer_;
    double interval_ = 1;
    bool running_ = true;
    QDateTime now_ = QDateTime::currentDateTime();
};

}  // namespace lumvane::stage
