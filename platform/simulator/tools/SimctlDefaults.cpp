// `simctl spawn <device> defaults ...`: the device's preference domains, one property list file per
// domain in a container's Library/Preferences.
#include <plist/plist.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>

#include "base/Handles.h"
#include "platform/simulator/tools/SimctlSettings.h"
#include "platform/simulator/tools/ToolSupport.h"
#include "platform/system/AtomicFile.h"

namespace lumvane::platform {
namespace {

constexpr const char* kTool = "simctl";

using Plist = core::Owned<void, plist_free>;

// One text covers every misuse of the command; the returned status sets a wrong command line apart
// from the 1 that failed() gives.
int usage() {
    std::cerr
        << "usage: simctl spawn <device> defaults [-container <identifier>] domains | export <domain> "
           "<file>|- | read <domain> [key] | write <domain> <key> [-bool|-int|-float|-string] <value> | "
           "delete <domain> [key]\n";
    return kUsageStatus;
}

// Gives the exit status back so that callers can report and leave in one expression.
int failed(const std::string& message) {
    std::cerr << message << "\n";
    return 1;
}

// A domain is one file of the folder: no separators, nothing that climbs out.
bool isDomainName(const std::string& name) {
    // The name is joined into a path as it stands, so this has to be checked before the path is
    // built. A NUL is refused because C file calls would cut the name short there.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Copies the text out so that the library's buffer can be released here and callers have nothing
// to free. The null test matters because a std::string must not be built from a null pointer.
std::string xmlOf(plist_t node) {
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(node, &xml, &length);
    std::string text(xml != nullptr ? xml : "", length);
    plist_to_xml_free(xml);
    return text;
}

// The domain's dictionary: empty when it has no file yet; nothing when its file cannot be read
// (which then stays untouched).
std::optional<Plist> readDomain(const std::string& file) {
    // Only ENOENT counts as an empty domain. Taking another error for one would let the next write
    // replace a file that merely could not be read.
    const auto bytes = readWholeFile(file);
    if (!bytes)
        return bytes.error() == ENOENT ? std::optional<Plist>(Plist(plist_new_dict())) : std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &root);
    // Takes ownership before the checks, so a root that parsed but is not a dictionary is freed on
    // the early return.
    Plist owned(root);
    if (root == nullptr || plist_get_node_type(root) != PLIST_DICT)
        return std::nullopt;
    return owned;
}

// The file is always written as XML, so a domain that was stored as a binary property list changes
// format with its first write.
bool writeDomain(const std::string& file, plist_t dictionary) {
    return static_cast<bool>(writeFileAtomically(file, xmlOf(dictionary), 0600));
}

// The typed value of a write: nothing when the text is not of that type.
plist_t typedValue(const std::string& type, const std::string& text) {
    // The caller owns the returned node until it is set into a dictionary.
    if (type == "-string")
        return plist_new_string(text.c_str());
    if (type == "-bool") {
        std::string lower = text;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (lower == "yes" || lower == "true" || lower == "1")
            return plist_new_bool(1);
        if (lower == "no" || lower == "false" || lower == "0")
            return plist_new_bool(0);
        return nullptr;
    }
    // std::from_chars takes no leading plus sign, so it is stepped over here: "+5" is read as 5.
    const char* begin = text.data() + (text.starts_with('+') ? 1 : 0);
    const char* end = text.data() + text.size();
    if (type == "-int") {
        std::int64_t value = 0;
        // The text must be used up to its end, so "5x" is refused, and a number beyond 64 bits
        // comes back as an error instead of being cut.
        const auto [stop, error] = std::from_chars(begin, end, value);
        // The property list writer shows an integer node as signed.
        return error == std::errc() && stop == end && begin != end
                   ? plist_new_uint(static_cast<uint64_t>(value))
                   : nullptr;
    }
    if (type == "-float") {
        double value = 0;
        const auto [stop, error] = std::from_chars(begin, end, value);
        // from_chars also accepts "inf" and "nan"; the isfinite test keeps them out of the domain.
        return error == std::errc() && stop == end && begin != end && std::isfinite(value)
                   ? plist_new_real(value)
                   : nullptr;
    }
    // Reached with a type flag other than the four above; the caller reports it like a value that
    // does not fit.
    return nullptr;
}

int domains(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error_code overload a missing folder gives an empty range, so a device without
    // preferences prints an empty line and succeeds.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        // stem() takes off only the last extension: "com.example.app.plist" is listed as
        // "com.example.app".
        if (entry.is_regular_file() && entry.path().extension() == ".plist")
            names.push_back(entry.path().stem().string());
    }
    // Directory order is unspecified; sorting makes the output repeatable.
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i < names.size(); ++i)
        std::cout << (i == 0 ? "" : ", ") << names[i];
    std::cout << "\n";
    return 0;
}

}  // namespace

int simctlDefaults(ServiceConnection& service, const protocol::DeviceReply& device,
                   const std::vector<std::string>& arguments) {
    size_t at = 0;
    std::string folder = device.dataPath;
    // Without -container the folder is the device's own data path. With it the service supplies
    // the container's path, and the verb moves from index 0 to index 2.
    if (arguments.size() >= 2 && arguments[0] == "-container") {
        const auto container = ask<protocol::DefaultsContainer>(service, kTool, {device.udid, arguments[1]});
        if (!container)
            return 1;
        folder = container->path;
        at = 2;
    }
    folder += "/Library/Preferences";
    if (at >= arguments.size())
        return usage();
    const std::string& verb = arguments[at];
    // Everything after the verb, with the domain first; empty when the verb is the last word.
    const std::vector<std::string> rest(arguments.begin() + static_cast<long>(at) + 1, arguments.end());
    if (verb == "domains")
        return rest.empty() ? domains(folder) : usage();
    if (rest.empty() || !isDomainName(rest[0]))
        return usage();
    const std::string file = folder + "/" + rest[0] + ".plist";
    // The verbs below share this one read, so an unreadable file stops all of them, delete
    // included. A missing file arrives here as an empty dictionary, which export and a read
    // without a key then print as such.
    auto domain = readDomain(file);
    if (!domain)
        return failed("The domain " + rest[0] + " cannot be read; it is left as it is.");
    if (verb == "export" && rest.size() == 2) {
        const std::string xml = xmlOf(domain->get());
        if (rest[1] == "-") {
            std::cout << xml;
            return std::cout.flush() ? 0 : 1;
        }
        return writeFileAtomically(rest[1], xml, 0600) ? 0 : failed("Cannot write " + rest[1]);
    }
    if (verb == "read" && rest.size() <= 2) {
        // Borrowed from the domain and not to be freed. It can be null only when a key was given,
        // which is why the message below may use rest[1].
        plist_t value =
            rest.size() == 2 ? plist_dict_get_item(domain->get(), rest[1].c_str()) : domain->get();
        if (value == nullptr)
            return failed("The domain/default pair of (" + rest[0] + ", " + rest[1] + ") does not exist");
        std::cout << xmlOf(value);
        return 0;
    }
    if (verb == "write" && (rest.size() == 3 || rest.size() == 4)) {
        // The key is positional, so a key that begins with "-" is still a key.
        const std::string type = rest.size() == 4 ? rest[2] : "-string";
        plist_t value = typedValue(type, rest.back());
        if (value == nullptr)
            return failed("Cannot write " + rest.back() + " as " + type.substr(1));
        // The dictionary takes the node over and replaces an earlier value of the key, whatever
        // its type was.
        plist_dict_set_item(domain->get(), rest[1].c_str(), value);
        std::error_code error;
        // A new container may not have the folder yet. The error is not looked at, since the write
        // below fails and reports it.
        std::filesystem::create_directories(folder, error);
        return writeDomain(file, domain->get()) ? 0 : failed("Cannot write the domain " + rest[0]);
    }
    if (verb == "delete" && (rest.size() == 1 || rest.size() == 2)) {
        std::error_code error;
        // Asked of the file system because readDomain() gives an empty dictionary for a missing
        // file, which looks the same as a domain without keys.
        if (!std::filesystem::exists(file, error))
            return failed("Domain (" + rest[0] + ") not found.\nDefaults have not been changed.");
        // Without a key the whole file goes; with one, the rest of the dictionary is written back.
        if (rest.size() == 1)
            return std::filesystem::remove(file, error) ? 0 : failed("Cannot remove the domain " + rest[0]);
        if (plist_dict_get_item(domain->get(), rest[1].c_str()) == nullptr)
            return failed("Domain (" + rest[0] + ") not found.\nDefaults have not been changed.");
        plist_dict_remove_item(domain->get(), rest[1].c_str());
        return writeDomain(file, domain->get()) ? 0 : failed("Cannot write the domain " + rest[0]);
    }
    // An unknown verb ends here, and so does a known one with the wrong number of words, such as
    // "read d k extra".
    return usage();
}

}  // namespace lumvane::platform
