/*
 * Translates a key code into UTF-16 text by walking binary layout data, with each read checked
 * since the data may be cut short or malformed. `translateKey` finds the tables for the keyboard
 * type, then looks up the key's output value under the current modifiers. That value is a plain
 * unit, a sequence of units or a state record, and state records are what make dead keys work.
 * Text gathers in an `Output`, and the caller's buffer and dead-key state change only once the
 * whole translation has succeeded.
 */
#include "platform/keyboard/KeyTranslator.h"

#include <vector>

#include "base/ByteReader.h"
#include "platform/keyboard/UchrFormat.h"

namespace lumvane::platform::keyboard {
namespace {

using namespace uchr;
using core::ByteReader;  // the layout data is little-endian

// The tables of the keyboard type in use.
struct TypeTables {
    std::uint32_t modifiers = 0;
    std::uint32_t keyTables = 0;
    // The offsets from here on may be 0, meaning that the layout has no such table. Missing
    // terminators just type nothing, while a key that refers to a missing record or sequence table
    // makes the layout bad.
    std::uint32_t stateRecords = 0;
    std::uint32_t terminators = 0;
    std::uint32_t sequences = 0;
};

std::optional<TypeTables> tablesFor(const ByteReader& bytes, std::uint32_t keyboardType) {
    if (bytes.u16le(0) != kHeaderFormat)
        return std::nullopt;
    const auto count = bytes.u32le(8);
    // The whole type list must lie inside the data; this also bounds the walk below.
    if (!count || *count == 0 || (bytes.size() - kHeaderBytes) / kTypeEntryBytes < *count)
        return std::nullopt;
    std::optional<std::size_t> chosen;
    for (std::uint32_t i = 0; i < *count; ++i) {
        const std::size_t at = kHeaderBytes + std::size_t{i} * kTypeEntryBytes;
        const auto first = bytes.u32le(at);
        const auto last = bytes.u32le(at + 4);
        // Reading the entry's last four bytes shows that the whole entry lies inside the data,
        // which is why the reads after the loop are dereferenced without a check.
        if (!first || !last || !bytes.u32le(at + kTypeEntryBytes - 4))
            return std::nullopt;
        // The first entry stands in when no range covers the keyboard type; a later match replaces
        // it.
        if (!chosen)
            chosen = at;
        if (*first <= keyboardType && keyboardType <= *last) {
            chosen = at;
            break;
        }
    }
    TypeTables tables;
    tables.modifiers = *bytes.u32le(*chosen + 8);
    tables.keyTables = *bytes.u32le(*chosen + 12);
    tables.stateRecords = *bytes.u32le(*chosen + 16);
    tables.terminators = *bytes.u32le(*chosen + 20);
    tables.sequences = *bytes.u32le(*chosen + 24);
    return tables;
}

// The output of `keyCode` in the table that `modifierKeyState` selects; kOutputNone for a key code
// past the table.
std::optional<std::uint16_t> keyOutput(const ByteReader& bytes, const TypeTables& tables,
                                       std::uint16_t keyCode, std::uint32_t modifierKeyState) {
    if (bytes.u16le(tables.modifiers) != kModifiersFormat ||
        bytes.u16le(tables.keyTables) != kKeyTablesFormat)
        return std::nullopt;
    const auto defaultTable = bytes.u16le(tables.modifiers + 2);
    const auto modifierCount = bytes.u32le(tables.modifiers + 4);
    if (!defaultTable || !modifierCount)
        return std::nullopt;
    // Only the low eight bits select a table. States past the end of the modifier map use the
    // default table: with 32 mapped states, state 40 does.
    const std::uint32_t index = modifierKeyState & 0xFF;
    std::uint32_t table = *defaultTable;
    if (index < *modifierCount) {
        const auto number = bytes.u8(tables.modifiers + 8 + index);
        if (!number)
            return std::nullopt;
        table = *number;
    }
    const auto keysPerTable = bytes.u16le(tables.keyTables + 2);
    const auto tableCount = bytes.u32le(tables.keyTables + 4);
    if (!keysPerTable || !tableCount || table >= *tableCount)
        return std::nullopt;
    // Table offsets count from the start of the layout data, not from the key table header.
    const auto tableAt = bytes.u32le(tables.keyTables + 8 + std::size_t{table} * 4);
    if (!tableAt)
        return std::nullopt;
    if (keyCode >= *keysPerTable)
        return kOutputNone;
    return bytes.u16le(std::size_t{*tableAt} + std::size_t{keyCode} * 2);
}

// Collects the units typed, refusing more than the room allows.
class Output {
  public:
    explicit Output(std::size_t room) : room_(room) {}
    // False means that the unit did not fit and was not added.
    bool add(char16_t unit) {
        if (units_.size() >= room_)
            return false;
        units_.push_back(unit);
        return true;
    }
    const std::vector<char16_t>& units() const { return units_; }

  private:
    std::size_t room_;
    std::vector<char16_t> units_;
};

// `Bad` stands for malformed layout data and `TooLong` for a full output; the caller reports them
// as different errors.
enum class Step { Ok, Bad, TooLong };

// Appends what a unit-or-sequence output types (never a state record).
Step emit(const ByteReader& bytes, const TypeTables& tables, std::uint16_t value, Output& out) {
    if (value == kOutputNone || value == kOutputInvalid)
        return Step::Ok;
    const std::uint16_t kind = value & kOutputKindMask;
    // Records are resolved by `runRecord` alone. Refusing one here keeps a terminator or a
    // record's own output from leading to another record.
    if (kind == kOutputStateRecord)
        return Step::Bad;
    if (kind != kOutputSequence)
        return out.add(static_cast<char16_t>(value)) ? Step::Ok : Step::TooLong;
    if (tables.sequences == 0 || bytes.u16le(tables.sequences) != kSequencesFormat)
        return Step::Bad;
    const std::uint16_t index = value & kOutputIndexMask;
    const auto count = bytes.u16le(tables.sequences + 2);
    if (!count || index >= *count)
        return Step::Bad;
    // The end of a sequence is the start of the next, so one offset more than the count is read.
    // These offsets count bytes from the sequence table itself: from 8 and to 12 give two units,
    // at +8 and +10.
    const auto from = bytes.u16le(tables.sequences + 4 + std::size_t{index} * 2);
    const auto to = bytes.u16le(tables.sequences + 4 + std::size_t{index} * 2 + 2);
    if (!from || !to || *to < *from || (*to - *from) % 2 != 0)
        return Step::Bad;
    for (std::size_t at = *from; at < *to; at += 2) {
        const auto unit = bytes.u16le(std::size_t{tables.sequences} + at);
        if (!unit)
            return Step::Bad;
        if (!out.add(static_cast<char16_t>(*unit)))
            return Step::TooLong;
    }
    return Step::Ok;
}

// Types the accent that `state` stands for on its own. States count from 1 while the table counts
// from 0, so state 1 reads the first unit; state 0 and states past the table type nothing.
Step emitTerminator(const ByteReader& bytes, const TypeTables& tables, std::uint32_t state, Output& out) {
    if (tables.terminators == 0)
        return Step::Ok;
    if (bytes.u16le(tables.terminators) != kTerminatorsFormat)
        return Step::Bad;
    const auto count = bytes.u16le(tables.terminators + 2);
    if (!count)
        return Step::Bad;
    if (state == 0 || state > *count)
        return Step::Ok;
    const auto unit = bytes.u16le(tables.terminators + 4 + std::size_t{state - 1} * 2);
    if (!unit)
        return Step::Bad;
    return emit(bytes, tables, *unit, out);
}

// A `nextState` of 0 means that no dead key is pending afterwards.
struct RecordResult {
    Step step = Step::Ok;
    std::uint32_t nextState = 0;
};

// A key whose output is a state record, pressed in dead-key state `state`.
RecordResult runRecord(const ByteReader& bytes, const TypeTables& tables, std::uint16_t index,
                       std::uint32_t state, Output& out) {
    if (tables.stateRecords == 0 || bytes.u16le(tables.stateRecords) != kStateRecordsFormat)
        return {Step::Bad};
    const auto count = bytes.u16le(tables.stateRecords + 2);
    if (!count || index >= *count)
        return {Step::Bad};
    const auto at = bytes.u32le(tables.stateRecords + 4 + std::size_t{index} * 4);
    // The record's header holds the output and next state for state 0, then the number and the
    // format of the entries that serve the other states.
    const auto zeroOutput = at ? bytes.u16le(*at) : std::nullopt;
    const auto zeroNext = at ? bytes.u16le(std::size_t{*at} + 2) : std::nullopt;
    const auto entries = at ? bytes.u16le(std::size_t{*at} + 4) : std::nullopt;
    const auto format = at ? bytes.u16le(std::size_t{*at} + 6) : std::nullopt;
    if (!zeroOutput || !zeroNext || !entries || !format)
        return {Step::Bad};
    if (state != 0) {
        const std::size_t first = std::size_t{*at} + 8;
        for (std::uint16_t i = 0; i < *entries; ++i) {
            if (*format == kEntryTerminal) {
                const auto entryState = bytes.u16le(first + std::size_t{i} * 4);
                const auto output = bytes.u16le(first + std::size_t{i} * 4 + 2);
                if (!entryState || !output)
                    return {Step::Bad};
                // A matching entry consumes the pending accent: the composed text is typed and the
                // state returns to 0.
                if (*entryState == state)
                    return {emit(bytes, tables, *output, out), 0};
            } else if (*format == kEntryRange) {
                const std::size_t entry = first + std::size_t{i} * 8;
                const auto start = bytes.u16le(entry);
                const auto range = bytes.u8(entry + 2);
                const auto delta = bytes.u8(entry + 3);
                const auto output = bytes.u16le(entry + 4);
                const auto next = bytes.u16le(entry + 6);
                if (!start || !range || !delta || !output || !next)
                    return {Step::Bad};
                // Both ends of the range are included, so `range` is the number of states after
                // the first.
                if (state < *start || state > std::uint32_t{*start} + *range)
                    continue;
                // One entry covers a run of states by stepping its result. With start 3, range 2,
                // delta 1 and output `a`, state 5 gives step 2 and types `c`.
                const std::uint32_t step = (state - *start) * *delta;
                // A nonzero next state makes this a further dead key in a chain: nothing is typed
                // yet, and the step moves the state instead of the output.
                if (*next != 0)
                    return {Step::Ok, (*next + step) & 0xFFFF};
                return {emit(bytes, tables, static_cast<std::uint16_t>(*output + step), out), 0};
            } else {
                return {Step::Bad};
            }
        }
        // No entry for this state: the pending accent is typed alone, then the key as in state 0.
        if (const Step ended = emitTerminator(bytes, tables, state, out); ended != Step::Ok)
            return {ended};
    }
    // The key itself starts a dead state. `out` may already hold the terminator of the previous
    // one, so the result can carry text and a new state together.
    if (*zeroNext != 0)
        return {Step::Ok, *zeroNext};
    return {emit(bytes, tables, *zeroOutput, out), 0};
}

}  // namespace

TranslateStatus translateKey(std::span<const std::uint8_t> layout, std::uint16_t keyCode, KeyAction action,
                             std::uint32_t modifierKeyState, std::uint32_t keyboardType,
                             std::uint32_t options, std::uint32_t& deadKeyState, std::span<char16_t> out,
                             std::size_t& written) {
    written = 0;
    // Options other than 0 and the display action are refused before the layout is looked at.
    if (options != 0 || action == KeyAction::Display || static_cast<std::uint16_t>(action) > 3)
        return TranslateStatus::BadParameter;
    const ByteReader bytes(layout);
    const auto tables = tablesFor(bytes, keyboardType);
    if (!tables)
        return TranslateStatus::BadLayout;
    const auto value = keyOutput(bytes, *tables, keyCode, modifierKeyState);
    if (!value)
        return TranslateStatus::BadLayout;
    // Releasing a key types nothing and leaves the dead-key state alone, so letting go of a dead
    // key does not lose its accent. The layout has been checked by now, so a bad one is reported
    // here too.
    if (action == KeyAction::Up)
        return TranslateStatus::Ok;
    Output output(out.size());
    RecordResult result;
    if ((*value & kOutputKindMask) == kOutputStateRecord) {
        result = runRecord(bytes, *tables, *value & kOutputIndexMask, deadKeyState, output);
    } else {
        // A plain key does not combine with a pending accent: the accent is typed first, then the
        // key, and `nextState` stays 0. With an acute pending, the key 1 gives `´1`.
        result.step = emitTerminator(bytes, *tables, deadKeyState, output);
        if (result.step == Step::Ok)
            result.step = emit(bytes, *tables, *value, output);
    }
    if (result.step == Step::Bad)
        return TranslateStatus::BadLayout;
    // Neither `out` nor `deadKeyState` has been touched at this point, so the caller can repeat
    // the press with a larger buffer.
    if (result.step == Step::TooLong)
        return TranslateStatus::OutputTooLong;
    for (std::size_t i = 0; i < output.units().size(); ++i)
        out[i] = output.units()[i];
    written = output.units().size();
    deadKeyState = result.nextState;
    return TranslateStatus::Ok;
}

std::optional<Translation> translate(std::span<const std::uint8_t> layout, std::uint16_t usage,
                                     std::uint32_t modifiers, std::uint32_t deadKeyState) {
    Translation translation;
    translation.deadKeyState = deadKeyState;
    // The usage serves directly as the key code, and keyboard type 0 is asked for. The state is
    // updated in the returned copy, so the caller's own value is unchanged and has to be replaced
    // from the result.
    const TranslateStatus status =
        translateKey(layout, usage, KeyAction::Down, modifiers, 0, 0, translation.deadKeyState,
                     translation.units, translation.length);
    if (status != TranslateStatus::Ok)
        return std::nullopt;
    return translation;
}

}  // namespace lumvane::platform::keyboard
