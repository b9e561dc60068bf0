/*
 * Runs the text generator as a separate process and judges it from outside: by its exit status, by
 * the files it writes and by their modification times. Each test puts JSON tables into a temporary
 * folder first and then starts the program, because the tables and the output folder are all it is
 * given. The folder is the state the steps share, so a second run in the same folder meets the
 * first run's output, which the rewrite test depends on.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/TempFolder.h"

namespace {

using lumvane::testing::TempFolder;

// Runs the build's text generator on the folder's tables, writing into "out", and gives its exit
// status.
int runGenerator(const TempFolder& folder) {
    // An existing folder is accepted here, so a test can run the generator again over its earlier
    // output.
    std::filesystem::create_directories(folder.file("out"));
    const std::string command = std::string(LUMVANE_TEXTGEN) + " texts " + folder.file("texts") + " " +
                                folder.file("out") + " 2>/dev/null";
    // std::system gives a wait status, not an exit code, so it has to be unpacked. A run that did
    // not exit normally becomes -1, which matches neither the 0 nor the 1 that the tests expect.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void writeTables(const TempFolder& folder, const std::string& area, const std::string& english,
                 const std::string& spanish) {
    std::filesystem::create_directories(folder.file("texts"));
    // The unnamed stream is closed at the end of its statement, so the table is complete on disk
    // before the generator starts. A table of the same name is replaced.
    std::ofstream(folder.file("texts/" + area + ".en.json")) << english;
    std::ofstream(folder.file("texts/" + area + ".es.json")) << spanish;
}

// Runs the generator on one area's two small tables and gives its exit status.
int generate(const TempFolder& folder, const std::string& english, const std::string& spanish) {
    writeTables(folder, "area", english, spanish);
    return runGenerator(folder);
}

TEST(TextGenerator, RefusesTablesThatDisagree) {
    struct Case {
        const char* name;
        const char* english;
        const char* spanish;
        int expected;
    };
    // Arguments are matched by position and kind, not by their order in the sentence: "%2$lld de
    // %1$@" agrees with "%@ has %lld", since argument 1 is text and argument 2 a number in both.
    const Case cases[] = {
        {"agreeing", R"({"a_b": "%@ has %lld"})", R"({"a_b": "%2$lld de %1$@"})", 0},
        {"wrongArgumentCount", R"({"a_b": "%@ has %lld"})", R"({"a_b": "%@"})", 1},
        {"wrongArgumentKind", R"({"a_b": "%@"})", R"({"a_b": "%lld"})", 1},
        {"keyMissingInSpanish", R"({"a_b": "x", "c_d": "y"})", R"({"a_b": "x"})", 1},
        {"keyMissingInEnglish", R"({"a_b": "x"})", R"({"a_b": "x", "c_d": "y"})", 1},
        {"unknownPlaceholder", R"({"a_b": "%d"})", R"({"a_b": "%d"})", 1},
        {"notACppName", R"({"A-b": "x"})", R"({"A-b": "x"})", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps one case's tables and output away from the next.
        TempFolder folder;
        EXPECT_EQ(generate(folder, c.english, c.spanish), c.expected);
    }
}

// A changed text rewrites only the accessors' source, and a new key only its own area's header: the
// other headers keep their time, so the sources that include only those are not compiled again.
TEST(TextGenerator, ATextChangeRewritesOnlyWhatItChanges) {
    TempFolder folder;
    writeTables(folder, "apps", R"({"apps_title": "Apps"})", R"({"apps_title": "Apps"})");
    writeTables(folder, "stage_window", R"({"stage_hint": "%@ here"})", R"({"stage_hint": "%@ aqui"})");
    ASSERT_EQ(runGenerator(folder), 0);
    // The header's name is the area's with its first letter raised and the rest kept, so
    // "stage_window" gives Stage_windowTexts.h.
    const std::string apps = folder.file("out/AppsTexts.h");
    const std::string stage = folder.file("out/Stage_windowTexts.h");
    const std::string source = folder.file("out/GeneratedTexts.cpp");
    std::ifstream stageHeader(stage);
    const std::string stageText((std::istreambuf_iterator<char>(stageHeader)), {});
    EXPECT_NE(stageText.find("core::LocalizedText stage_hint(std::string a1);"), std::string::npos);
    EXPECT_EQ(stageText.find("apps_title"), std::string::npos);

    // An hour is far more than a file system's time step, so a rewritten file can't happen to
    // carry this same time.
    const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    const auto setBack = [&] {
        for (const auto& file : {apps, stage, source})
            std::filesystem::last_write_time(file, past);
    };
    setBack();
    // The key and its arguments stay the same, so the headers' declarations do too; the English
    // wording alone differs.
    writeTables(folder, "apps", R"({"apps_title": "Your apps"})", R"({"apps_title": "Apps"})");
    ASSERT_EQ(runGenerator(folder), 0);
    EXPECT_EQ(std::filesystem::last_write_time(apps), past);
    EXPECT_EQ(std::filesystem::last_write_time(stage), past);
    EXPECT_NE(std::filesystem::last_write_time(source), past);

    // The run above gave the source a new time, so all three files are set back before the next
    // comparison.
    setBack();
    writeTables(folder, "apps", R"({"apps_title": "Apps", "apps_more": "More"})",
                R"({"apps_title": "Apps", "apps_more": "Más"})");
    ASSERT_EQ(runGenerator(folder), 0);
    EXPECT_NE(std::filesystem::last_write_time(apps), past);
    EXPECT_EQ(std::filesystem::last_write_time(stage), past);
}

// Each area is valid by itself, so the status of 1 comes from "a_b" standing in both. generate()
// adds the tables of "area" beside those of "other", which stay in place.
TEST(TextGenerator, RefusesAKeyInTwoAreas) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("texts"));
    std::ofstream(folder.file("texts/other.en.json")) << R"({"a_b": "x"})";
    std::ofstream(folder.file("texts/other.es.json")) << R"({"a_b": "x"})";
    EXPECT_EQ(generate(folder, R"({"a_b": "x"})", R"({"a_b": "x"})"), 1);
}

}  // namespace
