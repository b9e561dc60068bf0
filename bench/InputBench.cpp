// Touch input against the runtime of the build: the time from a message of the input socket to the
// tap's first HID event taken by the booted iPhone, through the application's page server, the
// socket, the admission and the input actor; beside it the plain anchor of the same run, one HID
// event sent straight through a connection of the same driver. The tap's own 0.05 s hold comes
// after its first event and is not counted. Runs a service of its own on a fresh device set in a
// temporary folder. Figures are printed beside their goals; nothing is asserted.

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "RuntimeBench.h"
#include "pageapi/PageGate.h"
#include "pageapi/Visitor.h"
#include "picture/Frame.h"
#include "platform/simulator/ServiceConnection.h"
#include "shell/LumvaneApp.h"
#include "simulators/CoreSimulator.h"
#include "simulators/DTUHIDConnection.h"
#include "support/LoopbackApp.h"
#include "support/SelfSignedIdentity.h"
#include "support/TempFolder.h"
#include "support/WebSocketClient.h"

namespace {

using namespace lumvane;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The installed driver, with the moment each connection's start event was taken.
class TimingDriver final : public simulators::SimulatorDriver {
  public:
    // Wraps one HID connection and forwards each call. It shares ownership of the wrapped
    // connection but holds its driver only by reference, so the TimingDriver must outlive the
    // connections it hands out.
    class Connection final : public simulators::SimulatorHID {
      public:
        Connection(std::shared_ptr<simulators::SimulatorHID> inner, TimingDriver& driver)
            : inner_(std::move(inner)), driver_(driver) {}
        core::Status<simulators::HIDFailure> sendTouch(simulators::TouchPhase phase,
                                                       simulators::ScreenEdge edge, double across,
                                                       double down) override {
            auto sent = inner_->sendTouch(phase, edge, across, down);
            // The stamp is taken after the inner call has returned, so the figure includes the
            // sending of the event itself. Only the start phase is stamped: the end of the same
            // tap would otherwise overwrite the moment being measured. A failed send is stamped
            // too; the caller sees the failure in the returned status.
            if (phase == simulators::TouchPhase::start)
                driver_.taken = Clock::now().time_since_epoch().count();
            return sent;
        }
        core::Status<simulators::HIDFailure> sendKey(simulators::HIDKey key, bool isDown) override {
            return inner_->sendKey(key, isDown);
        }
        void flush() override { inner_->flush(); }

      private:
        std::shared_ptr<simulators::SimulatorHID> inner_;
        TimingDriver& driver_;
    };

    // Borrows the inner driver without owning it, so that driver has to stay alive as long as this
    // one is used.
    explicit TimingDriver(simulators::SimulatorDriver& inner) : inner_(inner) {}

    core::Result<std::shared_ptr<simulators::SimulatorHID>, simulators::HIDFailure> openHID(
        const std::string& udid) override {
        auto opened = inner_.openHID(udid);
        // A failure to open is handed back as it came, with nothing to wrap.
        if (!opened)
            return opened;
        return std::shared_ptr<simulators::SimulatorHID>(
            std::make_shared<Connection>(std::move(*opened), *this));
    }
    std::optional<core::WallTime> lastBootDate(const std::string& udid) override {
        return inner_.lastBootDate(udid);
    }
    bool rotate(const std::string& udid, bool left) override { return inner_.rotate(udid, left); }
    bool simulateMemoryWarning(const std::string& udid) override {
        return inner_.simulateMemoryWarning(udid);
    }
    std::optional<int> quarterTurns(const std::string& udid) override { return inner_.quarterTurns(udid); }
    simulators::KeyboardLayoutRef keyboardLayout(const std::string& udid) override {
        return inner_.keyboardLayout(udid);
    }
    simulators::SavedPasteboardRef putPasteboardText(const std::string& udid,
                                                     const std::string& text) override {
        return inner_.putPasteboardText(udid, text);
    }
    void restorePasteboard(const std::string& udid, const simulators::SavedPasteboardRef& saved) override {
        inner_.restorePasteboard(udid, saved);
    }
    std::optional<simulators::ScreenPoint> focusedFieldPoint(const std::string& udid) override {
        return inner_.focusedFieldPoint(udid);
    }
    std::optional<simulators::ScreenPoint> pasteItemPoint(const std::string& udid) override {
        return inner_.pasteItemPoint(udid);
    }
    void awaitPasteTreeRead(const std::string& udid) override { inner_.awaitPasteTreeRead(udid); }

    // Ticks of the steady clock since its epoch, kept as a plain number so that it fits an atomic:
    // the benchmark's thread resets and reads it while the application may send the touch from
    // another thread. There is one stamp for all connections, so only one tap may be under way at
    // a time.
    std::atomic<Clock::rep> taken{0};

  private:
    simulators::SimulatorDriver& inner_;
};

double milliseconds(Clock::duration duration) {
    return std::chrono::duration<double, std::milli>(duration).count();
}

// Takes the samples by value because it sorts them. The percentiles are picked by index without
// interpolation: 55 samples give index 27 for the median and 55 * 95 / 100 = 52 for p95. The index
// stays below the size for any list that isn't empty, which is why the empty one returns early.
void printFigures(const char* what, std::vector<double> samples, const char* goal) {
    std::sort(samples.begin(), samples.end());
    if (samples.empty()) {
        std::printf("%-58s no samples\n", what);
        return;
    }
    std::printf("%-58s median %.3f ms, p95 %.3f ms (%zu samples)   %s\n", what, samples[samples.size() / 2],
                samples[samples.size() * 95 / 100], samples.size(), goal);
}

// Signs a browser in through the gate and gives its cookie line.
std::string signIn(shell::LumvaneApp& app, const std::string& lines, const std::string& token) {
    // Each line in `lines` already ends in CRLF, so the extra one makes the blank line that closes
    // the head.
    const auto head = http::RequestHead::parse("POST /auth HTTP/1.1\r\n" + lines + "\r\n");
    const server::ClientConnection connection("127.0.0.1", "127.0.0.1:50000", core::Clock::system());
    const std::string body = nlohmann::json{{"token", token}}.dump();
    // The gate is called directly, without a network request; the sign-in is not part of what is
    // measured.
    const http::Reply reply = app.gate()->signIn(core::Bytes(body.begin(), body.end()),
                                                 pageapi::Visitor::make(head, "127.0.0.1"), connection);
    const std::string text(reply.head.begin(), reply.head.end());
    const std::size_t at = text.find("Set-Cookie: ");
    // The 12 is the length of "Set-Cookie: ". The text up to the first semicolon is kept, so
    // "Set-Cookie: a=b; Path=/" becomes "Cookie: a=b" with its CRLF. Without a cookie the result
    // is empty and the upgrade request simply carries none.
    return at == std::string::npos ? ""
                                   : "Cookie: " + text.substr(at + 12, text.find(';', at) - at - 12) + "\r\n";
}

// The udid serves only the anchor at the end. The taps go to whichever simulator the socket's
// holder is given, which is printed so that the two can be compared.
void benchSocketToEvent(const std::string& udid) {
    lumvane::testing::TempFolder folder;
    auto app = std::make_unique<shell::LumvaneApp>(lumvane::testing::loopbackServices(folder));
    app->certificates().load(certificates::CertificateNames{.dnsNames = {"localhost"}},
                             std::chrono::system_clock::now());
    simulators::InstalledDriver xcodeDriver;
    simulators::installXcodeDriver(xcodeDriver, app->blockingPool(), app->screenNotes(), app->xcode(),
                                   nullptr);
    // The application gets the timing wrapper, while the anchor later uses the bare driver.
    auto timing = std::make_shared<TimingDriver>(xcodeDriver);
    app->driver().install(timing);
    if (!app->startPageServer(lumvane::testing::makeSelfSignedIdentity())) {
        std::printf("the page server did not start\n");
        return;
    }
    app->registry().setSharing(true);
    const std::string token =
        app->registry().createAccess("Bench", access::AccessType::control, std::nullopt, 1)->token;
    // The port can be asked for only once the server has started. Host and Origin are built from
    // the same string so that they agree.
    const std::string host = "localhost:" + std::to_string(app->pageServer()->port());
    const std::string lines = "Host: " + host + "\r\nOrigin: https://" + host + "\r\n";
    const std::string cookie = signIn(*app, lines, token);

    // The socket's holder is pinned, at its upgrade, to the booted simulator of the listing.
    if (const auto listed = app->catalog().listBlocking()) {
        app->feeds().cachedSimulators().set(*listed);
        app->feeds().noteBooted(*listed);
    }
    lumvane::testing::TlsClient client(app->pageServer()->port());
    const std::string head = lumvane::testing::upgradeToInputSocket(client, lines + cookie);
    if (!head.starts_with("HTTP/1.1 101")) {
        std::printf("the input socket was refused: %s\n", head.c_str());
        return;
    }
    // The holders are copied out, so that the feed is looked up after withState has returned.
    const auto holders = app->feeds().withState([](feeds::SimulatorFeeds::State& state) {
        std::vector<access::VideoHolder> found;
        for (const auto& entry : state.inputSockets)
            found.push_back(entry.holder);
        return found;
    });
    if (holders.empty())
        return;
    const auto feed = app->feeds().holderSimulator(holders.front()).feed;
    std::printf("the socket's holder sees %s\n", feed->deviceID().c_str());
    // The feed may clear its screen on a refresh: it is given one again before every tap.
    const auto showScreen = [&feed] {
        feed->viewers().withState([](picture::Viewers::State& state) {
            if (!state.latest)
                state.latest = std::make_shared<const picture::Frame>(nullptr, nullptr, 0);
            // At a point scale of 3 this size is 393 by 852 points.
            state.nativeSize = std::pair{1179, 2556};
            state.simulator = simulators::Simulator{};
            state.simulator->pointScale = 3;
        });
    };

    std::vector<double> socketToEvent;
    for (int i = 0; i < 60; ++i) {
        // Cleared before each tap, so that the stamp of the previous one can't be taken for this
        // one's.
        timing->taken = 0;
        showScreen();
        const std::string message =
            R"({"type":"tap","across":0.95,"down":0.5,"id":)" + std::to_string(i) + "}";
        // Taken once the JSON is built, but framing the message and writing it to the client still
        // count.
        const auto sent = Clock::now();
        client.write(lumvane::testing::clientFrame(1, message));
        // Waiting for the reply keeps the taps one after another, and the stamp is read only after
        // the tap is reported done.
        const auto reply = lumvane::testing::nextFrame(client);
        // Any other reply ends the loop, and the samples gathered so far are still printed.
        if (reply.payload.find("\"done\"") == std::string::npos) {
            std::printf("tap %d: %s\n", i, reply.payload.c_str());
            break;
        }
        // Taps 0 to 4 are left out, so a full run of 60 gives 55 samples.
        if (i >= 5)  // the first taps open the connection
            socketToEvent.push_back(
                milliseconds(Clock::duration(timing->taken.load()) - sent.time_since_epoch()));
    }
    printFigures("input-socket message to the tap's first HID event", socketToEvent, "goal <= 1 ms median");

    // The anchor: one HID event straight through a connection of the same driver.
    std::vector<double> plain;
    if (auto hid = xcodeDriver.openHID(udid)) {
        for (int i = 0; i < 60; ++i) {
            const auto start = Clock::now();
            (void)(*hid)->sendTouch(simulators::TouchPhase::start, simulators::ScreenEdge::none, 0.95, 0.5);
            // Only the start event is timed. The end event, the flush and the pause come after the
            // clock has been read, and they finish each touch before the next begins.
            plain.push_back(milliseconds(Clock::now() - start));
            (void)(*hid)->sendTouch(simulators::TouchPhase::end, simulators::ScreenEdge::none, 0.95, 0.5);
            (*hid)->flush();
            std::this_thread::sleep_for(50ms);
        }
    }
    printFigures("anchor: one HID event sent straight through the driver", plain, "");
    // Locals are destroyed in reverse order, so without this the Xcode driver would go before the
    // application that was given a wrapper referring to it.
    app.reset();
}

}  // namespace

int main() {
    simulators::reloadCoreSimulatorForTest(LUMVANE_BENCH_PLATFORM_ROOT);
    simulators::DTUHIDConnection::reloadCoreDeviceForTest(LUMVANE_BENCH_PLATFORM_ROOT);
    // Lives until main returns, so the runtime outlasts the benchmark that uses its simulator.
    const bench::OwnRuntime runtime;
    // With no booted simulator nothing is measured, and the exit code is still 0.
    if (!runtime.bootedSimulator().empty())
        benchSocketToEvent(runtime.bootedSimulator());
    return 0;
}
