#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumvane::core {

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;
    bool operator==(const Rgba&) const = default;
};

// A named colour of the application's own look, with its light and dark appearance.
// The generated accessors in "texts/GeneratedColors.h" (namespace ColorResource) hand these out.
struct NamedColor {
    std::string name;  // "Osmira/" + the colour name
    Rgba light;
    Rgba dark;
};

// "#RRGGBB" or "#RRGGBBAA"; the build has checked the form.
Rgba parseColor(std::string_view hex);

}  // namespace lumvane::core
