/*
 * Follows a text from its key to the words a reader sees: a generated accessor packs its arguments
 * into a LocalizedText, and text() takes the format of the asked language and fills its
 * placeholders. Further tests cover how the language is chosen, from a tag, an override or
 * environment variables, and how lists, numbers and durations are worded in each language. The
 * override outlasts the call that sets it, so the test that uses it must also clear it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "texts/Formats.h"
#include "texts/GeneratedColors.h"
#include "texts/InputTexts.h"
#include "texts/StageTexts.h"
#include "texts/Texts.h"

namespace lumvane::core {
namespace {

// The expected arguments name std::int64_t and std::string outright because equality also depends
// on which type the argument holds. The two accessors take their number and name in opposite
// orders, so a generator that grouped arguments by kind would fail here.
TEST(GeneratedTexts, MixedArgumentsKeepTheirOrder) {
    EXPECT_EQ(texts::stage_msg_watching(3, "Ana").arguments,
              (std::vector<TextArgument>{std::int64_t{3}, std::string("Ana")}));
    EXPECT_EQ(texts::stage_msg_device_and_more_watching("Ana", 2).arguments,
              (std::vector<TextArgument>{std::string("Ana"), std::int64_t{2}}));
    // A number in a placeholder is written without grouping, 5000 and not 5,000, unlike the result
    // of numberText.
    EXPECT_EQ(
        texts::server_msg_ref_no_longer_kept("e12", 5000).text(Language::english),
        "The element e12 is no longer known: only the last 5000 references are kept. Read the tree again.");
    EXPECT_EQ(texts::stage_msg_watching(3, "Ana").text(Language::spanish), "3 mirando, con Ana");
}

// A lookup that fails still gives something to show: the key when there are no arguments,
// otherwise the arguments joined by spaces, so "Ana" and 4 become "Ana 4".
TEST(LocalizedText, MissingKeyFallsBackToTheKeyOrTheArguments) {
    EXPECT_EQ((LocalizedText{"no_such_key", {}}).text(Language::spanish), "no_such_key");
    EXPECT_EQ((LocalizedText{"no_such_key", {std::string("Ana"), std::int64_t{4}}}).text(Language::english),
              "Ana 4");
}

TEST(FormatText, PlaceholdersAreFilledByKindAndPosition) {
    struct Case {
        const char* name;
        const char* format;
        std::vector<TextArgument> arguments;
        const char* expected;
    };
    // "%@" takes text and "%lld" a number. Plain placeholders use the arguments in turn, while
    // "%2$lld" picks the second wherever it stands. A placeholder whose argument is absent or of
    // the other kind stays as written, so "%@ and %@" with just "x" gives "x and %@".
    const Case cases[] = {
        {"sequential", "%@ has %lld", {std::string("a"), std::int64_t{2}}, "a has 2"},
        {"numbered", "%2$lld for %1$@", {std::string("a"), std::int64_t{2}}, "2 for a"},
        {"percent", "100%% of %@", {std::string("x")}, "100% of x"},
        {"wrongKindLeftAlone", "%lld", {std::string("x")}, "%lld"},
        {"missingArgumentLeftAlone", "%@ and %@", {std::string("x")}, "x and %@"},
        {"negative", "%lld", {std::int64_t{-5}}, "-5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(formatText(c.format, c.arguments), c.expected);
    }
}

// A shared beginning isn't enough: "es" must end the tag or be followed by a separator, which is
// why "est" reads as English. An empty tag falls back to English as well.
TEST(Language, TagsBeginningEsAreSpanish) {
    EXPECT_EQ(languageFromTag("es"), Language::spanish);
    EXPECT_EQ(languageFromTag("es-MX"), Language::spanish);
    EXPECT_EQ(languageFromTag("es_ES.UTF-8"), Language::spanish);
    EXPECT_EQ(languageFromTag("est"), Language::english);
    EXPECT_EQ(languageFromTag("en_US.UTF-8"), Language::english);
    EXPECT_EQ(languageFromTag(""), Language::english);
    setLanguageOverride(Language::spanish);
    EXPECT_EQ(currentLanguage(), Language::spanish);
    // Without this, later tests in the same process would still see Spanish from
    // currentLanguage().
    setLanguageOverride(std::nullopt);
}

TEST(Language, EnvironmentFollowsTheLocalePrecedence) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        Language expected;
    };
    // The locale is the first non-empty value of LC_ALL, LC_MESSAGES and LANG. LANGUAGE can then
    // overrule it, but not when the locale is unset, C or POSIX. With LC_ALL=C, LANG=es_ES.UTF-8
    // and LANGUAGE=es, LC_ALL wins, the locale is C, LANGUAGE is ignored and the answer is
    // English.
    const Case cases[] = {
        {"nothing set", {}, Language::english},
        {"LANG Spanish", {{"LANG", "es_ES.UTF-8"}}, Language::spanish},
        {"LANG with a modifier", {{"LANG", "es_ES@euro"}}, Language::spanish},
        {"bare modifier", {{"LANG", "es@euro"}}, Language::spanish},
        {"LC_ALL wins over LANG", {{"LC_ALL", "en_US.UTF-8"}, {"LANG", "es_ES.UTF-8"}}, Language::english},
        {"LC_MESSAGES wins over LANG",
         {{"LC_MESSAGES", "es_MX.UTF-8"}, {"LANG", "en_GB.UTF-8"}},
         Language::spanish},
        {"empty LC_ALL is not set", {{"LC_ALL", ""}, {"LANG", "es_ES.UTF-8"}}, Language::spanish},
        {"LANGUAGE list", {{"LANGUAGE", "es:en"}, {"LANG", "en_US.UTF-8"}}, Language::spanish},
        {"LANGUAGE list led by English", {{"LANGUAGE", "en:es"}, {"LANG", "es_ES.UTF-8"}}, Language::english},
        {"LANGUAGE with an empty first entry",
         {{"LANGUAGE", ":es"}, {"LANG", "es_ES.UTF-8"}},
         Language::spanish},
        {"LANGUAGE ignored under LC_ALL=C",
         {{"LANGUAGE", "es"}, {"LC_ALL", "C"}, {"LANG", "es_ES.UTF-8"}},
         Language::english},
        {"LANGUAGE ignored under C.UTF-8", {{"LANGUAGE", "es"}, {"LANG", "C.UTF-8"}}, Language::english},
        {"LANGUAGE ignored under POSIX", {{"LANGUAGE", "es"}, {"LANG", "POSIX"}}, Language::english},
        {"LANGUAGE ignored without a locale", {{"LANGUAGE", "es"}}, Language::english},
        {"Estonian is not Spanish", {{"LANG", "et_EE.UTF-8"}, {"LANGUAGE", "est"}}, Language::english},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Answers as getenv does, with null for a variable that isn't set, so the cases needn't
        // touch the real environment. A variable set to "" gives a non-null pointer, which keeps
        // the empty LC_ALL case distinct. The pointers stay valid because the case outlives the
        // call.
        const auto lookup = [&](const char* name) -> const char* {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(languageFromEnvironment(lookup), c.expected);
    }
}

// The count has to change along with the colour set. The resource name isn't simply the accessor's
// name with a capital: qrFinder stands for "Osmira/QRFinder".
TEST(GeneratedColors, EveryColourOfTheSetHasItsAccessor) {
    EXPECT_EQ(ColorResource::all().size(), 29u);
    EXPECT_EQ(ColorResource::qrFinder().name, "Osmira/QRFinder");
    EXPECT_EQ(ColorResource::accent().name, "Osmira/Accent");
    EXPECT_EQ(ColorResource::gridRed().light.alpha, 0xB3);
}

// 3900 seconds are 3600 + 300, hence "1 hr, 5 min". 86460 seconds are a day and a minute, and the
// minute is dropped. Zero still gives "0 sec", while an empty list gives empty text.
TEST(Formats, ListsNumbersAndDurationsFollowTheLanguage) {
    EXPECT_EQ(listText({"a", "b", "c"}, Language::english), "a, b, and c");
    EXPECT_EQ(listText({"a", "b", "c"}, Language::spanish), "a, b y c");
    EXPECT_EQ(listText({}, Language::english), "");
    EXPECT_EQ(numberText(12345, Language::english), "12,345");
    EXPECT_EQ(durationText(std::chrono::seconds(3900), Language::english), "1 hr, 5 min");
    EXPECT_EQ(durationText(std::chrono::seconds(0), Language::english), "0 sec");
    EXPECT_EQ(durationText(std::chrono::seconds(86400 + 60), Language::english), "1 day");
}

}  // namespace
}  // namespace lumvane::core
