// Typing against the runtime of the build, through the input actor and the driver the application
// installs with input's steps: 500 characters that the US keys type, beside the strokes' own
// timing summed (0.02 s held and 0.02 s after each), and one paste run of 10,000 characters (put on
// the pasteboard by clippen, a long press, the Paste item), whose time is reported beside the
// run's own waits (0.8 s held, 0.05 s tap). Runs a service of its own on a fresh device set in a
// temporary folder, with the runtime's Notes app open. Nothing is asserted.
#include <chrono>
#include <cstdio>
#include <future>
#include <string>

#include "RuntimeBench.h"
#include "exec/BlockingPool.h"
#include "input/InputDriverSteps.h"
#include "input/RuntimeTreeReads.h"
#include "input/SimulatorInput.h"
#include "simulators/DTUHIDConnection.h"
#include "simulators/SimulatorScreen.h"
#include "simulators/ToolRunner.h"

namespace {

using namespace lumvane;
using bench::BenchClock;

double run(input::SimulatorInput& actor, input::TouchCommand command, input::InputOutcome& outcome) {
    std::promise<input::InputOutcome> ended;
    const auto start = BenchClock::now();
    actor.run([] { return true; }, std::move(command), "bench", 0,
              [&ended](input::InputOutcome got, double) { ended.set_value(got); });
    outcome = ended.get_future().get();
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

}  // namespace

int main() {
    bench::OwnRuntime runtime;
    const std::string udid = runtime.bootedSimulator();
    if (udid.empty())
        return 1;
    simulators::reloadCoreSimulatorForTest(LUMVANE_BENCH_PLATFORM_ROOT);
    simulators::DTUHIDConnection::reloadCoreDeviceForTest(LUMVANE_BENCH_PLATFORM_ROOT);
    core::BlockingPool blocking;
    simulators::XcodeLookup xcode;
    simulators::ScreenNotes notes{
        [&xcode](const std::string& id) { return simulators::askActiveDisplay(xcode, id); }};
    auto driver = std::make_shared<simulators::InstalledDriver>();
    simulators::installXcodeDriver(
        *driver, blocking, notes, xcode,
        std::make_shared<input::InputDriverSteps>(xcode, LUMVANE_BENCH_CLIPPEN,
                                                  std::make_shared<input::testing::RuntimeTreeReads>()));
    auto actor = input::SimulatorInput::make(udid, driver);

    simulators::runTool(xcode.current().simctlPath(), {"launch", udid, "com.apple.mobilenotes"}, std::nullopt,
                        false, {}, 60);
    const auto field = input::testing::emptyTextField(udid);
    if (!field) {
        std::printf("Notes shows no empty field\n");
        return 1;
    }
    input::InputOutcome outcome{};
    input::TouchCommand tap;
    tap.type = input::TouchCommand::Kind::tap;
    tap.across = field->across;
    tap.down = field->down;
    run(*actor, tap, outcome);

    input::TouchCommand typed;
    typed.type = input::TouchCommand::Kind::typeText;
    std::string text;
    while (text.size() < 500)
        text += "Typing, 1 2 3! ";
    typed.text = text.substr(0, 500);
    const double typing = run(*actor, typed, outcome);
    std::printf("%-52s %7.2f s  (%s)  anchor: 500 strokes x 0.04 s = %.2f s\n",
                "typing 500 characters the US keys type", typing,
                std::string(input::rawValue(outcome)).c_str(), 500 * 0.04);

    std::string pasted;
    for (int i = 0; i < 10000; ++i)
        pasted += i % 2 == 0 ? "\u6771" : "\u4eac";
    typed.text = pasted;
    const double paste = run(*actor, typed, outcome);
    std::printf("%-52s %7.2f s  (%s)  anchor: the run's own waits, 0.8 + 0.05 = 0.85 s\n",
                "one paste run of 10,000 characters", paste, std::string(input::rawValue(outcome)).c_str());
    actor.reset();
    return 0;
}
