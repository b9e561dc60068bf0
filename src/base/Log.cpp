/*
 * Stamps, escapes and writes log lines from any thread. log builds the whole line first, then
 * copies the current sink pointer under gSinkMutex and writes under the sink's own mutex, so the
 * two locks are never held together and a slow write does not hold up installLogFile. Write errors
 * are dropped, so callers have no failure to handle.
 */
#include "base/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "base/Utf8.h"

namespace lumvane::core {
namespace {

std::mutex gSinkMutex;
std::shared_ptr<LogFile> gSink;  // Guarded by gSinkMutex.

// The sink while no file is installed; never destroyed, since threads may log while the process
// exits.
LogFile& standardOutput() {
    static LogFile* const output = new LogFile(std::nullopt);
    return *output;
}

bool isEscaped(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

void writeAll(int fd, std::string_view bytes) {
    // One write may take only part: 60 of 100 bytes leaves 40 for the next round. A signal's
    // interruption is retried; any other failure drops the rest.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void appendHex(std::string& out, char32_t c) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    char buffer[8];
    int n = 0;
    // Digits come out lowest first and are then reversed: 0x85 gives 5, 8 and so "85". The do loop
    // still yields one digit for zero, and 8 places hold any 32-bit value.
    do {
        buffer[n++] = kDigits[c & 0xF];
        c >>= 4;
    } while (c != 0);
    while (n > 0)
        out.push_back(buffer[--n]);
}

}  // namespace

void installLogFile(std::shared_ptr<LogFile> file) {
    std::scoped_lock lock(gSinkMutex);
    gSink.swap(file);
    // The previous sink is released outside the lock, after the lines that hold it.
}

bool needsLogEscaping(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        // Steps by scalar, not by byte: continuation bytes such as 0x85 would otherwise look like
        // controls.
        const auto sequence = utf8ScalarAt(text, i);
        if (!sequence || isEscaped(sequence->scalar))
            return true;
        i += sequence->length;
    }
    return false;
}

std::string escapeLogText(std::string_view text) {
    if (!needsLogEscaping(text))
        return std::string(text);
    std::string out;
    out.reserve(text.size() + 16);
    for (size_t i = 0; i < text.size();) {
        const auto sequence = utf8ScalarAt(text, i);
        if (!sequence) {
            out += "\xEF\xBF\xBD";
            // Skips one byte only, so a valid sequence right after the bad byte is kept.
            ++i;
            continue;
        }
        if (isEscaped(sequence->scalar)) {
            out += "\\u{";
            appendHex(out, sequence->scalar);
            out += '}';
        } else {
            out.append(text.substr(i, sequence->length));
        }
        i += sequence->length;
    }
    return out;
}

std::string logTimeText(std::time_t t) {
    // The zone is read once, so a later change of the system's zone does not move the log's times.
    static const bool zoneRead = [] {
        ::tzset();
        return true;
    }();
    (void)zoneRead;
    std::tm local{};
    ::localtime_r(&t, &local);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, "%H:%M:%S", &local);
    return buffer;
}

LogFile::LogFile(std::optional<std::string> path, int outputFd) : outputFd_(outputFd) {
    if (!path)
        return;
    // O_CLOEXEC keeps programs started later from inheriting the descriptor.
    fileFd_ = ::open(path->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fileFd_ >= 0)
        ::lseek(fileFd_, 0, SEEK_END);
}

LogFile::~LogFile() {
    if (fileFd_ >= 0)
        ::close(fileFd_);
}

void LogFile::write(std::string_view line) {
    // One lock over both writes keeps threads' lines from mixing and their order the same in both
    // places.
    std::scoped_lock lock(mutex_);
    writeAll(outputFd_, line);
    if (fileFd_ >= 0)
        writeAll(fileFd_, line);
}

void log(std::string_view text) {
    const auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::string line = logTimeText(now);
    line += ' ';
    line += escapeLogText(text);
    line += '\n';
    std::shared_ptr<LogFile> sink;
    {
        std::scoped_lock lock(gSinkMutex);
        sink = gSink;
    }
    (sink ? *sink : standardOutput()).write(line);
}

}  // namespace lumvane::core
