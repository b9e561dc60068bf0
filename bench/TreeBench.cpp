// The accessibility tree of a screen of 500 and of 2000 elements, read as "GET /api/tree" reads it:
// the read and walk, the element references and the reply's JSON. Two settings, each printed beside
// an anchor measured in the same run:
//   - in memory, a written tree walked without any platform call, beside the reply's JSON
//     encoding alone;
//   - against the runtime of the build, a generated app of that many labels on the booted iPhone
//     read through the simulator framework's translator and the translation bridge, beside the
//     runtime service's answer to one plain request for the same tree (the runtime's own cost).
// Goal: at most 100 ms for 2000 elements. Runs a service of its own on a fresh device set in a
// temporary folder. Figures are printed; nothing is asserted.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "RuntimeBench.h"
#include "http/ReplyJSON.h"
#include "input/ElementRefs.h"
#include "input/TreeReader.h"
#include "input/TreeReply.h"
#include "input/TreeWalk.h"
#include "platform/simulator/RuntimeProtocol.h"
#include "platform/simulator/SimulatorLayout.h"
#include "platform/system/PlatformRoot.h"
#include "simulators/ToolRunner.h"

namespace {

using namespace lumvane;
using bench::BenchClock;
using bench::milliseconds;

constexpr int kRuns = 30;

// One written element with its attributes and children.
class WrittenElement final : public input::PlatformElement {
  public:
    input::AttributeMap values;
    std::optional<input::ElementIdentity> id;

    input::AttributeMap attributes(const std::vector<std::string>&) override { return values; }
    std::optional<input::ElementIdentity> identity() override { return id; }
    std::optional<input::ElementIdentity> focusedIdentity() override { return std::nullopt; }
};

class WrittenTranslator final : public input::PlatformTranslator {
  public:
    std::shared_ptr<WrittenElement> app;
    input::PlatformElementRef frontmostApp(const std::string&) override { return app; }
};

// An app of 390 × 844 points holding rows of `count` labelled texts in 20 columns.
std::shared_ptr<WrittenElement> writtenApp(int count) {
    auto app = std::make_shared<WrittenElement>();
    app->id = input::ElementIdentity{42, 0};
    app->values["AXDescription"] = std::string("Grid");
    app->values["AXFrame"] = input::ElementFrame{0, 0, 390, 844};
    std::vector<input::PlatformElementRef> cells;
    for (int i = 0; i < count; ++i) {
        auto cell = std::make_shared<WrittenElement>();
        cell->id = input::ElementIdentity{42, static_cast<std::uint64_t>(i + 1)};
        cell->values["AXRole"] = std::string("AXStaticText");
        cell->values["AXDescription"] = "Cell " + std::to_string(i);
        cell->values["AXValue"] = static_cast<double>(i);
        cell->values["AXFrame"] = input::ElementFrame{(i % 20) * 19.5, (i / 20) * 8.4, 19, 8};
        cells.push_back(std::move(cell));
    }
    app->values["AXChildren"] = std::move(cells);
    return app;
}

// The references and the JSON of a reply for `answer`; its length, so the work is not optimised away.
std::size_t replyText(input::ElementRefs& table, const input::TreeAnswer& answer, const std::string& udid) {
    const auto refs = table.refs(answer.snapshot.elements, udid);
    const input::TreeReply reply{.app = answer.snapshot.app,
                                 .elements = input::TreeReply::pairElements(answer.snapshot.elements, refs),
                                 .isTruncated = std::nullopt};
    return http::encodeReplyJSON(reply.json()).size();
}

void inMemory(int count) {
    WrittenTranslator translator;
    translator.app = writtenApp(count);
    input::ElementRefs table;
    std::vector<double> whole, anchor;
    std::size_t elements = 0;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = BenchClock::now();
        const input::TreeAnswer answer = input::readFrontmostTree(translator, "token");
        const std::size_t length = replyText(table, answer, "memory");
        whole.push_back(milliseconds(BenchClock::now() - start));
        elements = answer.snapshot.elements.size();

        const auto refs = table.refs(answer.snapshot.elements, "memory");
        const input::TreeReply reply{
            .app = answer.snapshot.app,
            .elements = input::TreeReply::pairElements(answer.snapshot.elements, refs),
            .isTruncated = std::nullopt};
        const auto encodeStart = BenchClock::now();
        const std::size_t encoded = http::encodeReplyJSON(reply.json()).size();
        anchor.push_back(milliseconds(BenchClock::now() - encodeStart));
        if (encoded != length)
            std::printf("the two replies differ\n");
    }
    const std::string what = "in memory, " + std::to_string(elements) + " elements: walk + refs + JSON";
    bench::printFigures(what.c_str(), whole, "goal <= 100 ms for 2000");
    bench::printFigures("  anchor: the reply's JSON encoding alone", anchor, "");
}

// A generated app folder of `count` labels on a screen of 390 × 844 points.
std::string writeGridApp(const std::filesystem::path& folder, int count) {
    const std::string name = "Grid" + std::to_string(count);
    const auto bundle = folder / (name + ".app");
    std::filesystem::create_directories(bundle);
    std::ofstream(bundle / "Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>CFBundleIdentifier</key><string>com.lumvane.bench." << name << "</string>\n"
        << "<key>CFBundleName</key><string>" << name << "</string>\n"
        << "<key>CFBundleExecutable</key><string>main.qml</string>\n"
        << "<key>CFBundleShortVersionString</key><string>1.0</string>\n"
        << "<key>CFBundleVersion</key><string>1</string>\n</dict>\n</plist>\n";
    std::ofstream(bundle / "main.qml")
        << "import QtQuick\n"
        << "Rectangle {\n  width: 390; height: 844; color: \"white\"\n"
        << "  Grid {\n    anchors.fill: parent; columns: 20\n"
        << "    Repeater {\n      model: " << count << "\n"
        << "      delegate: Text {\n        required property int index\n"
        << "        width: 19.5; height: " << (count > 1000 ? 8 : 32) << "; text: index\n"
        << "        font.pixelSize: 6\n        Accessible.role: Accessible.StaticText\n"
        << "        Accessible.name: \"Cell \" + index\n      }\n    }\n  }\n}\n";
    return bundle.string();
}

// The runtime service's answer to one plain request for the tree, without any translation.
double plainRequest(platform::ServiceConnection& connection, const std::string& udid) {
    const auto start = BenchClock::now();
    const auto reply = platform::protocol::call<platform::protocol::AccessibilityTree>(
        connection, {udid, 0}, std::chrono::seconds(10));
    if (!reply)
        std::printf("the plain request failed\n");
    return milliseconds(BenchClock::now() - start);
}

void againstRuntime(const std::string& udid, int count, simulators::XcodeLookup& xcode,
                    const std::filesystem::path& folder) {
    const std::string simctl = xcode.current().simctlPath();
    const std::string bundle = writeGridApp(folder, count);
    const std::string identifier = "com.lumvane.bench.Grid" + std::to_string(count);
    if (simulators::runTool(simctl, {"install", udid, bundle}, std::nullopt, false, {}, 60)
                .value_or(simulators::ToolResult{-1, ""})
                .status != 0 ||
        simulators::runTool(simctl, {"launch", udid, identifier}, std::nullopt, false, {}, 60)
                .value_or(simulators::ToolResult{-1, ""})
                .status != 0) {
        std::printf("the grid app of %d could not be opened\n", count);
        return;
    }
    input::SimulatorTreeReader reader(xcode, nullptr);
    input::ElementRefs table;
    // The app draws its screen a moment after it opens.
    input::TreeAnswer answer;
    for (auto end = BenchClock::now() + std::chrono::seconds(10);
         BenchClock::now() < end && answer.snapshot.elements.size() < static_cast<std::size_t>(count);)
        answer = reader.readTree(udid);
    auto connection = platform::ServiceConnection::connect(platform::platformPath(platform::kServiceProgram));
    if (!connection) {
        std::printf("the runtime service could not be reached\n");
        return;
    }
    std::vector<double> whole, anchor;
    for (int run = 0; run < kRuns; ++run) {
        const auto start = BenchClock::now();
        answer = reader.readTree(udid);
        (void)replyText(table, answer, udid);
        whole.push_back(milliseconds(BenchClock::now() - start));
        anchor.push_back(plainRequest(**connection, udid));
    }
    const std::string what = "runtime, " + std::to_string(answer.snapshot.elements.size()) +
                             " elements: read + walk + refs + JSON";
    bench::printFigures(what.c_str(), whole, "goal <= 100 ms for 2000");
    bench::printFigures("  anchor: the service's answer to a plain tree request", anchor, "");
}

}  // namespace

int main() {
    for (const int count : {500, 2000})
        inMemory(count);
    bench::OwnRuntime runtime;
    if (runtime.bootedSimulator().empty())
        return 1;
    simulators::XcodeLookup xcode;
    char apps[] = "/tmp/lumvane-tree-bench-XXXXXX";
    if (::mkdtemp(apps) == nullptr)
        return 1;
    for (const int count : {500, 2000})
        againstRuntime(runtime.bootedSimulator(), count, xcode, apps);
    std::filesystem::remove_all(apps);
    return 0;
}
