#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/TempFolder.h"

namespace {

using lumvane::testing::TempFolder;

// Runs the build's text generator on two small tables and gives its exit status.
int generate(const TempFolder& folder, const std::string& english, const std::string& spanish) {
    std::filesystem::create_directories(folder.file("texts"));
    std::ofstream(folder.file("texts/area.en.json")) << english;
    std::ofstream(folder.file("texts/area.es.json")) << spanish;
    const std::string command = std::string(LUMVANE_TEXTGEN) + " texts " + folder.file("texts") + " " +
                                folder.file("out.h") + " " + folder.file("out.cpp") + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TextGenerator, RefusesTablesThatDisagree) {
    struct Case {
        const char* name;
        const char* english;
        const char* spanish;
        int expected;
    };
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
        TempFolder folder;
        EXPECT_EQ(generate(folder, c.english, c.spanish), c.expected);
    }
}

TEST(TextGenerator, RefusesAKeyInTwoAreas) {
    TempFolder folder;
    std::filesystem::create_directory(folder.file("texts"));
    std::ofstream(folder.file("texts/other.en.json")) << R"({"a_b": "x"})";
    std::ofstream(folder.file("texts/other.es.json")) << R"({"a_b": "x"})";
    EXPECT_EQ(generate(folder, R"({"a_b": "x"})", R"({"a_b": "x"})"), 1);
}

}  // namespace
