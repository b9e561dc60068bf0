/*
 * Pins down three parts of the welcome flow by tables of cases: reading a build number from text,
 * choosing which sheet to present at launch, and stepping through the welcome pages. The first two
 * call one function per row and compare the answer. The page test instead feeds each answer back
 * in as the next input until none comes back. No row depends on another.
 */
#include <gtest/gtest.h>

#include "panels/WelcomeFlow.h"

namespace lumvane::panels {
namespace {

TEST(WelcomeFlowTest, BuildNumbersParseAsWholeDecimalNumbers) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> build;
    };
    // The accepted form is at most one sign, then digits to the end of the text; blanks and
    // trailing letters give none. The last four rows sit on both edges of the 64-bit range, where
    // one step past gives none instead of wrapping round.
    const Case cases[] = {
        {"12", 12},
        {"+12", 12},
        {"-3", -3},
        {"0", 0},
        {"1.2", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"+-3", std::nullopt},
        {" 12", std::nullopt},
        {"12a", std::nullopt},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775808", INT64_MIN},
        {"-9223372036854775809", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseBuildNumber(c.text), c.build) << '"' << c.text << '"';
}

TEST(WelcomeFlowTest, TheLaunchDecisionAndTheRequests) {
    const auto welcome = Sheet::welcome();
    const auto whatsNew = Sheet::whatsNew(7);
    struct Case {
        const char* name;
        // Filled by position: already decided, sheet on show, sheet requested, build stored as
        // seen, running build, and the setting that shows every welcome screen.
        WelcomeInputs inputs;
        WelcomeDecision expected;
    };
    const Case cases[] = {
        {"nothing seen: the welcome",
         {false, std::nullopt, std::nullopt, std::nullopt, 7, false},
         {welcome, std::nullopt}},
        {"the same build: nothing",
         {false, std::nullopt, std::nullopt, 7, 7, false},
         {std::nullopt, std::nullopt}},
        {"a newer build without notes: nothing",
         {false, std::nullopt, std::nullopt, 6, 7, false},
         {std::nullopt, std::nullopt}},
        {"a stored build above the running one: nothing",
         {false, std::nullopt, std::nullopt, 9, 7, false},
         {std::nullopt, std::nullopt}},
        {"no build of its own: the welcome once",
         {false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
         {welcome, std::nullopt}},
        {"every welcome screen: the welcome after a seen build",
         {false, std::nullopt, std::nullopt, 7, 7, true},
         {welcome, std::nullopt}},
        {"a request for the gate's sheet is served once",
         {false, std::nullopt, welcome, std::nullopt, 7, false},
         {welcome, std::nullopt}},
        {"a request for the other sheet waits",
         {false, std::nullopt, whatsNew, std::nullopt, 7, false},
         {welcome, whatsNew}},
        {"nothing due: the request is served",
         {false, std::nullopt, welcome, 7, 7, false},
         {welcome, std::nullopt}},
        {"decided: the request is served",
         {true, std::nullopt, whatsNew, 7, 7, false},
         {whatsNew, std::nullopt}},
        {"decided, no request: nothing",
         {true, std::nullopt, std::nullopt, std::nullopt, 7, false},
         {std::nullopt, std::nullopt}},
        {"a request for the sheet on show is dropped",
         {true, welcome, welcome, 7, 7, false},
         {std::nullopt, std::nullopt}},
        {"a request for another sheet waits for the one on show",
         {true, whatsNew, welcome, 7, 7, false},
         {std::nullopt, welcome}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decision = decideWelcome(c.inputs);
        EXPECT_EQ(decision.present, c.expected.present);
        // A waiting request must come back here or it would be lost: with the welcome due and
        // what's new requested, the first is presented and the second remains.
        EXPECT_EQ(decision.remainingRequest, c.expected.remainingRequest);
    }
}

TEST(WelcomeFlowTest, PagesRunThroughTheQuestionsThenFinish) {
    struct Case {
        int questions;
        std::vector<std::optional<int>> pages;  // from the introduction on; none ends the sheet
    };
    const Case cases[] = {
        {0, {std::nullopt}},
        {1, {0, std::nullopt}},
        {2, {0, 1, std::nullopt}},
    };
    for (const auto& c : cases) {
        std::optional<int> asked;
        std::vector<std::optional<int>> pages;
        // An empty page stands both for the introduction going in and for the end coming out, so
        // the call has to run before the test. With two questions the answers are 0, 1, none; the
        // closing none is recorded too.
        do {
            asked = nextWelcomePage(asked, c.questions);
            pages.push_back(asked);
        } while (asked);
        EXPECT_EQ(pages, c.pages) << c.questions << " questions";
    }
}

}  // namespace
}  // namespace lumvane::panels
