/*
 * Reads the owner's settings from the given store and puts a usable value in place of what is
 * missing or does not fit. Days and minutes must match one of a few choices exactly, whereas the
 * grid step is pulled to the nearer bound. Nothing is cached here, so a changed setting counts
 * from the next read.
 */
#include "core/StoredSettings.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "platform/defaults/Defaults.h"

namespace lumvane::core {
namespace {

// A stored number read as an integer: an integer, or a real without a fraction.
std::optional<std::int64_t> storedInteger(const platform::Defaults& defaults, const std::string& key) {
    if (auto integer = defaults.integer(key))
        return integer;
    // 2^63: a real at or beyond it, or not a number, is no integer we can hold.
    constexpr double kLimit = 9223372036854775808.0;
    // The range is tested before the cast, because converting a double that does not fit is
    // undefined; not-a-number fails the comparisons. So 30.0 reads as 30 and 30.5 as none.
    if (auto real = defaults.real(key);
        real && *real >= -kLimit && *real < kLimit && std::trunc(*real) == *real)
        return static_cast<std::int64_t>(*real);
    return std::nullopt;
}

}  // namespace

std::int64_t storedActivityDays(const platform::Defaults& defaults) {
    const auto days = storedInteger(defaults, "activityDays");
    // An empty optional equals no number, so the value is only dereferenced when it is set; a
    // stored 31 gives 90.
    return (days == 30 || days == 365) ? *days : 90;
}

std::int64_t storedIdleMinutes(const platform::Defaults& defaults) {
    const auto minutes = storedInteger(defaults, "idleMinutes");
    return (minutes == 5 || minutes == 15 || minutes == 30 || minutes == 60) ? *minutes : 10;
}

std::int64_t storedGridStep(const platform::Defaults& defaults) {
    // The 8 replaces only a missing or non-integer value: a stored 1 gives 2, and 500 gives 200.
    return std::clamp(storedInteger(defaults, "gridStep").value_or(8), kGridStepMin, kGridStepMax);
}

void storeGridStep(platform::Defaults& defaults, std::int64_t step) {
    defaults.set("gridStep", platform::DefaultsValue{std::clamp(step, kGridStepMin, kGridStepMax)});
}

GridColor storedGridColor(const platform::Defaults& defaults) {
    const auto raw = defaults.string("gridColor");
    return raw ? gridColorFromRawValue(*raw).value_or(GridColor::red) : GridColor::red;
}

void storeGridColor(platform::Defaults& defaults, GridColor color) {
    defaults.set("gridColor", platform::DefaultsValue{std::string(rawValue(color))});
}

StoredGridSettings readStoredGrid(const platform::Defaults& defaults) {
    return {defaults.boolean("showsGrid").value_or(false), storedGridStep(defaults),
            storedGridColor(defaults)};
}

bool isNoticeKindOn(std::string_view kindKey, const platform::Defaults& defaults) {
    return defaults.boolean(std::string(kindKey)).value_or(true);
}

}  // namespace lumvane::core
