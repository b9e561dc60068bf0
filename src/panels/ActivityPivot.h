#pragma once

#include <string>
#include <vector>

#include "core/ActivitySummary.h"

namespace lumvane::panels {

// The usage chart's bars turned into a stacked bar series: one category per hour (today) or day
// (week, month) from the first bucket with use to the last, empty ones in between included, and
// one row of minutes per access name, in code-point order. A plain value.
struct ActivityPivot {
    std::vector<core::WallTime> buckets;  // the categories' starts, in order
    struct Series {
        std::string accessName;
        std::vector<double> minutes;  // one per bucket
        bool operator==(const Series&) const = default;
    };
    std::vector<Series> series;

    bool operator==(const ActivityPivot&) const = default;

    // Empty without bars.
    static ActivityPivot make(const std::vector<core::UsageBar>& bars, core::ActivityRange range);
    // The highest stack, in minutes: the chart's scale.
    double highestStack() const;
};

// The most rows each activity list shows; the figures still count every entry.
inline constexpr std::size_t kActivityListRows = 30;

// The first kActivityListRows entries (all when fewer).
template <typename T>
std::vector<T> listedRows(const std::vector<T>& rows) {
    return {rows.begin(),
            rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), kActivityListRows))};
}

}  // namespace lumvane::panels
