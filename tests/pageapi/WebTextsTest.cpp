#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
    const auto picked = wt::pickSpanish(wt::spanishTable(english, spanish));
    EXPECT_EQ(picked,
              (std::map<std::string, std::string>{{"Close", "Cerrar"}, {"Open", "Abrir A"}, {"OK", "OK"}}));
}

TEST(WebTexts, SpanishJsonMapsTheApplicationsTexts) {
    const auto body = nlohmann::json::parse(wt::spanishJSON());
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(body.at("Trust this computer"), "Confía en este ordenador");
    EXPECT_EQ(body.at("Download the certificate"), "Descargar el certificado");
}

}  // namespace
}  // namespace lumvane::pageapi
