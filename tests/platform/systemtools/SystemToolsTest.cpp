// The stand-ins of "/usr/bin/ditto" and "/usr/bin/open", run as the system runs them.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/system/AtomicFile.h"
#include "platform/systemtools/ZipUnpacker.h"
#include "support/Command.h"
#include "support/TempFolder.h"

namespace lumvane::platform {
namespace {

namespace fs = std::filesystem;

const std::string kRoot = LUMVANE_TEST_PLATFORM_ROOT;

struct Entry {
    std::string name;
    std::string content;  // a folder when the name ends in "/"
};

// Writes a ZIP archive of `entries` with their names exactly as given.
void writeZip(const std::string& path, const std::vector<Entry>& entries) {
    archive* zip = archive_write_new();
    archive_write_set_format_zip(zip);
    // Fatal assertions return from the enclosing function, so they need one that returns void; the
    // helpers that use them hand nothing back.
    ASSERT_EQ(archive_write_open_filename(zip, path.c_str()), ARCHIVE_OK);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        const bool folder = e.name.back() == '/';
        archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
        archive_entry_set_perm(entry, folder ? 0755 : 0644);
        // The size belongs to the entry's header, so it is set before the header is written. A
        // folder has empty content and gets 0.
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
        archive_write_header(zip, entry);
        archive_write_data(zip, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    // Closing writes the directory at the end of the archive, which the patching helpers below
    // depend on.
    archive_write_close(zip);
    archive_write_free(zip);
}

// Replaces every `from` byte inside each occurrence of `marker` in the file (names are stored
// twice, in the entry's header and in the directory).
void patchNames(const std::string& path, const std::string& marker, char from, char to) {
    auto bytes = readWholeFile(path).value();
    // One byte replaces one byte, so no offset or length stored in the archive changes. The search
    // resumes one byte further on to reach the second copy of the name.
    for (auto at = bytes.find(marker); at != std::string::npos; at = bytes.find(marker, at + 1)) {
        for (std::size_t i = at; i < at + marker.size(); ++i)
            bytes[i] = bytes[i] == from ? to : bytes[i];
    }
    ASSERT_TRUE(writeFileAtomically(path, bytes, 0644));
}

// Runs a tool of the platform root; its standard error and then "exit <status>".
std::string run(const std::string& tool, const std::string& arguments) {
    // The order of the redirections matters: standard error first takes over the captured output,
    // and only then is standard output discarded. A tool that succeeds silently therefore gives
    // exactly "exit 0\n".
    return testing::commandOutput(kRoot + "/usr/bin/" + tool + " " + arguments +
                                  " 2>&1 >/dev/null; echo \"exit $?\"");
}

// Single quotes keep spaces and backslashes from the shell; the path itself must not contain a
// single quote.
std::string quoted(const std::string& path) {
    return "'" + path + "'";
}

// Moves the directory's place into a ZIP64 end record, as archives past 4 GiB keep it: the end
// record then says 0xFFFFFFFF, and a locator in front of it points at the ZIP64 record. The
// archive must have no comment.
void moveDirectoryToZip64(const std::string& path) {
    auto bytes = readWholeFile(path).value();
    ASSERT_GE(bytes.size(), 22u);
    // Without a comment the end record is exactly the last 22 bytes. The size check above keeps
    // this subtraction from wrapping around.
    const std::size_t end = bytes.size() - 22;
    // Reads a little-endian number by starting at its highest byte: 50 4B 05 06 gives 0x06054B50,
    // the signature checked below.
    const auto number = [&](std::size_t at, int count) {
        std::uint64_t value = 0;
        for (int i = count - 1; i >= 0; --i)
            value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    const auto put = [](std::string& out, std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i)
            out += static_cast<char>(value >> (8 * i) & 0xFF);
    };
    ASSERT_EQ(number(end, 4), 0x06054b50u);
    std::string zip64;
    // The ZIP64 record is 56 bytes long; its size field says 44 because it leaves out the
    // signature and the field itself, 4 + 8 bytes. 45 stands for version 4.5 of the format, the
    // first with ZIP64.
    put(zip64, 0x06064b50, 4), put(zip64, 44, 8), put(zip64, 45, 2), put(zip64, 45, 2);
    // Two disk numbers, then the entry counts, the directory's size and its offset, copied from
    // the end record and widened to 8 bytes. The offset stays right because the new records go in
    // after the directory.
    put(zip64, 0, 4), put(zip64, 0, 4), put(zip64, number(end + 8, 2), 8), put(zip64, number(end + 10, 2), 8);
    put(zip64, number(end + 12, 4), 8), put(zip64, number(end + 16, 4), 8);
    // The locator gives `end` as the ZIP64 record's place, since that record is inserted exactly
    // where the end record began.
    put(zip64, 0x07064b50, 4), put(zip64, 0, 4), put(zip64, end, 8), put(zip64, 1, 4);
    std::string record = bytes.substr(end);
    // Bytes 16 to 19 hold the directory's offset; all ones sends a reader to the ZIP64 record for
    // it.
    record.replace(16, 4, "\xFF\xFF\xFF\xFF");
    ASSERT_TRUE(writeFileAtomically(path, bytes.substr(0, end) + zip64 + record, 0644));
}

class SystemTools : public ::testing::Test {
  protected:
    std::string ditto(const std::string& archive, const std::string& destination) {
        return run("ditto", "-x -k --norsrc --noextattr --noacl --noqtn " + quoted(archive) + " " +
                                quoted(destination));
    }
    testing::TempFolder folder_;
};

TEST_F(SystemTools, DittoUnpacksIntoAFolderItMakes) {
    const std::string archive = folder_.file("App.ipa");
    writeZip(archive, {{"Payload/", ""},
                       {"Payload/Sample.app/", ""},
                       {"Payload/Sample.app/Info.plist", "<plist/>"},
                       {"Payload/Sample.app/main.qml", "Item {}"}});
    // Neither "upload" nor "expanded" exists yet, so the tool has to make both levels.
    const std::string destination = folder_.file("upload/expanded");
    EXPECT_EQ(ditto(archive, destination), "exit 0\n");
    EXPECT_EQ(readWholeFile(destination + "/Payload/Sample.app/main.qml").valueOr(""), "Item {}");
    EXPECT_EQ(readWholeFile(destination + "/Payload/Sample.app/Info.plist").valueOr(""), "<plist/>");
}

TEST_F(SystemTools, DittoRefusesUnsafeNamesAndLeavesNothing) {
    struct Case {
        const char* name;
        std::string entry;
        // Equal `from` and `to`, as in the defaults, mean that the names are not patched.
        char from = 0;
        char to = 0;
        bool zip64 = false;
    };
    const Case cases[] = {
        {"parent folder", "../x"},
        {"parent folder inside", "Payload/../../x"},
        {"absolute name", "/tmp/lumvane-ditto-escape"},
        {"backslash", "Payload\\..\\x"},
        {"NUL", "Payload/a_b", '_', '\0'},
        {"NUL in a ZIP64 directory", "Payload/a_b", '_', '\0', true},
        {"backslash in a ZIP64 directory", "Payload\\..\\x", 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = folder_.file("bad.ipa");
        // The harmless entry comes before the bad one, so a refusal that came only after unpacking
        // had begun would show as a leftover destination.
        writeZip(archive, {{"Payload/", ""}, {"Payload/good.txt", "fine"}, {c.entry, "escaped"}});
        // A NUL cannot be passed in directly, because libarchive takes the name as a C string and
        // would end it there. The archive is written with "a_b" and the underscore is swapped
        // afterwards.
        if (c.from != c.to)
            patchNames(archive, c.entry, c.from, c.to);
        if (c.zip64)
            moveDirectoryToZip64(archive);
        const std::string destination = folder_.file("expanded");
        const std::string result = ditto(archive, destination);
        EXPECT_NE(result.find("ditto: "), std::string::npos) << result;
        EXPECT_NE(result.find("exit 1\n"), std::string::npos) << result;
        if (c.zip64) {  // refused for its name, not for a directory that could not be found
            EXPECT_NE(result.find("NUL or a backslash"), std::string::npos) << result;
        }
        EXPECT_FALSE(fs::exists(destination));
        // Both parent cases would land here: "expanded/Payload/../../x" climbs out of "Payload"
        // and then out of "expanded".
        EXPECT_FALSE(fs::exists(folder_.file("x")));
        EXPECT_FALSE(fs::exists("/tmp/lumvane-ditto-escape"));
    }
}

// What SIGINT and SIGTERM do to ditto: the unpack stops and takes back what it wrote.
TEST_F(SystemTools, StoppedUnpackLeavesNothing) {
    const std::string archive = folder_.file("App.ipa");
    writeZip(archive, {{"Payload/", ""}, {"Payload/a.txt", "a"}});
    // The flag is already set when the unpack starts, so the outcome does not hang on the timing
    // of a signal. The unpacker holds its address, so it must outlive the unpacker.
    const std::atomic<bool> stop = true;
    const ZipUnpacker unpacker{&stop};
    const std::string destination = folder_.file("deep/expanded");
    const auto unpacked = unpacker.unpack(archive, destination);
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error(), "stopped");
    // The parent "deep" did not exist before either, so checking it covers the folders made on the
    // way to the destination.
    EXPECT_FALSE(fs::exists(folder_.file("deep")));
}

TEST_F(SystemTools, WrongCommandLinesGiveOneLineAndAStatus) {
    struct Case {
        const char* tool;
        std::string arguments;
        const char* exit;
    };
    // Status 64 is for a command line that is itself wrong, such as ditto without -k or with an
    // unknown option. Status 1 is for a well-formed one whose work fails, such as a missing
    // archive or a folder that is no bundle.
    const Case cases[] = {
        {"ditto", "", "exit 64\n"},
        {"ditto", "-x " + quoted(folder_.file("a.zip")) + " " + quoted(folder_.file("b")), "exit 64\n"},
        {"ditto", "-x -k --bogus a b", "exit 64\n"},
        {"ditto", "-x -k " + quoted(folder_.file("missing.zip")) + " " + quoted(folder_.file("b")),
         "exit 1\n"},
        {"open", "", "exit 64\n"},
        {"open", "-z x", "exit 64\n"},
        {"open", "-n " + quoted(folder_.file("missing")), "exit 1\n"},
        {"open", "-n " + quoted(folder_.path()), "exit 1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        const std::string result = run(c.tool, c.arguments);
        const auto lineEnd = result.find('\n');
        ASSERT_NE(lineEnd, std::string::npos);
        // What follows the first line must be the exit line alone, so a second line of message
        // fails. So does a silent tool, since nothing would then follow its exit line.
        EXPECT_EQ(result.substr(lineEnd + 1), c.exit);
        // Searching backwards from position 0 can only match at the very start, so this tests the
        // prefix.
        EXPECT_EQ(result.rfind(std::string(c.tool) + ": ", 0), 0u) << result;
    }
}

TEST_F(SystemTools, OpenStartsTheBundlesProgramOnItsOwn) {
    const std::string bundle = folder_.file("Lumvane.app");
    ASSERT_TRUE(makeFolders(bundle + "/Contents/MacOS", 0755));
    ASSERT_TRUE(writeFileAtomically(
        bundle + "/Contents/Info.plist",
        "<plist><dict><key>CFBundleExecutable</key><string>lumvane</string></dict></plist>", 0644));
    const std::string marker = folder_.file("started");
    // The program is a script that leaves a file behind as the sign that it ran; its mode must let
    // it be executed.
    ASSERT_TRUE(writeFileAtomically(bundle + "/Contents/MacOS/lumvane",
                                    "#!/bin/sh\necho $PPID > '" + marker + "'\n", 0755));
    EXPECT_EQ(run("open", "-n " + quoted(bundle)), "exit 0\n");
    // The tool may return before the program has written its file, so the test polls for up to 5
    // seconds. The steady clock keeps the limit unaffected by changes to the system time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(marker));
}

}  // namespace
}  // namespace lumvane::platform
