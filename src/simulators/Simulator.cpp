/*
 * Defines the order in which simulators are listed and the texts that stand for their families.
 * sortsBefore goes from key to key and moves on just when two are equal, using compareNumerically
 * for the system name.
 */
#include "simulators/Simulator.h"

namespace lumvane::simulators {

std::string_view rawText(SimulatorFamily family) {
    switch (family) {
        case SimulatorFamily::iPhone:
            return "iPhone";
        case SimulatorFamily::iPad:
            return "iPad";
        case SimulatorFamily::appleWatch:
            return "Apple Watch";
    }
    // Reached just by a value outside the enumerators, so that the function still returns a text.
    return "iPhone";
}

std::optional<SimulatorFamily> familyFromRawText(std::string_view text) {
    // Searches through rawText, so the two directions cannot disagree. A new family has to be
    // added to this list too, or its text will not be found.
    for (auto family : {SimulatorFamily::iPhone, SimulatorFamily::iPad, SimulatorFamily::appleWatch}) {
        if (rawText(family) == text)
            return family;
    }
    return std::nullopt;
}

int compareNumerically(std::string_view a, std::string_view b) {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Compare the runs as numbers of any length: without leading zeros, the longer is
            // larger, and equal lengths compare digit by digit.
            size_t endA = i;
            size_t endB = j;
            while (endA < a.size() && isDigit(a[endA]))
                ++endA;
            while (endB < b.size() && isDigit(b[endB]))
                ++endB;
            auto runA = a.substr(i, endA - i);
            auto runB = b.substr(j, endB - j);
            // A run of zeros alone has no other digit, so the position is capped at the run's
            // length and the run becomes empty. "0" and "00" therefore count as equal.
            runA.remove_prefix(std::min(runA.find_first_not_of('0'), runA.size()));
            runB.remove_prefix(std::min(runB.find_first_not_of('0'), runB.size()));
            // For "17.10" and "17.9" the runs "10" and "9" differ in length, so the first is
            // greater.
            if (runA.size() != runB.size())
                return runA.size() < runB.size() ? -1 : 1;
            if (const int order = runA.compare(runB); order != 0)
                return order;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
        ++i;
        ++j;
    }
    if (i == a.size() && j == b.size())
        return 0;
    // One text is the beginning of the other here, and the shorter sorts first: "iOS 17" is less
    // than "iOS 17.1".
    return i == a.size() ? -1 : 1;
}

bool Simulator::sortsBefore(const Simulator& other) const {
    if (family != other.family)
        return family < other.family;
    if (name != other.name)
        return name < other.name;
    // The sign is turned round to put newer systems first. Texts that differ just in leading zeros
    // compare as 0 and are left to the identifier.
    if (const int order = compareNumerically(system, other.system); order != 0)
        return order > 0;
    return identifier < other.identifier;
}

}  // namespace lumvane::simulators
