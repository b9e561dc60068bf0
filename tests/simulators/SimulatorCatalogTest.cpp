/*
 * Checks how the simulator tool's JSON becomes an ordered list of simulators. decode() turns the
 * text into a listing or fails as a whole; simulators() joins devices with their types and
 * runtimes, takes the screen sizes from the type bundles, sorts the result and records the device
 * set; listBlocking() and list() run the tool in front of these steps. The fixtures put bundles
 * and a scripted tool into a temporary folder that LUMVANE_PLATFORM_ROOT points to. Screen
 * dimensions and sort order are also tested on their own, without files.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <cstdlib>

#include "platform/system/AtomicFile.h"
#include "simulators/SimulatorCatalog.h"
#include "simulators/Xcode.h"
#include "support/TempFolder.h"

namespace lumvane::simulators {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Simulator and outside the unnamed one below; otherwise failures would not print in this form.
void PrintTo(const Simulator& s, std::ostream* out) {
    *out << s.identifier << " " << s.name << " " << rawText(s.family) << " " << s.system
         << (s.isBooted ? " booted" : "") << " @" << s.pointScale;
    if (s.screenPoints)
        *out << " " << s.screenPoints->width << "x" << s.screenPoints->height;
}

namespace {

// The dimensions go in verbatim as key and value elements, two dictionaries deep, so a case can
// leave a key out or give it the wrong type.
std::string capabilities(const std::string& dimensions) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
           "version=\"1.0\"><dict><key>capabilities</key><dict>"
           "<key>ScreenDimensionsCapability</key><dict>" +
           dimensions + "</dict></dict></dict></plist>\n";
}

// A listing shaped like the simulator tool's, with device types whose bundles lie in a
// temporary folder.
class SimulatorCatalogTest : public ::testing::Test {
  protected:
    // `xcode` and `catalog` are already built when this runs, so the tests rely on the platform
    // root being read at lookup and not at construction.
    void SetUp() override {
        ::setenv("LUMVANE_PLATFORM_ROOT", root.path().c_str(), 1);
        // In points this is 1179 / 3 = 393 by 2556 / 3 = 852.
        putCapabilities(
            "/Types/iPhone 16.simdevicetype",
            "<key>main-screen-scale</key><real>3</real><key>main-screen-width</key><integer>1179</integer>"
            "<key>main-screen-height</key><integer>2556</integer>");
        // The odd width tests rounding: 1001 / 2 = 500.5 becomes 501, while 1400 / 2 is exactly
        // 700.
        putCapabilities("/Types/iPad.simdevicetype",
                        "<key>main-screen-scale</key><integer>2</integer><key>main-screen-width</key>"
                        "<integer>1001</integer><key>main-screen-height</key><integer>1400</integer>");
    }
    // The variable belongs to the whole process and would otherwise point later tests at a deleted
    // folder.
    void TearDown() override { ::unsetenv("LUMVANE_PLATFORM_ROOT"); }

    // The tool of this Xcode is looked for under the temporary platform root.
    XcodeLookup xcode{Xcode{"/Dev", std::nullopt}};
    // Built from `xcode`, which therefore has to be declared above it.
    SimulatorCatalog catalog{xcode};

    // May be called again for the same bundle to replace its file. A failed ASSERT leaves only
    // this helper, not the test that called it.
    void putCapabilities(const std::string& bundle, const std::string& dimensions) {
        const std::string folder = root.path() + bundle + "/Contents/Resources";
        ASSERT_TRUE(platform::makeFolders(folder, 0755));
        ASSERT_TRUE(
            platform::writeFileAtomically(folder + "/capabilities.plist", capabilities(dimensions), 0644));
    }

    // An empty type leaves the key out altogether instead of writing an empty value. The texts are
    // not escaped, so they must hold no quotes or backslashes. logPath is there as a key that
    // decoding has to tolerate.
    static std::string device(const std::string& udid, const std::string& name, const std::string& type,
                              const std::string& state = "Shutdown", bool available = true) {
        return R"({"udid":")" + udid + R"(","name":")" + name + R"(","state":")" + state +
               R"(","isAvailable":)" + (available ? "true" : "false") +
               (type.empty() ? "" : R"(,"deviceTypeIdentifier":")" + type + "\"") + R"(,"logPath":"/x"})";
    }

    // Each oddity here has a counterpart in the expected results: a type and a runtime listed
    // twice, where the first entry wins; a type without a bundle path and one whose bundle is
    // missing; a runtime key that is not listed; and devices that are unavailable, without a type,
    // or of an unknown or unserved one. Changing an entry shifts the expectations of several
    // tests.
    std::string fullListing() const {
        return R"({"devicetypes":[
              {"identifier":"t.iphone16","productFamily":"iPhone","bundlePath":")" +
               root.path() + R"(/Types/iPhone 16.simdevicetype","name":"x"},
              {"identifier":"t.iphone9","productFamily":"iPhone"},
              {"identifier":"t.iphone16","productFamily":"iPad"},
              {"identifier":"t.ipad","productFamily":"iPad","bundlePath":")" +
               root.path() + R"(/Types/iPad.simdevicetype"},
              {"identifier":"t.watch","productFamily":"Apple Watch","bundlePath":")" +
               root.path() + R"(/Types/missing.simdevicetype"},
              {"identifier":"t.tv","productFamily":"Apple TV"},
              {"identifier":"t.nofamily"}],
            "runtimes":[{"identifier":"r.18","name":"iOS 18.4","version":"18.4"},{"identifier":"r.17","name":"iOS 17.5"},
              {"identifier":"r.10","name":"iOS 10.0"},{"identifier":"r.9","name":"iOS 9.3"},
              {"identifier":"r.18","name":"ignored duplicate"}],
            "devices":{
              "r.17":[)" +
               device("B", "iPhone 16", "t.iphone16", "Booted") + "," + device("TV", "Living room", "t.tv") +
               "," + device("NF", "Odd", "t.nofamily") + "," + device("GONE", "iPhone 16", "t.unknown") +
               "," + device("OFF", "iPhone 16", "t.iphone16", "Shutdown", false) + "," +
               device("NOTYPE", "iPhone 16", "") +
               R"(],
              "r.18":[)" +
               device("A", "iPhone 16", "t.iphone16", "booted") + "," + device("W", "Watch", "t.watch") +
               "," + device("P", "iPad Pro", "t.ipad") + R"(],
              "r.9":[)" +
               device("N9", "iPhone 9", "t.iphone9") + R"(],
              "r.10":[)" +
               device("N10", "iPhone 9", "t.iphone9") + R"(],
              "r.unknown":[)" +
               device("U", "iPhone 9", "t.iphone9") + R"(]}})";
    }

    testing::TempFolder root;
};

// Of the twelve devices seven remain. TV has a family that is not served, NF a type without a
// family, GONE an unknown type, NOTYPE none, and OFF is unavailable.
TEST_F(SimulatorCatalogTest, ListingGivesTheServedFamiliesInTheOneOrderWithTheirScreens) {
    auto listing = SimulatorCatalog::decode(fullListing());
    ASSERT_TRUE(listing) << listing.error().describe();
    const Size phone{393, 852};
    // Family decides first, then the name as plain text, then the newer system: A on 18.4 precedes
    // B on 17.5, and N10 on 10.0 precedes N9 on 9.3. P shows the rounded width of 501. W has no
    // readable bundle and so gets scale 3 and no size.
    const std::vector<Simulator> expected{
        {"A", "iPhone 16", SimulatorFamily::iPhone, "iOS 18.4", false, 3.0, phone},  // "booted" is not Booted
        {"B", "iPhone 16", SimulatorFamily::iPhone, "iOS 17.5", true, 3.0, phone},
        // The runtime key stands for a runtime that is not listed; "r" is greater than "i".
        {"U", "iPhone 9", SimulatorFamily::iPhone, "r.unknown", false, 3.0, std::nullopt},
        {"N10", "iPhone 9", SimulatorFamily::iPhone, "iOS 10.0", false, 3.0, std::nullopt},
        {"N9", "iPhone 9", SimulatorFamily::iPhone, "iOS 9.3", false, 3.0, std::nullopt},
        {"P", "iPad Pro", SimulatorFamily::iPad, "iOS 18.4", false, 2.0, Size{501, 700}},
        {"W", "Watch", SimulatorFamily::appleWatch, "iOS 18.4", false, 3.0, std::nullopt},
    };
    EXPECT_EQ(catalog.simulators(*listing), expected);

    // The set holds all twelve identifiers, including the five devices that the list leaves out.
    const auto set = catalog.deviceSet();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->identifiers, (std::set<std::string>{"A", "B", "GONE", "N10", "N9", "NF", "NOTYPE", "OFF",
                                                       "P", "TV", "U", "W"}));
}

TEST_F(SimulatorCatalogTest, ACatalogReadsEachTypesScreenOnceAndKeepsItsOwnDeviceSet) {
    const auto listing = SimulatorCatalog::decode(fullListing());
    ASSERT_TRUE(listing);
    const auto phoneScreen = [](const SimulatorCatalog::Simulators& simulators) {
        return simulators.at(1).screenPoints;  // "B", an iPhone 16
    };
    EXPECT_EQ(phoneScreen(catalog.simulators(*listing)), (Size{393, 852}));
    // Replaces the file after the first read with a size that would give 1206 / 3 = 402 by 2622 /
    // 3 = 874.
    putCapabilities(
        "/Types/iPhone 16.simdevicetype",
        "<key>main-screen-scale</key><real>3</real><key>main-screen-width</key><integer>1206</integer>"
        "<key>main-screen-height</key><integer>2622</integer>");
    // Still the old size: this catalog remembers what it read for the type and does not open the
    // file again.
    EXPECT_EQ(phoneScreen(catalog.simulators(*listing)), (Size{393, 852}));

    // Neither the remembered screens nor the device set is shared between catalogs. The new one
    // has no set until its first simulators() call, and it reads the replaced file.
    SimulatorCatalog other{xcode};
    EXPECT_FALSE(other.deviceSet());
    EXPECT_EQ(phoneScreen(other.simulators(*listing)), (Size{402, 874}));
}

TEST_F(SimulatorCatalogTest, MalformedListingsFailWholeAndKeepTheDeviceSet) {
    // Shows that the full listing decodes, so the failures below come from what each case changes.
    ASSERT_TRUE(SimulatorCatalog::decode(fullListing()));
    // Called for its side effect of recording a device set. KEPT has no type and is not listed,
    // yet it belongs to the set.
    catalog.simulators(*SimulatorCatalog::decode(R"({"devicetypes":[],"runtimes":[],"devices":{"r":[)" +
                                                 device("KEPT", "x", "") + "]}}"));
    // After text that is not JSON and a wrong outermost value come a missing top-level key,
    // containers of the wrong kind, and entries whose required key is missing or mistyped. One bad
    // entry is enough to refuse the whole listing; it is not skipped.
    const char* cases[] = {
        "",
        "not json",
        "[]",
        R"({"runtimes":[],"devices":{}})",
        R"({"devicetypes":[],"devices":{}})",
        R"({"devicetypes":[],"runtimes":[]})",
        R"({"devicetypes":{},"runtimes":[],"devices":{}})",
        R"({"devicetypes":[{"productFamily":"iPhone"}],"runtimes":[],"devices":{}})",
        R"({"devicetypes":[{"identifier":"t","productFamily":7}],"runtimes":[],"devices":{}})",
        R"({"devicetypes":[],"runtimes":[{"identifier":"r"}],"devices":{}})",
        R"({"devicetypes":[],"runtimes":[],"devices":[]})",
        R"({"devicetypes":[],"runtimes":[],"devices":{"r":{}}})",
        R"({"devicetypes":[],"runtimes":[],"devices":{"r":[{"udid":"u","name":"n","state":"Booted"}]}})",
        R"({"devicetypes":[],"runtimes":[],"devices":{"r":[{"udid":"u","name":"n","state":"Booted","isAvailable":"true"}]}})",
        R"({"devicetypes":[],"runtimes":[],"devices":{"r":[{"udid":1,"name":"n","state":"Booted","isAvailable":true}]}})",
        R"({"devicetypes":[],"runtimes":[],"devices":{"r":[3]}})",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        const auto decoded = SimulatorCatalog::decode(text);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().kind, CatalogError::Kind::invalidListing);
    }
    // decode() works without a catalog, so the set is still the one from the last simulators()
    // call.
    EXPECT_EQ(catalog.deviceSet()->identifiers, std::set<std::string>{"KEPT"});
    // Nulls of optional keys are absent values, not errors.
    EXPECT_TRUE(SimulatorCatalog::decode(
        R"({"devicetypes":[{"identifier":"t","productFamily":null}],"runtimes":[],"devices":{}})"));
}

TEST(SimulatorCatalogScreen, ScreenOfTypeTakesTheDimensionsOrTheFamilyDefault) {
    struct Case {
        const char* name;
        // No value means that there is no file, unlike a file with unreadable content.
        std::optional<std::string> file;
        SimulatorFamily family;
        SimulatorCatalog::ScreenOfType expected;
    };
    const auto dims = [](const char* inner) { return std::optional<std::string>(capabilities(inner)); };
    // The scale stands on its own, falling back to 3 for iPhone and watch and 2 for iPad. A size
    // needs both width and height as numbers: 2.5 without a width is kept, but gives no size. A
    // scale of 0 is kept as well and gives no size, since nothing can be divided by it. Halves
    // round up, so 1001 / 2 gives 501.
    const Case cases[] = {
        {"phone",
         dims("<key>main-screen-scale</key><real>3</real><key>main-screen-width</key><real>1179</real>"
              "<key>main-screen-height</key><real>2556</real>"),
         SimulatorFamily::iPhone,
         {3.0, Size{393, 852}}},
        {"half rounds up",
         dims("<key>main-screen-scale</key><real>2</real><key>main-screen-width</key><real>1001</real>"
              "<key>main-screen-height</key><real>2</real>"),
         SimulatorFamily::iPad,
         {2.0, Size{501, 1}}},
        {"no file iPhone", std::nullopt, SimulatorFamily::iPhone, {3.0, std::nullopt}},
        {"no file iPad", std::nullopt, SimulatorFamily::iPad, {2.0, std::nullopt}},
        {"no file watch", std::nullopt, SimulatorFamily::appleWatch, {3.0, std::nullopt}},
        {"not a plist", std::string("garbage"), SimulatorFamily::iPad, {2.0, std::nullopt}},
        {"scale without width",
         dims("<key>main-screen-scale</key><real>2.5</real><key>main-screen-height</key>"
              "<real>100</real>"),
         SimulatorFamily::iPhone,
         {2.5, std::nullopt}},
        {"width as text",
         dims("<key>main-screen-width</key><string>1179</string><key>main-screen-height</key>"
              "<real>2556</real>"),
         SimulatorFamily::iPhone,
         {3.0, std::nullopt}},
        {"zero scale kept",
         dims("<key>main-screen-scale</key><real>0</real><key>main-screen-width</key><real>10</real>"
              "<key>main-screen-height</key><real>10</real>"),
         SimulatorFamily::iPhone,
         {0.0, std::nullopt}},
        {"capabilities not a dictionary",
         std::string("<plist version=\"1.0\"><dict><key>capabilities</key><array/></dict></plist>"),
         SimulatorFamily::iPhone,
         {3.0, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SimulatorCatalog::screenOfType(c.file, c.family), c.expected);
    }
}

TEST(SimulatorOrder, NamesInPlainOrderSystemsNumericallyNewerFirst) {
    auto make = [](const char* id, const char* name, SimulatorFamily family, const char* system) {
        return Simulator{id, name, family, system, false, 3.0, std::nullopt};
    };
    const auto a = make("1", "iPhone 16", SimulatorFamily::iPhone, "iOS 9.3");
    // Names compare character by character, so "iPhone 16" comes before "iPhone 9" because '1' is
    // less than '9'.
    EXPECT_TRUE(a.sortsBefore(make("1", "iPhone 9", SimulatorFamily::iPhone, "iOS 9.3")));
    // Family outranks the name: "Zed" on an iPhone still precedes "A" on an iPad.
    EXPECT_TRUE(make("1", "Zed", SimulatorFamily::iPhone, "x")
                    .sortsBefore(make("1", "A", SimulatorFamily::iPad, "x")));
    EXPECT_TRUE(make("1", "Z", SimulatorFamily::iPad, "x")
                    .sortsBefore(make("1", "A", SimulatorFamily::appleWatch, "x")));
    EXPECT_TRUE(make("1", "n", SimulatorFamily::iPhone, "iOS 10.0")
                    .sortsBefore(make("1", "n", SimulatorFamily::iPhone, "iOS 9.3")));
    // Case counts: capital letters precede small ones, so "B" comes before "a".
    EXPECT_TRUE(make("1", "B", SimulatorFamily::iPhone, "x")
                    .sortsBefore(make("1", "a", SimulatorFamily::iPhone, "x")));
    // The identifier settles the last tie, so devices that are otherwise equal keep a fixed order.
    EXPECT_TRUE(make("a", "n", SimulatorFamily::iPhone, "x")
                    .sortsBefore(make("b", "n", SimulatorFamily::iPhone, "x")));
    // Sorting needs a strict order, in which nothing comes before itself.
    EXPECT_FALSE(a.sortsBefore(a));
    // Runs of digits compare by value, so 04 equals 4. A text that is the beginning of another is
    // the lesser one.
    EXPECT_EQ(compareNumerically("iOS 18.04", "iOS 18.4"), 0);
    EXPECT_LT(compareNumerically("iOS 18", "iOS 18.1"), 0);
}

// The listing through the tool, with a script standing in for it.
class SimulatorCatalogListTest : public SimulatorCatalogTest {
  protected:
    // The base comes first because it sets the platform root. No tool is written here; each test
    // puts its own script in place.
    void SetUp() override {
        SimulatorCatalogTest::SetUp();
        ASSERT_TRUE(platform::makeFolders(root.path() + "/Dev/usr/bin", 0755));
    }
    // Mode 0755 makes the script executable. A second call replaces the tool in the middle of a
    // test.
    void putTool(const std::string& script) {
        ASSERT_TRUE(platform::writeFileAtomically(root.path() + "/Dev/usr/bin/simctl", script, 0755));
    }
    SimulatorCatalog::Listed listAsync() {
        asio::io_context context;
        std::optional<SimulatorCatalog::Listed> listed;
        // A result without a default value is awaited inside a coroutine, never handed to co_spawn.
        core::BlockingPool blocking;
        // The coroutine uses the captures of this lambda after its first suspension, so the lambda
        // needs a name and has to live until run() returns.
        auto task = [&]() -> asio::awaitable<void> { listed = co_await catalog.list(blocking); };
        // An exception from the coroutine is thrown again here and so leaves context.run() inside
        // the test instead of getting lost.
        asio::co_spawn(context, task(), [](std::exception_ptr error) {
            if (error)
                std::rethrow_exception(error);
        });
        context.run();
        return std::move(*listed);
    }
};

TEST_F(SimulatorCatalogListTest, ToolOutputBecomesTheList) {
    // The script exits with 9 unless its arguments are exactly "list --json", so a wrong call
    // shows up as a failure. The quoted END keeps the shell from expanding anything in the JSON.
    putTool("#!/bin/sh\n[ \"$*\" = \"list --json\" ] || exit 9\ncat <<'END'\n" + fullListing() + "\nEND\n");
    const auto listed = listAsync();
    ASSERT_TRUE(listed) << listed.error().describe();
    EXPECT_EQ(listed->size(), 7u);
}

TEST_F(SimulatorCatalogListTest, FailingToolIsCommandFailedEvenWithJson) {
    // The output is a complete listing, but the exit status outranks it.
    putTool("#!/bin/sh\ncat <<'END'\n" + fullListing() + "\nEND\nexit 1\n");
    const auto failed = listAsync();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, CatalogError::Kind::commandFailed);
    // With status 0 and no output the tool counts as having run, and the empty text then fails in
    // decoding, hence the other error kind.
    putTool("#!/bin/sh\nexit 0\n");
    const auto empty = catalog.listBlocking();
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind, CatalogError::Kind::invalidListing);
}

TEST_F(SimulatorCatalogListTest, InstalledListerIsAwaitedAndAbsentGivesNothing) {
    asio::io_context context;
    SimulatorCatalog::InstalledLister lister;
    // The outer optional tells whether the coroutine finished, the inner one whether a lister was
    // installed, and Listed itself whether the listing succeeded.
    std::optional<std::optional<SimulatorCatalog::Listed>> got;
    auto run = [&] {
        auto task = [&]() -> asio::awaitable<void> { got = co_await lister.list(); };
        asio::co_spawn(context, task(), [](std::exception_ptr error) {
            if (error)
                std::rethrow_exception(error);
        });
        context.run();
        // A context that ran out of work stays stopped; without the restart the second run() would
        // return at once.
        context.restart();
    };
    run();
    ASSERT_TRUE(got);
    EXPECT_FALSE(*got);
    // The lambda captures nothing, so its coroutine does not depend on how long the lambda lives.
    lister.install([]() -> asio::awaitable<SimulatorCatalog::Listed> {
        co_return SimulatorCatalog::Simulators{
            Simulator{"X", "n", SimulatorFamily::iPhone, "s", true, 3, std::nullopt}};
    });
    run();
    ASSERT_TRUE(got && *got && **got);
    EXPECT_EQ((**got)->front().identifier, "X");
}

}  // namespace
}  // namespace lumvane::simulators
