#include "shell/TerminationSignals.h"

#include <fcntl.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "base/Log.h"

namespace lumvane::shell {
namespace {

// The write end of the live watch's pipe; -1 while there is none.
std::atomic<int> signalPipe{-1};
static_assert(std::atomic<int>::is_always_lock_free, "read in signal context");

// Signal context: only the write, which is async-signal-safe; a full pipe drops the repeat, which
// the quit would ignore anyway.
extern "C" void noteSignal(int number) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const auto written = ::write(signalPipe.load(), &byte, 1);
    errno = savedErrno;
}

// The byte that ends the watch's thread; no signal has the number 0.
constexpr unsigned char kEnd = 0;

}  // namespace

struct TerminationSignals::Earlier {
    struct sigaction action {};
};

TerminationSignals::TerminationSignals(std::vector<int> signals, std::function<void(int)> handler)
    : signals_(std::move(signals)) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        core::log(std::string("could not watch the termination signals: ") + std::strerror(errno));
        std::abort();
    }
    reader_.reset(ends[0]);
    writer_.reset(ends[1]);
    // The signal handler must never wait for the reader.
    ::fcntl(writer_.get(), F_SETFL, O_NONBLOCK);
    signalPipe = writer_.get();

    watcher_ = std::thread([reader = reader_.get(), handler = std::move(handler)] {
        for (;;) {
            unsigned char byte = kEnd;
            const auto got = ::read(reader, &byte, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got != 1 || byte == kEnd)
                return;
            handler(byte);
        }
    });

    for (const int number : signals_) {
        struct sigaction action {};
        action.sa_handler = noteSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        Earlier earlier;
        ::sigaction(number, &action, &earlier.action);
        earlier_.push_back(earlier);
    }
}

TerminationSignals::~TerminationSignals() {
    for (std::size_t i = 0; i < signals_.size(); ++i)
        ::sigaction(signals_[i], &earlier_[i].action, nullptr);
    signalPipe = -1;
    // Blocking for this write: the end must reach the reader even behind a pipe full of signals.
    ::fcntl(writer_.get(), F_SETFL, 0);
    [[maybe_unused]] const auto written = ::write(writer_.get(), &kEnd, 1);
    watcher_.join();
}

}  // namespace lumvane::shell
