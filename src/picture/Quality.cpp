/*
 * Looks up a picture quality's raw string, longest side, JPEG quality and localisation key in one
 * constant table. The accessors index that table by enumerator; only the parser from a raw string
 * searches it.
 */
#include "picture/Quality.h"

namespace lumvane::picture {

namespace {

struct QualityRow {
    Quality quality;
    std::string_view raw;
    std::optional<int> longestSide;
    double jpegQuality;
    std::string_view key;
};

// The rows must stand in the order of the enumerators, because row() uses the enumerator's value
// as the index: Quality::low is 2 and finds its row at kRows[2].
constexpr std::array<QualityRow, 4> kRows{{
    {Quality::best, "best", std::nullopt, 0.9, "access_appearance_msg_best"},
    {Quality::medium, "medium", 1240, 0.6, "access_appearance_msg_medium"},
    {Quality::low, "low", 800, 0.5, "access_appearance_msg_low"},
    {Quality::lowest, "lowest", 560, 0.4, "access_appearance_msg_lowest"},
}};

const QualityRow& row(Quality quality) {
    return kRows[static_cast<std::size_t>(quality)];
}

}  // namespace

std::string_view rawValue(Quality quality) {
    return row(quality).raw;
}

std::optional<Quality> qualityFromRawValue(std::string_view raw) {
    for (const auto& each : kRows) {
        if (each.raw == raw) {
            return each.quality;
        }
    }
    return std::nullopt;
}

std::optional<int> longestSide(Quality quality) {
    return row(quality).longestSide;
}

double jpegQuality(Quality quality) {
    return row(quality).jpegQuality;
}

std::string_view localizationKey(Quality quality) {
    return row(quality).key;
}

}  // namespace lumvane::picture
