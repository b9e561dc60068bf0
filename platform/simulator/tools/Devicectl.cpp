// devicectl: turns a device and tells its displays. Exit status 0 on success, 1 when the command
// failed, 64 for a wrong command line.
#include <signal.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "platform/simulator/SimulatorLayout.h"
#include "platform/simulator/tools/ToolSupport.h"

namespace {

using namespace lumvane::platform;
using Json = protocol::Json;

constexpr const char* kTool = "devicectl";
constexpr int kUsage = 64;

// Returns the exit status, so a caller can print the help and leave in one statement.
int usage() {
    std::cerr << "usage: devicectl device orientation rotate --device <udid> left|right [-q]\n"
                 "       devicectl device info displays --device <udid> [--quiet] [--json-output <file>|-]\n";
    return kUsage;
}

// `words` holds what is left once the options are taken out: the subcommand and, for a rotation,
// the direction.
struct Options {
    std::string device;
    std::string jsonOutput;
    std::vector<std::string> words;
};

// Options may stand anywhere between the words: "device orientation rotate --device X left" leaves
// the words device, orientation, rotate, left. Gives nothing when an option lacks its value or no
// device is named.
std::optional<Options> readOptions(const std::vector<std::string>& arguments) {
    Options options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--device" || argument == "-d" || argument == "--json-output" || argument == "-j") {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            (argument == "--device" || argument == "-d" ? options.device : options.jsonOutput) =
                arguments[++i];
        } else if (argument == "-q" || argument == "--quiet") {
            // Accepted and without effect on the output.
            continue;
        } else {
            // An unknown option lands here as a word, and main() then turns the command line down
            // because its words do not match.
            options.words.push_back(argument);
        }
    }
    if (options.device.empty())
        return std::nullopt;
    return options;
}

int writeJson(const Json& json, const std::string& destination) {
    if (destination == "-") {
        // "-" stands for standard output; any other destination is a file, whose old contents are
        // replaced.
        std::cout << json.dump(2) << "\n";
        return std::cout ? 0 : 1;
    }
    std::ofstream file(destination, std::ios::trunc);
    file << json.dump(2) << "\n";
    return file ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    const auto options = readOptions({argv + 1, argv + argc});
    if (!options)
        return usage();
    const std::vector<std::string>& words = options->words;
    // The words are matched completely before connecting, so a wrong command line ends without the
    // service.
    const bool rotate = words.size() == 4 && words[0] == "device" && words[1] == "orientation" &&
                        words[2] == "rotate" && (words[3] == "left" || words[3] == "right");
    const bool displays =
        words.size() == 3 && words[0] == "device" && words[1] == "info" && words[2] == "displays";
    if (!rotate && !displays)
        return usage();
    auto service = connectTool(kTool, kDevicectlProgram);
    if (!service)
        return 1;
    if (rotate) {
        // The check above left just "left" and "right", and the dereference below relies on the
        // enum knowing both.
        const auto turn = protocol::enumOf<Turn>(words[3]);
        return ask<protocol::Rotate>(*service, kTool, {options->device, *turn}) ? 0 : 1;
    }
    const auto reply = ask<protocol::Displays>(*service, kTool, {options->device});
    if (!reply)
        return 1;
    if (!options->jsonOutput.empty()) {
        // Replaces the plain listing: the displays are wrapped as {"result": {"displays": ...}}.
        const Json answer = {{"result", {{"displays", protocol::toJson(reply->displays)}}}};
        return writeJson(answer, options->jsonOutput);
    }
    for (const auto& display : reply->displays)
        std::cout << "display " << display.displayId << (display.active ? " (active)" : "") << "\n";
    return 0;
}
