#include "apps/AppText.h"

#include <unicode/brkiter.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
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
    // Every character takes at least one byte: a text of at most `count` bytes is whole.
    if (text.size() <= count)
        return std::string(text);
    // ASCII up to and including the byte after the cut, without a carriage return (which joins a
    // line feed): each byte is one character, and the next one adds nothing to the last.
    const std::string_view head = text.substr(0, count + 1);
    if (std::all_of(head.begin(), head.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; }))
        return std::string(text.substr(0, count));
    // One iterator per thread: making one costs more than cutting a long message.
    thread_local const std::unique_ptr<icu::BreakIterator> characters = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    if (!characters)
        return std::string(text);
    // Walked over the UTF-8 bytes in place: the break positions are byte offsets.
    UErrorCode status = U_ZERO_ERROR;
    UText* walked = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status))
        return std::string(text);
    characters->setText(walked, status);
    std::size_t end = text.size();
    if (U_SUCCESS(status)) {
        characters->first();
        for (std::size_t taken = 0; taken < count; ++taken) {
            if (characters->next() == icu::BreakIterator::DONE)
                break;
        }
        const int32_t at = characters->current();
        end = at == icu::BreakIterator::DONE ? text.size() : static_cast<std::size_t>(at);
    }
    // The iterator keeps no pointer into the text once it is given an empty one.
    characters->setText(icu::UnicodeString());
    utext_close(walked);
    return std::string(text.substr(0, std::min(end, text.size())));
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
