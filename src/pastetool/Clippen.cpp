// clippen: replaces the pasteboard of the simulator it runs in with the text on its standard input.
//   clippen            sets the text
//   clippen --report   first writes the old item types (sorted, one a line, no final line feed)
//   clippen --clear    empties the pasteboard; standard input is not read
// Any other first argument sets the text; further arguments are ignored. Exit status: 0 done;
// 1 the text did not take (or items remain after --clear); 2 no usable text on standard input
// (unreadable, empty or not UTF-8). It writes nothing else.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/Utf8.h"
#include "platform/simulator/DevicePasteboard.h"

namespace {

constexpr int kDone = 0;
constexpr int kNotTaken = 1;
constexpr int kNoText = 2;

// Standard input to its end; nothing on a read error.
std::optional<std::string> readInput() {
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got == 0)
            return data;
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        data.append(buffer, static_cast<std::size_t>(got));
    }
}

bool writeAll(const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t put = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        written += static_cast<std::size_t>(put);
    }
    return true;
}

int clear() {
    auto pasteboard = lumvane::platform::DevicePasteboard::ofSpawningDevice();
    if (!pasteboard)
        return kNotTaken;
    const auto state = pasteboard->clear();
    return state && state->types.empty() && !state->text ? kDone : kNotTaken;
}

int setText(bool reports) {
    const auto text = readInput();
    if (!text || text->empty() || !lumvane::core::isValidUtf8(*text))
        return kNoText;
    auto pasteboard = lumvane::platform::DevicePasteboard::ofSpawningDevice();
    if (!pasteboard)
        return kNotTaken;
    const auto before = pasteboard->read();
    if (!before)
        return kNotTaken;
    if (reports) {
        std::string report;
        for (const auto& type : before->types)  // sorted, each once
            report += (report.empty() ? "" : "\n") + type;
        writeAll(report);
    }
    const auto after = pasteboard->setText(*text);
    if (!after || after->changeCount == before->changeCount)
        return kNotTaken;
    return after->text ? kDone : kNotTaken;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc >= 2 ? argv[1] : "";
    if (mode == "--clear")
        return clear();
    return setText(mode == "--report");
}
