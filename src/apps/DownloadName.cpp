/*
 * Builds the name of a downloaded file and the header that offers it to a browser. The name joins
 * the filtered simulator name, the local time and the extension. The header then carries it twice,
 * as plain ASCII for clients that know only the basic parameter and as percent-encoded UTF-8 for
 * the others.
 */
#include "apps/DownloadName.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <ctime>
#include <memory>

namespace lumvane::apps {
namespace {

// `text` from UTF-8; invalid bytes become U+FFFD.
icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string written;
    text.toUTF8String(written);
    return written;
}

// Falls back to the text as given when ICU fails, so a header can still be built.
icu::UnicodeString normalized(const icu::UnicodeString& text, bool composes) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* form =
        composes ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status))
        return text;
    icu::UnicodeString result = form->normalize(text, status);
    return U_SUCCESS(status) ? result : text;
}

bool keepsInName(UChar32 c) {
    constexpr std::uint32_t kLettersAndNumbers = U_GC_L_MASK | U_GC_N_MASK;
    return (U_GET_GC_MASK(c) & kLettersAndNumbers) != 0 || c == ' ' || c == '(' || c == ')' || c == '-' ||
           c == '.';
}

}  // namespace

std::string downloadFileName(std::string_view simulatorName, core::WallTime date,
                             std::string_view extension) {
    const icu::UnicodeString name = fromUtf8(simulatorName);
    icu::UnicodeString kept;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_SUCCESS(status)) {
        // A character as a reader sees it stays whole when its first code point may stay.
        characters->setText(name);
        for (int32_t start = characters->first(), end = characters->next(); end != icu::BreakIterator::DONE;
             start = end, end = characters->next()) {
            // Only the first code point decides. An "e" followed by a combining accent stays
            // whole, "My/Phone" becomes "My-Phone", and an emoji made of several code points
            // becomes a single hyphen.
            if (keepsInName(name.char32At(start)))
                kept.append(name, start, end - start);
            else
                kept.append(u'-');
        }
    }
    const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    // Dots stand between the time's parts because colons are not allowed in file names on some
    // systems. The 19 characters of a four-digit year's stamp fit the buffer.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &local);
    return toUtf8(kept) + " " + stamp + "." + std::string(extension);
}

// For "é.png" the plain name is "e.png" and the encoded one is "%C3%A9%2Epng".
std::string contentDispositionHeader(std::string_view name) {
    const icu::UnicodeString composed = normalized(fromUtf8(name), true);
    // Without diacritics: the decomposed form without its non-spacing marks.
    const icu::UnicodeString decomposed = normalized(composed, false);
    std::string plain;
    for (int32_t at = 0; at < decomposed.length();) {
        const UChar32 c = decomposed.char32At(at);
        // A code point outside the basic plane takes two UTF-16 units, so the step varies.
        at += U16_LENGTH(c);
        if (u_charType(c) == U_NON_SPACING_MARK)
            continue;
        // A quote would end the quoted parameter early, and control characters do not belong in a
        // header line; both become underscores, as does anything beyond ASCII.
        plain += c >= 0x20 && c < 0x7F && c != '"' ? static_cast<char>(c) : '_';
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char byte : toUtf8(composed)) {
        const auto value = static_cast<unsigned char>(byte);
        // Only ASCII letters and digits pass unencoded, which is stricter than the parameter's
        // syntax demands.
        if ((value >= '0' && value <= '9') || (value >= 'A' && value <= 'Z') ||
            (value >= 'a' && value <= 'z')) {
            encoded += byte;
        } else {
            encoded += '%';
            encoded += kHex[value >> 4];
            encoded += kHex[value & 0xF];
        }
    }
    return "Content-Disposition: attachment; filename=\"" + plain + "\"; filename*=UTF-8''" + encoded;
}

}  // namespace lumvane::apps
