#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/Bytes.h"
#include "base/Clock.h"

// Distinguished Encoding Rules (X.690): a writer that builds one element at a time from the
// inside out, and a reader that splits bytes into tag, length and content. No state; every
// function is pure and may run on any thread.
namespace lumvane::certificates::der {

using core::Bytes;
using core::ByteView;

// The length octets of `count` content bytes, definite form: 127 gives 7F, 128 gives 81 80.
Bytes lengthBytes(std::uint64_t count);
// Tag, length octets and content.
Bytes encode(std::uint8_t tag, ByteView content);
// INTEGER of a non-negative number, in as few octets as hold it.
Bytes integer(std::uint64_t value);
// INTEGER of big-endian magnitude bytes, always non-negative: leading zeros are dropped and a
// 00 is put in front of a first octet with its high bit set.
Bytes unsignedInteger(ByteView magnitude);
// OBJECT IDENTIFIER of dotted decimal text; empty arcs and arcs that are not decimal
// numbers are skipped. Fewer than two arcs give 06 00.
Bytes objectIdentifier(std::string_view dotted);
Bytes utf8String(std::string_view text);
// The elements joined in the order given (SET members are not sorted).
Bytes sequence(const std::vector<Bytes>& elements);
Bytes set(const std::vector<Bytes>& elements);
Bytes constructed(std::uint8_t tag, const std::vector<Bytes>& elements);
// UTCTime for the years 1950 to 2049, GeneralizedTime otherwise, in UTC, whole seconds.
Bytes time(core::WallTime date);

// One element as read: the whole tag octet and the content without tag and length.
struct Element {
    std::uint8_t tag = 0;
    Bytes content;

    bool operator==(const Element&) const = default;
};

struct ReadElement {
    Element element;
    ByteView rest;  // the bytes after the element, borrowed from the input
};

// The first element and the bytes after it; none for fewer than two bytes, the indefinite form,
// more than four length octets, or a length beyond the bytes present.
std::optional<ReadElement> read(ByteView bytes);
// The element when the bytes hold exactly one; else none.
std::optional<Element> readOne(ByteView bytes);
// The elements that fill the bytes exactly (empty bytes give an empty list); none when any
// element cannot be read.
std::optional<std::vector<Element>> readAll(ByteView bytes);
// Dotted text of an OBJECT IDENTIFIER (tag 06, content not empty); none for another element or
// an arc beyond 64 bits. An arc cut off by the end of the content is left out.
std::optional<std::string> objectIdentifierText(const Element& element);

}  // namespace lumvane::certificates::der
