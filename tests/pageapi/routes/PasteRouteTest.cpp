/*
 * Checks how pasteText() reads the JSON body of a paste: it returns the text, or an error with the
 * HTTP status to answer with.
 */
#include <gtest/gtest.h>

#include "pageapi/routes/PasteRoute.h"

namespace lumvane::pageroutes {
namespace {

core::Bytes bytes(const std::string& text) {
    return core::Bytes(text.begin(), text.end());
}

std::string repeated(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(PasteRouteTest, TheTextHoldsOneToTenThousandCharacters) {
    const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // one character, five scalars
    struct Case {
        std::string body;
        std::optional<http::HTTPStatus> refused;
    };
    // Length is counted in characters as a reader sees them. 10,000 families are 50,000 scalars
    // and still pass, while 10,001 letters with a combining accent are one too many and get
    // contentTooLarge. Anything unreadable, mistyped or empty is a badRequest, and unknown keys
    // are ignored.
    const Case cases[] = {
        {R"({"text":""})", http::HTTPStatus::badRequest},
        {R"({"words":"a"})", http::HTTPStatus::badRequest},
        {R"({"text":5})", http::HTTPStatus::badRequest},
        {R"(["text"])", http::HTTPStatus::badRequest},
        {"{", http::HTTPStatus::badRequest},
        {R"({"text":"Grüße, 東京","more":1})", std::nullopt},
        {R"({"text":")" + repeated("a", 10000) + R"("})", std::nullopt},
        {R"({"text":")" + repeated(family, 10000) + R"("})", std::nullopt},
        {R"({"text":")" + repeated("e\u0301", 10001) + R"("})", http::HTTPStatus::contentTooLarge},
    };
    for (const auto& c : cases) {
        const auto text = pasteText(bytes(c.body));
        // Turned round so that an accepted text compares as no refusal.
        EXPECT_EQ(text ? std::nullopt : std::optional(text.error().status), c.refused)
            << c.body.substr(0, 40);
    }
    // The text comes back unchanged, with its line break at the end.
    EXPECT_EQ(*pasteText(bytes(R"({"text":"Grüße\n"})")), "Grüße\n");
}

}  // namespace
}  // namespace lumvane::pageroutes
