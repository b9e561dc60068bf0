/*
 * Reduces text to plainer forms through ICU: marks are stripped from the decomposed text and the
 * rest is recomposed into UTF-8, with foldedText() also folding case and trimming. An ICU error is
 * not reported; the step concerned hands on its input.
 */
#include "input/TextFolding.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace lumvane::input {
namespace {

// "é" decomposes into "e" and U+0301, and the mark is dropped; "ø" has no decomposition and stays.
icu::UnicodeString stripMarks(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* decompose = icu::Normalizer2::getNFDInstance(status);
    const auto source =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    if (U_FAILURE(status))
        return source;
    const icu::UnicodeString decomposed = decompose->normalize(source, status);
    if (U_FAILURE(status))
        return source;
    icu::UnicodeString kept;
    for (int32_t at = 0; at < decomposed.length();) {
        const UChar32 scalar = decomposed.char32At(at);
        if (u_charType(scalar) != U_NON_SPACING_MARK)
            kept.append(scalar);
        // Characters beyond U+FFFF take two units.
        at += U16_LENGTH(scalar);
    }
    return kept;
}

// Recomposing matters beyond accents: a Hangul syllable was split into letters that are not marks.
std::string composedUTF8(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* compose = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString composed = U_SUCCESS(status) ? compose->normalize(text, status) : text;
    if (U_FAILURE(status))
        composed = text;
    std::string out;
    composed.toUTF8String(out);
    return out;
}

}  // namespace

std::string withoutDiacritics(std::string_view text) {
    return composedUTF8(stripMarks(text));
}

std::string foldedText(std::string_view text) {
    icu::UnicodeString folded = stripMarks(text);
    folded.foldCase();
    // Folding can bring marks back in decomposed form (as for U+0130); strip them once more.
    std::string once;
    folded.toUTF8String(once);
    folded = stripMarks(once);
    int32_t start = 0;
    int32_t end = folded.length();
    while (start < end && u_isUWhiteSpace(folded.char32At(start)))
        start += U16_LENGTH(folded.char32At(start));
    // At a trailing surrogate char32At() returns the whole character, so both units go. Text of
    // white space alone ends up empty.
    while (end > start && u_isUWhiteSpace(folded.char32At(end - 1)))
        end -= U16_LENGTH(folded.char32At(end - 1));
    return composedUTF8(folded.tempSubStringBetween(start, end));
}

}  // namespace lumvane::input
