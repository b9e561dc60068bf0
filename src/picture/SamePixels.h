#pragma once

#include "picture/Picture.h"

namespace lumvane::picture {

// Whether two pictures have the same size and the same bytes in every plane. Only the first
// width (or chroma width) bytes of each row count, so pictures with different strides compare by
// their pixels alone. Thread-safe (pictures are immutable).
bool hasSamePixels(const Picture& a, const Picture& b);

}  // namespace lumvane::picture
