/*
 * Exercises turning start at login on and off by writing and removing a desktop entry under the
 * user's configuration folder. The fixture redirects that folder through XDG_CONFIG_HOME, and a
 * second temporary folder plays the installed desktop file that serves as the template. The status
 * is worked out from what is on disk, so the tests also write entries by hand and ask again.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "model/AutostartLoginItem.h"
#include "platform/system/AtomicFile.h"
#include "support/TempFolder.h"

namespace lumvane::shell {
namespace {

// Points XDG_CONFIG_HOME at a temporary folder while it lives.
class AutostartLoginItemTest : public ::testing::Test {
  protected:
    // The members, item_ among them, are built before this body runs. The tests pass only if item_
    // looks up XDG_CONFIG_HOME when it is used, not when it is constructed.
    AutostartLoginItemTest() {
        // The value is copied into a string because the pointer from getenv may stop being valid
        // after setenv.
        if (const char* earlier = std::getenv("XDG_CONFIG_HOME"))
            earlier_ = earlier;
        ::setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
        std::ofstream(installed_.file("lumvane.desktop"))
            << "[Desktop Entry]\nType=Application\nExec=lumvane\n";
    }
    // An unset variable is restored as unset, not as an empty string, so later tests in the
    // process see the environment they started with.
    ~AutostartLoginItemTest() override {
        if (earlier_)
            ::setenv("XDG_CONFIG_HOME", earlier_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }

    std::string entry() const { return config_.file("autostart/lumvane.desktop"); }

    testing::TempFolder config_;
    testing::TempFolder installed_;
    std::optional<std::string> earlier_;
    std::vector<std::string> shown_;
    // Members are initialised in order of declaration, so installed_ must stay above item_, which
    // takes a path from it.
    AutostartLoginItem item_{installed_.file("lumvane.desktop"), "/opt/lumvane/bin/lumvane",
                             [this](const std::string& folder) { shown_.push_back(folder); }};
};

TEST_F(AutostartLoginItemTest, OnWritesTheEntryOffRemovesItAndHiddenCountsAsOff) {
    EXPECT_EQ(item_.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(item_.change(true), std::nullopt);
    EXPECT_EQ(item_.status(), LoginItemStatus::enabled);
    EXPECT_EQ(item_.change(false), std::nullopt);
    EXPECT_EQ(item_.status(), LoginItemStatus::notRegistered);
    EXPECT_EQ(item_.change(false), std::nullopt);  // already off

    // Hidden counts only inside the [Desktop Entry] group. Here the main group says true and the
    // action's false is ignored, so the item is off; the next entry has it the other way round and
    // is on.
    std::ofstream(entry())
        << "[Desktop Entry]\nExec=lumvane\nHidden=true\n[Desktop Action x]\nHidden=false\n";
    EXPECT_EQ(item_.status(), LoginItemStatus::notRegistered);
    std::ofstream(entry()) << "[Desktop Entry]\nExec=lumvane\n[Desktop Action x]\nHidden=true\n";
    EXPECT_EQ(item_.status(), LoginItemStatus::enabled);

    item_.openSettings();
    EXPECT_EQ(shown_, std::vector<std::string>{config_.file("autostart")});
}

TEST_F(AutostartLoginItemTest, AFolderThatCannotBeMadeOrAMissingDesktopFileIsAnError) {
    // A plain file occupies the folder's path, so the folder cannot be created and the change must
    // report an error.
    std::ofstream(config_.file("autostart")) << "a file where the folder should be";
    const auto error = item_.change(true);
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->description.empty());
    EXPECT_FALSE(error->needsApproval);

    AutostartLoginItem missing{installed_.file("gone.desktop"), "/opt/lumvane/bin/lumvane", {}};
    EXPECT_EQ(missing.status(), LoginItemStatus::notFound);
    EXPECT_TRUE(missing.change(true));
}

// The entry at login starts the program that was turned on, wherever it lives; the desktop reads
// the string escapes first, then the quoting.
TEST_F(AutostartLoginItemTest, TheEntryStartsTheRunningProgram) {
    // The spaces around the equals sign must not hide the Exec key, and the action's own Exec line
    // must come through unchanged.
    std::ofstream(installed_.file("lumvane.desktop"))
        << "[Desktop Entry]\nName=Lumvane\nExec = lumvane\nIcon=lumvane\n[Desktop Action quit]\nExec=lumvane "
           "--quit\n";
    struct Case {
        std::string program;
        std::string exec;
    };
    // A space forces quotes and a percent sign is doubled. In the last case quoting turns $ into
    // \$, and string escaping then doubles the backslash to give \\$; a single backslash becomes
    // two and then four.
    const std::vector<Case> cases{
        {"/usr/bin/lumvane", "Exec=/usr/bin/lumvane"},
        {"/opt/my apps/bin/lumvane", "Exec=\"/opt/my apps/bin/lumvane\""},
        {"/opt/100%/lumvane", "Exec=/opt/100%%/lumvane"},
        {"/opt/a$b\"c`d\\e/lumvane", "Exec=\"/opt/a\\\\$b\\\\\"c\\\\`d\\\\\\\\e/lumvane\""},
    };
    for (const auto& [program, exec] : cases) {
        AutostartLoginItem item{installed_.file("lumvane.desktop"), program, {}};
        ASSERT_EQ(item.change(true), std::nullopt);
        EXPECT_EQ(platform::readWholeFile(entry()).value(),
                  "[Desktop Entry]\nName=Lumvane\n" + exec +
                      "\nIcon=lumvane\n[Desktop Action quit]\nExec=lumvane --quit\n")
            << program;
    }
    // Without a program the installed entry is copied as it is.
    AutostartLoginItem copying{installed_.file("lumvane.desktop"), "", {}};
    ASSERT_EQ(copying.change(true), std::nullopt);
    EXPECT_EQ(platform::readWholeFile(entry()).value(),
              platform::readWholeFile(installed_.file("lumvane.desktop")).value());
}

}  // namespace
}  // namespace lumvane::shell
