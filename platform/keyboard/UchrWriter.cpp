/*
 * Turns a keyboard description into binary layout data in two stages. The first gives each key a
 * 16-bit output and collects the state records and text sequences that outputs refer to by index;
 * the second writes the parts one after another, filling in each offset as its part begins.
 * Outputs must be settled before writing starts, since a record or sequence added later could be
 * missing from its count. An index is a position in its list, so the lists only grow and are
 * written in order.
 */
#include "platform/keyboard/UchrWriter.h"

#include <algorithm>
#include <cassert>

#include "platform/keyboard/UchrFormat.h"

namespace lumvane::platform::keyboard {
namespace {

using namespace uchr;

// A growing byte buffer that writes numbers low byte first on any host. Offsets not yet known are
// written as 0 and filled in later with patch32, whose four bytes must already exist.
class Writer {
  public:
    std::size_t size() const { return bytes_.size(); }
    void u8(std::uint8_t value) { bytes_.push_back(value); }
    void u16(std::uint16_t value) {
        bytes_.push_back(static_cast<std::uint8_t>(value));
        bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    void u32(std::uint32_t value) {
        u16(static_cast<std::uint16_t>(value));
        u16(static_cast<std::uint16_t>(value >> 16));
    }
    void align4() {
        while (bytes_.size() % 4 != 0)
            bytes_.push_back(0);
    }
    void patch32(std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

  private:
    std::vector<std::uint8_t> bytes_;
};

// Text as one key output: a plain unit when it reads as one, else a sequence.
class Outputs {
  public:
    // The top two bits decide. The letter a, 0x0061, has neither set and stays a plain unit;
    // 0x4E00 has 0x4000 set and would read as a state record, so it becomes a sequence of one
    // unit. Empty text becomes a sequence of no units.
    std::uint16_t of(const std::u16string& text) {
        if (text.size() == 1) {
            const auto unit = static_cast<std::uint16_t>(text[0]);
            const std::uint16_t kind = unit & kOutputKindMask;
            if (kind != kOutputStateRecord && kind != kOutputSequence && unit != kOutputNone &&
                unit != kOutputInvalid) {
                return unit;
            }
        }
        const auto found = std::find(sequences_.begin(), sequences_.end(), text);
        // Taken before the append, which may invalidate the iterator. For new text it equals the
        // old size, the slot the text is about to fill; repeated text reuses its earlier index.
        const auto index = static_cast<std::size_t>(found - sequences_.begin());
        if (found == sequences_.end())
            sequences_.push_back(text);
        assert(index <= kOutputIndexMask && "more sequences than an output can index");
        return static_cast<std::uint16_t>(kOutputSequence | index);
    }
    const std::vector<std::u16string>& sequences() const { return sequences_; }

  private:
    std::vector<std::u16string> sequences_;
};

// Serves two uses: a composable unit types itself in state 0 and has one entry per state that
// composes it, while a dead key types nothing, moves to its state and has no entries.
struct Record {
    std::uint16_t zeroOutput = kOutputNone;
    std::uint16_t zeroNext = 0;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> entries;  // state, output
};

}  // namespace

std::vector<std::uint8_t> writeUchr(const KeyboardDescription& layout) {
    assert(!layout.tables.empty());
    Outputs outputs;
    std::vector<Record> records;
    std::map<char16_t, std::uint16_t> recordOfUnit;  // units that a dead state composes
    // Runs before the key tables, which look up recordOfUnit to learn which units need a record.
    for (std::size_t s = 0; s < layout.deadStates.size(); ++s) {
        for (const auto& [unit, composed] : layout.deadStates[s].compositions) {
            // The size is the index of the record pushed next. If states 1 and 2 both compose e,
            // the second finds the record of the first, which ends up with two entries.
            auto [at, made] = recordOfUnit.try_emplace(unit, static_cast<std::uint16_t>(records.size()));
            if (made)
                records.push_back({outputs.of(std::u16string(1, unit))});
            // States count from 1 because 0 means that no dead key is pending.
            records[at->second].entries.emplace_back(static_cast<std::uint16_t>(s + 1), outputs.of(composed));
        }
    }
    std::vector<std::vector<std::uint16_t>> tables;
    for (const auto& table : layout.tables) {
        // Keys the table does not mention keep this value and type nothing.
        std::vector<std::uint16_t> keys(layout.keysPerTable, kOutputNone);
        for (const auto& [code, text] : table.keys) {
            assert(code < layout.keysPerTable);
            // Only text of a single unit can be composed; longer text goes out as a sequence even
            // if it contains such a unit.
            const auto composed = text.size() == 1 ? recordOfUnit.find(text[0]) : recordOfUnit.end();
            keys[code] = composed != recordOfUnit.end()
                             ? static_cast<std::uint16_t>(kOutputStateRecord | composed->second)
                             : outputs.of(text);
        }
        // Comes after the text keys, so a code listed in both maps ends as a dead key. Each dead
        // key gets a record of its own: with five records present, its output is 0x4005.
        for (const auto& [code, state] : table.deadKeys) {
            assert(code < layout.keysPerTable && state >= 1 && state <= layout.deadStates.size());
            keys[code] = static_cast<std::uint16_t>(kOutputStateRecord | records.size());
            records.push_back({kOutputNone, state});
        }
        tables.push_back(std::move(keys));
    }
    std::vector<std::uint16_t> terminators;
    // Terminators may add sequences too, so they are turned into outputs before anything is
    // written.
    for (const auto& state : layout.deadStates)
        terminators.push_back(outputs.of(std::u16string(1, state.terminator)));

    Writer out;
    out.u16(kHeaderFormat);
    out.u16(0);
    out.u32(0);
    out.u32(1);
    const std::size_t entry = out.size();
    out.u32(0);
    out.u32(0xFFFFFFFF);
    // Room for the five part offsets. Those of the records, terminators and sequences stay 0 when
    // the layout has none.
    for (int i = 0; i < 5; ++i)
        out.u32(0);

    out.patch32(entry + 8, static_cast<std::uint32_t>(out.size()));
    std::vector<std::uint8_t> tableOfState;
    for (std::size_t t = 0; t < layout.tables.size(); ++t) {
        for (const std::uint8_t state : layout.tables[t].modifierStates) {
            // Gaps are filled with table 0. If only table 1 names a state, and that state is 2,
            // the list becomes 0, 0, 1, and states from 3 up fall to the default table, also 0.
            // When two tables name one state, the later wins.
            if (tableOfState.size() <= state)
                tableOfState.resize(std::size_t{state} + 1, 0);
            tableOfState[state] = static_cast<std::uint8_t>(t);
        }
    }
    out.u16(kModifiersFormat);
    out.u16(0);
    out.u32(static_cast<std::uint32_t>(tableOfState.size()));
    for (const std::uint8_t table : tableOfState)
        out.u8(table);
    // Keeps the next part on a four-byte boundary: three states end at 40 + 8 + 3 = 51, so one
    // zero is added and the key tables start at 52.
    out.align4();

    out.patch32(entry + 12, static_cast<std::uint32_t>(out.size()));
    out.u16(kKeyTablesFormat);
    out.u16(layout.keysPerTable);
    out.u32(static_cast<std::uint32_t>(tables.size()));
    const std::size_t tableOffsets = out.size();
    for (std::size_t t = 0; t < tables.size(); ++t)
        out.u32(0);
    for (std::size_t t = 0; t < tables.size(); ++t) {
        out.patch32(tableOffsets + t * 4, static_cast<std::uint32_t>(out.size()));
        for (const std::uint16_t key : tables[t])
            out.u16(key);
        out.align4();
    }

    if (!records.empty()) {
        out.patch32(entry + 16, static_cast<std::uint32_t>(out.size()));
        out.u16(kStateRecordsFormat);
        out.u16(static_cast<std::uint16_t>(records.size()));
        const std::size_t recordOffsets = out.size();
        for (std::size_t r = 0; r < records.size(); ++r)
            out.u32(0);
        // No padding is needed here, since a record takes 8 bytes plus 4 for each entry.
        for (std::size_t r = 0; r < records.size(); ++r) {
            out.patch32(recordOffsets + r * 4, static_cast<std::uint32_t>(out.size()));
            out.u16(records[r].zeroOutput);
            out.u16(records[r].zeroNext);
            out.u16(static_cast<std::uint16_t>(records[r].entries.size()));
            out.u16(kEntryTerminal);
            for (const auto& [state, output] : records[r].entries) {
                out.u16(state);
                out.u16(output);
            }
        }
    }
    if (!terminators.empty()) {
        out.patch32(entry + 20, static_cast<std::uint32_t>(out.size()));
        out.u16(kTerminatorsFormat);
        out.u16(static_cast<std::uint16_t>(terminators.size()));
        for (const std::uint16_t terminator : terminators)
            out.u16(terminator);
        out.align4();
    }
    if (!outputs.sequences().empty()) {
        out.patch32(entry + 24, static_cast<std::uint32_t>(out.size()));
        const auto& sequences = outputs.sequences();
        out.u16(kSequencesFormat);
        out.u16(static_cast<std::uint16_t>(sequences.size()));
        // The first text follows the 4-byte head and one offset more than there are sequences. For
        // ab and xyz the offsets are 10, 14 and 20, the last marking where xyz ends. They are 16
        // bits wide, so the part must stay below 65536 bytes.
        std::size_t at = 4 + (sequences.size() + 1) * 2;
        for (const auto& sequence : sequences) {
            out.u16(static_cast<std::uint16_t>(at));
            at += sequence.size() * 2;
        }
        out.u16(static_cast<std::uint16_t>(at));
        for (const auto& sequence : sequences) {
            for (const char16_t unit : sequence)
                out.u16(static_cast<std::uint16_t>(unit));
        }
        out.align4();
    }
    return out.take();
}

}  // namespace lumvane::platform::keyboard
