#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "texts/Colors.h"
#include "texts/Texts.h"

namespace lumvane::core {

// The colours of the grid the owner can lay over the mirrored screen, in their list order.
enum class GridColor {
    red,    // "red"
    blue,   // "blue"
    green,  // "green"
    black,  // "black"
    white,  // "white"
};

inline constexpr std::array<GridColor, 5> kGridColors{GridColor::red, GridColor::blue, GridColor::green,
                                                      GridColor::black, GridColor::white};

// The stored form: "red", "blue", "green", "black", "white".
std::string_view rawValue(GridColor color);
// Exactly one of the five stored forms, in lower case; anything else gives none.
std::optional<GridColor> gridColorFromRawValue(std::string_view raw);

// The colour's name for the owner ("stage_simulator_msg_red" ...).
LocalizedText label(GridColor color);
// The colour of the application's colour set ("Osmira/GridRed" ...).
const NamedColor& namedColor(GridColor color);

// "#" and six upper-case hexadecimal digits for red, green and blue, each channel (0 to 1, values
// outside clamped) times 255 rounded to the nearest, halves away from zero.
std::string webColorCode(double red, double green, double blue);

// The web colour code of each grid colour, from the light appearance of the colour set (the
// alpha is not part of the code). Built once, on first use; thread-safe.
const std::map<GridColor, std::string>& gridHexCodes();

}  // namespace lumvane::core
