/*
 * Checks that a list of dropped items becomes either a path to install or the name of an item that
 * is no app, and that an empty list gives neither.
 */
#include <gtest/gtest.h>

#include "panels/AppDrop.h"

namespace lumvane::panels {
namespace {

TEST(AppDropTest, TheFirstLocalAppFolderIsInstalled) {
    struct Case {
        const char* name;
        std::vector<DroppedItem> items;
        DropOutcome expected;
    };
    // In each item the flag tells a local file from a web address. An expected outcome holds the
    // install path first, then the refused name; no row sets both. The trailing slash is dropped
    // from the result: "/tmp/Foo.app/" gives "/tmp/Foo.app".
    const Case cases[] = {
        {"one app", {{true, "/tmp/Foo.app"}}, {"/tmp/Foo.app", std::nullopt}},
        {"a trailing slash", {{true, "/tmp/Foo.app/"}}, {"/tmp/Foo.app", std::nullopt}},
        {"capitals are not an app", {{true, "/tmp/Foo.APP"}}, {std::nullopt, "Foo.APP"}},
        {"a text file and an app",
         {{true, "/tmp/notes.txt"}, {true, "/tmp/Bar.app"}},
         {"/tmp/Bar.app", std::nullopt}},
        {"the first app wins", {{true, "/a/One.app"}, {true, "/b/Two.app"}}, {"/a/One.app", std::nullopt}},
        {"no app names the first item",
         {{true, "/tmp/notes.txt"}, {true, "/tmp/x.zip"}},
         {std::nullopt, "notes.txt"}},
        {"a web address is not an app", {{false, "/builds/X.app"}}, {std::nullopt, "X.app"}},
        {"a hidden name is not an app", {{true, "/tmp/.app"}}, {std::nullopt, ".app"}},
        {"nothing dropped clears the message", {}, {std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        // Adds the row's name to a failure message, since the rows share the same two checks.
        SCOPED_TRACE(c.name);
        const auto outcome = acceptDrop(c.items);
        EXPECT_EQ(outcome.installPath, c.expected.installPath);
        EXPECT_EQ(outcome.notAppName, c.expected.notAppName);
    }
}

TEST(AppDropTest, TheBuildIsNamedWithoutItsExtension) {
    EXPECT_EQ(buildName("/tmp/Foo.app"), "Foo");
    // Just the slash and the last extension go, so a dot inside the name stays.
    EXPECT_EQ(buildName("/tmp/My.Tool.app/"), "My.Tool");
    EXPECT_EQ(lastPathComponent("/tmp/Foo.app/"), "Foo.app");
}

}  // namespace
}  // namespace lumvane::panels
