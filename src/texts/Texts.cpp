/*
 * Turns text keys and their arguments into words. The language comes from the override if there is
 * one, else from the environment; the key is looked up in that language's table, then in the
 * English one, and the format found has its placeholders filled. The override is the only state
 * that changes, and it is atomic, so it may be set while other threads ask for texts.
 */
#include "texts/Texts.h"

#include <atomic>
#include <cstdlib>

namespace lumvane::core {
namespace {

// 0 = no override, else 1 + the language.
std::atomic<int> gOverride{0};

// Integers are written as plain digits, without the grouping a language would use.
std::string argumentText(const TextArgument& argument) {
    if (const auto* text = std::get_if<std::string>(&argument))
        return *text;
    return std::to_string(std::get<std::int64_t>(argument));
}

}  // namespace

std::string formatText(std::string_view format, const std::vector<TextArgument>& arguments) {
    std::string out;
    out.reserve(format.size() + 16);
    // The argument the next unnumbered placeholder takes.
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            out += format[i];
            continue;
        }
        if (i + 1 < format.size() && format[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        size_t j = i + 1;
        size_t index = next;
        size_t digits = j;
        while (digits < format.size() && format[digits] >= '0' && format[digits] <= '9')
            ++digits;
        // Digits count as an argument's position only when a "$" follows them.
        const bool numbered = digits > j && digits < format.size() && format[digits] == '$';
        if (numbered) {
            // Positions start at 1. A position of 0 wraps round to the largest index and so fails
            // the range check below.
            index = static_cast<size_t>(std::stoul(std::string(format.substr(j, digits - j)))) - 1;
            j = digits + 1;
        }
        const bool isText = format.substr(j, 1) == "@";
        const bool isInteger = format.substr(j, 3) == "lld";
        // On a mismatch only the "%" is written and the index stays put, so the loop copies the
        // rest of the placeholder as ordinary text. No argument is used up: the next unnumbered
        // placeholder tries the same one.
        if ((!isText && !isInteger) || index >= arguments.size() ||
            isText != std::holds_alternative<std::string>(arguments[index])) {
            out += '%';
            continue;
        }
        out += argumentText(arguments[index]);
        // Numbered placeholders leave the running count alone: in "%2$@ %@" the second one takes
        // the first argument.
        if (!numbered)
            ++next;
        // Lands on the placeholder's last character, and the loop's own step moves past it. For
        // "%2$lld" at 0, j is 3 and i becomes 5, so reading goes on at 6.
        i = j + (isText ? 0 : 2);
    }
    return out;
}

std::string LocalizedText::text(Language language) const {
    // A key missing from the Spanish table falls back to the English words before the key.
    for (const TextTable* table : {&textTable(language), &englishTexts()}) {
        if (auto found = table->find(key); found != table->end())
            return formatText(found->second, arguments);
    }
    if (arguments.empty())
        return key;
    std::string joined;
    for (const auto& argument : arguments) {
        if (!joined.empty())
            joined += ' ';
        joined += argumentText(argument);
    }
    return joined;
}

std::string LocalizedText::text() const {
    return text(currentLanguage());
}

Language languageFromTag(std::string_view tag) {
    // The character after "es" must end the language part, so that "est" is not taken for Spanish.
    if (tag.size() >= 2 && (tag[0] == 'e' || tag[0] == 'E') && (tag[1] == 's' || tag[1] == 'S') &&
        (tag.size() == 2 || tag[2] == '-' || tag[2] == '_' || tag[2] == '.' || tag[2] == '@')) {
        return Language::spanish;
    }
    return Language::english;
}

Language languageFromEnvironment(const EnvironmentLookup& lookup) {
    // A variable that is unset and one that is set but empty are treated alike, so an empty LC_ALL
    // lets LC_MESSAGES decide.
    const auto nonEmpty = [&](const char* name) -> std::string_view {
        const char* value = lookup(name);
        return value == nullptr ? std::string_view() : std::string_view(value);
    };
    std::string_view locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        locale = nonEmpty(name);
        if (!locale.empty())
            break;
    }
    // The C locale (also when nothing is set) asks for untranslated texts, whatever LANGUAGE says.
    if (locale.empty() || locale == "C" || locale == "POSIX" || locale.starts_with("C."))
        return Language::english;
    // LANGUAGE is a list of preferences separated by colons; the first one decides.
    const std::string_view preferences = nonEmpty("LANGUAGE");
    // Without a colon the whole list is the first entry. A list that starts with a colon has an
    // empty first entry, which leaves the choice to the locale.
    const std::string_view first = preferences.substr(0, preferences.find(':'));
    return languageFromTag(first.empty() ? locale : first);
}

Language currentLanguage() {
    // Read on each call, so a new override applies to the next text asked for.
    if (const int chosen = gOverride.load(); chosen != 0)
        return static_cast<Language>(chosen - 1);
    // Initialised once, by the first call that finds no override; later changes to the environment
    // have no effect.
    static const Language fromEnvironment =
        languageFromEnvironment([](const char* name) { return std::getenv(name); });
    return fromEnvironment;
}

void setLanguageOverride(std::optional<Language> language) {
    // Passing no language stores 0, which hands the choice back to the environment.
    gOverride.store(language ? static_cast<int>(*language) + 1 : 0);
}

const TextTable& textTable(Language language) {
    return language == Language::spanish ? spanishTexts() : englishTexts();
}

}  // namespace lumvane::core
