#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "base/Clock.h"

namespace lumvane::testing {

// Sets the process's time zone for the life of the object, then puts the old one back.
class LocalZone {
  public:
    explicit LocalZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~LocalZone() {
        if (old_)
            setenv("TZ", old_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

    // The moment the local clock shows this time; `isDst` picks one of a repeated hour.
    static core::WallTime at(int year, int month, int day, int hour, int minute = 0, int isDst = -1) {
        std::tm parts{};
        parts.tm_year = year - 1900;
        parts.tm_mon = month - 1;
        parts.tm_mday = day;
        parts.tm_hour = hour;
        parts.tm_min = minute;
        parts.tm_isdst = isDst;
        return core::WallTime(std::chrono::seconds(std::mktime(&parts)));
    }

  private:
    std::optional<std::string> old_;
};

}  // namespace lumvane::testing
