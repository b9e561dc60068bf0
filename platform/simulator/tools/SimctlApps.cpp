/*
 * Carries out the simctl commands that act on a device's apps by turning the command line into
 * typed requests to the service. A wrong command line returns through usage() before anything is
 * sent. Otherwise ask() gets the UDID together with the arguments, and an empty reply becomes exit
 * status 1. Commands that print a result do so only after the reply has come. Relative app and
 * media paths and the SIMCTL_CHILD_ variables are worked out on this side, since the service need
 * not share the tool's working folder or environment.
 */
#include "platform/simulator/tools/SimctlApps.h"

#include <plist/plist.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>

#include "base/Handles.h"
#include "platform/simulator/tools/ToolSupport.h"

// POSIX leaves it to the program to declare this null-terminated array of "NAME=value" strings.
extern char** environ;

namespace lumvane::platform {
namespace {

constexpr const char* kTool = "simctl";

// Returns the status as well as reporting, so a command can leave with `return usage(...)`.
int usage(const char* line) {
    return reportUsage(kTool, line);
}

// A path the service can find whatever its working folder: made absolute against ours.
std::string absolute(const std::string& path) {
    // The error_code overload keeps a failed lookup of the working folder from throwing; the path
    // then goes out as typed. Normalising is purely textual: with /work as the working folder,
    // "./Build/../X.app" becomes "/work/X.app".
    std::error_code error;
    const auto made = std::filesystem::absolute(path, error);
    return error ? path : made.lexically_normal().string();
}

// Leaves the key out altogether when there is no value, so a reader of the list can tell a missing
// name from an empty one. The dictionary takes ownership of the new string node.
void setString(plist_t dictionary, const char* key, const std::optional<std::string>& value) {
    if (value)
        plist_dict_set_item(dictionary, key, plist_new_string(value->c_str()));
}

// Every SIMCTL_CHILD_X=v of our environment as X -> v.
protocol::Json childEnvironment() {
    // Starts as an object rather than null, so that with no matching variable the request still
    // carries {}.
    protocol::Json environment = protocol::Json::object();
    constexpr std::string_view kPrefix = "SIMCTL_CHILD_";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text = *entry;
        const auto equals = text.find('=');
        // The last test drops "SIMCTL_CHILD_=v", which would give a variable without a name. With
        // the prefix matched, the first '=' cannot lie inside its 13 characters, so the
        // subtraction below cannot wrap around.
        if (!text.starts_with(kPrefix) || equals == std::string_view::npos || equals == kPrefix.size())
            continue;
        // Only the first '=' separates. For "SIMCTL_CHILD_FOO=a=b" it is at 16, so the name is the
        // 3 characters from 13, "FOO", and the value is "a=b".
        environment[std::string(text.substr(kPrefix.size(), equals - kPrefix.size()))] =
            std::string(text.substr(equals + 1));
    }
    return environment;
}

}  // namespace

int simctlInstall(ServiceConnection& service, const std::string& udid,
                  const std::vector<std::string>& arguments) {
    if (arguments.size() != 1)
        return usage("install <device> <path to X.app>");
    return ask<protocol::InstallApp>(service, kTool, {udid, absolute(arguments[0])}) ? 0 : 1;
}

int simctlUninstall(ServiceConnection& service, const std::string& udid,
                    const std::vector<std::string>& arguments) {
    if (arguments.size() != 1)
        return usage("uninstall <device> <bundle identifier>");
    return ask<protocol::UninstallApp>(service, kTool, {udid, arguments[0]}) ? 0 : 1;
}

int simctlLaunch(ServiceConnection& service, const std::string& udid, const std::vector<std::string>& options,
                 const std::vector<std::string>& arguments) {
    protocol::LaunchRequest request;
    // Options are checked before the arguments, and one unknown option refuses the whole launch.
    for (const auto& option : options) {
        if (option == "--terminate-running-process")
            request.terminateRunning = true;
        else
            return usage("launch [--terminate-running-process] <device> <bundle identifier> [argument ...]");
    }
    if (arguments.empty())
        return usage("launch [--terminate-running-process] <device> <bundle identifier> [argument ...]");
    request.udid = udid;
    request.identifier = arguments[0];
    // What follows the bundle identifier belongs to the app and is passed on unread, even when it
    // looks like an option. With the identifier alone the range is empty.
    request.arguments.assign(arguments.begin() + 1, arguments.end());
    request.environment = childEnvironment();
    const auto launched = ask<protocol::LaunchApp>(service, kTool, request);
    if (!launched)
        return 1;
    std::cout << request.identifier << ": " << launched->pid << "\n";
    return 0;
}

int simctlTerminate(ServiceConnection& service, const std::string& udid,
                    const std::vector<std::string>& arguments) {
    if (arguments.size() != 1)
        return usage("terminate <device> <bundle identifier>");
    return ask<protocol::TerminateApp>(service, kTool, {udid, arguments[0]}) ? 0 : 1;
}

int simctlListApps(ServiceConnection& service, const std::string& udid,
                   const std::vector<std::string>& arguments) {
    if (!arguments.empty())
        return usage("listapps <device>");
    const auto reply = ask<protocol::ListApps>(service, kTool, {udid});
    if (!reply)
        return 1;
    // Owns the whole tree: an entry set into it is freed along with it, so the entries need no
    // release of their own.
    const core::Owned<void, plist_free> root(plist_new_dict());
    for (const auto& app : reply->apps) {
        plist_t entry = plist_new_dict();
        plist_dict_set_item(entry, "ApplicationType", plist_new_string(app.type.c_str()));
        plist_dict_set_item(entry, "CFBundleIdentifier", plist_new_string(app.identifier.c_str()));
        plist_dict_set_item(entry, "Path", plist_new_string(app.path.c_str()));
        setString(entry, "CFBundleDisplayName", app.displayName);
        setString(entry, "CFBundleName", app.name);
        setString(entry, "CFBundleShortVersionString", app.shortVersion);
        setString(entry, "CFBundleVersion", app.version);
        // Hands the entry over to the root, which is keyed by bundle identifier. Should two apps
        // report the same identifier, the later entry replaces the earlier one.
        plist_dict_set_item(root.get(), app.identifier.c_str(), entry);
    }
    // The library allocates the buffer, so it has to go back through plist_to_xml_free. The text
    // is written by its length, not up to a terminator.
    char* xml = nullptr;
    std::uint32_t length = 0;
    plist_to_xml(root.get(), &xml, &length);
    std::cout.write(xml, length);
    plist_to_xml_free(xml);
    // Flushing before the test brings out a write error, such as a closed pipe or a full disk,
    // while it can still change the exit status.
    return std::cout.flush() ? 0 : 1;
}

int simctlAppContainer(ServiceConnection& service, const std::string& udid,
                       const std::vector<std::string>& arguments) {
    if (arguments.empty() || arguments.size() > 2)
        return usage("get_app_container <device> <bundle identifier> [app|data|groups]");
    // Without a third word the app's own bundle is meant. The kind is checked here, before the
    // request, so the printing below has just these three cases to tell apart.
    const std::string kind = arguments.size() == 2 ? arguments[1] : "app";
    if (kind != "app" && kind != "data" && kind != "groups")
        return usage("get_app_container <device> <bundle identifier> [app|data|groups]");
    const auto reply = ask<protocol::AppContainer>(service, kTool, {udid, arguments[0], kind});
    if (!reply)
        return 1;
    // Groups come as a list, one "<identifier>\t<path>" line each, and an app without groups
    // prints nothing. The other two kinds have a single path.
    if (kind == "groups") {
        for (const auto& group : reply->groups)
            std::cout << group.identifier << "\t" << group.path << "\n";
    } else {
        std::cout << reply->path << "\n";
    }
    return 0;
}

int simctlPrivacy(ServiceConnection& service, const std::string& udid,
                  const std::vector<std::string>& arguments) {
    if (arguments.size() != 3)
        return usage("privacy <device> grant|revoke|reset <service> <bundle identifier>");
    // The order is action, service, bundle identifier, as on the command line. Only their number
    // is checked here; the words themselves go to the service as typed.
    return ask<protocol::ChangePrivacy>(service, kTool, {udid, arguments[0], arguments[1], arguments[2]}) ? 0
                                                                                                          : 1;
}

int simctlPush(ServiceConnection& service, const std::string& udid,
               const std::vector<std::string>& arguments) {
    if (arguments.size() != 2)
        return usage("push <device> <bundle identifier> <payload file or - for standard input>");
    std::string text;
    // A file that is really called "-" can still be named as "./-".
    if (arguments[1] == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::ifstream file(arguments[1], std::ios::binary);
        if (!file) {
            std::cerr << "simctl: cannot read " << arguments[1] << "\n";
            return 1;
        }
        text.assign(std::istreambuf_iterator<char>(file), {});
    }
    // With exceptions turned off, malformed text gives a discarded value instead of throwing. That
    // value is not an object either, so the one test below refuses broken JSON as well as valid
    // JSON of another kind, such as [1].
    protocol::Json payload = protocol::Json::parse(text, nullptr, false);
    if (!payload.is_object()) {
        std::cerr << "An error was encountered processing the command: the payload is not a JSON object\n";
        return 1;
    }
    return ask<protocol::Push>(service, kTool, {udid, arguments[0], std::move(payload)}) ? 0 : 1;
}

int simctlAddMedia(ServiceConnection& service, const std::string& udid,
                   const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return usage("addmedia <device> <file> [file ...]");
    for (const auto& file : arguments) {
        // One request per file, in the order given. The first failure ends the run, and the files
        // before it have already been sent by then.
        if (!ask<protocol::AddMedia>(service, kTool, {udid, absolute(file)}))
            return 1;
    }
    return 0;
}

int simctlLaunchctl(ServiceConnection& service, const std::string& udid,
                    const std::vector<std::string>& arguments) {
    // "list" is the one launchctl subcommand handled, and it takes nothing after it.
    if (arguments.size() != 1 || arguments[0] != "list")
        return usage("spawn <device> launchctl list");
    const auto reply = ask<protocol::ListProcesses>(service, kTool, {udid});
    if (!reply)
        return 1;
    std::cout << "PID\tStatus\tLabel\n";
    for (const auto& job : reply->processes) {
        // A job without a process has no pid and shows "-", which keeps the three columns in
        // place.
        std::cout << (job.pid ? std::to_string(*job.pid) : std::string("-")) << "\t" << job.status << "\t"
                  << job.label << "\n";
    }
    return std::cout.flush() ? 0 : 1;
}

}  // namespace lumvane::platform
