// The saved settings, the environment and the download names, read from what pages send and what
// the simulator tool prints.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "apps/AppDefaults.h"
#include "apps/DownloadName.h"
#include "apps/SimulatorEnvironment.h"
#include "support/LocalZone.h"
#include "web/apps/AppsRoutes.h"

namespace lumvane::apps {
namespace {

core::Bytes asBytes(const std::string& text) {
    return core::Bytes(text.begin(), text.end());
}

using Tail = std::optional<std::vector<std::string>>;

TEST(AppDefaultsChange, EachKindWritesItsTypedValueOrIsRefused) {
    struct Case {
        const char* kind;
        std::optional<std::string> value;
        Tail tail;
    };
    // Builds the expected words after the domain. The key is "-k" in each row, so a leading hyphen
    // in a key is shown to pass through unchanged.
    const auto write = [](std::string type, std::string value) {
        return Tail(std::vector<std::string>{"write", "-k", std::move(type), std::move(value)});
    };
    // Kinds match by exact case: "Bool" is not "bool" and is written as text. Numbers stay
    // integers while they fit 64 signed bits, so -9223372036854775808 is an -int but
    // 9223372036854775808, one past the maximum, becomes a -float. A decimal comma turns into a
    // point, and 1e999 is refused because no finite double holds it.
    const Case cases[] = {
        {"bool", "Sí", write("-bool", "YES")},
        {"bool", "TRUE", write("-bool", "YES")},
        {"bool", "1", write("-bool", "YES")},
        {"bool", "no", write("-bool", "NO")},
        {"bool", "0", write("-bool", "NO")},
        {"Bool", "yes", write("-string", "yes")},
        {"number", "1,5", write("-float", "1.5")},
        {"number", "42", write("-int", "42")},
        {"number", "+7", write("-int", "+7")},
        {"number", "-9223372036854775808", write("-int", "-9223372036854775808")},
        {"number", "9223372036854775808", write("-float", "9223372036854775808")},
        {"number", "1e3", write("-float", "1e3")},
        {"number", "1e999", std::nullopt},
        {"number", "abc", std::nullopt},
        {"number", "0x10", std::nullopt},
        {"number", "", std::nullopt},
        {"number", "1.2.3", std::nullopt},
        {"text", "-v", write("-string", "-v")},
        {nullptr, "plain", write("-string", "plain")},
        {"number", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.kind ? c.kind : "(none)") + " " + c.value.value_or("(none)"));
        AppDefaults::ChangeRequest change{.identifier = "a.b", .key = "-k", .value = c.value};
        // The row's null pointer means that no kind was sent. It must not be assigned, since a
        // string cannot be made from a null char pointer; the request then keeps its default and
        // the value is written as text.
        if (c.kind)
            change.kind = c.kind;
        EXPECT_EQ(change.commandTail(), c.tail);
    }
    // A removal gives no value at all, whereas a number change without one is refused in the table
    // above.
    AppDefaults::ChangeRequest removal{.identifier = "a.b", .key = "k", .removes = true};
    EXPECT_EQ(removal.commandTail(), Tail(std::vector<std::string>{"delete", "k"})) << "no value needed";
}

TEST(AppDefaultsChange, BodiesDecodeWithStrictTypes) {
    struct Case {
        const char* body;
        bool decodes;
    };
    // Wrong types are refused and not converted: 5 is no text and "yes" is no boolean. A null
    // domain counts as absent, and a field the decoder does not know, such as other, is ignored
    // whatever its type.
    const Case cases[] = {
        {R"({"identifier":"a.b","key":"k","value":"v"})", true},
        {R"({"identifier":"a.b","key":"k","removes":true,"domain":null,"other":5})", true},
        {R"({"identifier":"a.b","key":"k","value":5})", false},
        {R"({"identifier":"a.b","key":"k","removes":"yes"})", false},
        {R"({"key":"k","value":"v"})", false},
        {R"(["a.b"])", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(AppDefaults::ChangeRequest::decode(asBytes(c.body)).has_value(), c.decodes);
    }
}

TEST(AppDefaultsChange, LimitsCountCharactersAsReadersSeeThem) {
    const std::string family =
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // one character
    // One family is 18 bytes and five code points, three emoji held together by two joiners. Two
    // hundred of them make 3600 bytes, so a limit counted in bytes or code points would already
    // refuse this key.
    std::string keyOf200;
    for (int i = 0; i < 200; ++i)
        keyOf200 += family;
    EXPECT_FALSE(hasMoreCharacters(keyOf200, AppDefaults::kLongestKey));
    // The limit itself is allowed: 200 characters are not more than the longest key, and the added
    // letter makes 201.
    EXPECT_TRUE(hasMoreCharacters(keyOf200 + "a", AppDefaults::kLongestKey));
    EXPECT_FALSE(hasMoreCharacters(std::string(4000, 'v'), AppDefaults::kLongestValue));
    EXPECT_TRUE(hasMoreCharacters(std::string(4001, 'v'), AppDefaults::kLongestValue));
}

TEST(AppDefaultsDomains, OwnDomainFirstThenOthersThenGroupsSorted) {
    // The comma list has stray spaces, empty pieces and the app's own domain, all of which must
    // vanish: the own domain is listed once, first. Group lines hold a name, a tab and a path.
    // Input order is reversed in both lists to prove the sorting.
    const auto listed = AppDefaults::makeDomains("a.b", " z.other, a.b,, m.third ,",
                                                 "group.z\t/data/z\n\ngroup.a\t/data/a\n");
    const std::vector<AppDefaults::Domain> expected{{"a.b", "a.b"},
                                                    {"m.third", "a.b"},
                                                    {"z.other", "a.b"},
                                                    {"group.a", "group.a"},
                                                    {"group.z", "group.z"}};
    EXPECT_EQ(listed, expected);
    // With neither list available the app's own domain is still offered.
    EXPECT_EQ(AppDefaults::makeDomains("a.b", std::nullopt, std::nullopt),
              (std::vector<AppDefaults::Domain>{{"a.b", "a.b"}}));
}

TEST(AppDefaultsValues, DatesDataArraysAndOddRealsBecomeJSON) {
    const std::string plist = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>when</key><date>2026-12-14T18:27:07Z</date>
<key>blob</key><data>AAECAw==</data>
<key>list</key><array><dict><key>n</key><integer>-5</integer><key>on</key><true/></dict></array>
<key>real</key><real>1.5</real>
<key>text</key><string>hola</string>
</dict></plist>)";
    const auto english = AppDefaults::domainJSON(plist, core::Language::english);
    ASSERT_TRUE(english);
    EXPECT_EQ((*english)["when"], "2026-12-14T18:27:07Z");
    // Data is shown as a size in the reader's language, not as its content. Eight base64
    // characters with two of padding carry 6 - 2 = 4 bytes.
    EXPECT_EQ((*english)["blob"], "4 bytes of data");
    // ordered_json compares objects with their key order, so n must still stand before on.
    EXPECT_EQ((*english)["list"], nlohmann::ordered_json::parse(R"([{"n":-5,"on":true}])"));
    EXPECT_EQ((*english)["real"], 1.5);
    EXPECT_EQ((*english)["text"], "hola");
    EXPECT_EQ((*AppDefaults::domainJSON(plist, core::Language::spanish))["blob"], "4 bytes de datos");
    // The root has to be a dictionary; a well-formed list with an array at its root gives no
    // value.
    EXPECT_FALSE(AppDefaults::domainJSON("<plist><array/></plist>", core::Language::english));
    EXPECT_FALSE(AppDefaults::domainJSON("not a list", core::Language::english));
}

// The app writes its settings: a list nested deep enough to overflow the parser's stack, or too
// large, is refused before anything parses it.
TEST(AppDefaultsValues, AHostileListIsRefusedBeforeItIsParsed) {
    // Each opened array is closed again, so the text is well formed at any depth and nesting alone
    // decides the outcome.
    const auto nested = [](std::size_t levels) {
        std::string text = "<plist version=\"1.0\"><dict><key>deep</key>";
        for (std::size_t level = 0; level < levels; ++level)
            text += "<array>";
        for (std::size_t level = 0; level < levels; ++level)
            text += "</array>";
        return text + "</dict></plist>";
    };
    // Forty levels still pass, which keeps the depth limit from being set so low that ordinary
    // nested settings are lost.
    EXPECT_TRUE(AppDefaults::domainJSON(nested(40), core::Language::english));
    EXPECT_FALSE(AppDefaults::domainJSON(nested(200'000), core::Language::english));
    // This list is flat, so only its length, a little over 17 MiB, can refuse it.
    const std::string large = "<plist version=\"1.0\"><dict><key>big</key><string>" +
                              std::string(17 * 1'048'576, 'x') + "</string></dict></plist>";
    EXPECT_FALSE(AppDefaults::domainJSON(large, core::Language::english));
}

using Command = SimulatorEnvironment::Command;
using Settings = SimulatorEnvironment::Settings;

TEST(EnvironmentChange, TheFirstValidSettingIsTheOneApplied) {
    struct Case {
        const char* body;
        std::optional<Command> command;
    };
    // One request gives at most one command. In the first row appearance wins over a location that
    // is valid too; in the second "sepia" is no valid appearance, so the search goes on to the
    // contrast. Latitude -90 and longitude 180 lie on the edge and pass, 91 does not, and a
    // latitude without a longitude gives nothing.
    const Case cases[] = {
        {R"({"appearance":"dark","location":{"latitude":48,"longitude":2.3522}})",
         Command{"ui", {"appearance", "dark"}}},
        {R"({"appearance":"sepia","increaseContrast":true})",
         Command{"ui", {"increase_contrast", "enabled"}}},
        {R"({"textSize":"increment"})", Command{"ui", {"content_size", "increment"}}},
        {R"({"textSize":"huge","cleanStatusBar":false})", Command{"status_bar", {"clear"}}},
        {R"({"location":{"latitude":48,"longitude":2.3522}})", Command{"location", {"set", "48.0,2.3522"}}},
        {R"({"location":{"latitude":-90,"longitude":180}})", Command{"location", {"set", "-90.0,180.0"}}},
        {R"({"location":{"latitude":91,"longitude":0}})", std::nullopt},
        {R"({"location":{"latitude":1}})", std::nullopt},
        {R"({"appearance":"sepia"})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"increaseContrast":"yes"})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto settings = Settings::decode(asBytes(c.body));
        // A body that fails to decode and one that decodes but holds nothing usable both end as an
        // absent command, so the table does not tell the two apart.
        EXPECT_EQ(settings ? SimulatorEnvironment::commandFor(*settings) : std::nullopt, c.command);
    }
    const auto clean = SimulatorEnvironment::commandFor(Settings{.cleanStatusBar = true});
    ASSERT_TRUE(clean);
    EXPECT_EQ(clean->arguments.size(), 19U) << "override and its eighteen arguments";
    // Index 0 is the word "override". The empty value has to keep its own place in the list;
    // dropping it would make the next option be read as the operator name.
    EXPECT_EQ(clean->arguments[14], "") << "the operator name is an empty argument";
}

TEST(EnvironmentChange, NumbersAreWrittenShortestWithAWholeNumberMark) {
    // The text is the shortest that reads back as the same double, which is why 0.1 + 0.2 needs
    // all 17 digits. Whole numbers gain ".0", zero included. Small values switch to an exponent
    // between 0.0001 and 0.00005.
    const std::pair<double, const char*> cases[] = {
        {48, "48.0"},       {2.3522, "2.3522"},      {-0.5, "-0.5"}, {0.0001, "0.0001"},
        {0.00005, "5e-05"}, {-1.25e-7, "-1.25e-07"}, {0, "0.0"},     {0.1 + 0.2, "0.30000000000000004"},
        {180, "180.0"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(SimulatorEnvironment::shortestNumber(value), text) << value;
}

TEST(EnvironmentReading, OutputsGiveTheFieldsTheyHold) {
    // A heading and its rule are printed even when nothing is overridden, so these two lines alone
    // must read as a status bar that is not clean.
    const std::string twoLines = "Current Status Bar Overrides:\n============\n";
    const auto reading = SimulatorEnvironment::readingOf("dark", "enabled", "large", twoLines, std::nullopt);
    EXPECT_EQ(
        reading,
        (Settings{
            .appearance = "dark", .increaseContrast = true, .textSize = "large", .cleanStatusBar = false}));
    // Unknown words leave their fields absent, not false or empty. The extra time line is what
    // turns the status bar flag to true.
    EXPECT_EQ(SimulatorEnvironment::readingOf("unknown", "maybe", "huge", twoLines + "  \nTime: 9:41\n",
                                              SimulatorEnvironment::Coordinate{1, 2}),
              (Settings{.cleanStatusBar = true, .location = SimulatorEnvironment::Coordinate{1, 2}}));
    // A missing output leaves its field absent. For the status bar this differs from the false
    // that the two heading lines give.
    EXPECT_EQ(
        SimulatorEnvironment::readingOf(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt),
        Settings{});
    EXPECT_EQ(Settings{}.json().dump(), "{}") << "absent fields are left out";
}

TEST(OpenAddress, AnAddressNeedsASchemeAndAtMost4096Characters) {
    const auto body = [](const std::string& address) {
        return asBytes(nlohmann::json{{"address", address}}.dump());
    };
    const std::string long4096 = "https://a.b/" + std::string(4096 - 12, 'x');
    struct Case {
        const char* name;
        core::Bytes body;
        std::optional<std::string> address;
        http::HTTPStatus status;
    };
    // Length is judged before trimming: 4095 characters and two spaces make 4097 and are too
    // large, although the trimmed address would fit. Line breaks at the ends are trimmed away, but
    // one inside the address is refused. A scheme must start with a letter.
    const Case cases[] = {
        {"a web address", body("https://example.com/a?b=c"), "https://example.com/a?b=c",
         http::HTTPStatus::ok},
        {"a deep link, trimmed", body("  myapp://open/item\n"), "myapp://open/item", http::HTTPStatus::ok},
        {"4096 characters", body(long4096), long4096, http::HTTPStatus::ok},
        {"4097 characters", body(long4096 + "x"), std::nullopt, http::HTTPStatus::contentTooLarge},
        {"spaces count before trimming", body(long4096.substr(0, 4095) + "  "), std::nullopt,
         http::HTTPStatus::contentTooLarge},
        {"no scheme", body("example.com/path"), std::nullopt, http::HTTPStatus::badRequest},
        {"an empty scheme", body("://x"), std::nullopt, http::HTTPStatus::badRequest},
        {"a scheme starting with a digit", body("1ab:x"), std::nullopt, http::HTTPStatus::badRequest},
        {"a line break inside", body("https://a.b/\nx"), std::nullopt, http::HTTPStatus::badRequest},
        {"no address", asBytes(R"({"url":"https://a.b"})"), std::nullopt, http::HTTPStatus::badRequest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto address = SimulatorEnvironment::addressOf(c.body);
        if (c.address) {
            ASSERT_TRUE(address);
            EXPECT_EQ(*address, *c.address);
        } else {
            // Reading the error of a result that holds a value is not allowed, so the test stops
            // here if the address was accepted.
            ASSERT_FALSE(address);
            EXPECT_EQ(web::apps::environmentRefusal(address.error(), "").status, c.status);
        }
    }
}

TEST(DownloadName, TheSimulatorsNameAndTheLocalTime) {
    // File names carry local time, so the zone is fixed here; otherwise the expected hour would
    // depend on the machine. Madrid is one hour ahead of UTC on this winter date.
    const testing::LocalZone zone("Europe/Madrid");
    // 2026-03-01 13:05:09 UTC is 14:05:09 in Madrid.
    const auto date = core::WallTime(std::chrono::seconds(1'772'370'309));
    // The slash would split the name into a folder and a file, so it becomes a hyphen. The time is
    // written with points instead of colons.
    EXPECT_EQ(downloadFileName("iPhone 16 Pro/Max", date, "png"),
              "iPhone 16 Pro-Max 2026-03-01 14.05.09.png");
    EXPECT_EQ(downloadFileName("iPhone 16 (2)", date, "mov"), "iPhone 16 (2) 2026-03-01 14.05.09.mov");
    EXPECT_EQ(downloadFileName("Ünïcode/Test", date, "mov"), "Ünïcode-Test 2026-03-01 14.05.09.mov");
    EXPECT_EQ(downloadFileName("a\"b\r\nc", date, "png"), "a-b-c 2026-03-01 14.05.09.png")
        << "CR LF is one character";
}

TEST(DownloadName, TheHeaderFoldsThePlainNameAndEncodesTheOther) {
    // Clients that know filename* take the UTF-8 form, others the plain one. The encoded form
    // escapes everything but ASCII letters and digits, even "-" as %2D and "." as %2E, while the
    // plain form keeps those and only folds Ü to U and ï to i.
    EXPECT_EQ(contentDispositionHeader("Ünïcode-Test 2026-03-01 14.05.09.mov"),
              "Content-Disposition: attachment; filename=\"Unicode-Test 2026-03-01 14.05.09.mov\"; "
              "filename*=UTF-8''%C3%9Cn%C3%AFcode%2DTest%202026%2D03%2D01%2014%2E05%2E09%2Emov");
    // Decomposed input is composed first; what has no ASCII form becomes "_".
    EXPECT_EQ(
        contentDispositionHeader("U\xCC\x88 \"\xE6\x97\xA5\""),
        "Content-Disposition: attachment; filename=\"U ___\"; filename*=UTF-8''%C3%9C%20%22%E6%97%A5%22");
    // Nothing ends the header line early.
    const auto injected = contentDispositionHeader("a\r\nSet-Cookie: x");
    // A CR or LF left in either form would let the rest of the name be read as a header line of
    // its own.
    EXPECT_EQ(injected.find_first_of("\r\n"), std::string::npos) << injected;
}

}  // namespace
}  // namespace lumvane::apps
