#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumvane::input::testing {

// The shape of a tree snapshot, as much as the paste lookups read of it.
struct ShapeFrame {
    double x = 0, y = 0, width = 0, height = 0;
};
struct ShapeElement {
    std::string role = "button";
    std::optional<std::string> label;
    ShapeFrame frame{0, 0, 100, 50};
    std::int64_t depth = 1;
    bool isFocused = false;
    std::optional<std::string> value;
};
struct ShapeScreen {
    double width = 400, height = 800;
};
struct ShapeSnapshot {
    ShapeScreen screen;
    std::vector<ShapeElement> elements;
};

}  // namespace lumvane::input::testing
