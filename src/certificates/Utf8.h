#pragma once

#include <optional>
#include <string>

#include "certificates/Der.h"

namespace lumvane::certificates {

// The scalars of strict UTF-8 (no overlong forms, surrogates or values past U+10FFFF); none for
// any other bytes.
std::optional<std::u32string> decodeUtf8(der::ByteView bytes);

}  // namespace lumvane::certificates
