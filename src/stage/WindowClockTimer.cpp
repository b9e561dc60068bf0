/*
 * Drives a QML clock from the schedule's rules and a Qt timer. Each change of interval or running
 * state goes through one rescheduling step, which refreshes the current date and then starts or
 * stops the timer.
 */
#include "stage/WindowClockTimer.h"

#include <chrono>

#include "stage/WindowClock.h"

namespace lumvane::stage {

WindowClockTimer::WindowClockTimer(QObject* parent) : QObject(parent) {
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &WindowClockTimer::tick);
    schedule();
}

void WindowClockTimer::setInterval(double seconds) {
    // Setting the same value again must not restart the timer, which would delay the next tick.
    if (seconds == interval_)
        return;
    interval_ = seconds;
    schedule();
    Q_EMIT intervalChanged();
}

void WindowClockTimer::setRunning(bool running) {
    if (running == running_)
        return;
    running_ = running;
    schedule();
    Q_EMIT runningChanged();
}

void WindowClockTimer::schedule() {
    // The desktop has no low-frequency mode: the clock keeps its own interval.
    const WindowClock clock{interval_, running_};
    auto ticks = clock.entries(core::WallTime(), UpdateMode::normal);
    // Even a stopped clock hands out its first date, so only a second one shows that it ticks. The
    // start date given above has no effect on that.
    ticks.next();
    const bool isTicking = ticks.next().has_value();
    // Comes before the stop so that a clock being stopped keeps the moment it stopped at.
    tick();
    if (!isTicking) {
        timer_.stop();
        return;
    }
    // Starting a timer that already runs restarts it with the new interval; 2.5 seconds become
    // 2500 ms.
    timer_.start(std::chrono::duration_cast<std::chrono::milliseconds>(ticks.step()));
}

void WindowClockTimer::tick() {
    now_ = QDateTime::currentDateTime();
    Q_EMIT nowChanged();
}

}  // namespace lumvane::stage
