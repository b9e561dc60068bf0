/*
 * Checks how the selected Xcode is found, how its version is read and judged, and how the result
 * is shared between threads. The fixture points the platform root at a temporary folder and fills
 * it with a scripted xcode-select and property lists, so loadCurrent and fromSelection run against
 * files the test controls. The version rules are tested without files, as a function from a
 * version to an optional message. The last test counts the calls of a slow loader to show that one
 * XcodeLookup loads once, however many callers wait for it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/system/AtomicFile.h"
#include "simulators/Xcode.h"
#include "support/TempFolder.h"
#include "texts/SimulatorsTexts.h"

namespace lumvane::simulators {
namespace {

// Points the platform root at a temporary folder for one test.
class PlatformRootFixture : public ::testing::Test {
  protected:
    void SetUp() override { ::setenv("LUMVANE_PLATFORM_ROOT", root.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("LUMVANE_PLATFORM_ROOT"); }

    // The path is appended to the root without a separator, so it must begin with a slash. A
    // failed ASSERT in here leaves just this helper, and the calling test goes on.
    void put(const std::string& macPath, const std::string& content, mode_t mode = 0644) {
        const std::string path = root.path() + macPath;
        ASSERT_TRUE(platform::makeFolders(path.substr(0, path.find_last_of('/')), 0755));
        ASSERT_TRUE(platform::writeFileAtomically(path, content, mode));
    }

    static std::string infoPlist(const std::string& versionEntry) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + versionEntry +
               "</dict></plist>\n";
    }

    testing::TempFolder root;
};

using XcodeTest = PlatformRootFixture;

TEST_F(XcodeTest, SelectionComesFromXcodeSelectAndVersionFromTheInfoPlistBesideIt) {
    // The script answers only to -p, and pads its answer with spaces and a line feed that must be
    // trimmed off. It needs mode 0755, because the default 0644 of put could not be executed.
    put("/usr/bin/xcode-select",
        "#!/bin/sh\n[ \"$1\" = -p ] && printf '  /Apps/X.app/Contents/Developer\\n'\n", 0755);
    put("/Apps/X.app/Contents/Info.plist",
        infoPlist("<key>CFBundleShortVersionString</key><string>27.3</string>"));
    EXPECT_EQ(Xcode::loadCurrent(), (Xcode{"/Apps/X.app/Contents/Developer", "27.3"}));
}

TEST_F(XcodeTest, MissingOrSilentXcodeSelectGivesTheDefaultDirectory) {
    EXPECT_EQ(Xcode::loadCurrent().developerDirectory, "/Applications/Xcode.app/Contents/Developer");
    // A tool that succeeds but prints nothing is treated like a missing one: empty text is no
    // selection.
    put("/usr/bin/xcode-select", "#!/bin/sh\nexit 0\n", 0755);
    EXPECT_EQ(Xcode::loadCurrent().developerDirectory, "/Applications/Xcode.app/Contents/Developer");
    EXPECT_EQ(Xcode::fromSelection(std::string()).developerDirectory,
              "/Applications/Xcode.app/Contents/Developer");
    EXPECT_EQ(Xcode::fromSelection(std::nullopt).developerDirectory,
              "/Applications/Xcode.app/Contents/Developer");
}

TEST_F(XcodeTest, VersionIsAbsentUnlessTheInfoPlistHoldsItAsText) {
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"no file", std::nullopt, std::nullopt},
        {"not a plist", std::string("garbage"), std::nullopt},
        {"top level not a dictionary", std::string("<plist version=\"1.0\"><array/></plist>"), std::nullopt},
        {"key missing", infoPlist("<key>CFBundleVersion</key><string>1</string>"), std::nullopt},
        {"not text", infoPlist("<key>CFBundleShortVersionString</key><integer>27</integer>"), std::nullopt},
        {"text", infoPlist("<key>CFBundleShortVersionString</key><string>27.2</string>"),
         std::string("27.2")},
    };
    // The file of the previous case is removed first, otherwise a case without a file would read
    // its predecessor's. Selecting nothing leads to the default directory, which is why the files
    // go below /Applications.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink((root.path() + "/Applications/Xcode.app/Contents/Info.plist").c_str());
        if (c.file)
            put("/Applications/Xcode.app/Contents/Info.plist", *c.file);
        EXPECT_EQ(Xcode::fromSelection(std::nullopt).version, c.expected);
    }
}

TEST_F(XcodeTest, ToolPathsLieUnderThePlatformRootOnce) {
    const Xcode plain{"/Applications/Xcode.app/Contents/Developer", std::nullopt};
    EXPECT_EQ(plain.simctlPath(), root.path() + "/Applications/Xcode.app/Contents/Developer/usr/bin/simctl");
    // This directory already begins with the root, as a path found by an earlier step might, and
    // must not get it a second time.
    const Xcode rooted{root.path() + "/Dev", std::nullopt};
    EXPECT_EQ(rooted.devicectlPath(), root.path() + "/Dev/usr/bin/devicectl");
}

TEST(XcodeProblem, JudgesTheVersionAgainst27Point2) {
    struct Case {
        std::optional<std::string> version;
        std::optional<core::LocalizedText> expected;
    };
    // Versions are compared part by part as numbers: 27.10 passes because 10 is more than 2,
    // although it sorts lower as text. A bare 27 is below 27.2, and "2b" does not count as 2. In
    // "27..2" the empty part is skipped rather than read as zero, which would make it 27.0.2 and
    // fail. An absent version has its own message, while an empty one is reported as too old.
    const Case cases[] = {
        {"27.2", std::nullopt},
        {"27.2.1", std::nullopt},
        {"27.10", std::nullopt},
        {"28", std::nullopt},
        {"27", texts::options_msg_lumvane_needs_xcode_27("27")},
        {"27.1.9", texts::options_msg_lumvane_needs_xcode_27("27.1.9")},
        {"26.4", texts::options_msg_lumvane_needs_xcode_27("26.4")},
        {"27.2b", texts::options_msg_lumvane_needs_xcode_27("27.2b")},
        {"", texts::options_msg_lumvane_needs_xcode_27("")},
        {"27..2", std::nullopt},
        {std::nullopt, texts::options_msg_no_xcode_selected_lumvane()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version.value_or("(none)"));
        EXPECT_EQ(Xcode::problem(c.version), c.expected);
    }
}

TEST(XcodeLookupTest, ConcurrentCallersShareOneLookupAndEachLookupHasItsOwn) {
    std::atomic<int> lookups = 0;
    const auto load = [&] {
        ++lookups;
        // The pause keeps the first lookup unfinished while the other threads arrive, so a lookup
        // per caller would show in the counter.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return Xcode{"/Dev" + std::to_string(lookups.load()), "27.2"};
    };
    XcodeLookup lookup(load);
    std::vector<Xcode> answers(8);
    {
        // Each thread writes its own element of a vector that no longer grows, so no lock is
        // needed. The jthreads join when this block ends, before the answers are read.
        std::vector<std::jthread> callers;
        for (auto& answer : answers)
            callers.emplace_back([&] { answer = lookup.current(); });
    }
    EXPECT_EQ(lookups, 1);
    for (const auto& answer : answers)
        EXPECT_EQ(answer, (Xcode{"/Dev1", "27.2"}));
    EXPECT_EQ(lookup.current(), (Xcode{"/Dev1", "27.2"}));

    // The counter goes on from 1, so a new XcodeLookup that loads for itself gets /Dev2. One built
    // from a ready Xcode needs no loader.
    XcodeLookup another(load);
    EXPECT_EQ(another.current(), (Xcode{"/Dev2", "27.2"}));
    EXPECT_EQ(XcodeLookup(Xcode{"/Known", std::nullopt}).current(), (Xcode{"/Known", std::nullopt}));
}

}  // namespace
}  // namespace lumvane::simulators
