/*
 * Checks how the page comes to its Spanish texts: the language chosen from the request, the
 * pairing of English with Spanish, and the finished map as JSON. spanishTable() joins the two
 * languages' tables by key, and pickSpanish() then settles on one Spanish text for each English
 * one. The pairing tests use small tables written here, while the last two read the real
 * resources, so a change to the application's texts or to the page can fail them.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>

#include "http/RequestHead.h"
#include "http/WebText.h"
#include "pageapi/WebTexts.h"

namespace lumvane::pageapi {
namespace {

using http::WebText;

using core::Language;
namespace wt = web_texts;

TEST(WebTexts, AcceptLanguageChoosesThePageLanguage) {
    struct Case {
        std::optional<std::string> value;
        Language expected;
    };
    // The first language named decides, whatever its case, region, weight or surrounding spaces.
    // English listed first wins over a later "es", while the empty entry in ",es" is passed over.
    // An absent header and an empty one both give English.
    const Case cases[] = {
        {"es-ES,es;q=0.9", Language::spanish},
        {"en-US,es;q=0.8", Language::english},
        {"ES", Language::spanish},
        {"  es-mx ;q=0.7", Language::spanish},
        {",es", Language::spanish},
        {"", Language::english},
        {std::nullopt, Language::english},
        {"eu", Language::english},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.value_or("(none)"));
        EXPECT_EQ(http::pageLanguage(c.value), c.expected);
    }
}

TEST(WebTexts, PlainTextIsTheSameInBothLanguages) {
    const auto text = http::WebText::plain("as it is");
    EXPECT_EQ(text.text(Language::english), "as it is");
    EXPECT_EQ(text.text(Language::spanish), "as it is");
}

TEST(WebTexts, WebKeysWinThenTheSmallerKey) {
    const core::TextTable english = {
        {"common_b", "Close"},          {"web_z", "Close"}, {"common_a", "Open"}, {"common_c", "Open"},
        {"other_only_english", "Gone"}, {"x_same", "OK"},
    };
    const core::TextTable spanish = {
        {"common_b", "Cerrar (común)"}, {"web_z", "Cerrar"}, {"common_a", "Abrir A"},
        {"common_c", "Abrir C"},        {"x_same", "OK"},
    };
    // "Close" stands under common_b and web_z, and web_z wins although it sorts later. "Open" has
    // no web key, so common_a beats common_c. "Gone" drops out for want of a Spanish text, while
    // "OK" stays although both languages agree.
    const auto picked = wt::pickSpanish(wt::spanishTable(english, spanish));
    EXPECT_EQ(picked,
              (std::map<std::string, std::string>{{"Close", "Cerrar"}, {"Open", "Abrir A"}, {"OK", "OK"}}));
}

// A stringsdict-shaped entry with one plural rule of `forms`.
std::string pluralEntry(const nlohmann::json& forms, const char* type = "NSStringPluralRuleType") {
    nlohmann::json rule = forms;
    // The type and value keys sit in the same object as the forms, so pluralForms() has to tell
    // them apart from "one" and "other".
    rule["NSStringFormatSpecTypeKey"] = type;
    rule["NSStringFormatValueTypeKey"] = "lld";
    return nlohmann::json{{"NSStringLocalizedFormatKey", "%#@n@"}, {"n", rule}}.dump();
}

TEST(WebTexts, PluralFormsGivePairsWithTextPlaceholders) {
    struct Case {
        const char* name;
        std::string entry;
        std::map<std::string, std::string> expected;
    };
    // Number placeholders come out as text placeholders: "%lld page" becomes "%@ page". Entries of
    // another rule type or a wrong shape, and even broken JSON, give an empty map and no
    // exception.
    const Case cases[] = {
        {"plural rule",
         pluralEntry({{"one", "%lld page"}, {"other", "%lld pages of %@"}}),
         {{"one", "%@ page"}, {"other", "%@ pages of %@"}}},
        {"no plural rule", pluralEntry({{"one", "%lld page"}}, "NSStringOtherRuleType"), {}},
        {"a rule with a value that is not a text",
         nlohmann::json{{"n", {{"NSStringFormatSpecTypeKey", "NSStringPluralRuleType"}, {"one", 1}}}}.dump(),
         {}},
        {"not an object", "[1]", {}},
        {"not JSON", "{", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wt::pluralForms(c.entry), c.expected);
    }

    // Only forms present in both languages make a pair: "two" has no Spanish form, and
    // web_only_english has no Spanish entry at all. web_not_plural is in both tables but yields no
    // forms.
    const wt::PluralTable english = {
        {"web_pages",
         pluralEntry({{"one", "%lld page"}, {"other", "%lld pages"}, {"two", "%lld pages (2)"}})},
        {"web_only_english", pluralEntry({{"one", "%lld thing"}})},
        {"web_not_plural", pluralEntry({{"one", "%lld x"}}, "NSStringOtherRuleType")},
    };
    const wt::PluralTable spanish = {
        {"web_pages", pluralEntry({{"one", "%lld página"}, {"other", "%lld páginas"}})},
        {"web_not_plural", pluralEntry({{"one", "%lld y"}}, "NSStringOtherRuleType")},
    };
    // Flat texts keep their placeholder as written, so "%lld left" stays the key while the plural
    // forms change to %@.
    const core::TextTable flat = {{"web_count", "%lld left"}};
    const core::TextTable flatSpanish = {{"web_count", "quedan %lld"}};
    EXPECT_EQ(wt::pickSpanish(wt::spanishTable(flat, flatSpanish, english, spanish)),
              (std::map<std::string, std::string>{
                  {"%@ page", "%@ página"}, {"%@ pages", "%@ páginas"}, {"%lld left", "quedan %lld"}}));
}

TEST(WebTexts, SpanishJsonMapsTheApplicationsTexts) {
    const auto body = nlohmann::json::parse(wt::spanishJSON(LUMVANE_RESOURCES_DIR));
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(body.at("Trust this computer"), "Confía en este ordenador");
    EXPECT_EQ(body.at("Download the certificate"), "Descargar el certificado");
    // The singular and the plural are separate entries of the map, each looked up by its own
    // English form.
    EXPECT_EQ(body.at("You can have at most %@ page open."), "Puedes tener como mucho %@ página abierta.");
    EXPECT_EQ(body.at("You can have at most %@ pages open."), "Puedes tener como mucho %@ páginas abiertas.");
}

// The page writes its texts in English and looks each up in this map when it speaks Spanish:
// t("…") and N_("…") name one text, data-text="…" one in the markup, tn(n, "…", "…") a plural's
// forms. A text the map lacks would stay English on a Spanish page.
TEST(WebTexts, EveryTextOfThePageHasItsSpanish) {
    std::ifstream file(std::string(LUMVANE_RESOURCES_DIR) + "/web/index.html");
    ASSERT_TRUE(file);
    const std::string page{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto spanish = nlohmann::json::parse(wt::spanishJSON(LUMVANE_RESOURCES_DIR));
    // The word boundary keeps a longer name that ends in t, such as get("…"), from matching. The
    // two alternatives fill different groups, so one of the two is empty in each match.
    const std::regex single(R"re(\b(?:t|N_)\("([^"]+)"|data-text="([^"]+)")re");
    // Matches a call whose count has no comma or parenthesis, with one comma and one space between
    // the arguments. A call written in another way is not collected.
    const std::regex plural(R"re(\btn\([^,()]+, "([^"]+)", "([^"]+)"\))re");
    std::vector<std::string> texts;
    for (const auto& regex : {single, plural}) {
        for (auto match = std::sregex_iterator(page.begin(), page.end(), regex);
             match != std::sregex_iterator(); ++match) {
            // Group 0 is the whole match, so the texts start at group 1. For `single` the group of
            // the alternative that did not match is skipped.
            for (std::size_t group = 1; group < match->size(); ++group) {
                if ((*match)[group].matched)
                    texts.push_back((*match)[group].str());
            }
        }
    }
    // Guards the loop below, which would pass with nothing to check if the expressions stopped
    // matching the page.
    EXPECT_GT(texts.size(), 50u);
    for (const auto& text : texts)
        EXPECT_TRUE(spanish.contains(text)) << text;
}

}  // namespace
}  // namespace lumvane::pageapi
