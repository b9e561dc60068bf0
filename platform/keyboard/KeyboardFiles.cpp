/*
 * Writes keyboard layouts and a device's keyboard preferences as property lists, and follows those
 * lists back to the bytes of one layout. Reading goes from the preferences to a keyboard
 * identifier, then to a layout name, a file name and the data; it ends with empty data when the
 * identifier, the file name or the bytes cannot be had, while a missing support list alone does
 * not stop it. The two directions meet only in the files, so paths and dictionary keys must stay
 * the same on both sides.
 */
#include "platform/keyboard/KeyboardFiles.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "base/Handles.h"
#include "platform/keyboard/BuiltInLayouts.h"
#include "platform/system/AtomicFile.h"

namespace lumvane::platform::keyboard {
namespace {

using Plist = core::Owned<void, plist_free>;

// The library allocates the XML buffer, so an owner holds it and frees it once the returned string
// has taken its copy.
std::string xmlOf(plist_t root) {
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    const core::Owned<char, plist_to_xml_free> owned(xml);
    return std::string(xml, length);
}

// The returned array belongs to the caller until it is put into a dictionary. Appending hands each
// new string node to the array, so freeing the tree it ends in frees them too.
plist_t stringArray(const std::vector<std::string>& values) {
    plist_t array = plist_new_array();
    for (const auto& value : values)
        plist_array_append_item(array, plist_new_string(value.c_str()));
    return array;
}

// The runtime root's files are for everyone to read; a device's data folder is its user's only.
enum class Access { Shared, Private };

// The path must contain a slash: what comes before the last one is made as a folder first, since
// the file could not be created without it. Folder and file modes go together, 0755 with 0644 for
// shared files and 0700 with 0600 for private ones.
core::Status<std::string> writeFile(const std::string& path, std::string_view bytes, Access access) {
    const auto slash = path.rfind('/');
    const bool shared = access == Access::Shared;
    if (const auto made = makeFolders(path.substr(0, slash), shared ? 0755 : 0700); !made)
        return core::Failure("cannot make the folder of " + path + ": " + std::strerror(made.error()));
    if (const auto written = writeFileAtomically(path, bytes, shared ? 0644 : 0600); !written)
        return core::Failure("cannot write " + path + ": " + std::strerror(written.error()));
    return core::Done{};
}

// A property list file's top-level dictionary; nothing when missing, unreadable or not a dictionary.
Plist readDictionary(const std::string& path) {
    const auto bytes = readWholeFile(path);
    if (!bytes)
        return nullptr;
    plist_t root = nullptr;
    plist_from_memory(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &root);
    // Owned before its type is checked, so that a root which is an array or a string is freed on
    // the early return.
    Plist owned(root);
    if (root == nullptr || plist_get_node_type(root) != PLIST_DICT)
        return nullptr;
    return owned;
}

// Gives nothing for a null node or one of another type, so a dictionary lookup can be passed
// straight in. The library hands out a copy of the text, which is freed here once the value is
// built.
std::optional<std::string> stringOf(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(node, &text);
    std::string value(text != nullptr ? text : "");
    std::free(text);
    return value;
}

std::vector<std::string> stringsOf(plist_t node) {
    std::vector<std::string> values;
    if (node == nullptr || plist_get_node_type(node) != PLIST_ARRAY)
        return values;
    // Items that are not strings are skipped, so the result may be shorter than the array; the
    // order of the rest is kept.
    for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i) {
        if (auto value = stringOf(plist_array_get_item(node, i)))
            values.push_back(std::move(*value));
    }
    return values;
}

// Calls `visit` with each entry of `dictionary` whose value is a dictionary too, in the list's
// order; nothing when `dictionary` is missing or not one.
void forEachDictionary(plist_t dictionary, const std::function<void(const std::string&, plist_t)>& visit) {
    if (dictionary == nullptr || plist_get_node_type(dictionary) != PLIST_DICT)
        return;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(dictionary, &iter);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dictionary, iter, &key, &value);
        // A null key is how the iterator tells that the entries are used up.
        if (key == nullptr)
            break;
        // The key is a copy to be freed here. The value still belongs to the dictionary, so the
        // visitor must neither free it nor keep it longer than the dictionary lives.
        const std::string name(key);
        std::free(key);
        if (value != nullptr && plist_get_node_type(value) == PLIST_DICT)
            visit(name, value);
    }
    std::free(iter);
}

// The keyboard the device types with: the first of its keyboards that is not emoji or dictation.
std::optional<std::string> keyboardIdentifier(plist_t keyboards, plist_t global) {
    // Candidates are gathered in order of preference: the device's keyboard preferences, the
    // global keyboard list, then the bare locale for when neither list has a usable keyboard.
    // Either dictionary may be null.
    std::vector<std::string> candidates;
    if (keyboards != nullptr)
        candidates = stringsOf(plist_dict_get_item(keyboards, "KeyboardsCurrentAndNext"));
    if (global != nullptr) {
        for (auto& value : stringsOf(plist_dict_get_item(global, "AppleKeyboards")))
            candidates.push_back(std::move(value));
        if (auto locale = stringOf(plist_dict_get_item(global, "AppleLocale")))
            candidates.push_back(std::move(*locale));
    }
    for (const auto& candidate : candidates) {
        // Without an @ the whole candidate is the mode. For en_US@sw=QWERTY;hw=Automatic the mode
        // is en_US, but the candidate is returned whole because layoutNameOf still needs its
        // options.
        const std::string mode = candidate.substr(0, candidate.find('@'));
        if (mode != "emoji" && mode != "dictation")
            return candidate;
    }
    return std::nullopt;
}

// The layout a keyboard names: its "hw" option unless Automatic, else the layout whose matched
// modes hold its mode ("U.S." when it matches, or nothing does).
std::string layoutNameOf(const std::string& identifier, plist_t support) {
    const auto at = identifier.find('@');
    if (at != std::string::npos) {
        // The added semicolons let the first and last options be found like the others. From
        // de_DE@sw=QWERTZ;hw=German comes ;sw=QWERTZ;hw=German; where ;hw= is at 10, the value
        // starts at 14 and the closing semicolon is at 20, which leaves the six letters of German.
        const std::string options = ";" + identifier.substr(at + 1) + ";";
        const auto hw = options.find(";hw=");
        if (hw != std::string::npos) {
            const auto end = options.find(';', hw + 4);
            const std::string value = options.substr(hw + 4, end - hw - 4);
            if (!value.empty() && value != "Automatic")
                return value;
        }
    }
    const std::string mode = identifier.substr(0, at);
    std::vector<std::string> matches;
    plist_t names = support != nullptr ? plist_dict_get_item(support, "KeyboardNames") : nullptr;
    forEachDictionary(names, [&](const std::string& name, plist_t value) {
        const auto modes = stringsOf(plist_dict_get_item(value, "MatchedModes"));
        if (std::find(modes.begin(), modes.end(), mode) != modes.end())
            matches.push_back(name);
    });
    // Sorting makes the choice independent of the list's order: matches French and Belgian give
    // Belgian whichever comes first.
    std::sort(matches.begin(), matches.end());
    if (matches.empty() || std::find(matches.begin(), matches.end(), "U.S.") != matches.end())
        return "U.S.";
    return matches.front();
}

// The file of layout `name` in the USB layouts list: the entry of that name, else the first entry
// whose KeyLayoutName it is.
std::optional<std::string> layoutFileOf(const std::string& name, plist_t layouts) {
    if (layouts == nullptr)
        return std::nullopt;
    // An entry of this name that lacks a file name does not end the lookup; the search by
    // KeyLayoutName below still runs.
    if (plist_t own = plist_dict_get_item(layouts, name.c_str());
        own != nullptr && plist_get_node_type(own) == PLIST_DICT) {
        if (auto file = stringOf(plist_dict_get_item(own, "KeyLayoutFileName")))
            return file;
    }
    std::optional<std::string> found;
    forEachDictionary(layouts, [&](const std::string&, plist_t value) {
        // The visit cannot be stopped early, so testing found is what keeps the first match. A
        // match without a file name leaves found empty, and a later one may still fill it.
        if (!found && stringOf(plist_dict_get_item(value, "KeyLayoutName")) == name)
            found = stringOf(plist_dict_get_item(value, "KeyLayoutFileName"));
    });
    return found;
}

}  // namespace

// Collects both lists in memory while writing the layout files, and writes the lists last, so that
// they are not written unless the files they name have been. The first failure is returned at once
// and leaves earlier files in place.
core::Status<std::string> layOutKeyboardLayouts(const std::string& runtimeRoot) {
    Plist names(plist_new_dict());
    Plist layouts(plist_new_dict());
    const std::string bundle = runtimeRoot + std::string(kLayoutsBundle);
    for (const auto& layout : builtInLayouts()) {
        plist_t support = plist_new_dict();
        plist_dict_set_item(support, "MatchedModes", stringArray(layout.matchedModes));
        // The dictionary owns the node from here on, which is why it has no owner of its own; the
        // entry below is handed over the same way.
        plist_dict_set_item(names.get(), layout.name.c_str(), support);
        plist_t entry = plist_new_dict();
        plist_dict_set_item(entry, "KeyLayoutFileName", plist_new_string(layout.fileName.c_str()));
        plist_dict_set_item(entry, "KeyLayoutName", plist_new_string(layout.name.c_str()));
        plist_dict_set_item(layouts.get(), layout.name.c_str(), entry);
        const auto data = writeUchr(layout.description);
        const std::string_view bytes(reinterpret_cast<const char*>(data.data()), data.size());
        if (auto written = writeFile(bundle + "/uchrs/" + layout.fileName, bytes, Access::Shared); !written)
            return written;
    }
    Plist support(plist_new_dict());
    // Copied because names still owns its root: putting that root itself into the new tree would
    // have both owners free it.
    plist_dict_set_item(support.get(), "KeyboardNames", plist_copy(names.get()));
    if (auto written = writeFile(runtimeRoot + std::string(kHardwareKeyboardSupport), xmlOf(support.get()),
                                 Access::Shared);
        !written)
        return written;
    return writeFile(bundle + "/USBKeyboardLayouts.plist", xmlOf(layouts.get()), Access::Shared);
}

core::Status<std::string> writeKeyboardPreferences(const std::string& dataPath, std::string_view keyboard,
                                                   std::string_view locale) {
    // The emoji keyboard comes second and keyboardIdentifier passes over it, so reading the
    // preferences back gives the keyboard named here, unless that is itself emoji or dictation.
    const std::vector<std::string> keyboards = {std::string(keyboard), "emoji@sw=Emoji"};
    Plist preferences(plist_new_dict());
    plist_dict_set_item(preferences.get(), "KeyboardsCurrentAndNext", stringArray(keyboards));
    Plist global(plist_new_dict());
    // A node can belong to one tree only, so this array is built anew from the same strings.
    plist_dict_set_item(global.get(), "AppleKeyboards", stringArray(keyboards));
    plist_dict_set_item(global.get(), "AppleLocale", plist_new_string(std::string(locale).c_str()));
    if (auto written = writeFile(dataPath + std::string(kKeyboardPreferences), xmlOf(preferences.get()),
                                 Access::Private);
        !written)
        return written;
    return writeFile(dataPath + std::string(kGlobalPreferences), xmlOf(global.get()), Access::Private);
}

std::vector<std::uint8_t> readDeviceLayout(const std::string& dataPath, const std::string& runtimeRoot) {
    const Plist keyboards = readDictionary(dataPath + std::string(kKeyboardPreferences));
    const Plist global = readDictionary(dataPath + std::string(kGlobalPreferences));
    const auto identifier = keyboardIdentifier(keyboards.get(), global.get());
    if (!identifier)
        return {};
    const Plist support = readDictionary(runtimeRoot + std::string(kHardwareKeyboardSupport));
    const std::string bundle = runtimeRoot + std::string(kLayoutsBundle);
    const Plist layouts = readDictionary(bundle + "/USBKeyboardLayouts.plist");
    const auto file = layoutFileOf(layoutNameOf(*identifier, support.get()), layouts.get());
    // The name is joined to the uchrs folder, so one with a slash, which could lead into another
    // folder, gives empty data instead.
    if (!file || file->find('/') != std::string::npos)
        return {};
    const auto bytes = readWholeFile(bundle + "/uchrs/" + *file);
    if (!bytes)
        return {};
    return {bytes->begin(), bytes->end()};
}

// Built on the first call, once even when threads race for it, and kept until the program ends, so
// the reference stays valid. The first built-in layout serves as the U.S. one, so its place in the
// list matters.
const std::vector<std::uint8_t>& usLayoutData() {
    static const std::vector<std::uint8_t> data = writeUchr(builtInLayouts().front().description);
    return data;
}

}  // namespace lumvane::platform::keyboard
