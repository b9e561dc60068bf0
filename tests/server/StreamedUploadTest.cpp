/*
 * Tests how an upload's file name is drawn from the X-File-Name header and how its file is created
 * on disk. The name tests go through nameOf, which parses a small request head and hands it to
 * safeFileName; a refused name comes back as nullopt. The last test calls createFileInNewFolder
 * against a real scratch folder and looks at the descriptor, the modes and an unrelated file that
 * must stay untouched.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "server/StreamedUpload.h"
#include "support/TempFolder.h"

namespace lumvane::server {
namespace {

std::optional<std::string> nameOf(const std::string& header,
                                  const std::set<std::string>& extensions = {"ipa"}) {
    return StreamedUpload::safeFileName(
        http::RequestHead::parse("POST /api/app/install HTTP/1.1\r\nX-File-Name: " + header), extensions);
}

TEST(StreamedUploadTest, SafeFileNames) {
    struct Case {
        const char* name;
        std::string header;
        std::optional<std::string> file;
    };
    // The header is percent-decoded before the folders are cut, so %2F counts as a slash. A run of
    // characters that are not kept gives a single dash: the thumbs-up and its skin tone are two
    // code points, eight bytes, between b and c, yet give b-c.
    const Case cases[] = {
        {"folders are cut away", "..%2F..%2Fetc%2FMy%20App.ipa", "My App.ipa"},
        {"kept characters", "Caf%C3%A9 v2_(1)-x.ipa", "Café v2_(1)-x.ipa"},
        {"others become one dash", "a%E2%9C%93b%F0%9F%91%8D%F0%9F%8F%BDc%3Ad%22e.ipa", "a-b-c-d-e.ipa"},
        {"a decomposed letter stays whole", "e%CC%81.ipa", "e\xCC\x81.ipa"},
        {"leading dot", ".hidden.ipa", std::nullopt},
        {"upper-case extension keeps its case", "APP.IPA", "APP.IPA"},
        {"wrong extension", "app.zip", std::nullopt},
        {"no extension", "app", std::nullopt},
        {"invalid escape", "a%zz.ipa", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nameOf(c.header), c.file);
    }
    EXPECT_EQ(StreamedUpload::safeFileName(http::RequestHead::parse("POST / HTTP/1.1"), {"ipa"}),
              std::nullopt);
}

TEST(StreamedUploadTest, LongNamesLoseTheirBeginning) {
    const std::string name = std::string(296, 'n') + ".ipa";
    const auto file = nameOf(name);
    ASSERT_TRUE(file);
    // The 300-byte name keeps its last 200 bytes, 196 n's and .ipa, so the extension survives the
    // cut.
    EXPECT_EQ(*file, name.substr(100));
}

// Another user of the machine may have made the folder first, with a link where the file goes:
// the upload must neither write through it nor use the folder at all.
TEST(StreamedUploadTest, FileIsMadeOnlyInAFolderMadeForIt) {
    testing::TempFolder scratch;
    const std::filesystem::path victim = scratch.file("victim");
    std::ofstream(victim) << "keep";
    struct Case {
        const char* name;
        bool folderExists;
        bool linkAsFile;
        bool opens;
    };
    const Case cases[] = {
        {"new folder", false, false, true},
        {"folder made before", true, false, false},
        {"folder made before with a link as the file", true, true, false},
    };
    // Each case gets a folder name of its own, since a folder left by the case before would make
    // the creation fail.
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder = scratch.file("upload-" + std::to_string(++round));
        const std::filesystem::path file = folder / "app.ipa";
        if (c.folderExists)
            std::filesystem::create_directory(folder);
        if (c.linkAsFile)
            std::filesystem::create_symlink(victim, file);
        const int fd = StreamedUpload::createFileInNewFolder(folder, file);
        EXPECT_EQ(fd >= 0, c.opens);
        if (fd >= 0) {
            EXPECT_EQ(::write(fd, "new", 3), 3);
            ::close(fd);
            struct stat info {};
            ASSERT_EQ(::stat(folder.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0700u);
            ASSERT_EQ(::stat(file.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0600u);
        }
        // Read back in each round: a write through the link would have changed this text.
        std::string kept;
        std::ifstream(victim) >> kept;
        EXPECT_EQ(kept, "keep");
    }
}

}  // namespace
}  // namespace lumvane::server
