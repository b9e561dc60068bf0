// The replies the page routes make of input's refusals and of a screen wait's outcome.
#include <gtest/gtest.h>

#include "pageapi/routes/InputRefusals.h"
#include "pageapi/routes/WaitRoute.h"

namespace lumvane::pageroutes {
namespace {

using Kind = input::InputRefusal::Kind;

// Rows go through inputRefusalReply one at a time. A row with empty words matches any text,
// because find of an empty string returns 0, so the check that the message is not empty is what
// tests those rows.
TEST(InputRefusalReply, EachRefusalHasItsStatusReasonAndWords) {
    const struct {
        input::InputRefusal refusal;
        http::HTTPStatus status;
        const char* reason;
        const char* words;  // contains
    } rows[] = {
        {{Kind::sessionEnded, {}}, http::HTTPStatus::forbidden, "sessionEnded", ""},
        {{Kind::busy, "Ana"}, http::HTTPStatus::conflict, "busy", "Ana"},
        {{Kind::notReady, {}}, http::HTTPStatus::serviceUnavailable, "notReady", ""},
        {{Kind::noTree, {}}, http::HTTPStatus::serviceUnavailable, "noTree", ""},
        {{Kind::reopenApp, {}}, http::HTTPStatus::conflict, "reopenApp", ""},
        {{Kind::elementGone, "e7"}, http::HTTPStatus::conflict, "elementGone", "e7"},
        {{Kind::refForgotten, "e7"}, http::HTTPStatus::badRequest, "unknownRef", "e7"},
        {{Kind::unknownRef, "e9"}, http::HTTPStatus::badRequest, "unknownRef", "e9"},
    };
    for (const auto& row : rows) {
        const http::RefusalReply reply = inputRefusalReply(row.refusal);
        EXPECT_EQ(reply.status, row.status) << row.reason;
        EXPECT_EQ(reply.reason, row.reason);
        const std::string words = reply.message.text(core::Language::english);
        EXPECT_FALSE(words.empty()) << row.reason;
        EXPECT_NE(words.find(row.words), std::string::npos) << words;
    }
    // Compares the whole reply, message included, with the shared sessionEnded reply, so the two
    // cannot drift apart.
    EXPECT_EQ(inputRefusalReply({Kind::sessionEnded, {}}), http::RefusalReply::sessionEnded());
    // Both kinds answer 400 with the reason unknownRef, so for the same ref "e7" only the message
    // tells a forgotten ref from an unknown one.
    EXPECT_NE(inputRefusalReply({Kind::refForgotten, "e7"}).message,
              inputRefusalReply({Kind::unknownRef, "e7"}).message);
}

// Compares exact strings, so a change of key order or number format fails. Without a value, found
// is left out rather than written as null, and zero seconds is written as 0.0.
TEST(WaitRoute, OutcomesKeepTheirKeysInOrder) {
    EXPECT_EQ(waitOutcomeJSON({true, false, true, 1.25, std::nullopt}),
              R"({"changed":true,"still":false,"ready":true,"seconds":1.25})");
    EXPECT_EQ(waitOutcomeJSON({false, true, false, 0, true}),
              R"({"changed":false,"still":true,"ready":false,"seconds":0.0,"found":true})");
}

}  // namespace
}  // namespace lumvane::pageroutes
