/*
 * Exercises the file helpers on real files inside a temporary folder that each test makes for
 * itself. The tests set up awkward permissions, links or existing entries, call one helper, and
 * then inspect modes, sizes and existence on disk. Much of the weight lies on links: changing
 * modes, removing and creating must act on the entry itself and leave a link's target as it was.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <regex>

#include "platform/system/Folders.h"
#include "simulators/FileHelpers.h"
#include "support/CommaLocale.h"
#include "support/TempFolder.h"

namespace lumvane::simulators {
namespace {

namespace fs = std::filesystem;

// lstat describes a link itself instead of its target. The mask strips the file type and keeps the
// permission, set-id and sticky bits; a path that can't be read gives 0, as `status` starts
// zeroed.
mode_t modeOf(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Writes exactly one byte, which later size checks count on.
void touch(const std::string& path) {
    std::ofstream(path) << "x";
}

TEST(MakePrivateTemporaryFolder, MakesAFreshFolderOnlyThisUserCanEnterInTheTemporaryFolder) {
    testing::TempFolder temporary;
    ::setenv("TMPDIR", temporary.path().c_str(), 1);
    const auto first = makePrivateTemporaryFolder("lumvane-recording");
    // The same prefix again: the two calls may differ only in the six-character ending, so the
    // second must not reuse the first folder.
    const auto second = makePrivateTemporaryFolder("lumvane-recording");
    ::unsetenv("TMPDIR");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(fs::path(*first).parent_path(), fs::path(temporary.path()));
    EXPECT_TRUE(std::regex_match(fs::path(*first).filename().string(), std::regex("lumvane-recording-.{6}")));
    EXPECT_EQ(modeOf(*first), 0700u);
}

TEST(RemoveItemLogging, NothingThereIsDone) {
    testing::TempFolder folder;
    // An absent path counts as success, so callers needn't test for existence first.
    EXPECT_TRUE(removeItemLogging(folder.file("absent")));
}

TEST(RemoveItemLogging, ReadOnlyFoldersAreOpenedThenTheTreeGoes) {
    testing::TempFolder folder;
    const std::string tree = folder.file("tree");
    fs::create_directories(tree + "/a/b");
    touch(tree + "/a/b/file");
    ::chmod((tree + "/a/b/file").c_str(), 0400);
    ::chmod((tree + "/a/b").c_str(), 0500);
    ::chmod((tree + "/a").c_str(), 0100);
    ::chmod(tree.c_str(), 0500);
    // None of the folders can be written, and `a` with mode 0100 can't even be listed. For a user
    // other than root, removal works only once the owner's permissions have been added on the way
    // down.
    EXPECT_TRUE(removeItemLogging(tree));
    EXPECT_FALSE(fs::exists(tree));
}

TEST(MakeFoldersRemovable, AddsOwnerBitsToFoldersOnlyAndNeverFollowsLinks) {
    testing::TempFolder folder;
    const std::string tree = folder.file("tree");
    const std::string outside = folder.file("outside");
    fs::create_directories(tree + "/inner");
    fs::create_directories(outside);
    touch(tree + "/inner/file");
    ::chmod((tree + "/inner/file").c_str(), 0400);
    ::chmod(outside.c_str(), 0500);
    fs::create_directory_symlink(outside, tree + "/inner/link");
    ::chmod((tree + "/inner").c_str(), 0550);

    makeFoldersRemovable(tree);
    // The owner's bits are added to the old mode and the rest is kept: 0550 with 0700 gives 0750.
    EXPECT_EQ(modeOf(tree + "/inner"), 0750u);
    // A file's own mode doesn't hinder its removal, which depends on the folder, so it is left
    // alone.
    EXPECT_EQ(modeOf(tree + "/inner/file"), 0400u);
    EXPECT_EQ(modeOf(outside), 0500u);  // reached only through the link

    // A link given as the top is not followed either, and removing it leaves its target.
    const std::string topLink = folder.file("top-link");
    fs::create_directory_symlink(outside, topLink);
    makeFoldersRemovable(topLink);
    EXPECT_EQ(modeOf(outside), 0500u);
    EXPECT_TRUE(removeItemLogging(topLink));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_FALSE(fs::is_symlink(topLink));

    ::chmod(outside.c_str(), 0700);
}

TEST(RemoveItemLogging, FailureIsReportedAsFalse) {
    // An entry that nobody may remove, not even root.
    EXPECT_FALSE(removeItemLogging("/proc/self/comm"));
}

TEST(CreatePrivateFile, CreatesAFileOnlyThisUserCanReadAndNeverOpensWhatIsThere) {
    testing::TempFolder folder;
    const std::string path = folder.file("tool.log");
    {
        auto file = createPrivateFile(path);
        ASSERT_TRUE(file);
        ASSERT_EQ(::write(file->get(), "kept", 4), 4);
    }
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_FALSE(createPrivateFile(path)) << "an existing file is not opened again";
    // The size still being 4 shows that the refused second call didn't truncate the file either.
    EXPECT_EQ(fs::file_size(path), 4u);

    // A link planted at the name, even to a missing file, is neither followed nor written through.
    const std::string target = folder.file("owners-file");
    touch(target);
    fs::create_symlink(target, folder.file("planted"));
    // A plain creating open would follow this link and make the absent target; the check further
    // down that it doesn't exist rules this out.
    fs::create_symlink(folder.file("absent"), folder.file("dangling"));
    EXPECT_FALSE(createPrivateFile(folder.file("planted")));
    EXPECT_FALSE(createPrivateFile(folder.file("dangling")));
    EXPECT_EQ(fs::file_size(target), 1u);
    EXPECT_FALSE(fs::exists(folder.file("absent")));
    // The parent folder isn't created on the way; its absence is a failure.
    EXPECT_FALSE(createPrivateFile(folder.file("missing-folder/tool.log")));
}

TEST(FormatDecimal, UsesAFullStopAndNoGroupingWhateverTheLocale) {
    struct Case {
        int digits;
        double value;
        const char* expected;
    };
    // 0.25 is exact in binary and halfway between 0.2 and 0.3, so it rounds to the even digit. The
    // other rows cover rounding to a whole number, padding with zeros, large values without
    // grouping, and a negative sign.
    const Case cases[] = {{1, 0.25, "0.2"},
                          {0, 12345.6, "12346"},
                          {2, 0.1, "0.10"},
                          {2, 1234567.891, "1234567.89"},
                          {3, -1.5, "-1.500"}};
    testing::CommaLocale comma;
    // If the comma locale weren't in force, the cases would pass without proving anything.
    ASSERT_TRUE(comma.isActive());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(formatDecimal(c.digits, c.value), c.expected);
    }
}

}  // namespace
}  // namespace lumvane::simulators
