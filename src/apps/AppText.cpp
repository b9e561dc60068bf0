#include "apps/AppText.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace lumvane::apps {
namespace {

// One collator per thread: an ICU collator is not safe to share while it compares.
const icu::Collator* nameCollator() {
    thread_local const std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status))
            return std::unique_ptr<icu::Collator>();
        made->setStrength(icu::Collator::SECONDARY);
        made->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
        return made;
    }();
    return collator.get();
}

}  // namespace

std::string firstCharacters(std::string_view text, std::size_t count) {
    const auto unicode =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status))
        return std::string(text);
    characters->setText(unicode);
    std::size_t taken = 0;
    int32_t end = characters->first();
    while (taken < count) {
        const int32_t next = characters->next();
        if (next == icu::BreakIterator::DONE)
            return std::string(text);
        end = next;
        ++taken;
    }
    if (end >= unicode.length())
        return std::string(text);
    std::string cut;
    unicode.tempSubString(0, end).toUTF8String(cut);
    return cut;
}

bool isNameBefore(std::string_view a, std::string_view b) {
    const icu::Collator* collator = nameCollator();
    if (collator == nullptr)
        return a < b;
    UErrorCode status = U_ZERO_ERROR;
    const auto order =
        collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                              icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    return U_SUCCESS(status) ? order == UCOL_LESS : a < b;
}

}  // namespace lumvane::apps
