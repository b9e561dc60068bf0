#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

#include "base/Bytes.h"

namespace lumvane::core {

// A grid as a page chooses it and sends it in "POST /api/grid". A plain value.
struct PageGrid {
    bool on = false;        // whether the page shows a grid
    std::int64_t step = 8;  // screen points between lines
    std::string color;      // "#" and six hexadecimal digits, in the page's letter case

    bool operator==(const PageGrid&) const = default;

    // The body as a JSON object with the Boolean "on", the integer "step" (2...200) and the text
    // "color" ("#" and exactly six hexadecimal digits, either case); other keys are ignored. None
    // for anything else.
    static std::optional<PageGrid> decodeRequest(ByteView body);

    // {"on", "step", "color"}.
    nlohmann::ordered_json json() const;
};

}  // namespace lumvane::core
