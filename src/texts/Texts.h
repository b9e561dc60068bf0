#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace lumvane::core {

// The languages the application speaks. English is the fallback for every other.
enum class Language {
    english,  // the default
    spanish,  // chosen by a language tag beginning "es"
};

using TextArgument = std::variant<std::string, std::int64_t>;
using TextTable = std::unordered_map<std::string, std::string>;

// A text of the "Localizable" table with its arguments, turned into words only when shown.
// The generated accessors (namespace lumvane::texts) make these, one per key, taking the key's
// arguments in order; the keys of resources/texts/<area>.en.json are declared in "texts/<Area>Texts.h"
// ("apps" gives "texts/AppsTexts.h"). A plain value.
struct LocalizedText {
    std::string key;
    std::vector<TextArgument> arguments;

    // The words in `language`. A key missing from the table gives the key itself when the text
    // takes no arguments, else only the arguments, joined by spaces.
    std::string text(Language language) const;
    // The words in the current language.
    std::string text() const;

    bool operator==(const LocalizedText&) const = default;
};

// Fills "%@" (text), "%lld" (integer), "%1$@"/"%2$lld" (numbered) and "%%" in `format`. A
// placeholder whose argument is missing or of the other kind is left as it stands.
std::string formatText(std::string_view format, const std::vector<TextArgument>& arguments);

// The language of a tag such as "es-ES", "es_MX.UTF-8", "es@euro" or "en"; English for any tag but
// Spanish.
Language languageFromTag(std::string_view tag);

// Gives an environment variable's value, or null when it is not set.
using EnvironmentLookup = std::function<const char*(const char* name)>;
// The language the environment asks for, as gettext reads it: the locale is the first set of
// LC_ALL, LC_MESSAGES and LANG; under the C or POSIX locale (or none) the texts are English;
// otherwise the first entry of the list in LANGUAGE decides when it is set, else the locale.
Language languageFromEnvironment(const EnvironmentLookup& lookup);

// The application's language: the override when one is set, else languageFromEnvironment of the
// process's environment, read once. Thread-safe.
Language currentLanguage();
void setLanguageOverride(std::optional<Language> language);

// The whole table of a language (generated from resources/texts).
const TextTable& englishTexts();
const TextTable& spanishTexts();
const TextTable& textTable(Language language);

}  // namespace lumvane::core
