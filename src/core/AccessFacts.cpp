/*
 * Picks the shown name, looking up the guest label on each call.
 */
#include "core/AccessFacts.h"

#include "texts/Texts.h"

namespace lumvane::core {

std::string AccessFacts::displayName() const {
    return isGuest ? LocalizedText{"common_label_guest", {}}.text() : name;
}

}  // namespace lumvane::core
