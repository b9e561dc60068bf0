/*
 * Describes an app folder in two independent steps: one reads its Info.plist into a value, the
 * other walks its files for native code or references that lead outside the folder. Reading checks
 * the size and nesting of the plist before parsing it, then copies the wanted entries out, failing
 * when there is no identifier or the entry point is not a plain file name. The walk judges each
 * regular file by its first bytes, then by its name, and passes qmldir and script text to a
 * checker with the file's folder relative to the bundle. It stops at the first finding.
 */
#include "platform/simulator/AppBundle.h"

#include <plist/plist.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "base/Handles.h"
#include "base/PlistBounds.h"
#include "platform/system/AtomicFile.h"

namespace lumvane::platform {
namespace {

// Gives nothing when the key is missing or holds another type, but an empty string when the entry
// is an empty string; callers rely on that difference. The node still belongs to the dictionary,
// while the text is a copy that must be freed.
std::optional<std::string> stringAt(plist_t dictionary, const char* key) {
    plist_t node = plist_dict_get_item(dictionary, key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(node, &text);
    std::string value = text != nullptr ? text : "";
    std::free(text);
    return value;
}

// Lenient: a missing key or a value that is not an array gives an empty list, and items that are
// not strings or are empty are skipped. Order and duplicates are kept.
std::vector<std::string> stringsAt(plist_t dictionary, const char* key) {
    std::vector<std::string> values;
    plist_t node = plist_dict_get_item(dictionary, key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_ARRAY)
        return values;
    for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i) {
        plist_t item = plist_array_get_item(node, i);
        if (plist_get_node_type(item) != PLIST_STRING)
            continue;
        char* text = nullptr;
        plist_get_string_val(item, &text);
        if (text != nullptr && *text != '\0')
            values.emplace_back(text);
        std::free(text);
    }
    return values;
}

// A file name that stays inside the bundle folder.
bool isPlainName(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

namespace fs = std::filesystem;
using NativeCode = AppBundle::NativeCode;

// True when `text` begins with a URL scheme and its colon ("file:", "http:").
bool hasScheme(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == 0 || colon == std::string_view::npos || !std::isalpha(static_cast<unsigned char>(text[0])))
        return false;
    return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '.' || c == '-';
    });
}

// True when `target`, as written in a file of the folder `from` (below the bundle), names a place
// inside the bundle: no URL other than a built-in resource, not absolute, never above the bundle.
bool staysInside(const fs::path& from, const std::string& target) {
    // Must come before the scheme test, which would otherwise reject "qrc:" like any other scheme.
    if (target.starts_with("qrc:") || target.starts_with(":/"))
        return true;
    if (hasScheme(target) || target.starts_with('/') || target.starts_with('\\'))
        return false;
    // Works on the text alone, so the target need not exist. From "ui/pages", "../Main.qml"
    // becomes "ui/Main.qml" and stays inside, while "../../../x" becomes "../x". Normalising moves
    // any surplus ".." to the front, so the first element decides.
    const fs::path resolved = (from / target).lexically_normal();
    return resolved.empty() || *resolved.begin() != "..";
}

bool startsWithElfMagic(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    char magic[4] = {};
    // A file shorter than four bytes makes the read fail and so gives false. The literal is split
    // because a hex escape has no length limit: written in one piece, the E and F would be read as
    // more hex digits.
    return stream.read(magic, sizeof magic) && std::string_view(magic, sizeof magic) ==
                                                   "\x7f"
                                                   "ELF";
}

std::string contentsOf(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// A qmldir's lines: "plugin" and "optional plugin" load native code; a path in any other line
// (a type's file, a "prefer" folder) must stay in the bundle.
std::optional<NativeCode::Kind> vetQmldir(const fs::path& from, const std::string& text) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::vector<std::string> tokens;
        for (std::string word; words >> word;)
            tokens.push_back(word);
        if (tokens.empty() || tokens[0].starts_with('#'))
            continue;
        if (tokens[0] == "plugin" || (tokens[0] == "optional" && tokens.size() > 1 && tokens[1] == "plugin"))
            return NativeCode::Kind::plugin;
        // Starts after the first word, which names the entry or its type. In "Button 1.0
        // Button.qml" only the last word looks like a path and is resolved against the folder.
        for (std::size_t i = 1; i < tokens.size(); ++i) {
            const bool isPath = tokens[i].find('/') != std::string::npos || tokens[i].ends_with(".qml") ||
                                tokens[i].ends_with(".js");
            if (isPath && !staysInside(from, tokens[i]))
                return NativeCode::Kind::leavesBundle;
        }
    }
    return std::nullopt;
}

// The quoted targets of a QML or JavaScript file's import statements ("import", ".import"), each
// at the start of a line or after a ";".
std::optional<NativeCode::Kind> vetImports(const fs::path& from, std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        // Without a further separator the search gives npos, which the minimum turns into the end
        // of the text, so a last line with no newline is still checked.
        const std::size_t end = std::min(text.find_first_of("\n;", at), text.size());
        std::string_view statement = text.substr(at, end - at);
        at = end + 1;
        // A blank statement gives npos here, and the minimum then empties the view instead of
        // cutting past its end.
        statement.remove_prefix(std::min(statement.find_first_not_of(" \t"), statement.size()));
        if (statement.starts_with('.'))
            statement.remove_prefix(1);
        // The length test comes first so that index 6 exists. The blank required there keeps words
        // such as "important" from matching.
        if (!statement.starts_with("import") || statement.size() < 7 ||
            (statement[6] != ' ' && statement[6] != '\t'))
            continue;
        statement.remove_prefix(6);
        statement.remove_prefix(std::min(statement.find_first_not_of(" \t"), statement.size()));
        // An import such as "import QtQuick" has no quoted target to resolve, so it is passed
        // over.
        if (statement.empty() || (statement[0] != '"' && statement[0] != '\''))
            continue;
        // Looks for the same kind of quote that opened the target. For "../lib" in quotes the
        // closing one is at index 7, so 6 characters are taken from index 1; with no closing quote
        // the rest of the statement is the target.
        const std::size_t close = statement.find(statement[0], 1);
        const std::string target(
            statement.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        if (!staysInside(from, target))
            return NativeCode::Kind::leavesBundle;
    }
    return std::nullopt;
}

}  // namespace

// An empty name counts as missing. The last choice is not empty for a bundle that came from
// read(), which refuses an empty identifier.
std::string AppBundle::shownName() const {
    if (displayName && !displayName->empty())
        return *displayName;
    if (name && !name->empty())
        return *name;
    return identifier;
}

// Takes the last folder name without its ".app": "/apps/Demo.app/" gives "Demo". A path with no
// slash works too, because npos plus one wraps to 0 and the whole string is kept.
std::string AppBundle::processName() const {
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    folder = folder.substr(folder.rfind('/') + 1);
    return folder.ends_with(".app") ? folder.substr(0, folder.size() - 4) : folder;
}

core::Result<AppBundle, std::string> AppBundle::read(const std::string& path) {
    const auto bytes = readWholeFile(path + "/Info.plist");
    if (!bytes)
        return core::Failure("Missing bundle ID or Info.plist in " + path);
    // Has to come before the parse, so that an oversized or deeply nested file never reaches the
    // parser.
    if (!core::isWithinPlistBounds(core::asBytes(*bytes)))
        return core::Failure("The Info.plist of " + path + " is too large or too deeply nested");
    plist_t root = nullptr;
    plist_from_memory(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &root);
    // Releases the parsed tree on each return below. The bundle keeps nothing of it, because the
    // helpers copy the strings out.
    const core::Owned<void, plist_free> owned(root);
    if (root == nullptr || plist_get_node_type(root) != PLIST_DICT)
        return core::Failure("The Info.plist of " + path + " cannot be read");
    AppBundle bundle;
    bundle.path = path;
    bundle.identifier = stringAt(root, "CFBundleIdentifier").value_or("");
    if (bundle.identifier.empty())
        return core::Failure("Missing bundle ID in the Info.plist of " + path);
    bundle.displayName = stringAt(root, "CFBundleDisplayName");
    bundle.name = stringAt(root, "CFBundleName");
    bundle.shortVersion = stringAt(root, "CFBundleShortVersionString");
    bundle.version = stringAt(root, "CFBundleVersion");
    // The default applies only when the key is missing or not a string. An empty string is kept as
    // it is and then fails the check below.
    bundle.entryPoint = stringAt(root, "CFBundleExecutable").value_or("main.qml");
    if (!isPlainName(bundle.entryPoint))
        return core::Failure("The executable of " + path + " is not a file of the bundle");
    bundle.groups = stringsAt(root, "com.apple.security.application-groups");
    return bundle;
}

std::optional<AppBundle::NativeCode> AppBundle::findNativeCode(const std::string& path) {
    const fs::path root(path);
    std::error_code error;
    for (fs::recursive_directory_iterator item(root, fs::directory_options::none, error), end;
         !error && item != end; item.increment(error)) {
        if (!item->is_regular_file(error))
            continue;
        // Relative to the bundle, because the target check counts ".." from its top: "ui/Main.qml"
        // is judged from "ui", a top-level file from an empty path.
        const fs::path relative = item->path().lexically_relative(root);
        const fs::path from = relative.parent_path();
        const std::string name = relative.filename().string();
        std::optional<NativeCode::Kind> kind;
        // Contents are tested before the name, so an ELF file called "helper.qml" is reported as
        // an executable and not parsed as a script.
        if (startsWithElfMagic(item->path()))
            kind = NativeCode::Kind::executable;
        else if (name == "qmldir")
            kind = vetQmldir(from, contentsOf(item->path()));
        else if (name.ends_with(".qml") || name.ends_with(".js") || name.ends_with(".mjs"))
            kind = vetImports(from, contentsOf(item->path()));
        // With several offending files, which one is reported depends on the directory order,
        // which is not specified.
        if (kind)
            return NativeCode{*kind, relative.string()};
    }
    return std::nullopt;
}

}  // namespace lumvane::platform
