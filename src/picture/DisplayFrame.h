#pragma once

#include "picture/Picture.h"

namespace lumvane::picture {

// One picture a simulator display delivers: the scaled picture, the size of the full framebuffer
// it came from, and the turns it was read with.
struct DisplayFrame {
    PictureRef buffer;
    int nativeWidth = 0;
    int nativeHeight = 0;
    int quarterTurns = 0;           // the screen's turns, 0 to 3
    int interfaceQuarterTurns = 0;  // the interface orientation's turns, 0 to 3
};

}  // namespace lumvane::picture
