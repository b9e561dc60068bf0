/*
 * Tables of command lines and the options they must give. Parsing walks the arguments once from
 * left to right, so whether a word is an option or a value depends on what came before it. A
 * second test splits a NUL-separated command line into arguments and feeds the result to the same
 * parser, tying the two steps together.
 */
#include <gtest/gtest.h>

#include "model/LaunchOptions.h"

namespace lumvane::shell {
namespace {

struct Case {
    const char* name;
    std::vector<std::string> arguments;  // after the program path
    LaunchOptions expected;
};

// Builds the expected options with each field given in order, so that a table row also states what
// must stay at its default.
LaunchOptions with(std::optional<std::string> host, std::uint16_t port, std::optional<std::string> log,
                   bool welcome) {
    return LaunchOptions{std::move(host), port, std::move(log), welcome};
}

TEST(LaunchOptions, ParsesAsTheCommandLineIsWalked) {
    constexpr std::uint16_t kDefault = LaunchOptions::kDefaultPort;
    // The host, port and log options take the next argument whatever it looks like, so "--host
    // --every-welcome-screen" gives a host of that name. An unknown argument also uses up the next
    // one: after "-v", "--log" is skipped and no log is set. The welcome flag takes no value. A
    // port must be a whole number from 0 to 65535 with an optional sign, so "+8443" and "-0" are
    // read while "80x" and " 80" are not; an unreadable one leaves the earlier value, as 8080
    // shows.
    const Case cases[] = {
        {"none", {}, with(std::nullopt, kDefault, std::nullopt, false)},
        {"unreadableSecondPortKeepsFirst",
         {"--port", "8080", "--port", "abc"},
         with(std::nullopt, 8080, std::nullopt, false)},
        {"outOfRange", {"--port", "70000"}, with(std::nullopt, kDefault, std::nullopt, false)},
        {"negative", {"--port", "-1"}, with(std::nullopt, kDefault, std::nullopt, false)},
        {"emptyPort", {"--port", ""}, with(std::nullopt, kDefault, std::nullopt, false)},
        {"trailingLetters", {"--port", "80x"}, with(std::nullopt, kDefault, std::nullopt, false)},
        {"spaces", {"--port", " 80"}, with(std::nullopt, kDefault, std::nullopt, false)},
        {"loneSign", {"--port", "+"}, with(std::nullopt, kDefault, std::nullopt, false)},
        {"plusSign", {"--port", "+8443"}, with(std::nullopt, 8443, std::nullopt, false)},
        {"zero", {"--port", "0"}, with(std::nullopt, 0, std::nullopt, false)},
        {"minusZero", {"--port", "-0"}, with(std::nullopt, 0, std::nullopt, false)},
        {"highest", {"--port", "65535"}, with(std::nullopt, 65535, std::nullopt, false)},
        {"hostLast", {"--host"}, with(std::nullopt, kDefault, std::nullopt, false)},
        {"hostSwallowsFlag",
         {"--host", "--every-welcome-screen"},
         with("--every-welcome-screen", kDefault, std::nullopt, false)},
        {"flagThenHost",
         {"--every-welcome-screen", "--host", "127.0.0.1"},
         with("127.0.0.1", kDefault, std::nullopt, true)},
        {"emptyHost", {"--host", ""}, with("", kDefault, std::nullopt, false)},
        {"otherSwallowsNext",
         {"-ApplePersistenceIgnoreState", "YES", "--log", "/tmp/x.log"},
         with(std::nullopt, kDefault, "/tmp/x.log", false)},
        {"otherSwallowsLog",
         {"-v", "--log", "/tmp/x.log"},
         with(std::nullopt, kDefault, std::nullopt, false)},
        {"repeatedFlag",
         {"--every-welcome-screen", "--every-welcome-screen", "--port", "1"},
         with(std::nullopt, 1, std::nullopt, true)},
        {"laterReplaces", {"--host", "a", "--host", "b"}, with("b", kDefault, std::nullopt, false)},
        {"caseSensitive", {"--PORT", "1"}, with(std::nullopt, kDefault, std::nullopt, false)},
        {"noEqualsForm", {"--port=1"}, with(std::nullopt, kDefault, std::nullopt, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first argument is the program path and is not read as an option.
        std::vector<std::string> arguments{"/usr/bin/lumvane"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(LaunchOptions::parse(arguments), c.expected);
    }
    // An empty list, without even a program path, must give the defaults.
    EXPECT_EQ(LaunchOptions::parse({}), LaunchOptions{});
}

// The kernel's form of a command line, each argument ended by a NUL, read as the launch reads its
// own: an empty host and a port given after it.
TEST(LaunchOptions, AKernelCommandLineIsSplitAtEachNul) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded NULs, where a plain C string would end at the first. In
    // "\08443" the octal escape stops before the 8, since 8 is not an octal digit, so the text
    // after the NUL is 8443. Two NULs in a row make the empty host.
    const auto bytes = "/usr/bin/lumvane\0--host\0\0--port\08443\0--log\0/tmp/a b.log\0"s;
    const auto arguments = LaunchOptions::splitCommandLine(bytes);
    EXPECT_EQ(arguments, (std::vector<std::string>{"/usr/bin/lumvane", "--host", "", "--port", "8443",
                                                   "--log", "/tmp/a b.log"}));
    EXPECT_EQ(LaunchOptions::parse(arguments), with("", 8443, "/tmp/a b.log", false));
    // The last argument counts even when no NUL ends it.
    EXPECT_EQ(LaunchOptions::splitCommandLine("/usr/bin/lumvane\0--every-welcome-screen"s),
              (std::vector<std::string>{"/usr/bin/lumvane", "--every-welcome-screen"}));
    EXPECT_TRUE(LaunchOptions::splitCommandLine("").empty());
}

}  // namespace
}  // namespace lumvane::shell
