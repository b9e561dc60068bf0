/*
 * Joins the stored grid step with the web code of the stored colour, and turns the pair into JSON.
 */
#include "core/MacGrid.h"

#include <nlohmann/json.hpp>

#include "core/GridColor.h"
#include "core/StoredSettings.h"

namespace lumvane::core {

std::optional<MacGrid> MacGrid::loadStored(const platform::Defaults& defaults) {
    const StoredGridSettings stored = readStoredGrid(defaults);
    if (!stored.showsGrid)
        return std::nullopt;
    const auto& codes = gridHexCodes();
    const auto code = codes.find(stored.color);
    // A colour without a code means no grid, so a MacGrid from here has a non-default colour text.
    if (code == codes.end())
        return std::nullopt;
    return MacGrid{stored.step, code->second};
}

nlohmann::ordered_json MacGrid::json() const {
    return nlohmann::ordered_json{{"step", step}, {"color", color}};
}

}  // namespace lumvane::core
