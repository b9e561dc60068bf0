// Reading a simulator's hardware keyboard layout from its preference files and its runtime's
// layout files.
#include <plist/plist.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>

#include "base/Handles.h"
#include "base/Log.h"
#include "input/KeyboardLayout.h"
#include "simulators/CoreSimulator.h"

namespace lumvane::input {
namespace {

using PlistOwner = core::Owned<void, plist_free>;

// Joined to a runtime's root; both the index of layouts and the folder of layout data are looked
// up below it.
constexpr std::string_view kLayoutsBundle = "/System/Library/KeyboardLayouts/USBKeyboardLayouts.bundle";

// A file that cannot be opened gives nothing, while an empty one gives an empty string, so
// readDictionary tests for emptiness itself.
std::optional<std::string> readWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return std::nullopt;
    return bytes;
}

// The top dictionary of the property list in the file; an empty one when the file is missing,
// unreadable or holds no dictionary.
PlistOwner readDictionary(const std::string& path) {
    plist_t root = nullptr;
    if (const auto bytes = readWholeFile(path); bytes && !bytes->empty())
        plist_from_memory(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &root);
    // A list or a single value at the top is freed here by hand, because no PlistOwner holds it
    // yet.
    if (root != nullptr && plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        root = nullptr;
    }
    // Handing back a real dictionary instead of null lets readLayoutIn look up keys without a
    // check; each lookup then simply finds nothing.
    return PlistOwner(root != nullptr ? root : plist_new_dict());
}

// The node stays the caller's. A null node, as a failed lookup gives, and a node of another type
// both give nothing.
std::optional<std::string> stringValue(plist_t node) {
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(node, &text);
    if (text == nullptr)
        return std::nullopt;
    std::string value(text);
    // libplist hands out its own allocated copy of the string, which has to be freed once `value`
    // holds the text.
    free(text);
    return value;
}

// Items that are not strings are skipped and the rest keep their order; a missing node gives an
// empty list.
std::vector<std::string> stringArray(plist_t node) {
    std::vector<std::string> values;
    if (node == nullptr || plist_get_node_type(node) != PLIST_ARRAY)
        return values;
    for (std::uint32_t i = 0; i < plist_array_get_size(node); ++i)
        if (auto value = stringValue(plist_array_get_item(node, i)))
            values.push_back(std::move(*value));
    return values;
}

// Each entry of a dictionary node, in its stored order.
template <typename Visit>
void forEachEntry(plist_t dictionary, const Visit& visit) {
    if (dictionary == nullptr || plist_get_node_type(dictionary) != PLIST_DICT)
        return;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(dictionary, &iterator);
    for (;;) {
        char* name = nullptr;
        plist_t value = nullptr;
        // The name is a copy that this loop must free, while the value still belongs to the
        // dictionary and must not be freed. A null name marks the end.
        plist_dict_next_item(dictionary, iterator, &name, &value);
        if (name == nullptr)
            break;
        const std::string key(name);
        free(name);
        visit(key, value);
    }
    free(iterator);
}

// The part before the options: "de_DE@hw=German" gives "de_DE". Without an '@', find gives npos
// and substr keeps the whole identifier.
std::string modeName(const std::string& identifier) {
    return identifier.substr(0, identifier.find('@'));
}

// Every character of `separators` splits on its own, so "zh_Hans-Pinyin" with "_-" gives "zh",
// "Hans" and "Pinyin". Neighbouring, leading and trailing separators add no empty pieces.
std::vector<std::string> splitNonEmpty(std::string_view text, std::string_view separators) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    // After a trailing separator `start` equals the size; that last round finds no separator, adds
    // nothing and breaks.
    while (start <= text.size()) {
        const std::size_t end = text.find_first_of(separators, start);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        if (stop > start)
            pieces.emplace_back(text.substr(start, stop - start));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return pieces;
}

// Candidates are ranked by their order in the list: the current and next keyboards, then the
// enabled ones, then the locale. The first that is neither emoji nor dictation wins and is
// returned with its options, since layoutName still needs "hw". With "emoji@sw=Emoji" before
// "fr_FR@hw=French", the second is chosen.
std::optional<std::string> keyboardIdentifier(plist_t keyboardPreferences, plist_t globalPreferences) {
    std::vector<std::string> candidates =
        stringArray(plist_dict_get_item(keyboardPreferences, "KeyboardsCurrentAndNext"));
    for (auto& value : stringArray(plist_dict_get_item(globalPreferences, "AppleKeyboards")))
        candidates.push_back(std::move(value));
    if (auto locale = stringValue(plist_dict_get_item(globalPreferences, "AppleLocale")))
        candidates.push_back(std::move(*locale));
    for (const auto& candidate : candidates) {
        const std::string mode = modeName(candidate);
        if (mode != "emoji" && mode != "dictation")
            return candidate;
    }
    return std::nullopt;
}

// Only the language, the first piece of the mode, is compared, so "zh_Hans-Pinyin" matches through
// "zh". An identifier with nothing before its '@' has no pieces and counts as an ordinary
// keyboard.
bool usesInputMethod(const std::string& identifier) {
    static const std::set<std::string> languages{"ja", "zh", "yue", "ko", "vi"};
    const auto pieces = splitNonEmpty(modeName(identifier), "_-");
    return !pieces.empty() && languages.contains(pieces.front());
}

// Maps layout names to file names. A layout can be found under its entry's name and under its
// "KeyLayoutName", as preferences may use either; entries without a file name are left out.
std::map<std::string, std::string> layoutFiles(plist_t usbLayouts) {
    std::map<std::string, std::string> files;
    forEachEntry(usbLayouts, [&files](const std::string& name, plist_t value) {
        if (plist_get_node_type(value) != PLIST_DICT)
            return;
        const auto fileName = stringValue(plist_dict_get_item(value, "KeyLayoutFileName"));
        if (!fileName)
            return;
        // Assignment lets an entry's own name replace an alias stored earlier, while try_emplace
        // below keeps an alias from displacing a name already there.
        files[name] = *fileName;
        if (const auto layoutName = stringValue(plist_dict_get_item(value, "KeyLayoutName")))
            files.try_emplace(*layoutName, *fileName);
    });
    return files;
}

// Code points of the text in composed form, as a sort key: an accented letter compares the same
// whether it was stored as one scalar or as a letter with a combining mark.
std::u32string normalisedScalars(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(text);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status))
        unicode = nfc->normalize(unicode, status);
    std::u32string scalars;
    // moveIndex32 steps over a surrogate pair as one, so a character outside the basic plane gives
    // one scalar, not two.
    for (std::int32_t at = 0; at < unicode.length(); at = unicode.moveIndex32(at, 1))
        scalars.push_back(static_cast<char32_t>(unicode.char32At(at)));
    return scalars;
}

// An explicit "hw" option wins; otherwise the layouts whose "MatchedModes" hold the identifier's
// mode compete. The option is returned without checking it against `files`, so readLayoutIn must
// handle a name that has no file.
std::string layoutName(const std::string& identifier, plist_t keyboardNames,
                       const std::map<std::string, std::string>& files) {
    if (const auto at = identifier.find('@'); at != std::string::npos) {
        std::map<std::string, std::string> options;
        for (const auto& piece : splitNonEmpty(std::string_view(identifier).substr(at + 1), ";")) {
            const auto equals = piece.find('=');
            // Pieces without '=', or with nothing on one side of it, are dropped. When an option
            // is repeated, the first one stands.
            if (equals == std::string::npos || equals == 0 || equals + 1 == piece.size())
                continue;
            options.try_emplace(piece.substr(0, equals), piece.substr(equals + 1));
        }
        // "Automatic" names no layout, so it falls through to matching by mode, just like a
        // missing option.
        if (const auto hw = options.find("hw"); hw != options.end() && hw->second != "Automatic")
            return hw->second;
    }
    const std::string mode = modeName(identifier);
    std::vector<std::string> matches;
    forEachEntry(keyboardNames, [&](const std::string& name, plist_t value) {
        // Names without a file are left out here, so they cannot beat a layout that can be opened.
        if (!files.contains(name) || plist_get_node_type(value) != PLIST_DICT)
            return;
        const auto modes = stringArray(plist_dict_get_item(value, "MatchedModes"));
        if (std::find(modes.begin(), modes.end(), mode) != modes.end())
            matches.push_back(name);
    });
    // Sorting makes the choice independent of the order in the property list; names that are
    // canonically equal keep their stored order.
    std::stable_sort(matches.begin(), matches.end(), [](const std::string& a, const std::string& b) {
        return normalisedScalars(a) < normalisedScalars(b);
    });
    // "U.S." is the answer both when nothing matches and when it is one of several matches.
    // Otherwise the first in scalar order wins: "British" before "Irish".
    if (matches.empty() || std::find(matches.begin(), matches.end(), "U.S.") != matches.end())
        return "U.S.";
    return matches.front();
}

}  // namespace

std::shared_ptr<const KeyboardLayout> KeyboardLayouts::fallback(const std::string& udid,
                                                                const std::string& reason) {
    bool inserted = false;
    {
        std::scoped_lock lock(loggedMutex_);
        // insert reports true only for a simulator not seen before, so later failures stay quiet
        // even with another reason. The lock ends before the logging.
        inserted = logged_.insert(udid).second;
    }
    if (inserted)
        core::log("the keyboard of " + udid + " could not be read (" + reason +
                  "): typing with US keys and pasting the rest");
    return KeyboardLayout::sharedUS();
}

std::shared_ptr<const KeyboardLayout> KeyboardLayouts::readSimulatorLayout(
    const std::string& udid, const std::string& developerDirectory) {
    const auto device = simulators::coreSimulatorDevice(udid, developerDirectory);
    // An unknown device takes the same path as unknown folders, so the fallback and its log line
    // are produced in one place.
    if (!device)
        return readLayoutIn(udid, std::nullopt, std::nullopt);
    return readLayoutIn(udid, simulators::coreSimulatorDataPath(*device),
                        simulators::coreSimulatorRuntimeRoot(*device));
}

// The preferences and indexes are read again on each call, so a changed keyboard is noticed; only
// parsed layouts are cached. Each step that fails ends in fallback, so the result is never null.
std::shared_ptr<const KeyboardLayout> KeyboardLayouts::readLayoutIn(
    const std::string& udid, const std::optional<std::string>& dataPath,
    const std::optional<std::string>& runtimeRoot) {
    if (!dataPath || !runtimeRoot)
        return fallback(udid, "its folders are not known");
    const auto keyboardPreferences =
        readDictionary(*dataPath + "/Library/Preferences/com.apple.keyboard.preferences.plist");
    const auto globalPreferences =
        readDictionary(*dataPath + "/Library/Preferences/.GlobalPreferences.plist");
    const auto identifier = keyboardIdentifier(keyboardPreferences.get(), globalPreferences.get());
    if (!identifier)
        return fallback(udid, "it names no keyboard");
    // Decided before any layout file is read: such a keyboard gets an empty table even when its
    // layout files are missing.
    if (usesInputMethod(*identifier)) {
        auto layout = std::make_shared<KeyboardLayout>();
        layout->typesThroughInputMethod = true;
        return layout;
    }
    // When this file is missing, "KeyboardNames" is null and no layout matches, so layoutName
    // settles on "U.S." unless the identifier has an explicit "hw".
    const auto support = readDictionary(
        *runtimeRoot + "/System/Library/PrivateFrameworks/TextInput.framework/HardwareKeyboardSupport.plist");
    const std::string bundle = *runtimeRoot + std::string(kLayoutsBundle);
    const auto usbLayouts = readDictionary(bundle + "/USBKeyboardLayouts.plist");
    const auto files = layoutFiles(usbLayouts.get());
    const std::string name =
        layoutName(*identifier, plist_dict_get_item(support.get(), "KeyboardNames"), files);
    const auto file = files.find(name);
    if (file == files.end())
        return fallback(udid, "its layout " + name + " has no file");
    // The full path is the cache key, so simulators on one runtime share a layout, while layouts
    // with the same name in two runtimes stay apart.
    const std::string path = bundle + "/uchrs/" + file->second;
    {
        // Held for the lookup only, so a slow read does not block other simulators. Two threads
        // that miss together may both parse the file; the later one replaces the entry, and both
        // pointers stay valid.
        std::scoped_lock lock(cacheMutex_);
        if (const auto cached = cache_.find(path); cached != cache_.end())
            return cached->second;
    }
    const auto bytes = readWholeFile(path);
    auto parsed =
        bytes ? KeyboardLayout::parse(
                    std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), false)
              : std::nullopt;
    // A failure is not cached, so the next call tries the file again, though fallback logs only
    // once.
    if (!parsed)
        return fallback(udid, "its layout " + name + " could not be read");
    auto layout = std::make_shared<const KeyboardLayout>(std::move(*parsed));
    std::scoped_lock lock(cacheMutex_);
    cache_[path] = layout;
    return layout;
}

}  // namespace lumvane::input
