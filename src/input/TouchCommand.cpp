/*
 * Decodes input commands from JSON, brings them into range and describes them, and translates
 * kinds and outcomes to and from their outside words. decode checks JSON types only, so ranges are
 * left to clamp, which changes the command in place. A command in points has to pass scalePoints
 * before clamp, or a position of 200 points would be cut to 1. The word lookups search two
 * constant tables, and one row serves both directions.
 */
#include "input/TouchCommand.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>

#include "simulators/FileHelpers.h"
#include "texts/ServerTexts.h"

namespace lumvane::input {
namespace {

using Json = nlohmann::json;
using Kind = TouchCommand::Kind;

// The size is written out: a row too many does not compile, but a row too few leaves an element of
// tap with an empty word, so a new kind needs both a row and a larger size.
constexpr std::array<std::pair<Kind, std::string_view>, 14> kKinds{{
    {Kind::tap, "tap"},
    {Kind::press, "press"},
    {Kind::dragStart, "dragStart"},
    {Kind::dragMove, "dragMove"},
    {Kind::dragEnd, "dragEnd"},
    {Kind::typeText, "typeText"},
    {Kind::key, "key"},
    {Kind::scroll, "scroll"},
    {Kind::home, "home"},
    {Kind::rotateLeft, "rotateLeft"},
    {Kind::rotateRight, "rotateRight"},
    {Kind::lock, "lock"},
    {Kind::unlock, "unlock"},
    {Kind::memoryWarning, "memoryWarning"},
}};

// One row serves three lookups: `raw` is matched or returned as the outcome's word, `key` names
// the text that message() shows.
struct OutcomeEntry {
    InputOutcome outcome;
    std::string_view raw;
    std::string_view key;  // empty for done and sessionEnded
};

constexpr std::array<OutcomeEntry, 10> kOutcomes{{
    {InputOutcome::done, "done", ""},
    {InputOutcome::noScreen, "noScreen", "server_msg_simulator_screen_not_found"},
    {InputOutcome::noPosition, "noPosition", "server_msg_gesture_without_position"},
    {InputOutcome::released, "released", "server_msg_finger_lifted_by_another"},
    {InputOutcome::unknownKey, "unknownKey", "server_msg_key_not_on_keyboard"},
    {InputOutcome::noFocusedField, "noFocusedField", "server_msg_tap_field_to_type"},
    {InputOutcome::noPasteItem, "noPasteItem", "server_msg_no_paste_for_text"},
    {InputOutcome::unavailable, "unavailable", "server_msg_simulator_did_not_accept"},
    {InputOutcome::noInput, "noInput", "server_msg_xcode_changed_touches"},
    {InputOutcome::sessionEnded, "sessionEnded", ""},
}};

// Reads one optional key: absent or null gives none; a value of another type fails the decoding.
template <typename Value>
bool readField(const Json& object, const char* key, std::optional<Value>& field) {
    // Absent and null both leave `field` untouched and count as success; only a wrong type returns
    // false.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return true;
    if constexpr (std::is_same_v<Value, std::int64_t>) {
        // A number written as 1.0 is a floating-point value in the parsed JSON and is refused
        // here, while 1 passes.
        if (!found->is_number_integer())
            return false;
        // The parser keeps non-negative integers as unsigned. Without this check
        // 9223372036854775808, one above the signed maximum, would turn into a negative number.
        if (found->is_number_unsigned() &&
            found->template get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return false;
        field = found->template get<std::int64_t>();
    } else if constexpr (std::is_same_v<Value, double>) {
        // Any JSON number will do, so a position written as 1 is read as 1.0.
        if (!found->is_number())
            return false;
        field = found->template get<double>();
    } else if constexpr (std::is_same_v<Value, bool>) {
        if (!found->is_boolean())
            return false;
        field = found->template get<bool>();
    } else {
        if (!found->is_string())
            return false;
        field = found->template get<std::string>();
    }
    return true;
}

void clampTo(std::optional<double>& value, double low, double high) {
    if (value)
        *value = *value <= low ? low : (*value > high ? high : *value);
}

// The first `count` user-perceived characters of UTF-8 `text`.
void cutGraphemes(std::string& text, std::int32_t count) {
    // Without a usable text handle or break iterator the text stays uncut.
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    if (U_FAILURE(status))
        return;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status)) {
        breaks->setText(utext, status);
        std::int32_t end = 0;
        std::int32_t taken = 0;
        // `end` trails one boundary behind `next`. For "abc" and a count of 2 it becomes 1, then
        // 2; the loop stops at boundary 3 with `taken` 2, and the text is cut to 2 bytes.
        for (std::int32_t next = breaks->next(); next != icu::BreakIterator::DONE && taken < count;
             next = breaks->next(), ++taken)
            end = next;
        // Boundaries are byte offsets into the UTF-8 text, so they fit resize directly. A text of
        // fewer characters ends with `taken` below `count`, and one of exactly `count` has `end`
        // at its size; neither is changed.
        if (U_SUCCESS(status) && taken == count && static_cast<std::size_t>(end) < text.size())
            text.resize(static_cast<std::size_t>(end));
    }
    utext_close(utext);
}

}  // namespace

std::string_view rawValue(Kind kind) {
    for (const auto& [each, raw] : kKinds)
        if (each == kind)
            return raw;
    return "tap";
}

// The match is exact and case-sensitive: "tap" is found, "Tap" gives none.
std::optional<Kind> kindFromRaw(std::string_view raw) {
    for (const auto& [each, name] : kKinds)
        if (name == raw)
            return each;
    return std::nullopt;
}

std::string_view rawValue(InputOutcome outcome) {
    for (const auto& entry : kOutcomes)
        if (entry.outcome == outcome)
            return entry.raw;
    return "done";
}

std::optional<InputOutcome> outcomeFromRaw(std::string_view raw) {
    for (const auto& entry : kOutcomes)
        if (entry.raw == raw)
            return entry.outcome;
    return std::nullopt;
}

std::optional<core::WebText> message(InputOutcome outcome) {
    if (outcome == InputOutcome::done)
        return std::nullopt;
    // This outcome and done have empty keys in the table, so both must be handled before the
    // search below.
    if (outcome == InputOutcome::sessionEnded)
        return core::WebText(texts::server_msg_session_ended_meanwhile());
    for (const auto& entry : kOutcomes)
        if (entry.outcome == outcome)
            return core::WebText::key(std::string(entry.key));
    return std::nullopt;
}

// For example -0.3 gives 0.01, 1.2 gives 0.99, and 0.5 stays as it is.
double withinSwipeBounds(double value) {
    return value <= 0.01 ? 0.01 : (value > 0.99 ? 0.99 : value);
}

std::optional<TouchCommand> TouchCommand::decode(std::string_view json) {
    // The false argument makes malformed text a discarded value instead of an exception. Such a
    // value is no object, so it leaves by the same return as an array or a bare number.
    const Json object = Json::parse(json, nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    const auto type = object.find("type");
    if (type == object.end() || !type->is_string())
        return std::nullopt;
    const auto kind = kindFromRaw(type->get<std::string>());
    if (!kind)
        return std::nullopt;
    TouchCommand command;
    command.type = *kind;
    // The chain stops at the first field of a wrong type, and the partly filled command is then
    // dropped as a whole.
    const bool read =
        readField(object, "id", command.id) && readField(object, "finger", command.finger) &&
        readField(object, "across", command.across) && readField(object, "down", command.down) &&
        readField(object, "toAcross", command.toAcross) && readField(object, "toDown", command.toDown) &&
        readField(object, "duration", command.duration) && readField(object, "text", command.text) &&
        readField(object, "code", command.code) && readField(object, "shift", command.shift) &&
        readField(object, "option", command.option) && readField(object, "inPoints", command.inPoints) &&
        readField(object, "deltaAcross", command.deltaAcross) &&
        readField(object, "deltaDown", command.deltaDown) && readField(object, "ref", command.ref);
    if (!read)
        return std::nullopt;
    return command;
}

void TouchCommand::clamp() {
    // The loop goes over pointers so that the members themselves change, not copies. Absent values
    // stay absent.
    for (auto* position : {&across, &down, &toAcross, &toDown})
        clampTo(*position, 0, 1);
    clampTo(duration, 0, 5);
    clampTo(deltaAcross, -1, 1);
    clampTo(deltaDown, -1, 1);
    if (text)
        cutGraphemes(*text, 500);
    if (code)
        cutGraphemes(*code, 32);
}

// Both sizes are divisors and must be above zero. The method doesn't look at `inPoints`, so it is
// for commands in points only: across 200 on a width of 400 becomes 0.5, and a second call would
// divide again.
void TouchCommand::scalePoints(double width, double height) {
    for (auto* value : {&across, &toAcross, &deltaAcross})
        if (*value)
            **value /= width;
    for (auto* value : {&down, &toDown, &deltaDown})
        if (*value)
            **value /= height;
    // From here on appliedScroll reads the values as fractions.
    inPoints.reset();
}

std::optional<std::pair<double, double>> TouchCommand::appliedScroll(double width, double height,
                                                                     bool isSizeKnown) const {
    if (type != Kind::scroll || !hasPosition())
        return std::nullopt;
    // Absent and false both mean fractions. A size of 1 × 1 turns the divisions and
    // multiplications below into no-ops, so one formula serves both units.
    if (inPoints != true) {
        width = 1;
        height = 1;
    } else if (!isSizeKnown) {
        return std::nullopt;
    }
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones.
    if (!(width > 0) || !(height > 0))
        return std::nullopt;
    // The swipe ends at the position minus the delta, held within bounds, and the result is start
    // minus end. With across 0.5 and a delta of 0.8 the end would be -0.3, becomes 0.01, and the
    // distance is 0.49. In points, 200 of 400 with a delta of 100 ends at 0.25 and gives 100 back.
    const double endAcross = withinSwipeBounds(*across / width - deltaAcross.value_or(0) / width);
    const double endDown = withinSwipeBounds(*down / height - deltaDown.value_or(0) / height);
    return std::pair{width * (*across / width - endAcross), height * (*down / height - endDown)};
}

// Only the kind and position appear; the text or key code of a command stays out of the line.
std::string TouchCommand::summary() const {
    std::string text(rawValue(type));
    if (!hasPosition())
        return text;
    return text + " at " + simulators::formatDecimal(2, *across) + ", " + simulators::formatDecimal(2, *down);
}

}  // namespace lumvane::input
