/*
 * Reads the application's options from its command line: current() takes the kernel's bytes,
 * splitCommandLine cuts them at the NULs and parse goes through the list, starting after the
 * program path.
 */
#include "model/LaunchOptions.h"

#include <fstream>
#include <iterator>

namespace lumvane::shell {
namespace {

// The process's own command line, as the kernel keeps it.
std::string processCommandLine() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

}  // namespace

std::optional<std::uint16_t> readPortText(const std::string& text) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Catches both empty text and a sign standing alone.
    if (i == text.size())
        return std::nullopt;
    std::uint32_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so the value is at most 65535 before the next one; 655359
        // still fits 32 bits and a long row of digits cannot wrap round.
        if (value > 65535)
            return std::nullopt;
    }
    if (negative && value != 0)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

LaunchOptions LaunchOptions::parse(const std::vector<std::string>& arguments) {
    LaunchOptions options;
    size_t position = 1;
    while (position < arguments.size()) {
        const std::string& name = arguments[position];
        if (name == "--every-welcome-screen") {
            options.everyWelcomeScreen = true;
            ++position;
            continue;
        }
        if (position + 1 >= arguments.size())
            break;
        const std::string& value = arguments[position + 1];
        // The pair is used up whatever the name is. In "--x --host a", "--host" goes as the value
        // of "--x", and "a" is left without a value, which ends the loop.
        position += 2;
        if (name == "--host") {
            options.host = value;
        } else if (name == "--port") {
            if (auto port = readPortText(value))
                options.port = *port;
        } else if (name == "--log") {
            options.logPath = value;
        }
    }
    return options;
}

std::vector<std::string> LaunchOptions::splitCommandLine(const std::string& bytes) {
    std::vector<std::string> arguments;
    std::string current;
    for (char c : bytes) {
        if (c == '\0') {
            arguments.push_back(std::move(current));
            // A moved-from string has unspecified content, so it is emptied before the next
            // argument.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    // After a closing NUL nothing is left here, and adding it would invent an empty last argument.
    if (!current.empty())
        arguments.push_back(std::move(current));
    return arguments;
}

const LaunchOptions& LaunchOptions::current() {
    static const LaunchOptions options = parse(splitCommandLine(processCommandLine()));
    return options;
}

}  // namespace lumvane::shell
