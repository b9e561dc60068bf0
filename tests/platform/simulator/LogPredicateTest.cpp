/*
 * Parses log predicates and applies them to one fixed record of field names and values. The
 * accepted forms are comparisons with == or CONTAINS against a quoted text, joined by AND;
 * keywords are read in either case, and an empty predicate lets the record through. Texts outside
 * that grammar must fail to parse instead of filtering by a part of themselves.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/simulator/LogPredicate.h"

namespace lumvane::platform {
namespace {

const std::map<std::string, std::string> kTouchRecord = {
    {"process", "backboardd"},
    {"category", "TouchEvents"},
    {"processImagePath", "/data/Containers/Bundle/Application/X/Notes \"Pro\".app/Notes"},
};

// Hands the predicate a lookup instead of a record: an absent field comes back as nullopt, which
// differs from a field with empty text.
bool passes(const LogPredicate& predicate) {
    return predicate.matches([](const std::string& field) -> std::optional<std::string> {
        const auto found = kTouchRecord.find(field);
        return found == kTouchRecord.end() ? std::nullopt : std::optional(found->second);
    });
}

TEST(LogPredicate, FiltersRecordsByTheirFields) {
    struct Case {
        const char* predicate;
        bool passes;
    };
    const Case cases[] = {
        {R"(process == "backboardd" AND category == "TouchEvents")", true},
        {R"(process == "backboardd" and category == "Other")", false},
        {R"(processImagePath CONTAINS "/Notes \"Pro\".app/")", true},
        {R"(processImagePath contains "/Other.app/")", false},
        {R"(senderImagePath CONTAINS "/")", false},  // a missing field never matches
        {"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.predicate);
        const auto predicate = LogPredicate::parse(c.predicate);
        ASSERT_TRUE(predicate);
        EXPECT_EQ(passes(*predicate), c.passes);
    }
}

TEST(LogPredicate, RefusesWhatItCannotRead) {
    for (const char* text : {"process", R"(process = "x")", R"(process == x)", R"(process == "x)",
                             R"(process == "x" OR category == "y")", R"(process == "x" AND)"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(LogPredicate::parse(text));
    }
}

}  // namespace
}  // namespace lumvane::platform
