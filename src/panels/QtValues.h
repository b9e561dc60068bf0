#pragma once

#include <QDateTime>
#include <QString>
#include <chrono>
#include <string>

#include "base/Clock.h"

namespace lumvane::panels {

// The panels' texts and dates as the Qt objects hand them to the views.
inline QString qText(const std::string& text) {
    return QString::fromStdString(text);
}

inline core::WallTime wallTimeOf(const QDateTime& date) {
    return core::WallTime(std::chrono::milliseconds(date.toMSecsSinceEpoch()));
}

inline QDateTime dateTimeOf(core::WallTime time) {
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
}

}  // namespace lumvane::panels
