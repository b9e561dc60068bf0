#pragma once

#include <cstddef>
#include <cstdint>

namespace lumvane::platform::keyboard::uchr {

// The layout of a 'uchr' resource, as its reader and writer share it. All fields are unsigned and
// little-endian; offsets count bytes from the start of the resource, except the sequence offsets,
// which count from the start of the sequence index.
//
// Header (12 bytes): u16 format (kHeaderFormat), u16 data version, u32 feature-info offset (0 when
// none), u32 keyboard-type count; then that many type entries of 7 × u32: first type, last type,
// and the offsets of the modifier table, the key-table index, the state-record index, the state
// terminators and the sequence index (each 0 when absent, except the first two).
inline constexpr std::uint16_t kHeaderFormat = 0x1002;
inline constexpr std::size_t kHeaderBytes = 12;
inline constexpr std::size_t kTypeEntryBytes = 28;
static_assert(kHeaderBytes + kTypeEntryBytes == 40, "a resource with one type entry is 40 bytes");

// Modifier table: u16 format, u16 default table, u32 count, then count u8 table numbers indexed
// by the modifier-key state (a state past the count uses the default).
inline constexpr std::uint16_t kModifiersFormat = 0x2001;
// Key-table index: u16 format, u16 keys per table, u32 table count, then count u32 table offsets;
// each table holds one u16 output per key code.
inline constexpr std::uint16_t kKeyTablesFormat = 0x3001;
// State-record index: u16 format, u16 count, then count u32 record offsets. A record: u16 output in
// state 0, u16 next state from state 0, u16 entry count, u16 entry format, then the entries.
inline constexpr std::uint16_t kStateRecordsFormat = 0x4001;
// Terminal entry (4 bytes): u16 state, u16 output; the state returns to 0.
inline constexpr std::uint16_t kEntryTerminal = 0x0001;
// Range entry (8 bytes): u16 first state, u8 range, u8 delta, u16 output, u16 next state; state
// first + i (i ≤ range) gives output + i × delta and, when next is not 0, next + i × delta.
inline constexpr std::uint16_t kEntryRange = 0x0002;
// Terminators: u16 format, u16 count, then count u16 outputs, for dead-key states 1..count.
inline constexpr std::uint16_t kTerminatorsFormat = 0x5001;
// Sequence index: u16 format, u16 count, then count + 1 u16 offsets; sequence i is the u16 units
// from offset i to offset i + 1.
inline constexpr std::uint16_t kSequencesFormat = 0x6001;

// A key output: a state-record index, a sequence index, nothing, or one UTF-16 unit.
inline constexpr std::uint16_t kOutputKindMask = 0xC000;
inline constexpr std::uint16_t kOutputStateRecord = 0x4000;
inline constexpr std::uint16_t kOutputSequence = 0x8000;
inline constexpr std::uint16_t kOutputIndexMask = 0x3FFF;
inline constexpr std::uint16_t kOutputNone = 0xFFFF;
inline constexpr std::uint16_t kOutputInvalid = 0xFFFE;

}  // namespace lumvane::platform::keyboard::uchr
