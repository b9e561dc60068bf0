/*
 * Works out the size and angle at which a turned picture fills its box.
 */
#include "stage/TurnedImage.h"

namespace lumvane::stage {

TurnedImage TurnedImage::layout(double width, double height, int quarterTurns) {
    // Compared with 0 because the remainder of a negative odd number is -1: -3 turns swap the
    // sides too.
    const bool isOdd = quarterTurns % 2 != 0;
    return {isOdd ? height : width, isOdd ? width : height, quarterTurns * -90.0};
}

}  // namespace lumvane::stage
