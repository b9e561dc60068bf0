#pragma once

#include <cstddef>

#include "base/Bytes.h"

namespace lumvane::core {

// The most a property list from outside may hold before it is handed to the parser, which
// recurses once per nesting level: the bytes, and the containers inside one another.
struct PlistBounds {
    std::size_t bytes = 1'048'576;
    int depth = 64;
};

// True when `bytes` stay within `bounds`: no longer than allowed, and, read as a binary property
// list ("bplist00") or else as XML, nesting no deeper than allowed. A linear scan that allocates
// for a binary list only (a mark per object) and never recurses. A binary list that is damaged
// or refers to itself does not pass; damaged XML passes when its tags stay within the depth, for
// the parser to refuse. Pure.
bool isWithinPlistBounds(ByteView bytes, PlistBounds bounds = {});

}  // namespace lumvane::core
