// simctl: lists, boots and shuts down the runtime's devices, runs programs inside them and reads
// their pasteboard. Exit status 0 on success, 1 when the command failed, 64 for a wrong command line.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "platform/simulator/LogPredicate.h"
#include "platform/simulator/SimulatorLayout.h"
#include "platform/simulator/capture/SimctlIo.h"
#include "platform/simulator/tools/SimctlApps.h"
#include "platform/simulator/tools/SimctlSettings.h"
#include "platform/simulator/tools/ToolSupport.h"

// POSIX leaves it to the program to declare this; spawn() walks it.
extern char** environ;

namespace {

using namespace lumvane::platform;
using Json = protocol::Json;

constexpr const char* kTool = "simctl";
constexpr int kUsage = 64;

// Set in a signal handler and polled by the loop in logStream(); this type makes the access atomic
// with respect to signals.
volatile sig_atomic_t stopRequested = 0;
// Zero while there is no child. spawn() sets it before it lets the forwarded signals through.
volatile pid_t spawnedChild = 0;

int usage() {
    std::cerr
        << "usage: simctl list [--json|-j] [devices|devicetypes|runtimes] [booted|available|<search term>]\n"
           "       simctl boot <device>\n"
           "       simctl shutdown <device>|all\n"
           "       simctl spawn <device> <program> [argument ...]\n"
           "       simctl spawn <device> log stream --style ndjson [--level <level>] [--predicate <filter>]\n"
           "       simctl spawn <device> launchctl list\n"
           "       simctl pbpaste <device>\n"
           "       simctl install <device> <path to X.app>\n"
           "       simctl uninstall|terminate <device> <bundle identifier>\n"
           "       simctl launch [--terminate-running-process] <device> <bundle identifier> [argument ...]\n"
           "       simctl listapps <device>\n"
           "       simctl get_app_container <device> <bundle identifier> [app|data|groups]\n"
           "       simctl privacy <device> grant|revoke|reset <service> <bundle identifier>\n"
           "       simctl push <device> <bundle identifier> <payload file>|-\n"
           "       simctl addmedia <device> <file> [file ...]\n"
           "       simctl spawn <device> defaults [-container <identifier>] domains|export|read|write|delete "
           "...\n"
           "       simctl ui <device> appearance|increase_contrast|content_size [value]\n"
           "       simctl status_bar <device> list|clear|override --<option> <value> ...\n"
           "       simctl location <device> set <latitude>,<longitude>|clear\n"
           "       simctl openurl <device> <URL>\n"
           "       simctl io <device> screenshot --type=png [--display=N] <file>\n"
           "       simctl io <device> recordVideo [--codec=h264] [--force] [--display=N] <file>\n"
           "A device is its UDID (any case) or \"booted\".\n";
    return kUsage;
}

// An empty section prints all three parts. The section comes from list(), which accepts just the
// three names tested here.
void printListing(const Json& listing, const std::string& section) {
    if (section.empty() || section == "devicetypes") {
        std::cout << "== Device Types ==\n";
        for (const auto& type : listing["devicetypes"]) {
            std::cout << type["name"].get<std::string>() << " (" << type["identifier"].get<std::string>()
                      << ")\n";
        }
    }
    if (section.empty() || section == "runtimes") {
        std::cout << "== Runtimes ==\n";
        for (const auto& runtime : listing["runtimes"]) {
            std::cout << runtime["name"].get<std::string>() << " - "
                      << runtime["identifier"].get<std::string>() << "\n";
        }
    }
    if (section.empty() || section == "devices") {
        std::cout << "== Devices ==\n";
        // The devices are grouped in an object whose keys are the runtimes and whose values are
        // arrays.
        for (const auto& [runtime, devices] : listing["devices"].items()) {
            std::cout << "-- " << runtime << " --\n";
            for (const auto& device : devices) {
                std::cout << "    " << device["name"].get<std::string>() << " ("
                          << device["udid"].get<std::string>() << ") (" << device["state"].get<std::string>()
                          << ")\n";
            }
        }
    }
}

std::string lowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Whether a device of the listing passes the filter word: "booted", "available", or a search term
// found in its name or UDID (any case).
bool passes(const Json& device, const std::string& filter) {
    if (filter.empty())
        return true;
    if (filter == "booted")
        return device["state"] == "Booted";
    if (filter == "available")
        return device["isAvailable"] == true;
    // Both sides are lowered, so "PAD" finds a device named "My Pad".
    const std::string term = lowerCase(filter);
    return lowerCase(device["name"].get<std::string>()).find(term) != std::string::npos ||
           lowerCase(device["udid"].get<std::string>()).find(term) != std::string::npos;
}

// Asks for the complete listing and narrows it here: the filter picks devices, the section picks
// the parts shown, and --json changes the form alone.
int list(ServiceConnection& service, const std::vector<std::string>& arguments) {
    bool json = false;
    std::string section;
    std::string filter;
    for (const auto& argument : arguments) {
        if (argument == "--json" || argument == "-j") {
            json = true;
        } else if (section.empty() && filter.empty() &&
                   (argument == "devices" || argument == "devicetypes" || argument == "runtimes")) {
            // A section word counts as one just while neither a section nor a filter is set. In
            // "devices runtimes" the second word therefore becomes the search term.
            section = argument;
        } else if (filter.empty() && !argument.starts_with("-")) {
            filter = argument;
        } else {
            // Reached by an unknown option or by a word after the filter.
            return usage();
        }
    }
    const auto reply = ask<protocol::List>(service, kTool, {});
    if (!reply)
        return 1;
    Json listing = reply->listing;
    // On an object without "devices", operator[] adds a null member, which is no object either, so
    // a missing entry is caught by the same test.
    if (!listing.is_object() || !listing["devices"].is_object()) {
        std::cerr << "simctl: the device listing cannot be read\n";
        return 1;
    }
    // Each runtime keeps its entry even when the filter leaves it no devices; it is then shown
    // with an empty list.
    for (auto entry : listing["devices"].items()) {
        Json& devices = entry.value();
        Json kept = Json::array();
        for (const auto& device : devices) {
            if (passes(device, filter))
                kept.push_back(device);
        }
        devices = std::move(kept);
    }
    if (json) {
        // With the section "runtimes" the output is an object with that single key, so its shape
        // matches the complete listing.
        if (!section.empty())
            listing = Json{{section, listing[section]}};
        std::cout << listing.dump(2) << "\n";
    } else {
        printListing(listing, section);
    }
    return 0;
}

void noteStop(int) {
    // A handler may do little more than set a flag; the loop does the leaving.
    stopRequested = 1;
}

void forwardSignal(int signal) {
    // The test keeps kill() from being called with 0, which would signal our whole process group.
    // kill() itself may be called from a handler.
    if (spawnedChild > 0)
        ::kill(spawnedChild, signal);
}

// Follows the device's log until SIGINT or SIGTERM, writing each record that passes the filter as
// one line of JSON.
int logStream(ServiceConnection& service, const std::string& udid,
              const std::vector<std::string>& arguments) {
    std::string predicateText;
    // The first argument is the word "stream", so options start at index 1. Each option takes a
    // value, which the loop consumes together with it.
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        if (i + 1 >= arguments.size())
            return usage();
        const std::string& value = arguments[++i];
        if (option == "--predicate") {
            predicateText = value;
        } else if (option == "--style") {
            if (value != "ndjson") {
                std::cerr << "simctl: log stream writes the ndjson style only\n";
                return kUsage;
            }
        } else if (option != "--level") {
            // The value of --level is read and dropped: the predicate alone decides which records
            // are written.
            return usage();
        }
    }
    // Parsed before the log is asked for, so a bad filter counts as a wrong command line and
    // starts no stream.
    const auto predicate = LogPredicate::parse(predicateText);
    if (!predicate) {
        std::cerr << "simctl: the predicate cannot be read: " << predicateText << "\n";
        return kUsage;
    }
    // Zeroed, so SA_RESTART is not set and a signal interrupts a blocking call instead of letting
    // it resume. The handlers are in place before the stream begins, so from its first record on a
    // stop ends the loop in order.
    struct sigaction stop {};
    stop.sa_handler = noteStop;
    ::sigaction(SIGINT, &stop, nullptr);
    ::sigaction(SIGTERM, &stop, nullptr);
    if (!ask<protocol::WatchLog>(service, kTool, {udid}))
        return 1;
    std::string line;
    while (!stopRequested) {
        // The wait is bounded so that the stop flag is tested again even while the device logs
        // nothing.
        const auto wait = service.readLine(line, 200);
        if (wait == ServiceConnection::Wait::Closed)
            return 0;
        if (wait == ServiceConnection::Wait::TimedOut)
            continue;
        // With exceptions off, a line that is not JSON gives a discarded value, which is no object
        // and is skipped below.
        const Json record = Json::parse(line, nullptr, false);
        if (!record.is_object())
            continue;
        const bool passes =
            predicate->matches([&record](const std::string& field) -> std::optional<std::string> {
                // A field that is missing or is not a string is given to the predicate as having
                // no value.
                const auto found = record.find(field);
                if (found == record.end() || !found->is_string())
                    return std::nullopt;
                return found->get<std::string>();
            });
        if (!passes)
            continue;
        // Writes the line as it came, not dumped again, and flushes so that a reader on a pipe
        // gets each record at once.
        std::cout << line << "\n" << std::flush;
        // main() ignores SIGPIPE, so a reader that has gone shows up as a failed stream; that is a
        // normal end here.
        if (!std::cout)
            return 0;
    }
    return 0;
}

// Gives the child the signal state of a fresh program: default dispositions, nothing blocked.
void resetSignals() {
    // Ignored signals stay ignored across exec, so the program would otherwise inherit the SIGPIPE
    // setting of main(). SIGKILL and SIGSTOP cannot be changed and are left out.
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP)
            ::signal(signal, SIG_DFL);
    }
    // The signal mask survives exec too, and spawn() forks with the forwarded signals blocked.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Runs a host program as if inside the device: it gets the device's UDID and the service's socket
// in its environment, and every SIMCTL_CHILD_X=v of ours as X=v (without the SIMCTL_CHILD_X
// itself). It stays in our process group, so whoever kills our group kills it too; signals sent
// to us alone are passed on.
int spawn(const std::string& udid, const std::vector<std::string>& command) {
    ::setenv("LUMVANE_SIMULATOR_UDID", udid.c_str(), 1);
    ::setenv("LUMVANE_SIMULATOR_SOCKET", simulatorSocketPath().c_str(), 1);
    // Copied out first, because setenv and unsetenv change the environment and must not do so
    // while it is being walked.
    std::vector<std::string> children;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "SIMCTL_CHILD_", 13) == 0)
            children.emplace_back(*entry);
    }
    for (const auto& entry : children) {
        const auto equals = entry.find('=');
        if (equals == std::string::npos)
            continue;
        ::unsetenv(entry.substr(0, equals).c_str());
        // The prefix has 13 characters, so "SIMCTL_CHILD_MODE=a=b" gives the name MODE and the
        // value "a=b": the split is at the first equals sign. An entry with nothing after the
        // prefix is removed and sets nothing.
        const std::string name = entry.substr(13, equals - 13);
        if (!name.empty())
            ::setenv(name.c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    // execvp wants pointers to char that are not const but does not write through them. They point
    // into `command`, which must stay unchanged until the exec.
    std::vector<char*> argv;
    for (const auto& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    // execvp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);
    // The forwarded signals wait until the child's pid is known, so none is lost in between.
    sigset_t forwarded;
    // Keeps the caller's mask, which the parent puts back once the pid is stored.
    sigset_t before;
    ::sigemptyset(&forwarded);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaddset(&forwarded, signal);
    ::sigprocmask(SIG_BLOCK, &forwarded, &before);
    // Zeroed, so without SA_RESTART; waitpid() below may return early when a signal is passed on.
    struct sigaction forward {};
    forward.sa_handler = forwardSignal;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &forward, nullptr);
    const pid_t child = ::fork();
    if (child < 0) {
        std::cerr << "simctl: cannot start " << command[0] << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    if (child == 0) {
        // Must come before the exec, since the new program keeps the mask and the ignored signals
        // it starts with.
        resetSignals();
        ::execvp(argv[0], argv.data());
        // execvp returns only when it failed. The child then leaves with _exit, so that it does
        // not run the parent's exit handlers or flush its copied stream buffers; 127 is the
        // shell's status for a command that cannot be run.
        std::fprintf(stderr, "simctl: cannot run %s: %s\n", argv[0], std::strerror(errno));
        ::_exit(127);
    }
    // Stored while the signals are still blocked. One that arrived since the block is delivered by
    // the next call, when forwardSignal() has a pid to send it to.
    spawnedChild = child;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    int status = 0;
    // An interruption by a forwarded signal is no failure: the child may still run, so the wait
    // starts again.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return 1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    // The shell's way to report a death by signal: SIGTERM, which is 15, gives 143.
    return 128 + WTERMSIG(status);
}

// The device when it is booted; otherwise writes why not. Nothing then.
std::optional<protocol::DeviceReply> bootedDevice(ServiceConnection& service, const std::string& udid) {
    // A failed request leaves this empty and is passed on as it is at the end.
    auto device = ask<protocol::Device>(service, kTool, {udid});
    if (device && device->state != "Booted") {
        std::cerr << "An error was encountered processing the command: Unable to lookup in current state: "
                  << device->state << "\n";
        return std::nullopt;
    }
    return device;
}

// The commands that act on one booted device: (service, UDID, what follows the UDID).
using AppCommand = int (*)(ServiceConnection&, const std::string&, const std::vector<std::string>&);
// main() reads the table both to recognise a command and to run it, so a new command of this form
// needs one row. The rows are searched in turn and need no order.
constexpr std::pair<std::string_view, AppCommand> kAppCommands[] = {
    {"install", simctlInstall},
    {"uninstall", simctlUninstall},
    {"terminate", simctlTerminate},
    {"listapps", simctlListApps},
    {"privacy", simctlPrivacy},
    {"get_app_container", simctlAppContainer},
    {"push", simctlPush},
    {"addmedia", simctlAddMedia},
    {"ui", simctlUi},
    {"status_bar", simctlStatusBar},
    {"location", simctlLocation},
    {"openurl", simctlOpenUrl},
};

// Null for a name outside the table, which main() takes as a command it handles itself or does not
// know.
AppCommand appCommand(std::string_view name) {
    for (const auto& [command, run] : kAppCommands) {
        if (command == name)
            return run;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty())
        return usage();
    const std::string command = arguments[0];
    // launch takes its options before the device.
    std::vector<std::string> launchOptions;
    // Once the options are moved out, the device is at index 1 as in the other commands: "launch
    // --terminate-running-process booted X" becomes "launch booted X".
    while (command == "launch" && arguments.size() > 1 && arguments[1].starts_with("--")) {
        launchOptions.push_back(arguments[1]);
        arguments.erase(arguments.begin() + 1);
    }
    // Commands are checked before connecting, so a misspelt one ends without the service.
    const bool known = command == "list" || command == "boot" || command == "shutdown" ||
                       command == "spawn" || command == "pbpaste" || command == "io" || command == "launch" ||
                       appCommand(command) != nullptr;
    if (!known)
        return usage();
    // Everything below relies on this: index 1 exists, and the range that starts at index 2 is
    // valid though it may be empty.
    if (command != "list" && arguments.size() < 2)
        return usage();
    auto service = connectTool(kTool, kSimctlProgram);
    if (!service)
        return 1;
    if (command == "list")
        return list(*service, {arguments.begin() + 1, arguments.end()});
    // A reference into `arguments`, which must not change from here on.
    const std::string& named = arguments[1];
    // Boot and shutdown come before the check for a booted device: the first is for one that is
    // not yet running, and the second also takes "all".
    if (command == "boot")
        return ask<protocol::Boot>(*service, kTool, {named}) ? 0 : 1;
    if (command == "shutdown")
        return ask<protocol::Shutdown>(*service, kTool, {named}) ? 0 : 1;
    const auto device = bootedDevice(*service, named);
    if (!device)
        return 1;
    // Later requests use the UDID from the reply, so a name such as "booted" is not resolved anew
    // for each of them.
    const std::string& udid = device->udid;
    const std::vector<std::string> rest(arguments.begin() + 2, arguments.end());
    if (const AppCommand run = appCommand(command))
        return run(*service, udid, rest);
    if (command == "launch")
        return simctlLaunch(*service, udid, launchOptions, rest);
    if (command == "io") {
        // simctlIo takes the device as its first argument, so the list starts at index 1 and the
        // name the user gave is replaced by the UDID.
        std::vector<std::string> io(arguments.begin() + 1, arguments.end());
        io[0] = udid;
        return simctlIo(*service, io);
    }
    if (command == "pbpaste") {
        const auto reply = ask<protocol::Pasteboard>(*service, kTool, {udid});
        if (!reply)
            return 1;
        // A pasteboard without text (empty, or an image only) gives nothing and a failure.
        if (!reply->text)
            return 1;
        // No line break is added, so the output is exactly the pasteboard's text.
        std::cout << *reply->text << std::flush;
        return 0;
    }
    // spawn
    if (arguments.size() < 3)
        return usage();
    // Has at least one element after the check above, so program[0] exists.
    const std::vector<std::string> program(arguments.begin() + 2, arguments.end());
    // Just "log stream" is answered here; "log" with another word goes on to be run as a host
    // program.
    if (program[0] == "log" && program.size() >= 2 && program[1] == "stream") {
        // "stream" stays in the list as its first element, which logStream() skips.
        return logStream(*service, udid, {program.begin() + 1, program.end()});
    }
    // Handled by the tool itself instead of a host program of the same name, as is launchctl
    // below.
    if (program[0] == "defaults")
        return simctlDefaults(*service, *device, {program.begin() + 1, program.end()});
    if (program[0] == "launchctl")
        return simctlLaunchctl(*service, udid, {program.begin() + 1, program.end()});
    // Nothing more is asked of the service, so the connection is closed before the fork and not
    // held for as long as the child runs. `udid` refers to `device`, which is not affected.
    service.reset();
    return spawn(udid, program);
}
