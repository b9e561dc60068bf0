/*
 * Puts together the about panel's credits from translated lines and text files; aboutCredits gets
 * the files through the caller's readText, so it does not depend on where they are kept.
 */
#include "model/AboutCredits.h"

#include <fstream>
#include <sstream>
#include <vector>

#include "base/Utf8.h"
#include "texts/ShellTexts.h"

namespace lumvane::shell {
namespace {

std::string trimmed(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(kSpace);
    // Text of nothing but white space has no first character to cut from and becomes empty.
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(kSpace) - first + 1));
}

}  // namespace

std::optional<std::string> readBundleText(const std::string& folder, std::string_view name) {
    std::ifstream file(folder + "/" + std::string(name) + ".txt", std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad())
        return std::nullopt;
    auto text = std::move(content).str();
    if (!core::isValidUtf8(text))
        return std::nullopt;
    return text;
}

std::string aboutCredits(const std::function<std::optional<std::string>(std::string_view name)>& readText) {
    const std::vector<std::string> paragraphs{
        texts::about_msg_video_travels_over_webrtc().text(),
        readText("video-version").value_or(""),
        readText("video-licence").value_or(""),
        texts::about_msg_updates_licence().text(),
        readText("updates-licence").value_or(""),
    };
    std::string credits;
    for (const auto& paragraph : paragraphs) {
        // Comparing addresses finds the first paragraph by position, not by content. Each later
        // one brings its separator even when empty: "a", "" and "b" give "a", four line breaks,
        // then "b".
        if (&paragraph != &paragraphs.front())
            credits += "\n\n";
        credits += trimmed(paragraph);
    }
    return credits;
}

}  // namespace lumvane::shell
