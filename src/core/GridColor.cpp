/*
 * Ties each grid colour to its stored word, label and colour-set entry through one table, and
 * derives web colour codes from the light appearances. Lookups by colour index the table, while
 * lookups by stored word search it.
 */
#include "core/GridColor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "texts/GeneratedColors.h"
#include "texts/StageTexts.h"

namespace lumvane::core {
namespace {

std::string channelDigits(double channel) {
    // Clamping comes before the cast so that the value fits two digits: 0.5 gives 127.5, rounds to
    // 128 and prints "80".
    const auto value = static_cast<int>(std::round(std::clamp(channel, 0.0, 1.0) * 255.0));
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", value);
    return digits;
}

// Each colour's raw value, label and colour of the set, in case order.
struct Entry {
    GridColor color;
    std::string_view raw;
    LocalizedText (*label)();
    const NamedColor& (*named)();
};
// Rows must stand in the enum's order, because entryOf uses the enum value as the index; a new
// colour needs its row at the same position.
const Entry kEntries[] = {
    {GridColor::red, "red", texts::stage_simulator_msg_red, ColorResource::gridRed},
    {GridColor::blue, "blue", texts::stage_simulator_msg_blue, ColorResource::gridBlue},
    {GridColor::green, "green", texts::stage_simulator_msg_green, ColorResource::gridGreen},
    {GridColor::black, "black", texts::stage_simulator_msg_black, ColorResource::gridBlack},
    {GridColor::white, "white", texts::stage_simulator_msg_white, ColorResource::gridWhite},
};

const Entry& entryOf(GridColor color) {
    return kEntries[static_cast<std::size_t>(color)];
}

}  // namespace

std::string_view rawValue(GridColor color) {
    return entryOf(color).raw;
}

std::optional<GridColor> gridColorFromRawValue(std::string_view raw) {
    for (const Entry& entry : kEntries) {
        if (entry.raw == raw)
            return entry.color;
    }
    return std::nullopt;
}

LocalizedText label(GridColor color) {
    return entryOf(color).label();
}

const NamedColor& namedColor(GridColor color) {
    return entryOf(color).named();
}

std::string webColorCode(double red, double green, double blue) {
    return "#" + channelDigits(red) + channelDigits(green) + channelDigits(blue);
}

const std::map<GridColor, std::string>& gridHexCodes() {
    static const std::map<GridColor, std::string> codes = [] {
        std::map<GridColor, std::string> made;
        for (const GridColor color : kGridColors) {
            const Rgba& light = namedColor(color).light;
            // Dividing by 255 fits the 0 to 1 range webColorCode expects, and its rounding brings
            // the same byte back: 51 becomes 0.2, then 51, "33".
            made.emplace(color, webColorCode(light.red / 255.0, light.green / 255.0, light.blue / 255.0));
        }
        return made;
    }();
    return codes;
}

}  // namespace lumvane::core
