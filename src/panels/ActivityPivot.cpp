/*
 * Turns a flat list of bars into a grid of buckets by access name. The buckets are laid out first,
 * then one zero-filled row per name, and last each bar's minutes are added to its cell.
 * highestStack relies on that shape: every row as long as buckets.
 */
#include "panels/ActivityPivot.h"

#include <algorithm>
#include <map>

#include "core/LocalCalendar.h"

namespace lumvane::panels {

ActivityPivot ActivityPivot::make(const std::vector<core::UsageBar>& bars, core::ActivityRange range) {
    ActivityPivot pivot;
    if (bars.empty())
        return pivot;
    const auto [first, last] = std::minmax_element(
        bars.begin(), bars.end(), [](const auto& a, const auto& b) { return a.bucket < b.bucket; });
    const auto intervalOf = [range](core::WallTime date) {
        return range == core::ActivityRange::today ? core::hourInterval(date) : core::dayInterval(date);
    };
    // Stepping to each interval's end, not by a fixed length, keeps the starts right on days that
    // aren't 24 hours long. Bars at 9:00 and 11:00 give 9:00, 10:00 and 11:00.
    for (auto bucket = intervalOf(first->bucket).start; bucket <= last->bucket;
         bucket = intervalOf(bucket).end)
        pivot.buckets.push_back(bucket);
    std::map<std::string, std::size_t> rows;  // code-point order
    for (const auto& bar : bars)
        rows.emplace(bar.accessName, 0);
    // Row numbers are given once all names are in, since a later name may sort before an earlier
    // one.
    for (auto& [name, index] : rows) {
        index = pivot.series.size();
        pivot.series.push_back({name, std::vector<double>(pivot.buckets.size(), 0.0)});
    }
    for (const auto& bar : bars) {
        // The binary search needs the buckets in ascending order, as built above. Bars sharing a
        // name and bucket add up.
        const auto at =
            std::lower_bound(pivot.buckets.begin(), pivot.buckets.end(), intervalOf(bar.bucket).start);
        if (at != pivot.buckets.end())
            pivot.series[rows[bar.accessName]]
                .minutes[static_cast<std::size_t>(at - pivot.buckets.begin())] += bar.minutes;
    }
    return pivot;
}

double ActivityPivot::highestStack() const {
    double highest = 0;
    for (std::size_t i = 0; i < buckets.size(); ++i) {
        double stack = 0;
        for (const auto& row : series)
            stack += row.minutes[i];
        highest = std::max(highest, stack);
    }
    return highest;
}

}  // namespace lumvane::panels
