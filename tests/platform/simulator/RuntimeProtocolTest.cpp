// The runtime protocol's decoding: every line either reaches its handler fully typed or is
// answered with an error, and replies are read as strictly as requests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/simulator/RuntimeProtocol.h"

namespace lumvane::platform::protocol {
namespace {

// Serves one line with a handler that notes what reached it and answers with an empty reply.
struct Served {
    // The reply line as the service would send it, also when the request was refused.
    std::string reply;
    std::vector<std::string> reached;  // operation names
    Json request;                      // the last decoded request, written back
};

// Feeds one line to serveRequest. The handler is a generic lambda, so it is instantiated once per
// operation with that operation's request type, and `operation` is used only for its type. An
// empty Reply is enough to be answered with ok. A line refused during decoding leaves `reached`
// empty, which the malformed cases rely on.
Served serve(std::string_view line) {
    Served served;
    served.reply = serveRequest(line, [&served](auto operation, const auto& request) {
        using Operation = decltype(operation);
        served.reached.emplace_back(Operation::kName);
        served.request = toJson(request);
        return Answer<Operation>(typename Operation::Reply{});
    });
    return served;
}

TEST(RuntimeProtocol, WellFormedRequestsReachTheirHandlerWithDefaults) {
    struct Case {
        const char* line;
        const char* operation;
        const char* decoded;  // the request as the handler got it
    };
    // Each case pins a rule of decoding: unknown members such as `extra` are dropped, a left-out
    // screen or target becomes 1, a missing or null edge becomes "none", whole numbers serve as
    // fractions, and 65535 is still a valid usage.
    const Case cases[] = {
        {R"({"op":"quit"})", "quit", "{}"},
        {R"({"op":"device","udid":"booted","extra":[1]})", "device", R"({"udid":"booted"})"},
        {R"({"op":"watchScreen","udid":"U"})", "watchScreen", R"({"udid":"U","screen":1})"},
        {R"({"op":"touch","udid":"U","phase":"end","across":0.5,"down":1})", "touch",
         R"({"udid":"U","phase":"end","edge":"none","across":0.5,"down":1.0,"target":1})"},
        {R"({"op":"touch","udid":"U","phase":"start","edge":null,"across":0,"down":0,"target":2})", "touch",
         R"({"udid":"U","phase":"start","edge":"none","across":0.0,"down":0.0,"target":2})"},
        {R"({"op":"key","udid":"U","usage":65535,"down":false})", "key",
         R"({"udid":"U","usage":65535,"down":false})"},
        {R"({"op":"rotate","udid":"U","direction":"right"})", "rotate",
         R"({"udid":"U","direction":"right"})"},
        {R"({"op":"setPasteboard","udid":"U","text":"ünï\n"})", "setPasteboard",
         R"({"udid":"U","text":"ünï\n"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Served served = serve(c.line);
        EXPECT_EQ(Json::parse(served.reply)["ok"], true);
        ASSERT_EQ(served.reached, std::vector<std::string>{c.operation});
        // Both sides are compared as parsed JSON, so the order of members and the spacing do not
        // matter.
        EXPECT_EQ(served.request, Json::parse(c.decoded));
    }
}

TEST(RuntimeProtocol, MalformedRequestsAreAnsweredWithoutReachingAHandler) {
    struct Case {
        const char* line;
        const char* error;
    };
    // The first five lines carry no usable operation name and share one answer. The others name
    // the member at fault. Numbers are tried just outside their range: 4294967296 is 2^32, one
    // more than 32 unsigned bits hold, and 65536 is one past the largest usage accepted in the
    // test before.
    const Case cases[] = {
        {"", "not a request"},
        {"not json", "not a request"},
        {"[1,2]", "not a request"},
        {R"({"udid":"U"})", "not a request"},
        {R"({"op":5})", "not a request"},
        {R"({"op":"fly"})", "unknown request: fly"},
        {R"({"op":"device"})", R"(malformed request: device: "udid" is missing or has the wrong type)"},
        {R"({"op":"device","udid":5})", R"(malformed request: device: "udid")"},
        {R"({"op":"watchScreen","udid":"U","screen":"one"})", R"(malformed request: watchScreen: "screen")"},
        {R"({"op":"watchScreen","udid":"U","screen":-1})", R"("screen")"},
        {R"({"op":"watchScreen","udid":"U","screen":1.5})", R"("screen")"},
        {R"({"op":"watchScreen","udid":"U","screen":4294967296})", R"("screen")"},
        {R"({"op":"touch","udid":"U","phase":"sideways","across":0,"down":0})", R"("phase")"},
        {R"({"op":"touch","udid":"U","phase":"start","edge":"middle","across":0,"down":0})", R"("edge")"},
        {R"({"op":"touch","udid":"U","phase":"start","across":"0","down":0})", R"("across")"},
        {R"({"op":"key","udid":"U","usage":65536,"down":true})", R"("usage")"},
        {R"({"op":"key","udid":"U","usage":4,"down":1})", R"("down")"},
        {R"({"op":"rotate","udid":"U","direction":"up"})", R"("direction")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Served served = serve(c.line);
        EXPECT_TRUE(served.reached.empty());
        const Json reply = Json::parse(served.reply);
        EXPECT_EQ(reply["ok"], false);
        // A part of the message is enough, so a case can name just the member at fault, as
        // "screen" does.
        EXPECT_NE(reply["error"].get<std::string>().find(c.error), std::string::npos) << reply["error"];
    }
}

// The other direction: a typed request becomes a line with its operation name and its defaults
// written out.
TEST(RuntimeProtocol, RequestLinesCarryTheOperationAndEveryField) {
    EXPECT_EQ(Json::parse(requestLine<Touch>({"U", TouchPhase::Position, TouchEdge::Bottom, 0.25, 1, 2})),
              Json::parse(R"({"op":"touch","udid":"U","phase":"position","edge":"bottom","across":0.25,
                               "down":1.0,"target":2})"));
    // Compared as text, not as JSON: a request without fields is exactly this line.
    EXPECT_EQ(requestLine<HidDevices>({}), R"({"op":"hidDevices"})");
}

TEST(RuntimeProtocol, RepliesAreReadStrictly) {
    struct Case {
        const char* line;
        std::optional<CallError> error;  // none: the reply reads
    };
    // The value is unsigned, so -7 is malformed like a text or a missing value. `ok` has to be a
    // boolean. Once it is false the reply counts as refused, even when its error is not a text.
    const Case cases[] = {
        {R"({"ok":true,"value":7})", std::nullopt},
        {R"({"ok":true,"value":-7})", CallError::Malformed},
        {R"({"ok":true,"value":"7"})", CallError::Malformed},
        {R"({"ok":true})", CallError::Malformed},
        {R"({"ok":"yes","value":7})", CallError::Malformed},
        {"garbage", CallError::Malformed},
        {R"({"ok":false,"error":"Invalid device: X"})", CallError::Refused},
        {R"({"ok":false,"error":5})", CallError::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto reply = replyOf<DarwinState>(c.line);
        EXPECT_EQ(reply.ok(), !c.error);
        if (reply)
            EXPECT_EQ(reply->value, 7u);
        else
            EXPECT_EQ(reply.error().error, *c.error);
    }
    // The service's own message has to come through unchanged for the caller to show.
    EXPECT_EQ(replyOf<Device>(R"({"ok":false,"error":"Invalid device: X"})").error().message,
              "Invalid device: X");
    const auto screens = replyOf<Device>(
        R"({"ok":true,"udid":"U","name":"N","state":"Booted","dataPath":"/d","runtimeRoot":"/r",
            "translationToken":"t","screens":[{"id":1,"displayClass":0,
            "width":3,"height":4,"scale":2,"uiOrientation":1,"surface":"/s"}]})");
    ASSERT_TRUE(screens);
    // The line has no lastBootedAt: an optional member may be absent without making the reply
    // malformed.
    EXPECT_FALSE(screens->lastBootedAt);
    ASSERT_EQ(screens->screens.size(), 1u);
    EXPECT_EQ(screens->screens[0].surface, "/s");
}

}  // namespace
}  // namespace lumvane::platform::protocol
