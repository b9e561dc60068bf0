#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/HostChoice.h"
#include "picture/Quality.h"

namespace lumvane::shell {

// The values of the stage window's figure strip. A plain value, compared as a whole (the host
// choice included), so the strip is redrawn only when a figure changed.
struct StageFigures {
    bool isSharing = false;
    std::int64_t accessCount = 0;
    std::optional<std::string> host;              // the host that links use
    std::string port;                             // the port that links use, in decimal
    std::int64_t connected = 0;                   // everybody connected, on any simulator
    std::optional<std::int64_t> framesPerSecond;  // the slowest stage holder's
    std::optional<picture::Quality> quality;      // the worst stage holder's
    std::optional<double> roundTrip;              // seconds; the longest stage holder's
    std::optional<HostChoice> hostChoice;         // none while the user's own certificate is served

    bool operator==(const StageFigures&) const = default;
};

// A round trip in seconds as whole milliseconds, halves away from zero; none for a value that is
// not finite or whose milliseconds do not fit 64 bits, which then has no figure.
std::optional<std::int64_t> roundTripMilliseconds(double roundTrip);

// The delay figure's value: "stage_msg_milliseconds" with the round trip's milliseconds, or the
// dash "—" when there is no round trip or it has no milliseconds.
std::string delayText(const std::optional<double>& roundTrip);

}  // namespace lumvane::shell
