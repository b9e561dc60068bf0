#include "model/StageFigures.h"

#include <cmath>

#include "texts/ModelTexts.h"

namespace lumvane::shell {

std::optional<std::int64_t> roundTripMilliseconds(double roundTrip) {
    const double milliseconds = std::round(roundTrip * 1000);
    // 2^63 is exactly representable; anything at or beyond it (or not a number) has no int64.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(milliseconds) || milliseconds >= kLimit || milliseconds < -kLimit)
        return std::nullopt;
    return static_cast<std::int64_t>(milliseconds);
}

std::string delayText(const std::optional<double>& roundTrip) {
    const auto milliseconds = roundTrip ? roundTripMilliseconds(*roundTrip) : std::nullopt;
    return milliseconds ? texts::stage_msg_milliseconds(*milliseconds).text() : "\u2014";
}

}  // namespace lumvane::shell
