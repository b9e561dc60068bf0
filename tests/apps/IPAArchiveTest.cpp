/*
 * Exercises the checks an app archive passes before, during and after unpacking. First the raw zip
 * bytes are judged, giving either the app folder's name or a problem; the entry limits are also
 * tested directly on lists, without building huge archives. Then real folders on disk are measured
 * and searched for links, as an unpack tool would leave them. Last, the bundle identifier is read
 * from an Info.plist in XML and binary form. Archives are built with ZipBuilder, whose fields can
 * be set to contradict the entries it writes.
 */
#include <gtest/gtest.h>
#include <plist/plist.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "apps/AppInstall.h"
#include "apps/IPAArchive.h"
#include "apps/ZipBuilder.h"
#include "support/TempFolder.h"

namespace lumvane::apps {
namespace {

using testing::ZipBuilder;
using testing::ZipEntry;
using Problem = IPAArchive::Problem;
using Case = Problem::Case;

// 4 GiB, which is 2 to the power of 32 and so one more than a 32-bit size field can hold.
constexpr std::int64_t kBytes = 4'294'967'296;
constexpr std::int64_t kEntries = 20'000;

}  // namespace

// GoogleTest finds this printer through the namespace of Problem. Inside the unnamed namespace
// that lookup would miss it, which is why that namespace is closed here and opened again below.
void PrintTo(const IPAArchive::Problem& problem, std::ostream* out) {
    *out << "problem " << static_cast<int>(problem.kind) << " (" << problem.limit << ", \"" << problem.name
         << "\")";
}

namespace {

// The check's answer as one comparable value: the app folder, or the problem.
std::variant<std::string, Problem> checked(const std::string& bytes) {
    const auto result = IPAArchive::checkBytes(core::asBytes(bytes), kBytes, kEntries);
    if (result)
        return *result;
    return result.error();
}

// The smallest archive that passes: three entries, with exactly one app folder under Payload.
// Extra entries follow them, so a row's verdict comes from what it adds.
ZipBuilder app(std::vector<ZipEntry> extra = {}) {
    ZipBuilder zip;
    zip.add(ZipEntry::folder("Payload/")).add(ZipEntry::folder("Payload/X.app/"));
    zip.add({"Payload/X.app/Info.plist", "<plist/>"});
    for (auto& entry : extra)
        zip.add(std::move(entry));
    return zip;
}

// Takes the builder by value and returns the changed copy, so a row can be written as one
// expression. The change is a plain function pointer, so its lambda cannot capture.
ZipBuilder with(ZipBuilder zip, void (*change)(ZipBuilder&)) {
    change(zip);
    return zip;
}

TEST(IPAArchiveTest, ArchivesAndTheirVerdicts) {
    ZipEntry hugeSize{"Payload/X.app/big", "x"};
    // The directory claims 4,294,967,295 bytes for one byte of data. In zip this value says that
    // the real size stands in a zip64 field; here it is answered as too large.
    hugeSize.uncompressedSize = 0xFFFFFFFF;
    ZipEntry backslashLocally{"Payload/X.app/a/b", "x"};
    // The name in the local header differs from the one in the directory only by its separator,
    // which is enough to make the archive inconsistent.
    backslashLocally.localName = "Payload/X.app/a\\b";
    ZipEntry described{"Payload/X.app/d", "data"};
    // With a descriptor the sizes follow the data instead of standing in the local header. Its
    // signature is optional in the zip format, so both shapes have to be accepted.
    described.descriptor = true;
    ZipEntry describedWithoutSignature = described;
    describedWithoutSignature.name = "Payload/X.app/e";
    describedWithoutSignature.descriptorSignature = false;
    // The length is given because a plain literal would stop at the NUL: 14 characters of folders,
    // then a, NUL and b make 17.
    const std::string nulName("Payload/X.app/a\0b", 17);
    const std::variant<std::string, Problem> accepted = std::string("X.app");
    struct Row {
        const char* name;
        std::string bytes;
        std::variant<std::string, Problem> verdict;
    };
    // An end record alone is 22 bytes, so 21 bytes cannot be an archive, while 22 zero-entry bytes
    // are one that lacks an app. Both slashes separate pieces when looking for absolute names and
    // "..", and that verdict comes before the general refusal of backslashes: "Payload\..\x" is a
    // parent reference, "a\b" merely inconsistent. Dots count only as a whole piece, so "a..b"
    // passes.
    const Row rows[] = {
        {"21 bytes", std::string(21, '\0'), Problem::of(Case::notAnArchive)},
        {"an empty archive of 22 bytes", ZipBuilder().bytes(), Problem::of(Case::noSingleAppInPayload)},
        {"no end record", std::string(100, 'x'), Problem::of(Case::notAnArchive)},
        {"an app", app().bytes(), accepted},
        {"a comment", with(app(), [](ZipBuilder& z) { z.comment = "hi"; }).bytes(),
         Problem::of(Case::inconsistent)},
        {"a byte after the end record", with(app(), [](ZipBuilder& z) { z.trailingBytes = "!"; }).bytes(),
         Problem::of(Case::inconsistent)},
        {"0xFFFF records, whatever the limit",
         with(app(), [](ZipBuilder& z) { z.recordCount = 0xFFFF; }).bytes(),
         Problem::withLimit(Case::tooManyEntries, kEntries)},
        {"a self-extractor stub", with(app(), [](ZipBuilder& z) { z.leadingBytes = "#!/bin/sh\n"; }).bytes(),
         Problem::of(Case::inconsistent)},
        {"a directory out of offset order",
         with(app(), [](ZipBuilder& z) { z.reverseDirectory = true; }).bytes(), accepted},
        {"descriptors with and without signature", app({described, describedWithoutSignature}).bytes(),
         accepted},
        {"a local name with a backslash", app({backslashLocally}).bytes(), Problem::of(Case::inconsistent)},
        {"a size only zip64 holds", app({hugeSize}).bytes(),
         Problem::withLimit(Case::tooLargeUnpacked, kBytes)},
        {"a link", app({ZipEntry::link("Payload/X.app/l", "/etc")}).bytes(),
         Problem::withName(Case::symbolicLink, "Payload/X.app/l")},
        {"an absolute name", app({{"/Payload/X.app/a", ""}}).bytes(),
         Problem::withName(Case::absolutePath, "/Payload/X.app/a")},
        {"a name starting with a backslash", app({{"\\x", ""}}).bytes(),
         Problem::withName(Case::absolutePath, "\\x")},
        {"a parent piece", app({{"Payload/../x", ""}}).bytes(),
         Problem::withName(Case::parentReference, "Payload/../x")},
        {"a parent piece between backslashes", app({{"Payload\\..\\x", ""}}).bytes(),
         Problem::withName(Case::parentReference, "Payload\\..\\x")},
        {"dots inside a piece and an empty piece", app({{"Payload/a..b", ""}, {"a//b", ""}}).bytes(),
         accepted},
        {"a backslash inside a name", app({{"Payload/X.app/a\\b", ""}}).bytes(),
         Problem::of(Case::inconsistent)},
        {"a NUL inside a name", app({{nulName, ""}}).bytes(), Problem::of(Case::inconsistent)},
        {"two apps", app({ZipEntry::folder("Payload/Y.app/")}).bytes(),
         Problem::of(Case::noSingleAppInPayload)},
        {"a hidden folder named only .app", ZipBuilder().add({"Payload/.app/x", ""}).bytes(),
         Problem::of(Case::noSingleAppInPayload)},
        {"the same app named three ways",
         ZipBuilder()
             .add({"Payload/X.app", ""})
             .add({"Payload/X.app/", ""})
             .add({"Payload/X.app/Info.plist", ""})
             .bytes(),
         accepted},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(checked(row.bytes), row.verdict);
    }
}

TEST(IPAArchiveTest, BrokenDirectoriesAreNotArchives) {
    const std::string good = app().bytes();
    // The offsets in the rows are counted from the end record, so they stay right if the sample
    // archive changes its length.
    const auto end = static_cast<std::size_t>(*IPAArchive::findEndRecord(core::asBytes(good)));
    struct Row {
        const char* name;
        std::size_t at;
        std::string bytes;
    };
    // In the end record the total count stands at byte 10 and the directory offset at byte 16,
    // both little-endian. FF FF FF 7F is thus 2,147,483,647, far past the file, and 09 00 claims
    // nine records where the archive has three.
    const Row rows[] = {
        {"directory offset past the end record", end + 16, std::string("\xFF\xFF\xFF\x7F", 4)},
        {"directory offset 0xFFFFFFFF", end + 16, std::string("\xFF\xFF\xFF\xFF", 4)},
        {"more records than headers", end + 10, std::string("\x09\x00", 2)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string bytes = good;
        // The replacement has the same length as what it covers, so everything else in the archive
        // stays valid and in place.
        bytes.replace(row.at, row.bytes.size(), row.bytes);
        const std::variant<std::string, Problem> notAnArchive = Problem::of(Case::notAnArchive);
        EXPECT_EQ(checked(bytes), notAnArchive);
    }
}

TEST(IPAArchiveTest, LimitsHoldExactlyAtTheirValue) {
    auto many = [](std::int64_t count) {
        return std::vector<IPAArchive::Entry>(static_cast<std::size_t>(count), {"Payload/X.app/f", 0, false});
    };
    // The first size is 4,294,967,294, so a last size of 2 gives exactly 4 GiB and 3 gives one
    // byte more. The sum no longer fits 32 bits, so it has to be kept in a wider type.
    auto sized = [](std::int64_t last) {
        return std::vector<IPAArchive::Entry>{{"Payload/X.app/a", 0xFFFFFFFE, false},
                                              {"Payload/X.app/b", last, false}};
    };
    struct Row {
        const char* name;
        std::vector<IPAArchive::Entry> entries;
        std::optional<Problem> problem;
    };
    const Row rows[] = {
        {"20,000 entries", many(kEntries), std::nullopt},
        {"20,001 entries", many(kEntries + 1), Problem::withLimit(Case::tooManyEntries, kEntries)},
        {"exactly 4 GiB", sized(2), std::nullopt},
        {"one byte more", sized(3), Problem::withLimit(Case::tooLargeUnpacked, kBytes)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = IPAArchive::vetEntries(row.entries, kBytes, kEntries);
        // Turns the result around: success becomes an absent problem, so that it can be compared
        // with the row.
        EXPECT_EQ(result ? std::nullopt : std::optional(result.error()), row.problem);
    }
}

TEST(IPAArchiveTest, MessagesNameTheLimitsAndTheEntry) {
    EXPECT_EQ(Problem::withLimit(Case::tooManyEntries, kEntries).message().arguments,
              (std::vector<core::TextArgument>{std::int64_t{20'000}}));
    // The byte limit is told in whole GiB, so the 1,000 bytes above 4 GiB do not show.
    EXPECT_EQ(Problem::withLimit(Case::tooLargeUnpacked, kBytes + 1'000).message().arguments,
              (std::vector<core::TextArgument>{std::int64_t{4}}));
    EXPECT_EQ(Problem::withName(Case::symbolicLink, "a/l").message().key,
              "server_msg_ipa_holds_symbolic_link");
    EXPECT_EQ(Problem::of(Case::couldNotUnpack).message().key, "server_msg_ipa_could_not_be_unpacked");
}

// A folder as an unpack tool leaves it, with a small vocabulary to fill it.
class UnpackedTreeTest : public ::testing::Test {
  protected:
    // Names are relative to "expanded", which the fixture itself does not create; that lets a test
    // begin with the folder missing.
    std::string path(const std::string& name) const { return root.file("expanded/" + name); }
    void file(const std::string& name, std::size_t bytes = 1) {
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        std::ofstream(path(name)) << std::string(bytes, 'x');
    }
    std::optional<Problem> check(std::int64_t bytes, std::int64_t entries) {
        return IPAArchive::checkUnpackedTree(root.file("expanded"), bytes, entries);
    }

    testing::TempFolder root;
};

TEST_F(UnpackedTreeTest, LimitsCountFilesNotFolders) {
    EXPECT_EQ(check(10, 1), std::nullopt) << "a folder that is not there yet passes";
    std::filesystem::create_directories(path("a/b/c"));
    // Whole blocks, so that length and allocated bytes agree.
    file("a/one", 8192);
    file("a/b/two", 8192);
    // Two files of 8192 bytes make 16384, and both limits are allowed at their exact value. The
    // folders a, a/b and a/b/c add nothing to the entry count.
    EXPECT_EQ(check(16384, 2), std::nullopt);
    EXPECT_EQ(check(16384, 1), Problem::withLimit(Case::tooManyEntries, 1));
    EXPECT_EQ(check(16383, 2), Problem::withLimit(Case::tooLargeUnpacked, 16383));
    // A sparse file counts its length.
    ASSERT_EQ(::truncate(path("a/one").c_str(), 1'000'000), 0);
    // 1,000,000 + 8192 is 1,008,192, one above the limit. The added length takes up no blocks, so
    // counting allocated bytes alone would let it pass.
    EXPECT_EQ(check(1'008'191, 2), Problem::withLimit(Case::tooLargeUnpacked, 1'008'191));
    // A small file takes a whole block.
    file("a/b/c/small", 1);
    // By length the new file adds a single byte and would pass; by its block it adds at least
    // 4096, one more than the 4095 allowed. A file therefore counts with whichever of the two is
    // larger.
    EXPECT_EQ(check(1'008'192 + 4095, 3), Problem::withLimit(Case::tooLargeUnpacked, 1'008'192 + 4095));
}

TEST_F(UnpackedTreeTest, LinksAreNamedAndNeverFollowed) {
    file("Payload/X.app/Info.plist");
    std::filesystem::create_symlink(root.path(), path("Payload/X.app/up"));
    // Both limits are far above what the folder holds, so only the link can cause the problem.
    // This check gives the link's last name, the next one its path inside the folder.
    EXPECT_EQ(check(1'000'000, 100), Problem::withName(Case::symbolicLink, "up"));
    EXPECT_EQ(IPAArchive::checkStaysInside(root.file("expanded")),
              Problem::withName(Case::parentReference, "Payload/X.app/up"));
    // Removing a link deletes the link itself, not the folder it points to, so the test's own root
    // survives for the last check.
    std::filesystem::remove(path("Payload/X.app/up"));
    EXPECT_EQ(IPAArchive::checkStaysInside(root.file("expanded")), std::nullopt);
}

TEST(AppInstallTest, BundleIdentifierIsTheInfoPlistsString) {
    testing::TempFolder folder;
    // Each call replaces the whole file, so nothing of the previous case is left behind.
    auto write = [&](const std::string& text) {
        std::ofstream(folder.file("Info.plist"), std::ios::trunc) << text;
    };
    const std::string head = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0">)";
    EXPECT_EQ(AppInstall::readBundleIdentifier(folder.path()), std::nullopt) << "no file";
    write(head + "<dict><key>CFBundleIdentifier</key><string>com.x.y</string></dict></plist>");
    EXPECT_EQ(AppInstall::readBundleIdentifier(folder.path()), "com.x.y");
    write(head + "<dict><key>CFBundleIdentifier</key><integer>5</integer></dict></plist>");
    EXPECT_EQ(AppInstall::readBundleIdentifier(folder.path()), std::nullopt) << "not a string";
    write(head + "<array><string>com.x.y</string></array></plist>");
    EXPECT_EQ(AppInstall::readBundleIdentifier(folder.path()), std::nullopt) << "not a dictionary";
    // The binary form reads the same.
    plist_t root = plist_new_dict();
    // The dictionary takes over the new string node, so freeing the root below releases both.
    plist_dict_set_item(root, "CFBundleIdentifier", plist_new_string("com.x.binary"));
    char* binary = nullptr;
    uint32_t length = 0;
    // libplist allocates the buffer and hands it to the caller, who has to free it apart from the
    // tree.
    plist_to_bin(root, &binary, &length);
    // The length is passed because the binary form may hold NUL bytes, where a plain C string
    // would end.
    write(std::string(binary, length));
    std::free(binary);
    plist_free(root);
    EXPECT_EQ(AppInstall::readBundleIdentifier(folder.path()), "com.x.binary");
    // 200,000 arrays inside one another: refused before the parser, which recurses per level.
    write(head + "<dict><key>CFBundleIdentifier</key><string>com.x.y</string><key>a</key>" + [] {
        std::string nested;
        for (int i = 0; i < 200'000; ++i)
            nested += "<array>";
        return nested;
    }() + "</dict></plist>");
    // The identifier stands complete before the arrays, yet it is not returned: the depth refuses
    // the whole file.
    EXPECT_EQ(AppInstall::readBundleIdentifier(folder.path()), std::nullopt) << "nested too deeply";
}

}  // namespace
}  // namespace lumvane::apps
