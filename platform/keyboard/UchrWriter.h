#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace lumvane::platform::keyboard {

// A keyboard layout described as what each key types, for writing as 'uchr' data (our layout files
// and test fixtures). Key codes are HID usages (page 7).
struct KeyboardDescription {
    // One key table: the modifier-key states that select it and what its keys type. A key is either
    // text (one or more UTF-16 units) or a dead key that starts a dead-key state (1-based).
    struct Table {
        std::vector<std::uint8_t> modifierStates;
        std::map<std::uint16_t, std::u16string> keys;
        std::map<std::uint16_t, std::uint16_t> deadKeys;
    };
    // A dead-key state: what the next key makes of a typed unit, and what is typed alone when the
    // next key composes nothing (the terminator).
    struct DeadState {
        char16_t terminator = 0;
        std::map<char16_t, std::u16string> compositions;
    };

    std::uint16_t keysPerTable = 128;
    std::vector<Table> tables;          // the first is used for states no table names
    std::vector<DeadState> deadStates;  // state n is deadStates[n - 1]
};

// Writes `layout` as 'uchr' data with one keyboard-type entry covering every type. Keys that a dead
// state composes become state records; text of several units, or a unit that would read as an
// index, becomes a sequence. Requires: at least one table; every key code below keysPerTable, every
// dead-key state named exists, every modifier state below 256.
std::vector<std::uint8_t> writeUchr(const KeyboardDescription& layout);

}  // namespace lumvane::platform::keyboard
