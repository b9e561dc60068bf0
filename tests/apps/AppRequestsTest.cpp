/*
 * Checks how request bodies and a bundle name turn into the text handed to the simulator's tools.
 * Raw JSON bytes go in, and a push payload, an argument list with its environment, or an empty
 * optional for a refusal comes out. The log predicate is built from a bundle name alone. Table
 * rows are named through SCOPED_TRACE, so a failure inside a loop tells which body caused it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "apps/AppActions.h"
#include "apps/AppLog.h"
#include "apps/Push.h"

namespace lumvane::apps {
namespace {

core::Bytes bytes(const std::string& text) {
    return core::Bytes(text.begin(), text.end());
}

TEST(PushPayload, ABodyGivesItsPayloadOrAnAlertOrNothing) {
    struct Case {
        const char* name;
        std::string body;
        std::optional<std::string> payload;
    };
    // A payload object that holds an aps object wins over title and body; one without it is
    // refused, not rebuilt from the title. A payload that is text falls back to the title instead.
    // Results are compared as exact text, so z staying ahead of aps shows that the sender's key
    // order survives.
    const Case cases[] = {
        {"a trimmed title", R"({"title":"  Hi \n"})",
         R"({"aps":{"alert":{"title":"Hi"},"sound":"default"}})"},
        {"title and body", R"({"title":"Hi","body":"there"})",
         R"({"aps":{"alert":{"title":"Hi","body":"there"},"sound":"default"}})"},
        {"a payload is sent unchanged", R"({"payload":{"z":1,"aps":{"badge":2}},"title":"ignored"})",
         R"({"z":1,"aps":{"badge":2}})"},
        {"a payload without aps", R"({"payload":{"alert":"x"},"title":"Hi"})", std::nullopt},
        {"a payload whose aps is no object", R"({"payload":{"aps":"x"}})", std::nullopt},
        {"a text payload falls back to the title", R"({"payload":"x","title":"Hi"})",
         R"({"aps":{"alert":{"title":"Hi"},"sound":"default"}})"},
        {"only spaces", R"({"title":"   ","body":""})", std::nullopt},
        {"a title that is no text", R"({"title":5})", std::nullopt},
        {"not an object", R"(["title"])", std::nullopt},
        {"not JSON", "title", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(makePushPayload(bytes(c.body)), c.payload);
    }
}

TEST(PushPayload, AtMost4096BytesOnceWritten) {
    // {"aps":{"alert":{"title":"…"},"sound":"default"}} is 48 bytes around the title.
    const auto body = [](std::size_t titleBytes) {
        return bytes(nlohmann::json{{"title", std::string(titleBytes, 'a')}}.dump());
    };
    ASSERT_EQ(makePushPayload(body(10))->size(), 58U);
    // 48 + 4048 is exactly 4096 and still passes; one more letter gives no payload. The limit is
    // on the payload as written, not on the request body.
    EXPECT_EQ(makePushPayload(body(4048))->size(), 4096U);
    EXPECT_FALSE(makePushPayload(body(4049)));
}

TEST(AppActionsRequest, DecodingRefusesWhatTheActionCannotUse) {
    struct Case {
        const char* name;
        std::string body;
        bool decodes;
    };
    // A reopen may leave out the identifier, a close may not. An optional field is still checked
    // once it is present, so "fr_FR" spoils a reopen that would decode without it. The number 7 is
    // refused, not turned into text.
    const Case cases[] = {
        {"reopen alone", R"({"action":"reopen"})", true},
        {"close without an identifier", R"({"action":"close"})", false},
        {"close with one", R"({"action":"close","identifier":"a.b"})", true},
        {"an unknown action", R"({"action":"launch","identifier":"a.b"})", false},
        {"grant photos", R"({"action":"grant","service":"photos","identifier":"a.b"})", true},
        {"grant an unknown service", R"({"action":"grant","service":"camera","identifier":"a.b"})", false},
        {"revoke without a service", R"({"action":"revoke","identifier":"a.b"})", false},
        {"a language with an underscore", R"({"action":"reopen","language":"fr_FR"})", false},
        {"a language of one letter", R"({"action":"reopen","language":"f"})", false},
        {"a time zone with a space", R"({"action":"close","identifier":"a.b","timeZone":"Europe/ Paris"})",
         false},
        {"a number for a field", R"({"action":"close","identifier":7})", false},
        {"null is absent", R"({"action":"reopen","identifier":null})", true},
        {"not an object", R"("reopen")", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppActions::decode(bytes(c.body)).has_value(), c.decodes);
    }
}

TEST(AppActionsRequest, ArgumentsAndEnvironmentOfEachAction) {
    using Strings = std::vector<std::string>;
    // The request is dereferenced without a check, so pass only bodies that decode. The device "U"
    // and the app "a.b" are given apart from the body, which lets a reopen without an identifier
    // still name an app.
    const auto of = [](const std::string& body) {
        const auto request = AppActions::decode(bytes(body));
        return std::pair(AppActions::arguments(*request, "U", "a.b"), AppActions::environment(*request));
    };
    const auto reopen = of(R"({"action":"reopen","language":"fr","timeZone":"Europe/Paris"})");
    // Order matters: options of launch stand before the device, while words after the app
    // identifier go to the app itself as its own arguments.
    EXPECT_EQ(reopen.first, (Strings{"launch", "--terminate-running-process", "U", "a.b", "-AppleLanguages",
                                     "(fr)", "-AppleLocale", "fr"}));
    // simctl passes variables prefixed with SIMCTL_CHILD_ to the launched app without the prefix,
    // so the app sees TZ.
    EXPECT_EQ(reopen.second, (std::map<std::string, std::string>{{"SIMCTL_CHILD_TZ", "Europe/Paris"}}));
    EXPECT_EQ(of(R"({"action":"grant","service":"photos","identifier":"a.b"})").first,
              (Strings{"privacy", "U", "grant", "photos", "a.b"}));
    // The body names no service; "all" takes its place in the arguments.
    EXPECT_EQ(of(R"({"action":"resetPermissions","identifier":"a.b"})").first,
              (Strings{"privacy", "U", "reset", "all", "a.b"}));
    // The time zone reaches only a reopen.
    const auto close = of(R"({"action":"close","identifier":"a.b","timeZone":"UTC"})");
    EXPECT_EQ(close.first, (Strings{"terminate", "U", "a.b"}));
    EXPECT_TRUE(close.second.empty());
}

TEST(AppLogPredicate, TheBundleNameIsEscapedInsideItsQuotes) {
    EXPECT_EQ(AppLog::predicate("Notes.app"),
              R"(processImagePath CONTAINS "/Notes.app/" AND senderImagePath CONTAINS "/Notes.app/")");
    // The quote and the backslash each gain one backslash, in both halves of the predicate. An
    // unescaped quote would end the string literal early.
    EXPECT_EQ(AppLog::predicate(R"(A"b\c.app)"),
              R"(processImagePath CONTAINS "/A\"b\\c.app/" AND senderImagePath CONTAINS "/A\"b\\c.app/")");
}

}  // namespace
}  // namespace lumvane::apps
