// Generates the text and colour accessors from the resource tables.
//
//   textgen texts <folder> <out folder>
//   textgen colors <colors.json> <out.h> <out.cpp>
//
// The folder holds tables "<area>.en.json" and "<area>.es.json" (one pair per subsystem, so that
// subsystems add texts without touching each other's files); a key may stand in one area only.
// Each area gets a header of its own, "<Area>Texts.h", and every area's accessors and both tables
// go to one "GeneratedTexts.cpp": a changed text rebuilds only what includes its own area.
// Every key of one language must be in the other, with the same arguments: "%@" is a text,
// "%lld" a 64-bit integer, "%1$@" and "%2$lld" name their position, "%%" is a percent sign.
// Any mismatch, an unknown placeholder or a key that is not a C++ name fails with status 1.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::json;

enum class Kind { text, integer };

struct Failure {
    std::string message;
};

// The argument kinds of one format, in argument order.
std::vector<Kind> signature(const std::string& key, const std::string& format) {
    std::map<int, Kind> byPosition;
    int sequential = 0;
    bool positional = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%')
            continue;
        size_t j = i + 1;
        if (j < format.size() && format[j] == '%') {
            i = j;
            continue;
        }
        int position = 0;
        size_t digits = j;
        while (digits < format.size() && std::isdigit(static_cast<unsigned char>(format[digits])))
            ++digits;
        if (digits > j && digits < format.size() && format[digits] == '$') {
            position = std::stoi(format.substr(j, digits - j));
            positional = true;
            j = digits + 1;
        } else {
            position = ++sequential;
        }
        Kind kind;
        if (format.compare(j, 1, "@") == 0) {
            kind = Kind::text;
            i = j;
        } else if (format.compare(j, 3, "lld") == 0) {
            kind = Kind::integer;
            i = j + 2;
        } else {
            throw Failure{"key \"" + key + "\": unknown placeholder in \"" + format + "\""};
        }
        if (positional && sequential > 0) {
            throw Failure{"key \"" + key + "\" mixes numbered and plain placeholders"};
        }
        if (auto [it, added] = byPosition.emplace(position, kind); !added && it->second != kind) {
            throw Failure{"key \"" + key + "\" uses argument " + std::to_string(position) + " as two kinds"};
        }
    }
    std::vector<Kind> kinds;
    for (int p = 1; p <= static_cast<int>(byPosition.size()); ++p) {
        auto found = byPosition.find(p);
        if (found == byPosition.end())
            throw Failure{"key \"" + key + "\" skips argument " + std::to_string(p)};
        kinds.push_back(found->second);
    }
    return kinds;
}

// "[a-z][a-z0-9_]*": a name that is also a C++ function name.
bool isSnakeCase(const std::string& key) {
    if (key.empty() || key[0] < 'a' || key[0] > 'z')
        return false;
    for (char c : key) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return true;
}

// "#RRGGBB" or "#RRGGBBAA".
bool isColorText(const std::string& text) {
    if ((text.size() != 7 && text.size() != 9) || text[0] != '#')
        return false;
    for (size_t i = 1; i < text.size(); ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

std::map<std::string, std::string> readTable(const std::string& path) {
    std::ifstream file(path);
    if (!file)
        throw Failure{"cannot read " + path};
    const Json json = Json::parse(file, nullptr, false);
    if (!json.is_object())
        throw Failure{path + " is not a JSON object"};
    std::map<std::string, std::string> table;
    for (const auto& [key, value] : json.items()) {
        if (!isSnakeCase(key))
            throw Failure{path + ": key \"" + key + "\" is not a snake-case name"};
        if (!value.is_string())
            throw Failure{path + ": key \"" + key + "\" is not a text"};
        table.emplace(key, value.get<std::string>());
    }
    return table;
}

std::string cppString(const std::string& text) {
    std::ostringstream out;
    out << '"';
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out << '\\' << c;
        } else if (c == '\n') {
            out << "\\n";
        } else if (c < 0x20 || c >= 0x7F) {
            // Octal escapes keep UTF-8 bytes intact and cannot swallow a following hex digit.
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\%03o", c);
            out << buffer;
        } else {
            out << c;
        }
    }
    out << '"';
    return out.str();
}

void writeFile(const std::string& path, const std::string& content) {
    std::ifstream existing(path);
    std::stringstream old;
    old << existing.rdbuf();
    if (existing && old.str() == content)
        return;  // unchanged: no rebuild of what includes it
    std::ofstream out(path);
    out << content;
    if (!out)
        throw Failure{"cannot write " + path};
}

// "apps" gives "AppsTexts.h".
std::string areaHeader(std::string area) {
    area[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(area[0])));
    return area + "Texts.h";
}

// Merges every "<area>.<language>.json" of the folder; a key in two areas fails. `areas`, when
// given, learns each key's area.
std::map<std::string, std::string> readTables(const std::string& folder, const std::string& language,
                                              std::map<std::string, std::string>* areas = nullptr) {
    std::map<std::string, std::string> merged;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const std::string suffix = "." + language + ".json";
        if (name.size() > suffix.size() && name.ends_with(suffix))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        const std::string area = name.substr(0, name.size() - language.size() - 6);
        if (!isSnakeCase(area))
            throw Failure{file.string() + ": the area \"" + area + "\" is not a snake-case name"};
        for (auto& [key, text] : readTable(file.string())) {
            if (!merged.emplace(key, text).second)
                throw Failure{"key \"" + key + "\" stands in two tables"};
            if (areas)
                areas->emplace(key, area);
        }
    }
    return merged;
}

void generateTexts(const std::string& folder, const std::string& outFolder) {
    const std::string englishPath = folder + "/*.en.json";
    const std::string spanishPath = folder + "/*.es.json";
    std::map<std::string, std::string> areas;
    const auto english = readTables(folder, "en", &areas);
    const auto spanish = readTables(folder, "es");
    for (const auto& [key, text] : english) {
        if (!spanish.count(key))
            throw Failure{"key \"" + key + "\" is missing from " + spanishPath};
    }
    for (const auto& [key, text] : spanish) {
        if (!english.count(key))
            throw Failure{"key \"" + key + "\" is missing from " + englishPath};
    }
    std::map<std::string, std::ostringstream> headers;  // by area
    std::ostringstream cpp;
    cpp << "// Generated from the text tables; do not edit.\n";
    for (const auto& [key, area] : areas) {
        if (!headers.count(area)) {
            headers[area] << "// Generated from the text tables; do not edit.\n#pragma once\n\n#include "
                             "<cstdint>\n#include <string>\n\n#include \"texts/Texts.h\"\n\nnamespace "
                             "lumvane::texts {\n\n";
            cpp << "#include \"texts/" << areaHeader(area) << "\"\n";
        }
    }
    cpp << "\nnamespace lumvane::texts {\n\n";
    for (const auto& [key, text] : english) {
        const auto kinds = signature(key, text);
        if (signature(key, spanish.at(key)) != kinds) {
            throw Failure{"key \"" + key + "\" has other arguments in Spanish than in English"};
        }
        std::ostringstream parameters;
        std::ostringstream arguments;
        for (size_t i = 0; i < kinds.size(); ++i) {
            if (i > 0)
                parameters << ", ";
            parameters << (kinds[i] == Kind::text ? "std::string a" : "std::int64_t a") << i + 1;
            arguments << ", core::TextArgument(" << (kinds[i] == Kind::text ? "std::move(a" : "(a") << i + 1
                      << "))";
        }
        headers[areas.at(key)] << "core::LocalizedText " << key << "(" << parameters.str() << ");\n";
        cpp << "core::LocalizedText " << key << "(" << parameters.str()
            << ") {\n    return core::LocalizedText{\"" << key << "\", {"
            << (kinds.empty() ? "" : arguments.str().substr(2)) << "}};\n}\n";
    }
    cpp << "\n}  // namespace lumvane::texts\n\nnamespace lumvane::core {\n\n";
    for (const auto& [name, table] :
         {std::pair{"englishTexts", &english}, std::pair{"spanishTexts", &spanish}}) {
        cpp << "const TextTable& " << name << "() {\n    static const TextTable table{\n";
        for (const auto& [key, text] : *table)
            cpp << "        {" << cppString(key) << ", " << cppString(text) << "},\n";
        cpp << "    };\n    return table;\n}\n\n";
    }
    cpp << "}  // namespace lumvane::core\n";
    for (auto& [area, h] : headers) {
        h << "\n}  // namespace lumvane::texts\n";
        writeFile(outFolder + "/" + areaHeader(area), h.str());
    }
    writeFile(outFolder + "/GeneratedTexts.cpp", cpp.str());
}

void generateColors(const std::string& colorsPath, const std::string& headerPath,
                    const std::string& sourcePath) {
    std::ifstream file(colorsPath);
    const Json json = Json::parse(file, nullptr, false);
    if (!json.is_object() || !json.contains("colors") || !json["colors"].is_object()) {
        throw Failure{colorsPath + " has no \"colors\" object"};
    }
    const std::string set = json.value("set", "");
    std::ostringstream h;
    std::ostringstream cpp;
    h << "// Generated from the colour set; do not edit.\n#pragma once\n\n#include \"texts/Colors.h\"\n\n"
         "namespace lumvane::core::ColorResource {\n\n";
    cpp << "// Generated from the colour set; do not edit.\n#include \"texts/GeneratedColors.h\"\n\n"
           "namespace lumvane::core::ColorResource {\n\n";
    std::ostringstream all;
    for (const auto& [name, value] : json["colors"].items()) {
        if (name.empty() || !std::isupper(static_cast<unsigned char>(name[0]))) {
            throw Failure{"colour \"" + name + "\" must begin with a capital letter"};
        }
        const std::string light = value.value("light", "");
        const std::string dark = value.value("dark", "");
        if (!isColorText(light) || !isColorText(dark)) {
            throw Failure{"colour \"" + name + "\" needs \"light\" and \"dark\" as #RRGGBB or #RRGGBBAA"};
        }
        std::string accessor = name;
        // "QRFinder" becomes qrFinder, "Accent" accent: the leading capitals go lower case.
        size_t upper = 0;
        while (upper < accessor.size() && std::isupper(static_cast<unsigned char>(accessor[upper])))
            ++upper;
        const size_t lower = (upper > 1 && upper < accessor.size()) ? upper - 1 : upper;
        for (size_t i = 0; i < lower; ++i)
            accessor[i] = static_cast<char>(std::tolower(accessor[i]));
        h << "const NamedColor& " << accessor << "();\n";
        cpp << "const NamedColor& " << accessor << "() {\n    static const NamedColor color{"
            << cppString(set + "/" + name) << ", parseColor(" << cppString(light) << "), parseColor("
            << cppString(dark) << ")};\n    return color;\n}\n";
        all << "        &" << accessor << "(),\n";
    }
    h << "\n// Every colour of the set, in name order.\nconst std::vector<const NamedColor*>& all();\n\n"
         "}  // namespace lumvane::core::ColorResource\n";
    cpp << "\nconst std::vector<const NamedColor*>& all() {\n    static const std::vector<const NamedColor*> "
           "colors{\n"
        << all.str() << "    };\n    return colors;\n}\n\n}  // namespace lumvane::core::ColorResource\n";
    writeFile(headerPath, h.str());
    writeFile(sourcePath, cpp.str());
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const std::vector<std::string> args(argv + 1, argv + argc);
        if (args.size() == 3 && args[0] == "texts") {
            generateTexts(args[1], args[2]);
        } else if (args.size() == 4 && args[0] == "colors") {
            generateColors(args[1], args[2], args[3]);
        } else {
            std::cerr << "usage: textgen texts <folder> <out folder> | colors <colors.json> <out.h> "
                         "<out.cpp>\n";
            return 2;
        }
    } catch (const Failure& failure) {
        std::cerr << "textgen: " << failure.message << "\n";
        return 1;
    } catch (const std::exception& error) {
        std::cerr << "textgen: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
