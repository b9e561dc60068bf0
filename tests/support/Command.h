#pragma once

#include <cstdio>
#include <string>

namespace lumvane::testing {

// Everything a shell command writes to its output (the command redirects what else it wants).
inline std::string commandOutput(const std::string& command) {
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof(line), pipe))
            output += line;
        ::pclose(pipe);
    }
    return output;
}

}  // namespace lumvane::testing
