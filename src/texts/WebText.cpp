/*
 * Picks by the alternative held: a plain text ignores `language`, a key uses it.
 */
#include "texts/WebText.h"

namespace lumvane::core {

std::string WebText::text(Language language) const {
    if (const auto* plain = std::get_if<std::string>(&content))
        return *plain;
    return std::get<LocalizedText>(content).text(language);
}

}  // namespace lumvane::core
