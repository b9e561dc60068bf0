/*
 * Converts grid settings between a JSON request body and a PageGrid. Decoding is all or nothing: a
 * missing field, wrong type, step out of range or malformed colour rejects the whole request.
 */
#include "core/PageGrid.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "core/StoredSettings.h"

namespace lumvane::core {
namespace {

bool isWebColorCode(const std::string& text) {
    // The size test comes first, so front() is never called on empty text. "#12aBf0" passes;
    // "#fff" fails on length.
    return text.size() == 7 && text.front() == '#' && std::all_of(text.begin() + 1, text.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c));
           });
}

}  // namespace

std::optional<PageGrid> PageGrid::decodeRequest(ByteView body) {
    // The last argument turns exceptions off: malformed input yields a discarded value, which the
    // object test below rejects.
    const auto json = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
    if (!json.is_object())
        return std::nullopt;
    const auto on = json.find("on");
    const auto step = json.find("step");
    const auto color = json.find("color");
    if (on == json.end() || !on->is_boolean() || step == json.end() || !step->is_number_integer() ||
        color == json.end() || !color->is_string()) {
        return std::nullopt;
    }
    // A number beyond the signed range is unsigned in the parsed value; it is out of range anyway.
    if (step->is_number_unsigned() && step->get<std::uint64_t>() > static_cast<std::uint64_t>(kGridStepMax))
        return std::nullopt;
    PageGrid grid{on->get<bool>(), step->get<std::int64_t>(), color->get<std::string>()};
    // Negative steps get past the unsigned test above and are caught here.
    if (grid.step < kGridStepMin || grid.step > kGridStepMax || !isWebColorCode(grid.color))
        return std::nullopt;
    return grid;
}

nlohmann::ordered_json PageGrid::json() const {
    return nlohmann::ordered_json{{"on", on}, {"step", step}, {"color", color}};
}

}  // namespace lumvane::core
