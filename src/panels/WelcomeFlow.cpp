/*
 * Decides which welcome sheet comes next and which of its pages follows. No function keeps
 * progress between calls, so whatever a later run depends on, such as isDecided, has to come in
 * through its arguments.
 */
#include "panels/WelcomeFlow.h"

#include <charconv>

namespace lumvane::panels {

std::optional<std::int64_t> parseBuildNumber(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Only one sign is taken: "+-5" gives none.
    if (text.empty() || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    // Read as unsigned so that the most negative number fits too.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    // The digits must reach the end, so "1.2" stops at the dot and gives none.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
    if (!negative)
        return magnitude <= kMax ? std::optional<std::int64_t>(static_cast<std::int64_t>(magnitude))
                                 : std::nullopt;
    if (magnitude > kMax + 1)
        return std::nullopt;
    // INT64_MIN has the magnitude kMax + 1, which does not fit a signed value to be negated.
    return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
}

const std::set<std::int64_t>& buildsWithNotes() {
    static const std::set<std::int64_t> builds;
    return builds;
}

WelcomeDecision decideWelcome(const WelcomeInputs& inputs) {
    if (inputs.shown)
        return {std::nullopt, inputs.request == inputs.shown ? std::nullopt : inputs.request};
    if (inputs.isDecided)
        return {inputs.request, std::nullopt};
    // Hiding the stored build makes the gate decide as if nothing had been seen.
    const auto lastSeen = inputs.everyWelcomeScreen ? std::nullopt : inputs.lastSeenBuild;
    const auto gate = shell::WelcomeGate::sheet(lastSeen, inputs.currentBuild, buildsWithNotes());
    if (!gate)
        return {inputs.request, std::nullopt};
    return {gate, inputs.request == gate ? std::nullopt : inputs.request};
}

std::optional<int> nextWelcomePage(std::optional<int> asked, int questionCount) {
    // With 2 questions, none leads to 0, 0 to 1, and 1 to none.
    const int next = asked.value_or(-1) + 1;
    if (next >= questionCount)
        return std::nullopt;
    return next;
}

}  // namespace lumvane::panels
