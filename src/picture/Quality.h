#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace lumvane::picture {

// The picture qualities of the JPEG road, from the better to the worse.
enum class Quality { best, medium, low, lowest };

inline constexpr std::array<Quality, 4> kAllQualities{Quality::best, Quality::medium, Quality::low,
                                                      Quality::lowest};

// "best", "medium", "low", "lowest".
std::string_view rawValue(Quality quality);
// Exactly the four raw strings; anything else gives none.
std::optional<Quality> qualityFromRawValue(std::string_view raw);
// The longest side of the JPEG ("best" has none: the frame's own size).
std::optional<int> longestSide(Quality quality);
// The JPEG quality from 0 to 1.
double jpegQuality(Quality quality);
// The localisation key of its name ("access_appearance_msg_best", …).
std::string_view localizationKey(Quality quality);

}  // namespace lumvane::picture
