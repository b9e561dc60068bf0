/*
 * Checks a settings store kept in a JSON file, mostly by letting one Defaults object go and
 * looking at what is on disk or what a second object reads. The cases cover value kinds, files
 * that cannot be parsed or opened, observers and writers on several threads.
 */
#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/defaults/Defaults.h"
#include "support/TempFolder.h"

namespace lumvane::platform {
namespace {

using testing::TempFolder;

// A list of byte blocks, as a certificate chain is stored.
DefaultsValue chain() {
    // The bytes include a zero and a 255, which would be lost or changed if they were stored as
    // plain text.
    return DefaultsValue{DefaultsValue::List{DefaultsValue{core::Bytes{0, 1, 255}}}};
}

TEST(Defaults, ValuesSurviveAReopenWithTheirKinds) {
    TempFolder folder;
    const auto path = folder.file("config/defaults.json");
    {
        // The inner scope destroys this object before the file is opened again, so the values
        // below must come from disk.
        Defaults defaults(path);
        defaults.set("flag", DefaultsValue{true});
        defaults.set("days", DefaultsValue{std::int64_t{30}});
        defaults.set("ratio", DefaultsValue{0.5});
        defaults.set("name", DefaultsValue{std::string("Ana")});
        defaults.set("chain", chain());
    }
    Defaults reopened(path);
    EXPECT_EQ(reopened.boolean("flag"), true);
    EXPECT_EQ(reopened.integer("days"), 30);
    EXPECT_EQ(reopened.real("ratio"), 0.5);
    EXPECT_EQ(reopened.string("name"), "Ana");
    EXPECT_EQ(reopened.object("chain"), chain());
    // Kinds stay apart: a text is not a number and a number is not a Boolean.
    EXPECT_EQ(reopened.integer("name"), std::nullopt);
    EXPECT_EQ(reopened.boolean("days"), std::nullopt);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // st_mode also holds the file type, so the mask leaves the permission bits: read and write for
    // the owner, nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(Defaults, UnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
    TempFolder folder;
    const auto path = folder.file("defaults.json");
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // Defaults reads it.
    std::ofstream(path) << "{ not json";
    Defaults defaults(path);
    EXPECT_EQ(defaults.object("anything"), std::nullopt);
    bool keptAside = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        // The name goes on after this prefix, so the folder is searched instead of opening a fixed
        // path.
        if (entry.path().filename().string().starts_with("defaults.json.unreadable-")) {
            std::ifstream kept(entry.path());
            std::string content((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
            keptAside = content == "{ not json";
        }
    }
    EXPECT_TRUE(keptAside);
}

TEST(Defaults, FileThatCannotBeReadIsNeverReplaced) {
    TempFolder folder;
    const auto path = folder.file("defaults.json");
    std::ofstream(path) << R"({"kept":true})";
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    // Anyone may create or rename files in the folder, so its mode would not stop a replacement;
    // the store itself must hold back.
    ASSERT_EQ(::chmod(folder.path().c_str(), 0777), 0);
    // Root reads any file; on this thread, act as a user whom the file's mode keeps out.
    const bool isRoot = ::geteuid() == 0;
    if (isRoot)
        ::setfsuid(65534);
    {
        Defaults defaults(path);
        EXPECT_EQ(defaults.boolean("kept"), std::nullopt);
        // The new value is usable in memory although it must not reach the file.
        defaults.set("new", DefaultsValue{true});
        EXPECT_EQ(defaults.boolean("new"), true);
    }
    // Comes after the inner scope, so the store's destructor has also run as the restricted user.
    if (isRoot)
        ::setfsuid(0);
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    std::ifstream kept(path);
    const std::string content((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, R"({"kept":true})");
}

TEST(Defaults, ObserversHearChangesUntilRemoved) {
    TempFolder folder;
    Defaults defaults(folder.file("defaults.json"));
    std::vector<std::string> heard;
    const auto id = defaults.observe([&](const std::string& key) { heard.push_back(key); });
    defaults.set("a", DefaultsValue{true});
    defaults.remove("a");
    defaults.remove("a");  // nothing to remove: no notice
    defaults.unobserve(id);
    defaults.set("b", DefaultsValue{true});
    // The set and the first remove give one notice each; "b" was set after the observer had gone.
    EXPECT_EQ(heard, (std::vector<std::string>{"a", "a"}));
}

TEST(Defaults, ConcurrentWritersLeaveTheFileWithTheLastValues) {
    TempFolder folder;
    const auto path = folder.file("defaults.json");
    {
        Defaults defaults(path);
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // The thread number is captured by value because the loop changes it while the threads
            // run.
            threads.emplace_back([&, t] {
                for (int i = 0; i < 50; ++i)
                    defaults.set("key" + std::to_string(t), DefaultsValue{std::int64_t{i}});
            });
        }
        for (auto& thread : threads)
            thread.join();
    }
    Defaults reopened(path);
    // Each thread counts to 49 on its own key. An older snapshot written last would show a lower
    // number or lack a key.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(reopened.integer("key" + std::to_string(t)), 49);
}

}  // namespace
}  // namespace lumvane::platform
