#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "texts/WebText.h"

namespace lumvane::input {

// One input a page or an agent sends to a simulator: the JSON record of "POST /api/input" and of
// the input socket's messages. Positions are fractions of the screen as the page shows it (points
// while `inPoints` is true). A plain value.
struct TouchCommand {
    enum class Kind {
        tap,
        press,
        dragStart,
        dragMove,
        dragEnd,
        typeText,
        key,
        scroll,
        home,
        rotateLeft,
        rotateRight,
        lock,
        unlock,
        memoryWarning,
    };

    Kind type = Kind::tap;
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> finger;
    std::optional<double> across;
    std::optional<double> down;
    std::optional<double> toAcross;
    std::optional<double> toDown;
    std::optional<double> duration;
    std::optional<std::string> text;
    std::optional<std::string> code;
    std::optional<bool> shift;
    std::optional<bool> option;
    std::optional<bool> inPoints;
    std::optional<double> deltaAcross;
    std::optional<double> deltaDown;
    std::optional<std::string> ref;

    bool operator==(const TouchCommand&) const = default;

    // The command of a JSON text: `type` required and one of the fourteen words, `null` counts as
    // absent, a present key must have its JSON type (an integer for `id` and `finger`), unknown
    // keys are ignored. None when the text is no such command.
    static std::optional<TouchCommand> decode(std::string_view json);

    // Brings every present field into range: positions 0…1, duration 0…5 s, deltas −1…1, the
    // text to 500 and the code to 32 user-perceived characters.
    void clamp();
    // Turns a command in points into fractions of a screen of `width` × `height` points;
    // `inPoints` becomes absent.
    void scalePoints(double width, double height);
    // For a scroll with a position: the distance the swipe really travels, in the command's own
    // units; none otherwise, or when the command is in points and no size is known.
    std::optional<std::pair<double, double>> appliedScroll(double width, double height,
                                                           bool isSizeKnown) const;
    // The command for log lines: "tap at 0.50, 0.25", or the kind alone without a position.
    std::string summary() const;

    bool hasPosition() const { return across && down; }
};

std::string_view rawValue(TouchCommand::Kind kind);
std::optional<TouchCommand::Kind> kindFromRaw(std::string_view raw);

// How a command ended.
enum class InputOutcome {
    done,
    noScreen,
    noPosition,
    released,
    unknownKey,
    noFocusedField,
    noPasteItem,
    unavailable,
    noInput,
    sessionEnded,
};

std::string_view rawValue(InputOutcome outcome);
std::optional<InputOutcome> outcomeFromRaw(std::string_view raw);
// The words shown for a failed command; none for done.
std::optional<core::WebText> message(InputOutcome outcome);

// Keeps a scroll's or swipe's end within 0.01 … 0.99 of the screen.
double withinSwipeBounds(double value);

}  // namespace lumvane::input
